// The character view: creation and destruction, the composite model, appearance and
// equipment, transformation, the name and allegiance colours and the kind test.
#include "AgentView/AvChar.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvHealthBar.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsTex.h"
#include "Download/DnApi.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelParam.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// Word index into the record AvQueryClassRecord returns, like kClassWordLevel below. Word 0 of the
// same record is what MonsterBuildable tests for a model.
constexpr uint32_t kClassWordAppearance = 3;
// Name texts: a player with its guild's tag (own guild, a flagged guild of more than one,
// any other), and a dead non-player.
constexpr uint32_t kTextOwnGuildName = 2068, kTextFlaggedGuildName = 32577, kTextTaggedName = 2067;
constexpr uint32_t kTextDeadName = 2027;
constexpr uint32_t kClassWordLevel = 7;
constexpr uint32_t kClassHero = 0x10;
constexpr uint32_t kClassNoSelect = 0x10000;
constexpr uint32_t kClassDeadSelectable = 0x8;
constexpr uint32_t kMapColourRule = 0x40000;
// Slots 0 to 8. Slots 0 and 1 are the held items, the two that are mirrored onto the
// transformation model.
constexpr uint32_t kItemSlots = 9;
constexpr uint32_t kEffectStatus4 = 3;
constexpr uint32_t kEffectTint = 10;
constexpr uint32_t kGlows = 11;
// Both limits are exclusive: a scale of exactly 0.05 or 20 is refused.
constexpr float kScaleMin = 0.05f;
constexpr float kScaleMax = 20.0f;

HComposite CpsPlayer(uint32_t bodyKind, uint32_t detail, uint32_t appearance, const Coord3f& position, HModel* model,
                     float* scale) {
    return CpsCreatePlayer(bodyKind, detail, appearance, position, model, scale);
}
void CpsRelease(HComposite composite) {
    HandleClose(composite);
}
// The tabard is a local built from the emblem words, so the pointer handed on is valid only during
// the call.
void CpsSetGuildTabard(HComposite composite, const uint32_t* emblem, uint32_t teamColour) {
    const CpsTabard tabard = CpsTabardFromEmblem(emblem);
    CpsSetTabard(composite, &tabard, teamColour);
}
// The initialiser is positional, so the entries must keep the field order of AvCharCompositeOps. A
// null entry marks an operation this set does not offer, and callers must test for it.
constexpr AvCharCompositeOps kCpsOps = {CpsPlayer,      CpsCreateMonsterForAgent,  CpsSetItem,
                                        CpsSetSlotItem, CpsGetSlotItem,            CpsSetControlledPlayer,
                                        CpsRefreshMonsterGeometry, CpsSetTeamColor, CpsGetModel,
                                        CpsRelease,     nullptr,                   CpsGetSlotClassFlags,
                                        CpsSetGuildTabard, CpsClearEmblem,         CpsGetSlotModel,
                                        CpsUpdate};
// Never null, because AvCharSetCompositeOps replaces null with the default table. The table is not
// owned and is read afresh at each use, so a composite made through one table is released through
// whichever is current by then.
const AvCharCompositeOps* s_cps = &kCpsOps;

void ModelEffect(HModel model, uint32_t id, bool on) {
    AvCharModelEffect(model, id, on);
}

// Three quarters of each colour channel, alpha kept.
uint32_t Dimmed(uint32_t argb) {
    // Multiplying before dividing keeps the precision: 0xFFA0A0A0 gives 160 * 3 / 4 = 120 for each
    // channel, so 0xFF787878. The loop covers shifts 0, 8 and 16 and leaves the alpha byte alone.
    uint32_t out = argb & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((argb >> shift & 0xFF) * 3 / 4) << shift;
    return out;
}

// A composite scale out of range would break the view's bounds; it comes from a class's
// scale byte or a server override, so it is refused here rather than trusted.
float CheckedScale(uint32_t agentId, float scale) {
    // A NaN fails both comparisons and so also becomes 1.0. Callers compare the result with their
    // input to learn whether it was replaced.
    if (scale > kScaleMin && scale < kScaleMax)
        return scale;
    LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) composite scale %g out of range; 1.0 used", int(agentId),
               double(scale));
    return 1.0f;
}

// A monster class the character client does not know, or one without a model file,
// cannot be built: the character is shown without a model (the latter logged).
bool MonsterBuildable(uint32_t agentId, uint32_t classId) {
    // On false the callers skip creation, which leaves their model null and their scale at the
    // initial 1.0. Word 0 may be read only after the record itself is known to exist.
    const uint32_t* record = AvQueryClassRecord(classId);
    if (record && !record[0])
        LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) class %#x has no model", int(agentId), classId);
    return record && record[0];
}

}  // namespace

// Passing null restores the default table.
void AvCharSetCompositeOps(const AvCharCompositeOps* ops) {
    s_cps = ops ? ops : &kCpsOps;
}

const AvCharCompositeOps& AvCharGetCompositeOps() {
    return *s_cps;
}

void AvCharRequestItemFiles(uint32_t count, const uint32_t* itemIds, uint32_t flags) {
    // A table with its own request operation takes over entirely; otherwise the items are resolved
    // to manifest files and downloaded here, with no request at all when the list comes out empty.
    if (s_cps->requestItemFiles) {
        s_cps->requestItemFiles(count, itemIds, flags);
        return;
    }
    TArray<uint32_t> files;
    CpsGetManifestFiles(count, itemIds, &files);
    if (files.Count())
        DownloadRequestFiles(files.Count(), files.Ptr(), flags);
}

namespace IAgentView {

// Builds the view in dependent steps: own flag, composite, character record, then state drawn from
// that record. The shown data starts as the initial record, so it is defined even when the body
// returns early.
CViewChar::CViewChar(uint32_t agentId, uint32_t viewType, uint32_t classId, uint32_t allegiance, uint32_t playerId)
    : CView(agentId, viewType),
      m_class(classId),
      m_dataVisible(*CharDataInitial()),
      m_playerId(playerId),
      m_allegiance(uint8_t(allegiance)) {
    // Both action queues link through the same field, so an action can be in only one of them at a
    // time.
    m_actionQueue.SetLinkOffset(offsetof(ActionChar, queueLink));
    m_actionSidelineQueue.SetLinkOffset(offsetof(ActionChar, queueLink));
    m_effects.SetLinkOffset(offsetof(EffectChar, viewLink));
    m_triggerList.SetLinkOffset(offsetof(CTrigger, listLink));
    MakeHealthBar();
    // Agent 0 gets its lists and health bar but no composite and no record, which is why the
    // destructor tests m_data.
    if (!agentId)
        return;
    // Must be set before BuildComposite, which reads the flag to choose the player's body kind and
    // to register the controlled player.
    if (playerId && playerId == AvQueryOwnPlayerId())
        m_state2 |= AV_CHAR_OWN;
    BuildComposite();
    if (playerId) {
        const uint32_t* record = AvQueryClassRecord(classId);
        if (record && CharDataAppearanceGet(CHAR_APPEARANCE_SEX, record[kClassWordAppearance]) == 1)
            m_state2 |= AV_CHAR_APPEARANCE_6;
    }
    m_data = CharDataGet(agentId);
    // An unset level is filled in from the class before the record is copied, so m_data and
    // m_dataVisible start with the same value.
    if (m_data->level == AV_CHAR_LEVEL_NONE) {
        if (const uint32_t* record = AvQueryClassRecord(classId))
            m_data->level = uint8_t(record[kClassWordLevel]);
    }
    // From here m_dataVisible is the copy the view displays and m_data the character's record. The
    // setters below decide which of the two they change.
    m_dataVisible = *m_data;
    m_runningSkill = 0;
    m_attackStreak = 0;
    m_healthBarFraction = 1.0f;
    if (m_dataVisible.status & 0x4)
        ModelEffect(m_model, kEffectStatus4, true);
    m_healthBarColour = GetNameColour(false);
    if (m_dataVisible.status & AV_CHAR_STATUS_DEAD) {
        m_state2 |= AV_CHAR_DEAD;
        SetGroundAligned(true);
    }
    ResetCounted();
    if (m_dataVisible.status & 0x1000)
        SetStatusPose(true);
    else
        PlayAnimation(ChooseRest());
    AmbientIdleArm();
}

// Takes the view apart. Each loop reads the head again until the list is empty, so the freeing
// call must unlink its entry or the loop would not end.
CViewChar::~CViewChar() {
    DanceGhostRemove();
    // Only a character that is not counted has its record reset; the record of a counted one is
    // left as it is.
    if (m_data && !(m_state2 & AV_CHAR_COUNTED))
        CharDataResetRecord(m_data);
    while (EffectChar* effect = m_effects.Head())
        AvEffectFree(effect);
    while (ActionChar* action = m_actionQueue.Head())
        FreeAction(action);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        FreeAction(action);
    if (m_playerId && (m_state & AV_CHAR_CUSTOM_SEQUENCE))
        AvMusicCancelCue(m_agentId);
    // Gives back the alert that goes with being both in combat and counted, the same pair of flags
    // ResetCounted keeps in step.
    if ((m_state2 & AV_CHAR_COMBAT) && (m_state2 & AV_CHAR_COUNTED))
        ManagerAlertRelease();
    // The agent id itself travels in the pointer argument; listeners must not dereference it.
    if (m_state2 & AV_CHAR_POST_DESTROY)
        FrameBroadcast(UI_MSG_AV_CHAR_DESTROYED, reinterpret_cast<void*>(uintptr_t{m_agentId}), nullptr);
    if (m_composite)
        s_cps->release(m_composite);
    if (m_transformModel)
        s_cps->release(m_transformModel);
    HandleCloseSafe(m_shadow);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    while (!m_linkObjects.empty())
        LinkObjectFree(m_linkObjects.back());
    StopSounds();
    if (m_animSet)
        AnimSetRelease(m_animSet);
    ReleaseHealthBar();
    // A view that goes while its character lies dead lets the loot it still held fall.
    if (Dead())
        AvItemReleaseFromSource(m_agentId);
}

// Recomputes whether the character is counted. Map mode 1 asks AvQueryIsCounted; in other modes
// players and classes with the hero flag count.
void CViewChar::ResetCounted() {
    const uint32_t flags = AvQueryClassFlags(m_class);
    bool counted;
    if (AvQueryMapMode() == 1)
        counted = AvQueryIsCounted(m_agentId, flags, m_playerId);
    else
        counted = m_playerId || (flags & kClassHero);
    const bool was = m_state2 & AV_CHAR_COUNTED;
    if (counted == was)
        return;
    // The toggle is correct only because equal states have returned above. In combat, going from
    // uncounted to counted adds one alert and going back releases one; out of combat the alerts
    // stay untouched.
    m_state2 ^= AV_CHAR_COUNTED;
    if (m_state2 & AV_CHAR_COMBAT) {
        if (counted)
            ManagerAlertAdd();
        else
            ManagerAlertRelease();
    }
}

// ---- Model ----

void CViewChar::BuildComposite() {
    ApplyComposite(false);
}

void CViewChar::RebuildKeepingItems() {
    ApplyComposite(true);
}

// Replaces the composite and, unless the character is transformed, the displayed model too.
// BuildComposite starts with bare slots, while RebuildKeepingItems carries the equipment over.
void CViewChar::ApplyComposite(bool keepItems) {
    const bool own = m_state2 & AV_CHAR_OWN;
    // Only detail 2 is replaced by the wanted detail; any other value survives rebuilds.
    if (m_detail == 2)
        m_detail = WantedDetail();
    // The slot items are held by the composite, so they must be read out before it is released
    // below.
    uint32_t items[kItemSlots] = {};
    if (keepItems && m_composite) {
        for (uint32_t slot = 0; slot < kItemSlots; ++slot)
            items[slot] = s_cps->getSlotItem(m_composite, slot);
    }
    if (m_composite) {
        s_cps->release(m_composite);
        m_composite = nullptr;
    }
    const Coord3f position = {m_pos[0], m_pos[1], m_pos[2]};
    HModel model = nullptr;
    float scale = 1.0f;
    // A composite base for the agent wins over both the player and the monster route, whatever the
    // class says.
    if (const uint32_t base = AvQueryCompositeBase(m_agentId)) {
        m_composite = s_cps->createPlayer(own ? 2 : 0, m_detail, base, position, &model, &scale);
        for (uint32_t part = 0; part < 5; ++part) {
            uint32_t dye = 0;
            const uint32_t word = AvQueryCompositePart(m_agentId, part, &dye);
            // The low half of the word is the item and the high half the last argument, with 43
            // used when the high half is zero. So 0x00120345 sets item 0x345 with 18, and
            // 0x00000345 sets the same item with 43.
            if (word)
                s_cps->setItem(m_composite, word & 0xFFFF, dye, word < 0x10000 ? 43 : word >> 16);
        }
    } else if (m_playerId) {
        const uint32_t* record = AvQueryClassRecord(m_class);
        m_composite = s_cps->createPlayer(own ? 2 : 0, m_detail, record ? record[kClassWordAppearance] : 0, position,
                                          &model, &scale);
    } else if (MonsterBuildable(m_agentId, m_class)) {
        m_composite = s_cps->createMonsterForAgent(m_agentId, m_class, position, &model, &scale);
    }
    const float checked = CheckedScale(m_agentId, scale);
    m_baseScale = checked;
    // While transformed, the displayed model belongs to the transformation, so only the hidden
    // composite is renewed. The base scale is stored above in either case, because TransformEnd
    // needs it.
    if (!m_transformClass) {
        LinkObjectRemoveAll(true, 11);
        SetModel(model);
        SetScale(checked, checked != scale);
        RefreshAnimSet();
    }
    // Closes this function's own reference to the model, so it must come after SetModel has
    // received it.
    if (model)
        HandleClose(model);
    if (own)
        s_cps->setControlledPlayer(m_composite);
    // A plain build ends here; restoring the items and the tint is only for rebuilds.
    if (!keepItems)
        return;
    for (uint32_t slot = 0; slot < kItemSlots; ++slot) {
        s_cps->setSlotItem(m_composite, slot, items[slot], 0);
        if (slot < 2 && m_transformModel)
            s_cps->setSlotItem(m_transformModel, slot, items[slot], 0);
    }
    ApplyTint();
}

// Changes only the shown copy, cut to 16 bits, and then redraws the tint because the tabard
// depends on the guild.
void CViewChar::SetGuild(uint32_t guildId) {
    m_dataVisible.guildId = uint16_t(guildId);
    ApplyTint();
}

void CViewChar::SetTeamColour(uint32_t colourId) {
    m_data->teamColour = m_dataVisible.teamColour = uint8_t(colourId);
    ApplyTint();
}

// The shown values change before the record's broadcast: its listeners read them back.
void CViewChar::SetLevel(uint32_t level) {
    m_dataVisible.level = uint8_t(level);
    CharDataSetLevel(m_data, m_agentId, level);
}

void CViewChar::SetProfessions(uint32_t primary, uint32_t secondary) {
    m_dataVisible.primary = uint8_t(primary);
    m_dataVisible.secondary = uint8_t(secondary);
    CharDataSetProfessions(m_data, m_agentId, primary, secondary);
}

void CViewChar::SetPoseVariant(uint32_t variant) {
    m_data->poseVariant = m_dataVisible.poseVariant = uint8_t(variant);
}

// Valid ids are 0 to 10. Besides the tint flag it sets the glow flag, which stops ApplyTint from
// switching the tint off when there is no team colour.
void CViewChar::SetGlow(uint32_t glowId) {
    if (glowId >= kGlows) {
        LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) unknown glow %d", int(m_agentId), int(glowId));
        return;
    }
    m_glow = uint8_t(glowId);
    m_state2 |= AV_CHAR_TINT | AV_CHAR_GLOW;
    // Channels are scaled to 0..1 with alpha fixed at 1: 0xFF8000 becomes 1.0, about 0.502 and 0.
    const uint32_t rgb = ConstGlowGet(glowId)->word[0];
    const float tint[4] = {float(rgb >> 16 & 0xFF) / 255.0f, float(rgb >> 8 & 0xFF) / 255.0f,
                           float(rgb & 0xFF) / 255.0f, 1.0f};
    std::copy(tint, tint + 4, m_tint);
    ModelEffect(m_model, kEffectTint, true);
    if (m_model)
        ModelSetParam(m_model, 0, tint);
}

// Colours the character by one of two routes: players through their composite's tabard or team
// colour, others through a tint parameter on the model. Team colours count only while the map's
// colour rule is set.
void CViewChar::ApplyTint() {
    if (!(m_flags & AV_FLAG_MODEL_HITS))
        return;
    const bool rule = AvQueryMapFlags() & kMapColourRule;
    const uint32_t team = m_dataVisible.teamColour;
    if (m_playerId) {
        if (!m_composite)
            return;
        // Cleared before any decision, so the early returns below leave no old emblem behind.
        if (s_cps->clearEmblem)
            s_cps->clearEmblem(m_composite);
        // A team colour under the map rule overrides the hidden-emblem flag.
        const bool shown = (rule && team) || !(m_state2 & AV_CHAR_EMBLEM_HIDDEN);
        if (!shown)
            return;
        const uint32_t guild = m_dataVisible.guildId;
        const uint32_t* emblem = guild ? AvQueryGuildEmblem(guild) : nullptr;
        // A guild emblem takes precedence and carries the team colour with it; the plain team
        // colour is used when there is no emblem or the table cannot set tabards.
        if (emblem && s_cps->setTabard)
            s_cps->setTabard(m_composite, emblem, rule ? team : 0);
        else if (rule && team)
            s_cps->setTeamColor(m_composite, team);
        return;
    }
    // This overwrites m_tint, so a team colour replaces a glow's tint while the glow flag stays
    // set.
    if (team && rule) {
        const uint32_t argb = ConstColorGetArgb(team);
        const float tint[4] = {float(argb >> 16 & 0xFF) / 255.0f, float(argb >> 8 & 0xFF) / 255.0f,
                               float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
        std::copy(tint, tint + 4, m_tint);
        m_state2 |= AV_CHAR_TINT;
        ModelEffect(m_model, kEffectTint, true);
        if (m_model)
            ModelSetParam(m_model, 0, tint);
    } else if (!(m_state2 & AV_CHAR_GLOW)) {
        m_state2 &= ~AV_CHAR_TINT;
        ModelEffect(m_model, kEffectTint, false);
    }
}

void CViewChar::SetEquipment(uint32_t slot, uint32_t itemId) {
    // Item 0 empties the slot and therefore skips the lookup.
    if (itemId && !AvQueryItemKnown(itemId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "(AgentId=%d) equipped unreported item #%d", int(m_agentId), int(itemId));
        return;
    }
    // SetHeldItems takes both hands at once, so the hand that does not change is passed its
    // current item.
    if (slot < 2)
        SetHeldItems(slot == 0 ? itemId : m_heldItem[0], slot == 1 ? itemId : m_heldItem[1]);
    if (slot >= kItemSlots || !m_composite)
        return;
    s_cps->setSlotItem(m_composite, slot, itemId, 0);
    if (slot < 2 && m_transformModel)
        s_cps->setSlotItem(m_transformModel, slot, itemId, 0);
}

// Dresses the models only, leaving m_heldItem alone. The slot is not checked here, so the caller
// must pass a valid one.
void CViewChar::SetHeldSlot(uint32_t slot, uint32_t itemId) {
    if (m_composite)
        s_cps->setSlotItem(m_composite, slot, itemId, 0);
    if (m_transformModel)
        s_cps->setSlotItem(m_transformModel, slot, itemId, 0);
}

// Shows the character as another class while keeping its own composite for TransformEnd. The class
// is recorded even if nothing can be built, in which case the view gets a null model.
void CViewChar::Transform(uint32_t classId) {
    m_transformClass = classId;
    if (m_transformModel) {
        s_cps->release(m_transformModel);
        m_transformModel = nullptr;
    }
    m_state2 &= ~AV_CHAR_HIT_FLASH;
    ModelEffect(m_model, 8, false);
    const Coord3f position = {m_pos[0], m_pos[1], m_pos[2]};
    HModel model = nullptr;
    float scale = 1.0f;
    if (MonsterBuildable(m_agentId, classId))
        m_transformModel = s_cps->createMonsterForAgent(m_agentId, classId, position, &model, &scale);
    // Linked objects are removed before the model changes, as in ApplyComposite and TransformEnd.
    LinkObjectRemoveAll(true, 11);
    SetModel(model);
    RefreshAnimSet();
    const float checked = CheckedScale(m_agentId, scale);
    SetScale(checked, checked != scale);
    if (model)
        HandleClose(model);
    // Copies the two held items from the hidden composite; the loop does not run if either
    // composite is missing.
    for (uint32_t slot = 0; slot < 2 && m_composite && m_transformModel; ++slot)
        s_cps->setSlotItem(m_transformModel, slot, s_cps->getSlotItem(m_composite, slot), 0);
}

// Returns to the model of the composite kept underneath, which may have been rebuilt during the
// transformation. Without a composite only the transformation state is cleared.
void CViewChar::TransformEnd() {
    if (m_transformModel) {
        s_cps->release(m_transformModel);
        m_transformModel = nullptr;
    }
    m_transformClass = 0;
    if (!m_composite)
        return;
    // The reference obtained here is closed again below, after SetModel.
    HModel model = s_cps->getModel(m_composite);
    LinkObjectRemoveAll(true, 11);
    SetModel(model);
    HandleClose(model);
    RefreshAnimSet();
    // The base scale was range-checked when ApplyComposite stored it, so it is not checked again.
    SetScale(m_baseScale, true);
}

// Builds a separate look-alike and hands both handles to the caller; the view keeps neither. A
// player is copied in its own shape with its slot items even while transformed, whereas a
// non-player is copied in its transformed class. The scale is not passed on.
void CViewChar::MakeCopyModel(HModel* model, HComposite* composite) {
    const Coord3f position = {m_pos[0], m_pos[1], m_pos[2]};
    float scale = 1.0f;
    *model = nullptr;
    if (m_playerId) {
        const uint32_t* record = AvQueryClassRecord(m_class);
        *composite = s_cps->createPlayer(0, m_detail, record ? record[kClassWordAppearance] : 0, position, model,
                                         &scale);
        for (uint32_t slot = 0; slot < kItemSlots && m_composite; ++slot)
            s_cps->setSlotItem(*composite, slot, s_cps->getSlotItem(m_composite, slot), 0);
    } else {
        const uint32_t classId = m_transformClass ? m_transformClass : m_class;
        *composite = MonsterBuildable(m_agentId, classId)
                         ? s_cps->createMonsterForAgent(m_agentId, classId, position, model, &scale)
                         : nullptr;
    }
    if (*model)
        ModelPlaySequence(*model, 0x8985FC38, 0);
}

void CViewChar::RefreshMonsterGeometry() {
    s_cps->refreshMonsterGeometry(m_composite, m_agentId);
}

void CViewChar::ModelEffectOn(uint32_t id, bool on) {
    ModelEffect(m_model, id, on);
}

// ---- Colours, texts and kinds ----

uint32_t CViewChar::GetNameColour(bool light) {
    const bool dead = m_state2 & AV_CHAR_DEAD;
    // The fallback colour: grey when dead, otherwise red for allegiance 3, yellow-green for 6 and
    // green for the rest.
    uint32_t colour = dead ? 0xFFA0A0A0 : m_allegiance == 3 ? 0xFFFF0000 : m_allegiance == 6 ? 0xFFA0FF00 : 0xFF00FF00;
    const uint32_t mode = AvQueryMapMode();
    // Only players in map mode 0 get past this block to the fixed player colours, where being dead
    // makes no difference.
    if (!m_playerId || mode != 0) {
        if (mode != 1)
            return colour;
        const uint32_t team = m_dataVisible.teamColour;
        // A team colour under the map rule replaces the allegiance colour, and death darkens it
        // instead of turning it grey.
        if ((AvQueryMapFlags() & kMapColourRule) && team) {
            const uint32_t argb = light ? ConstColorGetArgbLight(team) : ConstColorGetArgb(team);
            return dead ? Dimmed(argb) : argb;
        }
        if (!team && m_allegiance == 3 && AvQueryGameMapValue() >= 2)
            return 0xFFA0A0A0;
        return colour;
    }
    if (m_state2 & AV_CHAR_OWN)
        return 0xFF40FF40;
    return AvQueryLinkedCount(m_playerId) < 2 ? 0xFF9BBEFF : 0xFF6060FF;
}

void CViewChar::GetSelectStyle(int kind, SelectStyle* out) {
    // Kind 1 uses the light team colour and alpha 192, other kinds the normal colour and alpha 96.
    // A name colour of 0xFFA0FF00 thus becomes 0xC0A0FF00 or 0x60A0FF00.
    const uint32_t alpha = kind == 1 ? 192 : 96;
    out->colour = (GetNameColour(kind == 1) & 0x00FFFFFF) | alpha << 24;
    out->art = m_allegiance == 3 && (AvQueryMapFlags() & kMapColourRule) ? 0 : 1;
}

const void* CViewChar::GetNameText() {
    // The result is null, the queried name itself or text encoded into m_nameText, which a later
    // call may overwrite. Callers should not free it or hold on to it.
    const auto* name = static_cast<const char16_t*>(AvQueryAgentName(m_agentId));
    if (!name)
        return nullptr;
    if (!m_playerId) {
        if (Dead())
            return TextEncodeInto(&m_nameText, kTextDeadName, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
        return name;
    }
    // The own character shows its tag only until the character client knows its own name.
    const char16_t* ownName = (m_state2 & AV_CHAR_OWN) ? AvQueryOwnName() : nullptr;
    const uint32_t guild = m_dataVisible.guildId;
    // Without a guild, or once the own name is known, no tag is looked up and the plain name is
    // returned.
    const char16_t* tag = guild && !(ownName && ownName[0]) ? AvQueryGuildTag(guild) : nullptr;
    if (!tag)
        return name;
    uint32_t textId = kTextTaggedName;
    // Outside map mode 0 every tagged player gets the ordinary tagged text.
    if (AvQueryMapMode() == 0) {
        if (guild == AvQueryPlayerGuild())
            textId = kTextOwnGuildName;
        else if (AvQueryGuildFlagged(guild) && AvQueryGuildCount(guild) > 1)
            textId = kTextFlaggedGuildName;
    }
    return TextEncodeInto(&m_nameText, textId, TEXT_PARAM_CODED1, name, TEXT_PARAM_LIT2, tag, TEXT_PARAM_END);
}

// Either pointer may be null. The title is always cleared, and the name's second colour is the
// first with its alpha set to 0xC0.
void CViewChar::GetText(TextInfo* name, TextInfo* title) {
    const uint32_t colour = GetNameColour(false);
    if (name)
        *name = {GetNameText(), 0, colour, (colour & 0x00FFFFFF) | 0xC0000000, 0};
    if (title)
        *title = {};
}

uint32_t CViewChar::TestKind(uint32_t mask, float* pickBias) {
    // Zeroed before any return, so the caller can read the bias after a refusal too.
    if (pickBias)
        *pickBias = 0.0f;
    const uint32_t classFlags = AvQueryClassFlags(m_class);
    if (classFlags & kClassNoSelect)
        return 0;
    // Indexed by allegiance: 3 needs 0x8 in the mask, for example. Entry 0 is a filler, since only
    // 1 to 6 pass the range test.
    static constexpr uint32_t kAllegianceBits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    const uint32_t a = m_allegiance;
    // Any of these three matches replaces the view type and allegiance test, but the exclusions
    // further down still apply.
    const bool first = ((mask & 0x100) && m_playerId) || ((mask & 0x20) && (classFlags & kClassHero)) ||
                       ((mask & 0x4) && (m_state2 & AV_CHAR_HEAD_MARKER));
    if (!first) {
        // The range test must stay ahead of the table access, which has only seven entries.
        if (!(mask & m_viewType) || a < 1 || a > 6 || !(mask & kAllegianceBits[a]))
            return 0;
    }
    const bool dead = m_state2 & AV_CHAR_DEAD;
    if (dead) {
        if (!(classFlags & kClassDeadSelectable))
            return 0;
        // These mask bits exclude rather than select. The dead use 0x800 shifted by allegiance
        // less one and the living 0x40000, so allegiance 3 is excluded by 0x2000 when dead and by
        // 0x100000 when alive.
        if (a >= 1 && a <= 6 && (mask & (0x800u << (a - 1))))
            return 0;
        if ((mask & 0x20000) && (m_dataVisible.status & 0x4))
            return 0;
        if ((mask & 0x4000000) && pickBias)
            *pickBias = 1.0f;
    } else if (a >= 1 && a <= 6 && (mask & (0x40000u << (a - 1)))) {
        return 0;
    }
    if ((mask & 0x2000000) && m_agentId == ManagerGetViewAgent())
        return 0;
    // Allegiance 6 can be given the same bias of 1.0 that the 0x4000000 bit gives the dead; the
    // character matches either way.
    if ((mask & 0x8000000) && a == 6 && pickBias)
        *pickBias = 1.0f;
    return 1;
}

void CViewChar::EffectAllegiance(uint32_t allegiance) {
    // Stored first, because GetNameColour reads it to work out the new health bar colour.
    m_allegiance = uint8_t(allegiance);
    m_healthBarColour = GetNameColour(false);
}

}  // namespace IAgentView

// The agent doll: see GmAgentDoll.h.
#include "Ui/Game/GmAgentDoll.h"

#include <algorithm>
#include <map>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiCharModel.h"

namespace {

// Keeps one record per agent doll frame and turns what is known about its agent into messages for
// the character doll child. Setting an agent is the full path: the slots are emptied, then model,
// emblem, costume flags, equipment and tooltip follow. Later broadcasts go through OnUiMessage and
// redo just the step they concern. Drags are judged by the same item test when hovering and when
// dropping. The highlight overlay is a separate frame procedure with its own state, created when a
// ring is first addressed and redrawn when its ring bits change.
constexpr uint32_t kChildStyles = 0x80;
constexpr uint32_t kDollStyles = 0x4080, kDollStylesBackground = 0x5080;
constexpr uint32_t kPanelClassFlags = 1;
constexpr int32_t kPanelDepth = 1, kHighlightDepth = 2;
constexpr uint32_t kTipAnchor = 4, kTipAlign = 2;
constexpr uint32_t kHeroFixedView = 16;  // the hero shown with the narrow field of view
constexpr uint32_t kAgentParts = 5;       // the part entries of an agent with a stored appearance
// Map flags: the costume's head and cape rules hold, unless the second flag lifts them.
constexpr uint32_t kMapCostumeRule = 0x40000, kMapCostumeRuleOff = 0x40000000;
constexpr float kRingGrow = 4;
constexpr Coord2f kRingArt{32, 32};

// OnCreate registers these and OnUiMessage handles them. A new entry needs a case there, and gets
// that far only if its id is at least FRAME_UI_MSG.
constexpr uint32_t kUiMessages[] = {
    UI_MSG_AV_CHAR_CREATED, UI_MSG_HERO_VALUE4,  UI_MSG_STAT_VIS_CHANGED,         UI_MSG_GUILD_JOINED,
    UI_MSG_GUILD_CLEARED,   UI_MSG_GUILD_307,    UI_MSG_INVENTORY_ITEM_EQUIPPED, UI_MSG_INVENTORY_ITEM_UNEQUIPPED,
};

struct AgentDoll {
    FrameId frameId = 0;
    uint32_t agent = 0;
    // Set by AGENT_DOLL_MSG_EMBLEM and left alone when the agent changes, so an emblem given from
    // outside stays in force for the next agent until a null emblem arrives.
    bool hasEmblem = false;
    uint32_t emblem[UI_CHAR_EMBLEM_WORDS] = {};
};

// Serves lookups by frame for GmAgentDollGetAgent. The record belongs to the frame's param slot
// and is deleted in FRAME_MSG_DESTROY, where its entry here goes first.
std::map<FrameId, AgentDoll*> s_dolls;

FrameId Doll(const AgentDoll& a) {
    return FrameGetChild(a.frameId, AGENT_DOLL_CHILD_DOLL);
}

// Without a doll child the message is silently dropped.
void ToDoll(const AgentDoll& a, uint32_t msgId, const void* data) {
    if (const FrameId doll = Doll(a))
        FrameSendMsg(doll, msgId, const_cast<void*>(data), nullptr);
}

// For messages whose data is a number and not an address: the value travels in the pointer itself.
void ToDollValue(const AgentDoll& a, uint32_t msgId, uintptr_t value) {
    ToDoll(a, msgId, reinterpret_cast<const void*>(value));
}

void SetSlot(const AgentDoll& a, uint32_t slot, uint32_t item) {
    const GmDollItem record{item, slot, 0};
    ToDoll(a, GMDOLL_MSG_SET_ITEM, &record);
}

// The test for 0 keeps an empty doll from counting as the own character while no agent is
// controlled.
bool IsOwn(uint32_t agent) {
    return agent && agent == CharCliAgentGetControlled();
}

// The sources are tried in a fixed order: the own character's summary, a stored appearance, a
// hero, a pet, and last a copy of the agent's model in the world. The first two describe the
// figure by appearance, so they send a show with 0 and return early; the others end up with a
// composite handle.
void GmAgentDollLoadModel(const AgentDoll& a) {
    const UiCharOps& ops = UiCharGetOps();
    const uint32_t agent = a.agent;
    if (IsOwn(agent)) {
        CpsSummary summary{};
        ops.summary(nullptr, &summary);
        ToDollValue(a, GMDOLL_MSG_SHOW, 0);
        ToDollValue(a, GMDOLL_MSG_APPEARANCE, summary.appearance);
        return;
    }
    if (const uint32_t appearance = CharCliAgentGetCompositeBase(agent)) {
        ToDollValue(a, GMDOLL_MSG_SHOW, 0);
        ToDollValue(a, GMDOLL_MSG_APPEARANCE, appearance);
        for (uint32_t part = 0; part < kAgentParts; ++part) {
            // The low and high halves are separate values: 0x00031234 is sent as 0x1234 and 3. A
            // word of 0 means there is no such part.
            const uint32_t word = CharCliAgentGetCompositePartFile(agent, part);
            if (!word)
                continue;
            const GmDollCompositeItem item{word & 0xFFFF, word >> 16, CharCliAgentGetCompositePartDye(agent, part)};
            ToDoll(a, GMDOLL_MSG_COMPOSITE_ITEM, &item);
        }
        return;
    }
    HandleRec* composite = nullptr;
    uint32_t msgId = GMDOLL_MSG_SHOW;
    CharPet pet{};
    if (const CharHeroActive* hero = CharCliHeroFindAgent(agent)) {
        // The hero's character may not have arrived yet: its files are then unknown.
        const uint32_t* record = CharCliAgentFindChar(agent) ? CharCliAgentGetClassRecord(agent) : nullptr;
        composite = ops.createMonster(record ? record[CHAR_CLASS_WORD_MODEL] : 0,
                                      record ? record[CHAR_CLASS_WORD_TEXTURE] : 0, {}, nullptr, nullptr);
        if (hero->hero == kHeroFixedView)
            msgId = GMDOLL_MSG_SHOW_FIXED_FOV;
    } else if (CharCliPetGet(agent, &pet)) {
        composite = ops.createMonster(pet.value[0], pet.value[1], {}, nullptr, nullptr);
    } else {
        HModel model = nullptr;
        AvCharMakeCopyModel(agent, &model, &composite);
        // Only the composite is wanted from the copy, so the model handle is closed at once.
        HandleCloseSafe(model);
    }
    // The message goes out even if composite is null. This function's own handle is closed only
    // after the send, so it is valid for the length of the call.
    ToDoll(a, msgId, composite);
    HandleCloseSafe(composite);
}

// An emblem given from outside wins over the guild's. Any agent that is neither own nor given one
// gets a null, so the message also goes out when there is nothing to show.
void GmAgentDollSetEmblem(const AgentDoll& a) {
    const uint32_t* emblem = nullptr;
    if (a.hasEmblem)
        emblem = a.emblem;
    else if (IsOwn(a.agent))
        emblem = GuildCliGetEmblem(GuildCliGetPlayerGuild());
    ToDoll(a, GMDOLL_MSG_EMBLEM, emblem);
}

void GmAgentDollSetCostumeFlags(const AgentDoll& a) {
    uint32_t flags = 0;
    if (IsOwn(a.agent)) {
        const uint32_t appearance = CharCliGetAppearanceFlags();
        // Yields 1 for a missing bit, because the stored bits say what to show while the flags say
        // what to hide.
        const auto lacks = [appearance](uint32_t bit) { return (appearance & bit) ? 0u : 1u; };
        const uint32_t map = MissionCliGetMap();
        if (map == MISSION_MAP_OUTPOST) {
            // Outposts read the odd bits and game maps the even ones, four each, packed into flag
            // bits 0 to 3. An appearance of 0x22 gives 0xA in an outpost, as 0x8 and 0x80 are
            // missing, but 0xF in a game map, where all four are.
            flags = lacks(0x2) | lacks(0x8) << 1 | lacks(0x20) << 2 | lacks(0x80) << 3;
        } else if (map == MISSION_MAP_GAME) {
            flags = lacks(0x1) | lacks(0x4) << 1 | lacks(0x10) << 2 | lacks(0x40) << 3;
            const uint32_t mapFlags = MissionCliGetMapFlags();
            if ((mapFlags & kMapCostumeRule) && !(mapFlags & kMapCostumeRuleOff))
                flags |= DOLL_FLAG_HIDE_7 | DOLL_FLAG_HIDE_8;
        }
    }
    // Comes after the block for the own character so that it overrides that result, and it applies
    // to other agents as well.
    if (a.hasEmblem) {
        flags &= ~DOLL_FLAG_PLAIN_COLOURS;
        flags |= DOLL_FLAG_HIDE_7 | DOLL_FLAG_HIDE_8;
    }
    // Sent even when flags is 0, as happens when the doll goes from the own character to another
    // agent.
    const GmDollFlags record{0xFFFFFFFF, flags};
    ToDoll(a, GMDOLL_MSG_COMPOSITE_FLAGS, &record);
}

void SetNameTip(const AgentDoll& a) {
    const char16_t* name = CharCliAgentGetName(a.agent);
    // The size is in bytes and includes the terminator: a name of 5 characters gives 12.
    FrameSetTip(a.frameId, 0, UiTipTextProc, const_cast<char16_t*>(name), (StrLen(name) + 1) * sizeof(char16_t));
    FrameSetTipPlacement(a.frameId, kTipAnchor, kTipAlign, {0, 0});
}

void GmAgentDollSetAgent(AgentDoll& a, uint32_t agent) {
    if (agent == a.agent)
        return;
    // Stored before anything else, because the helpers below read the agent from the record and
    // not from a parameter.
    a.agent = agent;
    if (const FrameId doll = Doll(a))
        FrameShow(doll, agent != 0);
    if (!agent)
        FrameClearTip(a.frameId);
    // Emptied for the new agent as well as for none: the equipment loop below sets only slots with
    // a shown item and would leave the previous agent's items in the others.
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot)
        SetSlot(a, slot, 0);
    if (!agent)
        return;
    GmAgentDollLoadModel(a);
    GmAgentDollSetEmblem(a);
    GmAgentDollSetCostumeFlags(a);
    // An agent with an appearance of its own wears its parts already: only the hands come
    // from the inventory.
    const uint32_t inventory = GmItemGetInventory(agent);
    const uint32_t slots = CharCliAgentGetCompositeBase(agent) ? 2 : DOLL_SLOTS;
    // An agent without an inventory leaves the loop at once and keeps its slots empty. An item
    // that is equipped but not shown is left out too.
    for (uint32_t slot = 0; inventory && slot < slots; ++slot) {
        bool shown = false;
        const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &shown);
        if (item && shown)
            SetSlot(a, slot, item);
    }
    if (FrameTestStyles(a.frameId, AGENT_DOLL_STYLE_NAME_TIP))
        SetNameTip(a);
}

FrameId Highlight(const AgentDoll& a) {
    // The overlay is found by its child code, so repeated calls share one frame.
    if (const FrameId highlight = FrameGetChild(a.frameId, AGENT_DOLL_CHILD_HIGHLIGHT))
        return highlight;
    const FrameId highlight =
        FrameCreate(a.frameId, kChildStyles, AGENT_DOLL_CHILD_HIGHLIGHT, GmAgentDollHighlightProc, nullptr, nullptr);
    FrameSetDepth(highlight, kHighlightDepth);
    FrameSetPosition(highlight, {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP,
                                 0, 0, 0, 0});
    return highlight;
}

// The item of an item drag the doll would take; 0 when it would not.
uint32_t AcceptedItem(const AgentDoll& a, const FrameDropMsg& drop) {
    const auto* words = static_cast<const uint32_t*>(drop.data);
    // The type is checked before words[1] is read, since the data of another kind of drag need not
    // have this layout. An agent without an inventory has nowhere to put an item.
    if (drop.type != AGENT_DOLL_DRAG_ITEM || !words || !a.agent || !GmItemGetInventory(a.agent))
        return 0;
    const uint32_t item = words[1];
    if (!ItemCliValidate(item) || !ItemCliIsEquippable(item))
        return 0;
    // Heroes wear armour of their own.
    if (CharCliHeroFindAgent(a.agent) && GmItemIsArmorMask(ItemCliGetEquipSlotMask(item) & EQUIP_MASK_ALL))
        return 0;
    return item;
}

// An answer of 0 refuses the drag. For items this runs the test that FRAME_MSG_DROP repeats, so
// hovering and dropping agree.
uint32_t DragAnswer(const AgentDoll& a, const FrameDropMsg& drop) {
    if (drop.type == AGENT_DOLL_DRAG_GOLD)
        return IsOwn(a.agent) && GmGoldGetWithdrawable() > 0 ? AGENT_DOLL_DRAG_GOLD_ANSWER : 0;
    return AcceptedItem(a, drop) ? AGENT_DOLL_DRAG_ITEM_ANSWER : 0;
}

void OnCreate(AgentDoll& a) {
    const FrameId frameId = a.frameId;
    for (uint32_t msgId : kUiMessages)
        FrameRegisterBroadcast(frameId, msgId);
    // Drops land on the agent doll itself: its children take no drops.
    FrameSetMouseFlags(frameId, FRAME_MOUSE_DROP, 0);
    constexpr FramePosition fill{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0, 0,
                                 0, 0};
    if (FrameTestStyles(frameId, AGENT_DOLL_STYLE_PANEL)) {
        const FrameId panel = FrameCreate(frameId, kChildStyles, AGENT_DOLL_CHILD_PANEL, nullptr, nullptr, nullptr);
        FrameAddClass(panel, UiCtlPanelProc, kPanelClassFlags);
        FrameSetDepth(panel, kPanelDepth);
        FrameSetMouseFlags(panel, 0, 0xFFFFFFFF);
        FrameSetPosition(panel, fill);
    }
    const uint32_t styles =
        FrameTestStyles(frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND) ? kDollStylesBackground : kDollStyles;
    const FrameId doll = FrameCreate(frameId, styles, AGENT_DOLL_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    // Shown until an agent comes and goes: an empty place shows the default figure.
    FrameSetPosition(doll, fill);
}

// What data holds depends on the message: the agent id itself for a created character, a pointer
// to a struct for hero and inventory messages. Each case therefore reads it in its own way.
void OnUiMessage(AgentDoll& a, uint32_t msgId, const void* data) {
    switch (msgId) {
    case UI_MSG_AV_CHAR_CREATED:
        // A hero set before its character arrived was built with 0 for model and texture; this
        // reload replaces it with the real ones.
        if (a.agent && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == a.agent)
            GmAgentDollLoadModel(a);
        return;
    case UI_MSG_HERO_VALUE4:
        if (a.agent && data && static_cast<const CharHeroData*>(data)->agent == a.agent)
            GmAgentDollLoadModel(a);
        return;
    case UI_MSG_STAT_VIS_CHANGED:
        // Only the own character's flags come from these settings, so other agents need no
        // refresh.
        if (IsOwn(a.agent))
            GmAgentDollSetCostumeFlags(a);
        return;
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_CLEARED:
    case UI_MSG_GUILD_307:
        if (a.agent)
            GmAgentDollSetEmblem(a);
        return;
    case UI_MSG_INVENTORY_ITEM_EQUIPPED:
    case UI_MSG_INVENTORY_ITEM_UNEQUIPPED: {
        const auto& msg = *static_cast<const UiMsgInventory*>(data);
        // The slot comes from the message, so it is checked against DOLL_SLOTS before use.
        // Comparing the owner filters out changes to other agents' inventories.
        if (!a.agent || msg.owner != GmItemGetInventory(a.agent) || msg.word[1] >= DOLL_SLOTS)
            return;
        // Word 2 tells whether an equipped item is shown. A hidden or removed item empties the
        // slot: item 900 in slot 3 is sent as 900 when shown and as 0 otherwise.
        const bool shown = msgId == UI_MSG_INVENTORY_ITEM_EQUIPPED && msg.word[2];
        SetSlot(a, msg.word[1], shown ? msg.word[0] : 0);
        return;
    }
    default: return;
    }
}

}  // namespace

uint32_t GmAgentDollGetAgent(FrameId frameId) {
    const auto found = s_dolls.find(frameId);
    return found == s_dolls.end() ? 0 : found->second->agent;
}

uintptr_t GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* a = new AgentDoll;
        a->frameId = hdr->frameId;
        *hdr->param = a;
        // Both the param slot and the map are filled before OnCreate runs, so a message that comes
        // in while the children are being made finds the record.
        s_dolls[hdr->frameId] = a;
        OnCreate(*a);
        return FrameCallBaseProc(hdr, data, result);
    }
    case FRAME_MSG_DESTROY:
        s_dolls.erase(hdr->frameId);
        delete static_cast<AgentDoll*>(*hdr->param);
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    default: break;
    }
    // Ordinary frame messages go straight to the base procedure and need no record. The three
    // exceptions are handled in the switch further down.
    if (hdr->msgId < FRAME_MSG_EX && hdr->msgId != FRAME_MSG_CHILD_NOTIFY && hdr->msgId != FRAME_MSG_DRAG_OVER &&
        hdr->msgId != FRAME_MSG_DROP)
        return FrameCallBaseProc(hdr, data, result);
    // The ids from FRAME_MSG_EX up to 97 belong to the character doll, so sending one to this
    // frame is a caller's mistake and is caught here.
    ASSERTMSG(!((hdr->msgId >= FRAME_MSG_EX) && (hdr->msgId < DOLL_MSG_EX)),
              "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
    auto* a = static_cast<AgentDoll*>(hdr->param ? *hdr->param : nullptr);
    ASSERTMSG(a, "ptr");
    const auto value = [data] { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)); };
    switch (hdr->msgId) {
    case AGENT_DOLL_MSG_SET_AGENT: GmAgentDollSetAgent(*a, value()); return 0;
    case AGENT_DOLL_MSG_BACKGROUND:
        ASSERTMSG(FrameTestStyles(a->frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND),
                  "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
        ToDoll(*a, GMDOLL_MSG_BACKDROP_COLOUR, data);
        // With no agent there is no model to go with the colour, so the doll gets an appearance
        // packed with profession 1 and a hide mask with every bit set.
        if (!a->agent) {
            ToDollValue(*a, GMDOLL_MSG_APPEARANCE, CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1));
            ToDollValue(*a, GMDOLL_MSG_HIDE_PARTS, 0xFFFFFFFF);
        }
        return 0;
    case AGENT_DOLL_MSG_INNER_RING:
    case AGENT_DOLL_MSG_OUTER_RING: {
        const uint32_t msgId =
            hdr->msgId == AGENT_DOLL_MSG_INNER_RING ? AGENT_DOLL_HIGHLIGHT_MSG_INNER : AGENT_DOLL_HIGHLIGHT_MSG_OUTER;
        FrameSendMsg(Highlight(*a), msgId, data, nullptr);
        return 0;
    }
    case AGENT_DOLL_MSG_ZOOM: ToDoll(*a, GMDOLL_MSG_ZOOM, data); return 0;
    case AGENT_DOLL_MSG_EMBLEM: {
        const auto* emblem = static_cast<const uint32_t*>(data);
        // The words are copied, so the caller's array may go away afterwards. A null only clears
        // the mark; the old words stay but are no longer read. The costume flags depend on the
        // mark and are worked out again.
        a->hasEmblem = emblem != nullptr;
        if (emblem)
            std::copy(emblem, emblem + UI_CHAR_EMBLEM_WORDS, a->emblem);
        GmAgentDollSetEmblem(*a);
        GmAgentDollSetCostumeFlags(*a);
        return 0;
    }
    case AGENT_DOLL_MSG_VIEW: {
        const auto& view = *static_cast<const GmDollView*>(data);
        ToDoll(*a, GMDOLL_MSG_VIEW, &view);
        // A mask is sent for every view, so leaving preset 3, or taking it with snap at 0,
        // replaces the earlier mask with 0.
        ToDollValue(*a, GMDOLL_MSG_HIDE_PARTS, view.snap && view.preset == 3 ? AGENT_DOLL_VIEW_HIDE_PARTS : 0);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        // The doll's notifications are passed on under this control's own ids, so the parent does
        // not depend on the child's. The base procedure still sees the original.
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode == AGENT_DOLL_CHILD_DOLL && notify.notifyId == GMDOLL_NOTIFY_MOUSE_DOWN)
            FrameNotifyParent(a->frameId, AGENT_DOLL_NOTIFY_PRESSED, notify.data, nullptr);
        else if (notify.childCode == AGENT_DOLL_CHILD_DOLL && notify.notifyId == GMDOLL_NOTIFY_HOVER)
            FrameNotifyParent(a->frameId, AGENT_DOLL_NOTIFY_HOVER, notify.data, nullptr);
        return FrameCallBaseProc(hdr, data, result);
    }
    case FRAME_MSG_DRAG_OVER: {
        const auto& drop = *static_cast<const FrameDropMsg*>(data);
        if (drop.accepted)
            *drop.accepted = DragAnswer(*a, drop);
        return 0;
    }
    case FRAME_MSG_DROP: {
        const auto& drop = *static_cast<const FrameDropMsg*>(data);
        // The item is tested again because the agent or the item may have changed since the last
        // drag-over answer.
        if (const uint32_t item = AcceptedItem(*a, drop)) {
            GmViewEquipRequest request{item, a->agent};
            FrameBroadcast(UI_MSG_ITEM_EQUIP_REQUEST, &request, nullptr);
        }
        return 0;
    }
    default: break;
    }
    if (hdr->msgId >= FRAME_UI_MSG) {
        OnUiMessage(*a, hdr->msgId, data);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- The highlight overlay ------------------------------------------------------------

namespace {

// Bit 0 is the inner ring and bit 1 the outer one. The entry lives from the overlay's create
// message to its destroy message.
std::map<FrameId, uint32_t> s_rings;

void DrawRing(FrameId frameId, const FramePaintMsg& paint, uint32_t art, uint32_t layer) {
    // Painting is done by layers: a ring on layer 5 is added only when the mask contains 0x20.
    if (!(paint.layerMask & (1u << layer)))
        return;
    const FrameRect& r = paint.inner;
    // Grows the rectangle by 4 on each side: x from 10 to 110 becomes 6 to 114, so the ring lies
    // around the doll and not over its edge.
    const FrameRect grown{r.x0 - kRingGrow, r.y0 - kRingGrow, r.x1 + kRingGrow, r.y1 + kRingGrow};
    constexpr float borders[4] = {8, 8, 8, 8};
    constexpr uint32_t blend = 7;
    FrameAddContentNineGrid(frameId, grown, borders, UiArtName(art), kRingArt, blend, 0, layer, nullptr);
}

}  // namespace

uint32_t GmAgentDollGetRings(FrameId frameId) {
    const auto found = s_rings.find(frameId);
    return found == s_rings.end() ? 0 : found->second;
}

uintptr_t GmAgentDollHighlightProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        s_rings[hdr->frameId] = 0;
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_DESTROY: s_rings.erase(hdr->frameId); break;
    case AGENT_DOLL_HIGHLIGHT_MSG_INNER:
    case AGENT_DOLL_HIGHLIGHT_MSG_OUTER: {
        uint32_t& rings = s_rings[hdr->frameId];
        const uint32_t bit = hdr->msgId == AGENT_DOLL_HIGHLIGHT_MSG_INNER ? 1u : 2u;
        // With rings at 1, switching the outer ring on gives 3, and then switching the inner one
        // off gives 2. Repeating a state changes nothing and causes no repaint.
        const uint32_t next = data ? (rings | bit) : (rings & ~bit);
        if (next != rings) {
            rings = next;
            FrameInvalidate(hdr->frameId);
        }
        return 0;
    }
    case FRAME_MSG_PAINT: {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        const uint32_t rings = GmAgentDollGetRings(hdr->frameId);
        // The rings are independent and may both show; they go to different layers, the outer to 0
        // and the inner to 5.
        if (rings & 2)
            DrawRing(hdr->frameId, paint, AGENT_DOLL_RING_OUTER_ART, 0);
        if (rings & 1)
            DrawRing(hdr->frameId, paint, AGENT_DOLL_RING_INNER_ART, 5);
        return 0;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

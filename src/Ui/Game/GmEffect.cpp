/*
 * Shows an agent's effects as a sorted strip of icons, one child frame per effect, and keeps strip
 * and icons up to date from broadcast UI messages. GmEffectProc feeds the monitor, which reads the
 * agent's current buffs, counter and morale once when the agent is set and afterwards adds icons
 * as messages arrive. Each icon listens for its own changes and notifies the monitor to activate
 * or destroy it. On activation the monitor puts the icon in its sort group's place and, if it is
 * new or had to move, tells it to play the appear animation. An icon's sort group lives in its
 * frame's user data, and the picture lists are shared by all icons of a kind, from class init to
 * class shutdown.
 */
#include "Ui/Game/GmEffect.h"
#include "Ui/Game/Help/HelpGuide.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmEffectFloater.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/Game/GmUpkeepInfo.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Must lie between FRAME_MSG_EX and FRAME_UI_MSG, because IconProc hands nothing outside that
// range to IconCommon.
constexpr uint32_t MSG_GET_ICON_STATE = 120;
// The compact styles are the plain ones plus SMALL_ANIMATION_STYLE (0x300 | 0x1000 = 0x1300). An
// icon learns from that one bit of its own frame that its monitor is compact.
constexpr uint32_t ICON_STYLES = 0x300, ICON_STYLES_COMPACT = 0x1300, SMALL_ANIMATION_STYLE = 0x1000;
constexpr uint32_t IMAGE_STYLES = 0x1080, UPKEEP_IMAGE_STYLES = 0x80, FLOATER_STYLES = 0x1080;
constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF;
constexpr uint32_t REORDER_AFTER = 0, REORDER_BEFORE = 1;
// The low opacity of the blink, and the opacity an icon keeps once its time has run out.
constexpr float DIM = 0.25f;
constexpr uint32_t SKILL_TARGET_CALL = 2854;
constexpr uint32_t SELECT_FLAGS = 6, SELECT_FLAGS_MODIFIER = 7;
constexpr uint32_t TARGET_CALL_SKILL = 8, TARGET_CALL_MORALE = 7;
// Which skill type each group from 4 holds.
constexpr uint32_t GROUP_SKILL_TYPES[] = {8, 4, 22, 5, 10, 3, 19, 12, 6};
// Types 1 to 29 are known; one that is not in GROUP_SKILL_TYPES falls into the common group 13.
constexpr uint32_t SKILL_TYPES = 30;

// The appear animation's tracks.
constexpr GmEffectFloaterKey OPACITY_KEYS[] = {{0, 0, {0, 0}}, {0.2f, GM_EFFECT_FLOATER_EASE_OUT, {1, 0}}};
constexpr GmEffectFloaterKey POSITION_KEYS[] = {{0, 0, {0.5f, 0.5f}}};
// The picture starts at a quarter of its size, overshoots to four times and settles at 1. The
// small variant differs just in its peak of 1.6, so that compact icons do not cover their
// neighbours as much.
constexpr GmEffectFloaterKey SCALE_KEYS[] = {{0, 0, {0.25f, 0}},
                                             {0.2f, GM_EFFECT_FLOATER_EASE_OUT, {4, 0}},
                                             {0.3f, GM_EFFECT_FLOATER_EASE_IN, {1, 0}}};
constexpr GmEffectFloaterKey SCALE_KEYS_SMALL[] = {{0, 0, {0.25f, 0}},
                                                   {0.2f, GM_EFFECT_FLOATER_EASE_OUT, {1.6f, 0}},
                                                   {0.3f, GM_EFFECT_FLOATER_EASE_IN, {1, 0}}};

// The monitor tests child codes with this before it sorts, lays out or destroys a child, so
// children with other codes are left alone.
bool IsIconCode(int32_t code) {
    return code > 0 && code < CTL_EFFECT_UPKEEP_TERM;
}
// Effects of this skill type are not worth a help page.
constexpr uint32_t GM_EFFECT_SKILL_TYPE_NOT_NOTED = 8;

// An unknown skill gives type 0, which GmEffectSortGroup answers with no group, so the monitor
// logs it.
uint32_t SkillType(uint32_t skill) {
    const ConstSkillRec* rec = ConstSkillGet(skill);
    return rec ? rec->word[GM_SKILL_WORD_TYPE] : 0;
}
bool TipsHidden() {
    return PrefGetFlag(PREF_FLAG_HIDE_EFFECT_TIPS) != 0;
}

// Tooltip placement for the monitor's layout flags.
void PlaceTip(FrameId frame, uint32_t flags) {
    // Anchor and alignment both follow the screen quarter the monitor is in. For right and top the
    // anchor is left and top; the alignment is then right and top for a column of icons, but left
    // and bottom for a row, so each layout gets the opposite alignment of the other.
    const uint32_t anchor =
        ((flags & GM_EFFECT_LAYOUT_RIGHT) ? FRAME_TIP_ANCHOR_LEFT : FRAME_TIP_ANCHOR_RIGHT) |
        ((flags & GM_EFFECT_LAYOUT_TOP) ? FRAME_TIP_ANCHOR_TOP : FRAME_TIP_ANCHOR_BOTTOM);
    uint32_t align;
    if (flags & GM_EFFECT_LAYOUT_VERTICAL)
        align = ((flags & GM_EFFECT_LAYOUT_RIGHT) ? FRAME_TIP_ALIGN_RIGHT : FRAME_TIP_ALIGN_LEFT) |
                ((flags & GM_EFFECT_LAYOUT_TOP) ? FRAME_TIP_ALIGN_TOP : FRAME_TIP_ALIGN_BOTTOM);
    else
        align = ((flags & GM_EFFECT_LAYOUT_RIGHT) ? FRAME_TIP_ALIGN_LEFT : FRAME_TIP_ALIGN_RIGHT) |
                ((flags & GM_EFFECT_LAYOUT_TOP) ? FRAME_TIP_ALIGN_BOTTOM : FRAME_TIP_ALIGN_TOP);
    FrameSetTipPlacement(frame, anchor, align, Coord2f{0, 0});
}

// An appear floater over an icon, drawing the model (closed by the caller).
FrameId CreateFloater(FrameId icon, int32_t code, HGrModel model, int32_t depth) {
    // Read from the icon and not from the monitor, so the icon must have been created with its
    // compact styles for the smaller overshoot.
    const bool small = FrameTestStyles(icon, SMALL_ANIMATION_STYLE) != 0;
    GmEffectFloaterCreate create{};
    create.model = model;
    create.rect[2] = create.rect[3] = 1;
    create.baseScale[0] = create.baseScale[1] = 1;
    // The counts are written by hand and must match the key tables: two opacity keys, one position
    // key and three scale keys. Both scale tables must therefore keep the same length.
    create.opacity = OPACITY_KEYS, create.opacityCount = 2;
    create.position = POSITION_KEYS, create.positionCount = 1;
    create.scale = small ? SCALE_KEYS_SMALL : SCALE_KEYS, create.scaleCount = 3;
    const FrameId floater = FrameCreate(icon, FLOATER_STYLES, code, GmEffectFloaterProc, &create, nullptr);
    FrameSetMouseFlags(floater, 0, ALL_MOUSE);
    FrameSetDepth(floater, depth);
    return floater;
}

// What the icons share: the image child, the floater child and the appear animation.
class CEffectIcon : public CUiCtlInstance {
public:
    // The two codes must differ from each other and from every other child code of the derived
    // icon, since children are looked up by code alone.
    CEffectIcon(int32_t imageCode, int32_t floaterCode) : m_imageCode(imageCode), m_floaterCode(floaterCode) {}
    // A new model of what the icon shows, for its floater (null: an empty floater).
    virtual HGrModel FloaterModel() const { return nullptr; }
    // Must be above the depth of the icon's other parts for the animation to cover them; the
    // mission icon raises it for that reason.
    virtual int32_t FloaterDepth() const { return 1; }
    // Hides what the floater stands in for, and shows it again when the floater is done.
    virtual void ShowContent(bool show) {
        if (const FrameId image = FrameGetChild(m_frameId, m_imageCode))
            FrameShow(image, show);
    }

    // A floater that is still there means the animation is running: the call is then dropped and
    // not counted, so activations counts started animations and not requests.
    void Activate() {
        if (FrameGetChild(m_frameId, m_floaterCode))
            return;
        ++m_state.activations;
        ShowContent(false);
        // Asked at this moment because the picture icons build the model from the image they show
        // right now; a new image has to be set before the activation.
        HGrModel model = FloaterModel();
        CreateFloater(m_frameId, m_floaterCode, model, FloaterDepth());
        // The model returned by FloaterModel belongs to this method, so it is closed once the
        // floater has been created with it.
        if (model)
            HandleClose(model);
    }
    // Ends what Activate began: the content comes back and the floater goes. Until the floater is
    // destroyed Activate refuses to start again, so leaving it out would block every later
    // animation of the icon.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != m_floaterCode || n.notifyId != GM_EFFECT_FLOATER_NOTIFY_DONE)
            return;
        ShowContent(true);
        FrameDestroy(n.frameId);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // Picture and floater both fill the whole icon, so the animation ends exactly where the
        // picture reappears. The floater is often absent, hence the test.
        for (int32_t code : {m_imageCode, m_floaterCode})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameSetRect(child, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
    // The monitor may destroy the icon while this call runs. After GM_EFFECT_NOTIFY_DESTROY a
    // caller must return without touching a member.
    void Notify(uint32_t id) { FrameNotifyParent(m_frameId, id, nullptr, nullptr); }

    int32_t m_imageCode, m_floaterCode;
    GmEffectIconState m_state{};
};

// Answers the messages that all icon kinds share. The handled flag, and not the return value,
// tells IconProc whether to go on, because 0 is also the result of a handled message.
uintptr_t IconCommon(const FrameMsgHdr* hdr, void* data, void* result, bool* handled) {
    *handled = true;
    switch (hdr->msgId) {
        case MSG_GET_ICON_STATE: {
            // The opacity is read from the image frame at the time of asking, since the blink
            // changes the frame and not the state record.
            auto* icon = static_cast<CEffectIcon*>(UiCtlInstanceGet(hdr));
            if (const FrameId image = FrameGetChild(hdr->frameId, icon->m_imageCode))
                icon->m_state.opacity = FrameGetOpacity(image);
            *static_cast<GmEffectIconState*>(result) = icon->m_state;
            return 0;
        }
        case GM_EFFECT_ICON_MSG_ACTIVATE: static_cast<CEffectIcon*>(UiCtlInstanceGet(hdr))->Activate(); return 0;
        case GM_EFFECT_ICON_MSG_SET_LAYOUT_FLAGS: PlaceTip(hdr->frameId, FrameWordOf(data)); return 0;
        default: *handled = false; return 0;
    }
}

// ---- Skill effect icon -----------------------------------------------------------------

struct SkillIconCreate {
    uint32_t agent, skill;
};
// One application of the buff. Several sources can have the same skill on the agent at once, so an
// icon keeps a list of these.
struct BuffInstance {
    uint32_t buffId, sourceAgent, levelKey;
};

// Stands for a skill and not for a single buff: all instances of that skill on the agent share the
// icon, which asks to go when the last of them is removed.
class CSkillIcon : public CEffectIcon {
public:
    CSkillIcon() : CEffectIcon(0, 1) {}
    HGrModel FloaterModel() const override { return GmEffectCreateSkillModel(m_skillId); }

    // The message data points to the create parameter, which is itself a pointer, hence the double
    // indirection. Agent and skill must both be non-zero, since every later message is matched
    // against them. No instance exists yet: the monitor sends the first buff after the icon is
    // made.
    void OnCreate(void* data) override {
        const auto* create = *static_cast<const SkillIconCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        m_agentId = create->agent, m_skillId = create->skill;
        ASSERTMSG(m_agentId, "m_agentId");
        ASSERTMSG(m_skillId, "m_skillId");
        const FrameId image = FrameCreate(m_frameId, IMAGE_STYLES, 0, GmCtlSkImageProc, nullptr, nullptr);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_skillId), nullptr);
        FrameSetMouseFlags(image, 0, ALL_MOUSE);
        UpdateTip();
        for (uint32_t id : {UI_MSG_BUFF_TARGET_ADD, UI_MSG_BUFF_TARGET_EXTEND, UI_MSG_BUFF_TARGET_REMOVE,
                            UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterBroadcast(m_frameId, id);
    }
    // The tip carries the level in its parameters, so it has to be set again whenever the level or
    // the preference changes.
    void UpdateTip() {
        if (TipsHidden()) {
            FrameClearTip(m_frameId);
            return;
        }
        TipSkillMsgCreate tip{m_skillId, 0, TIP_SKILL_POWER_LEVEL, m_agentId, m_state.level};
        FrameSetTip(m_frameId, 0, GmTipSkillProc, &tip, sizeof(tip));
    }
    // The list is sorted by level key, so the last entry is the strongest one and gives the level
    // shown. Keys from 100 up sort above all lower ones and are shown less 100: with keys 12 and
    // 105 the icon shows level 5. An empty list gives level 0.
    void RenewLevel() {
        uint32_t level = 0;
        if (!m_instances.empty()) {
            level = m_instances.back().levelKey;
            if (level >= 100)
                level -= 100;
        }
        m_state.instances = static_cast<uint32_t>(m_instances.size());
        // The tip is rebuilt just on a real change of level; callers that need it renewed anyway
        // call UpdateTip themselves.
        if (level != m_state.level) {
            m_state.level = level;
            UpdateTip();
        }
    }
    // Adds one instance of the icon's skill; the message handler and the monitor both check the
    // skill first, and the assertion holds them to it.
    void AddBuff(const CharBuffTarget& buff) {
        ASSERTMSG(buff.skill == m_skillId, "targetBuff.skill == m_skillId");
        // Keeps the list ascending by key. An equal key goes in front of the ones already there:
        // adding 8 to 3, 8 gives 3, new 8, old 8, so the older instance stays last and goes on
        // deciding the source agent picked by a click.
        auto at = std::find_if(m_instances.begin(), m_instances.end(),
                               [&](const BuffInstance& i) { return i.levelKey >= buff.value; });
        m_instances.insert(at, BuffInstance{buff.buffId, buff.sourceAgent, buff.value});
        if (buff.duration > 0) {
            // The age is an unsigned difference read as signed, so it stays right when the
            // millisecond clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms. A buff of 10 seconds
            // begun 3 seconds ago leaves 7. A duration of 0 or less, or one already over, starts
            // no timer.
            const float remaining =
                buff.duration - static_cast<float>(static_cast<int32_t>(TimeGetMs() - buff.startTime)) / 1000;
            if (remaining > 0)
                StartTimer(remaining);
        }
        RenewLevel();
        // Sent last, when level and timer are in place, since the monitor may start the animation
        // during the call.
        Notify(GM_EFFECT_NOTIFY_ACTIVATE);
    }
    // Takes a new remaining time only if it is longer than what is left. With 20 seconds set and 5
    // gone, 12 is ignored, while 18 restarts the count at 0 of 18 with blinking from 14.4. After
    // the time has run out the rest is negative, so any positive time is accepted.
    void StartTimer(float x) {
        if (!(x > m_state.duration - m_state.elapsed))
            return;
        // Keeps the longest time the icon has been given, also across restarts, unlike duration,
        // which is the current one.
        m_state.total = std::max(m_state.total, x);
        m_state.elapsed = 0;
        m_state.duration = x;
        m_state.blink = GmEffectBlinkStart(x);
        // A running blink or an earlier timeout may have left the image dim, so a fresh timer
        // starts from full opacity.
        FrameSetOpacity(Image(), 1);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
    }
    FrameId Image() const { return FrameGetChild(m_frameId, m_imageCode); }
    // Runs just while the timer does: StartTimer registers the icon for updates and the timeout
    // takes it off again.
    void OnUpdate(void* data) override {
        m_state.elapsed += static_cast<const FrameUpdateMsg*>(data)->raw;
        const FrameId image = Image();
        // Time running out does not remove the icon. It stays dimmed until the message that its
        // buff was removed arrives.
        if (m_state.elapsed > m_state.duration) {
            FrameSetOpacity(image, DIM);
            FrameUnregisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
            return;
        }
        // At most one flip per update: dim becomes full, anything brighter becomes dim.
        // GmEffectBlinkNext then sets the time of the next flip.
        if (m_state.elapsed > m_state.blink) {
            FrameSetOpacity(image, FrameGetOpacity(image) <= DIM ? 1.0f : DIM);
            m_state.blink = GmEffectBlinkNext(m_state.blink, m_state.duration);
        }
    }
    // The broadcasts reach every skill icon, so each case first checks that the message concerns
    // this agent and skill, or a buff in the list.
    void OnUiMessage(uint32_t msgId, void* data) {
        switch (msgId) {
            case UI_MSG_BUFF_TARGET_ADD: {
                const auto& ui = *static_cast<const CharUiBuffRecord*>(data);
                const auto& buff = *static_cast<const CharBuffTarget*>(ui.record);
                if (ui.agent == m_agentId && buff.skill == m_skillId)
                    AddBuff(buff);
                break;
            }
            case UI_MSG_BUFF_TARGET_EXTEND: {
                const auto& ui = *static_cast<const CharUiBuffExtend*>(data);
                // The message names just the buff, so it is looked up in the list; icons that do
                // not hold it do nothing.
                for (BuffInstance& i : m_instances) {
                    if (i.buffId != ui.buffId)
                        continue;
                    i.sourceAgent = ui.value;
                    // Clears the old countdown first, because StartTimer would refuse a duration
                    // shorter than the time left. After this, any positive duration is taken.
                    m_state.elapsed = m_state.duration = 0;
                    StartTimer(ui.duration);
                    RenewLevel();
                    UpdateTip();
                    Notify(GM_EFFECT_NOTIFY_ACTIVATE);
                    break;
                }
                break;
            }
            case UI_MSG_BUFF_TARGET_REMOVE: {
                const uint32_t buffId = FrameWordOf(data);
                // Searches from the strongest instance down and stops at the first match, so the
                // erase does not disturb the loop.
                for (size_t i = m_instances.size(); i-- > 0;) {
                    if (m_instances[i].buffId != buffId)
                        continue;
                    m_instances.erase(m_instances.begin() + static_cast<ptrdiff_t>(i));
                    RenewLevel();
                    UpdateTip();
                    // Level and tip are renewed before this, since the icon may be gone once the
                    // notification returns; the breaks after it use no member.
                    if (m_instances.empty())
                        Notify(GM_EFFECT_NOTIFY_DESTROY);
                    break;
                }
                break;
            }
            case UI_MSG_PREF_FLAG_CHANGED:
                if (static_cast<const uint32_t*>(data)[0] == PREF_FLAG_HIDE_EFFECT_TIPS)
                    UpdateTip();
                break;
        }
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // Picks the source of the strongest instance whose agent still exists. If the strongest
        // one's caster has gone, the next lower instance is tried; with none left, nothing is
        // selected.
        for (size_t i = m_instances.size(); i-- > 0;) {
            if (m_instances[i].sourceAgent && AvValidate(m_instances[i].sourceAgent)) {
                // Modifier bit 1 adds bit 1 to the selection flags (7 instead of 6).
                GmUiSelectAgent select{(mouse.modifiers & 1) ? SELECT_FLAGS_MODIFIER : SELECT_FLAGS,
                                       m_instances[i].sourceAgent};
                FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
                break;
            }
        }
        // Independent of the selection above, so one click with the chat modifier can both select
        // the source and send the request.
        if (GmChatIsModifierHeld()) {
            if (m_skillId == SKILL_TARGET_CALL)
                CharCliTargetCall(TARGET_CALL_SKILL, m_agentId);
            else
                CharCliEffectRequest34(m_agentId, m_skillId);
        }
    }

    uint32_t m_agentId = 0, m_skillId = 0;
    std::vector<BuffInstance> m_instances;
};

// ---- Upkeep icon -----------------------------------------------------------------------

struct UpkeepIconCreate {
    uint32_t agent;
    CharBuffSource buff;
};

// Stands for one buff that the agent has on some target. Unlike the skill icon it is bound to a
// buff id, so the same skill kept on two targets gives two icons, and the removal of its buff ends
// it at once.
class CUpkeepIcon : public CEffectIcon {
public:
    // The codes are the other way round than in the skill icon: image 1, floater 0. The image
    // created below has to use code 1, or the base class will not find it.
    CUpkeepIcon() : CEffectIcon(1, 0) {}
    HGrModel FloaterModel() const override { return GmEffectCreateSkillModel(m_sourceBuff.skill); }

    void OnCreate(void* data) override {
        const auto* create = *static_cast<const UpkeepIconCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        // The record is copied into the icon, because clicks, tip and floater need its skill,
        // target and buff id later.
        m_sourceAgentId = create->agent, m_sourceBuff = create->buff;
        ASSERTMSG(m_sourceAgentId, "m_sourceAgentId");
        ASSERTMSG(m_sourceBuff.buffId, "m_sourceBuff.buffId");
        const FrameId image = FrameCreate(m_frameId, UPKEEP_IMAGE_STYLES, 1, GmCtlSkImageProc, nullptr, nullptr);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_sourceBuff.skill), nullptr);
        FrameSetDepth(image, 0);
        FrameSetMouseFlags(image, 0, ALL_MOUSE);
        UpdateTip();
        FrameRegisterBroadcast(m_frameId, UI_MSG_BUFF_SOURCE_REMOVE);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
    }
    void UpdateTip() {
        if (TipsHidden()) {
            FrameClearTip(m_frameId);
            return;
        }
        GmUpkeepInfoCreate tip{m_sourceBuff.buffId, m_sourceBuff.skill, m_sourceBuff.targetAgent};
        FrameSetTip(m_frameId, 0, GmUpkeepInfoProc, &tip, sizeof(tip));
    }
    // Both branches end the handler, which matters for the first: after the request to be
    // destroyed no member may be read.
    void OnUiMessage(uint32_t msgId, void* data) {
        if (msgId == UI_MSG_BUFF_SOURCE_REMOVE &&
            static_cast<const CharUiBuffSourceRemove*>(data)->buffId == m_sourceBuff.buffId)
            Notify(GM_EFFECT_NOTIFY_DESTROY);
        else if (msgId == UI_MSG_PREF_FLAG_CHANGED &&
                 static_cast<const uint32_t*>(data)[0] == PREF_FLAG_HIDE_EFFECT_TIPS)
            UpdateTip();
    }
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // With modifier bit 1 the click sends its request for this buff and does nothing else; it
        // neither selects the target nor calls the buff out.
        if (mouse.modifiers & 1) {
            CharCliEffectRequest41(m_sourceBuff.buffId);
            return;
        }
        // The target may have gone since the buff was recorded, so its id is checked before it is
        // selected.
        if (m_sourceBuff.targetAgent && AvValidate(m_sourceBuff.targetAgent))
            AvSelectSetTarget(m_sourceBuff.targetAgent);
        if (GmChatIsModifierHeld())
            CharCliEffectRequest33(m_sourceAgentId, m_sourceBuff.buffId);
    }

    uint32_t m_sourceAgentId = 0;
    CharBuffSource m_sourceBuff{};
};

// ---- Counter, morale and mission icons -------------------------------------------------

// The pictures of the three kinds, each shared by the icons of its kind: made when the
// kind's first icon is, closed with the frame system.
constexpr uint32_t COUNTER_ART = 0x102F58E, MORALE_UP_ART = 0x10080E8, MORALE_DOWN_ART = 0x10080E9;
constexpr uint32_t MISSION_ART = 0x1047DA3;
constexpr Coord2u MISSION_ART_DIMS{128, 64};
// Image 0 is the open mission and image 1 the done one, as chosen in CMissionIcon.
constexpr uint32_t MISSION_IMAGES = 2;
// The icons hold the address of these variables and not the list itself, so they read whatever
// list is current; null means that the kind's class is not initialised.
HFrameImageList s_counterImages = nullptr, s_moraleImages = nullptr, s_missionImages = nullptr;

// An icon list filled from art files, one image each.
HFrameImageList CreateFileImages(std::initializer_list<uint32_t> files) {
    // The list gets room for exactly as many images as there are files, filled in the order given.
    // GmEffectMoraleImage depends on that order.
    HFrameImageList list = UiIconCreateImageList(static_cast<uint32_t>(files.size()), 0);
    for (uint32_t file : files)
        UiIconSetImageFromFile(list, FrameImageListAllocIndex(list), UiArtName(file));
    return list;
}
HFrameImageList CreateMissionImages() {
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_LOAD, 0,
                                       Coord2u{UI_ICON_IMAGE_SIDE, UI_ICON_IMAGE_SIDE}, MISSION_ART_DIMS,
                                       UiArtName(MISSION_ART), MISSION_IMAGES);
}
// Class messages of a kind: its pictures made ("!sm_imageList") and closed ("sm_imageList").
bool ImagesClassMessage(uint32_t msgId, HFrameImageList* images, HFrameImageList (*create)()) {
    // Returns true for the two class messages, which the frame procedures then pass no further,
    // since they concern the kind and not an icon. Init and shutdown must alternate: a second init
    // or a shutdown without a list fails the assertion.
    if (msgId == FRAME_MSG_CLASS_INIT) {
        ASSERTMSG(!*images, "!sm_imageList");
        *images = create();
        return true;
    }
    if (msgId == FRAME_MSG_CLASS_SHUTDOWN) {
        ASSERTMSG(*images, "sm_imageList");
        // The variable goes back to null after the close, so a later init passes its assertion and
        // no one reads a closed list.
        HandleClose(*images);
        *images = nullptr;
        return true;
    }
    return false;
}

// Map kinds whose mission can be completed.
constexpr uint32_t MAP_KIND_MISSION = 5, MAP_KIND_MISSION_2 = 6;

// Texts of the tooltips.
constexpr uint32_t TEXT_COUNTER_OTHER = 50498, TEXT_COUNTER_OWN = 50499;
constexpr uint32_t TEXT_MORALE_OTHER_UP = 50500, TEXT_MORALE_OWN_UP = 50501;
constexpr uint32_t TEXT_MORALE_OTHER_DOWN = 50502, TEXT_MORALE_OWN_DOWN = 50503;
constexpr uint32_t TEXT_MISSION_COMPLETE = 64875, TEXT_MISSION_MEDALS = 64876, TEXT_MISSION_OPEN = 64877;
constexpr uint32_t TEXT_MISSION_NEVER = 64878, TEXT_MISSION_COUNTED_DONE = 64879, TEXT_MISSION_COUNTING = 64880;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TARGET_CALL_MISSION = 4, TARGET_CALL_COUNTER = 6;
// Maps whose mission counts something down: done only when the first counter is 0.
constexpr uint32_t MAP_FLAG_COUNTED_MISSION = 0x10000000;
constexpr uint32_t MISSION_DONE_COLOR = 0xFFCCAA00, MISSION_OPEN_COLOR = 0xFFCC0000;

// The own character's text, else the other agent's naming it (the own text too for an agent
// without a name); with a value, that is number 1.
std::u16string AgentText(uint32_t agent, uint32_t ownText, uint32_t otherText, const uint32_t* value) {
    // A null name stands for the own character; an agent whose name is missing or empty is treated
    // the same way, so no text is built around an empty name.
    const char16_t* name = agent == CharCliAgentGetControlled() ? nullptr : CharCliAgentGetName(agent);
    const bool named = name && name[0];
    if (!value)
        return named ? TextEncode(otherText, TEXT_PARAM_CODED1, name, TEXT_PARAM_END) : TextEncodeId(ownText);
    if (named)
        return TextEncode(otherText, TEXT_PARAM_NUM1, *value, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
    return TextEncode(ownText, TEXT_PARAM_NUM1, *value, TEXT_PARAM_END);
}

std::u16string CounterTipText(uint32_t agent) {
    const uint32_t counter = CharCliAgentGetCounter(agent);
    return AgentText(agent, TEXT_COUNTER_OWN, TEXT_COUNTER_OTHER, &counter);
}
std::u16string MoraleTipText(uint32_t agent) {
    // 100 is neutral morale, so 110 gives the raised text and 85 the lowered one. Exactly 100
    // would count as lowered, but the morale icon asks to go at that value.
    const bool up = MoraleGet(agent) > 100;
    return AgentText(agent, up ? TEXT_MORALE_OWN_UP : TEXT_MORALE_OWN_DOWN,
                     up ? TEXT_MORALE_OTHER_UP : TEXT_MORALE_OTHER_DOWN, nullptr);
}
// Takes an agent to fit CAgentTip, though the text depends on the map alone. A counted mission is
// decided by its counters: the counting text while the first is above 0, then the done text with
// the second as its number.
std::u16string MissionTipText(uint32_t) {
    if (MissionCliGetMapFlags() & MAP_FLAG_COUNTED_MISSION) {
        if (CharCliMapCountFirst())
            return TextEncodeId(TEXT_MISSION_COUNTING);
        return TextEncode(TEXT_MISSION_COUNTED_DONE, TEXT_PARAM_NUM1, CharCliMapCountSecond(), TEXT_PARAM_END);
    }
    bool canBeCompleted = false, usesMedals = false, isComplete = false;
    GmEffectGetMissionStatus(&canBeCompleted, &usesMedals, &isComplete);
    // The order of the tests decides: a map without a mission wins over everything, and a
    // completed mission is called complete whether or not it uses medals.
    const uint32_t text = !canBeCompleted ? TEXT_MISSION_NEVER
                          : isComplete    ? TEXT_MISSION_COMPLETE
                          : usesMedals    ? TEXT_MISSION_MEDALS
                                          : TEXT_MISSION_OPEN;
    return TextEncodeId(text);
}

// A tooltip following its agent's icon: renewed by the UI messages that change its text.
struct AgentTipParam {
    // Must stay the first member, because CAgentTip::Make gets a pointer to it and casts that back
    // to the whole structure to reach the agent.
    UiTipLiveParam live;
    uint32_t agent;
};
// AnyAgent: every message of its ids concerns it, not only its agent's.
template <std::u16string (*Text)(uint32_t), bool AnyAgent, uint32_t... Ids>
class CAgentTip : public UiTipContent {
public:
    explicit CAgentTip(uint32_t agent) : m_agent(agent) {}
    // Plain function for the live tip's factory pointer; it returns a new object for the tip to
    // own.
    static UiTipContent* Make(const UiTipLiveParam* param) {
        ASSERTMSG(param, "createParam");
        return new CAgentTip(reinterpret_cast<const AgentTipParam*>(param)->agent);
    }
    // The text is kept in a member so that the returned pointer outlives the call; it holds until
    // the next call replaces the text.
    const char16_t* GetCodedText() override {
        m_text = Text(m_agent);
        return m_text.c_str();
    }
    // Filters by message id first and then, unless AnyAgent is set, by the first word of the data,
    // which must be the agent's id. A message without data therefore never concerns a tip bound to
    // one agent.
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        if (!((hdr->msgId == Ids) || ...))
            return false;
        return AnyAgent || (data && *static_cast<const uint32_t*>(data) == m_agent);
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        // Static, so the returned pointer stays valid after the call; each tip type has its own
        // table.
        static const uint32_t ids[] = {Ids...};
        *count = sizeof...(Ids);
        return ids;
    }

private:
    uint32_t m_agent;
    std::u16string m_text;
};
using CCounterTip = CAgentTip<CounterTipText, false, UI_MSG_AGENT_COUNTER>;
using CMoraleTip = CAgentTip<MoraleTipText, false, UI_MSG_MORALE_CHANGED>;
// The map's counters concern every mission icon.
using CMissionTip = CAgentTip<MissionTipText, true, UI_MSG_MAP_COUNTERS, UI_MSG_REWARD_NOTICE_157>;

constexpr uint32_t LIST_IMAGE_STYLES = 0x80, NUMBER_STYLES = 0x94080;
// Shares its value with MISSION_BAR. That does no harm because the mission icon derives from
// CListIcon directly and does not call CreateNumber.
constexpr int32_t NUMBER_CODE = 2;

// An icon of an agent showing a picture of its kind's list with a number over it.
class CListIcon : public CEffectIcon {
public:
    // Fixes the image code at 1 for all list icons; the other methods here use that number
    // directly.
    CListIcon(int32_t floaterCode, HFrameImageList* images) : CEffectIcon(1, floaterCode), m_images(images) {}

    // Builds the floater from the image shown at that moment, so the animation shows the same
    // picture as the icon.
    HGrModel FloaterModel() const override { return GmEffectCreateImageModel(*m_images, ImageIndex()); }
    uint32_t ImageIndex() const {
        uintptr_t index = 0;
        FrameSendMsg(FrameGetChild(m_frameId, 1), CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &index);
        return static_cast<uint32_t>(index);
    }
    // The create parameter is the agent id itself packed into a pointer, not a pointer to it.
    // Agent 0 would look like a missing parameter, and both are refused.
    void TakeAgent(void* data) {
        const auto* param = *static_cast<void* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        m_agentId = FrameWordOf(param);
        ASSERTMSG(m_agentId, "m_agentId");
    }
    // The picture sits at depth 0, below the number, bar and floater of the derived icons.
    void CreateImage(uint32_t styles, uint32_t index) {
        CtlImageListImage image{*m_images, static_cast<int32_t>(index)};
        const FrameId frame = FrameCreate(m_frameId, styles, 1, CtlImageListProc, &image, nullptr);
        FrameSetMouseFlags(frame, 0, ALL_MOUSE);
        FrameSetDepth(frame, 0);
    }
    void SetImage(uint32_t index) {
        FrameSendMsg(FrameGetChild(m_frameId, 1), CTL_IMAGELIST_MSG_SET_INDEX, FrameWord(index), nullptr);
    }
    // The number, in the small text style on a compact monitor.
    void CreateNumber(uint32_t styles, int32_t depth) {
        const FrameId text = FrameCreate(m_frameId, styles, NUMBER_CODE, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, ALL_MOUSE);
        FrameSetDepth(text, depth);
        FrameSetTextStyle(text, FrameTestStyles(m_frameId, SMALL_ANIMATION_STYLE) ? 0 : 8);
    }
    void SetTip(UiTipContent* (*factory)(const UiTipLiveParam*)) {
        if (TipsHidden()) {
            FrameClearTip(m_frameId);
            return;
        }
        // The factory comes first in the nested braces because it belongs to the embedded
        // UiTipLiveParam; the agent follows for CAgentTip::Make to read.
        AgentTipParam tip{{factory}, m_agentId};
        FrameSetTip(m_frameId, 0, UiTipLiveProc, &tip, sizeof(tip));
    }
    static bool TipPreference(uint32_t msgId, const void* data) {
        return msgId == UI_MSG_PREF_FLAG_CHANGED &&
               static_cast<const uint32_t*>(data)[0] == PREF_FLAG_HIDE_EFFECT_TIPS;
    }
    // Expects data whose first word is the agent's id and reads it without a null test, so it must
    // be asked just for the icon's own message id.
    bool Mine(const void* data) const { return *static_cast<const uint32_t*>(data) == m_agentId; }

    HFrameImageList* m_images;
    uint32_t m_agentId = 0;
};

// The counter and morale icons: the picture with the number over it, both renewed by their
// agent's UI message; a click with the chat modifier calls the icon out.
class CNumberIcon : public CListIcon {
public:
    using TipFactory = UiTipContent* (*)(const UiTipLiveParam*);
    CNumberIcon(HFrameImageList* images, uint32_t msgId, TipFactory tip, uint32_t call)
        : CListIcon(0, images), m_msgId(msgId), m_tip(tip), m_call(call) {}
    // Shows the agent's value, or asks to go when there is none to show.
    virtual void Update() = 0;

    // The order matters. Update sends to the image and number, so both must exist, and it comes
    // last because it may have the icon destroyed when there is nothing to show, even during
    // creation.
    void OnCreate(void* data) override {
        TakeAgent(data);
        CreateImage(LIST_IMAGE_STYLES, 0);
        CreateNumber(NUMBER_STYLES, 1);
        FrameRegisterBroadcast(m_frameId, m_msgId);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        SetTip(m_tip);
        Update();
    }
    // The base class places picture and floater; the number is unknown to it and gets the same
    // full rectangle here.
    void OnLayout(void* data) override {
        CEffectIcon::OnLayout(data);
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(FrameGetChild(m_frameId, NUMBER_CODE), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
    void OnUiMessage(uint32_t msgId, void* data) {
        if (msgId == m_msgId && Mine(data))
            Update();
        else if (TipPreference(msgId, data))
            SetTip(m_tip);
    }
    void OnMouseDown(void* data) override {
        if (static_cast<const FrameMouseMsg*>(data)->button == 0 && GmChatIsModifierHeld())
            CharCliTargetCall(m_call, m_agentId);
    }

    uint32_t m_msgId;
    TipFactory m_tip;
    uint32_t m_call;
};

class CCounterIcon : public CNumberIcon {
public:
    CCounterIcon() : CNumberIcon(&s_counterImages, UI_MSG_AGENT_COUNTER, CCounterTip::Make, TARGET_CALL_COUNTER) {}
    // A counter of 0 ends the icon. The return right after that notification is needed, because
    // the icon may no longer exist.
    void Update() override {
        const uint32_t value = CharCliAgentGetCounter(m_agentId);
        if (!value) {
            Notify(GM_EFFECT_NOTIFY_DESTROY);
            return;
        }
        FrameSendMsg(FrameGetChild(m_frameId, NUMBER_CODE), CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, value, TEXT_PARAM_END)), nullptr);
        Notify(GM_EFFECT_NOTIFY_ACTIVATE);
    }
};

class CMoraleIcon : public CNumberIcon {
public:
    CMoraleIcon() : CNumberIcon(&s_moraleImages, UI_MSG_MORALE_CHANGED, CMoraleTip::Make, TARGET_CALL_MORALE) {}
    // Neutral morale (100) and no value (0) both end the icon. For 85 it shows image 1 and the
    // text -15%.
    void Update() override {
        const uint32_t morale = MoraleGet(m_agentId);
        if (morale == 100 || morale == 0) {
            Notify(GM_EFFECT_NOTIFY_DESTROY);
            return;
        }
        // Set before the notification below: the activation may start a floater, which copies the
        // image then shown.
        SetImage(GmEffectMoraleImage(morale));
        // Sixteen characters are enough for any int with sign, percent sign and terminator, twelve
        // visible ones at most.
        char16_t text[16];
        GmEffectMoraleText(morale, text, 16);
        FrameSendMsg(FrameGetChild(m_frameId, NUMBER_CODE), CTL_TEXT_MSG_SET_TEXT, text, nullptr);
        Notify(GM_EFFECT_NOTIFY_ACTIVATE);
    }
};

// The mission-status icon: the mission's state as a picture (open, done), the counted
// objectives as a number and a bar.
constexpr int32_t MISSION_BAR = 2, MISSION_NUMBER = 3;
constexpr uint32_t MISSION_IMAGE_STYLES = 0x100;

class CMissionIcon : public CListIcon {
public:
    CMissionIcon() : CListIcon(0, &s_missionImages) {}
    // One above the bar's depth of 2, so the animation covers picture (0), number (1) and bar (2).
    int32_t FloaterDepth() const override { return 3; }

    // The children are made before the updates that fill them. The mission's state belongs to the
    // map, so the agent is just needed for the tip parameter and for calling the mission out.
    void OnCreate(void* data) override {
        TakeAgent(data);
        CreateImage(MISSION_IMAGE_STYLES, GmEffectIsMissionDone() ? 1 : 0);
        const FrameId bar = FrameCreate(m_frameId, 0, MISSION_BAR, UiCtlProgressPulseProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, 0, ALL_MOUSE);
        FrameSetDepth(bar, 2);
        const FrameId number = FrameCreate(m_frameId, 0, MISSION_NUMBER, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(number, 0, ALL_MOUSE);
        FrameSetDepth(number, 1);
        FrameSetTextStyle(number, 0);
        UpdateNumber();
        UpdateProgress();
        SetTip(CMissionTip::Make);
        for (uint32_t id : {UI_MSG_MAP_COUNTERS, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_REWARD_NOTICE_157})
            FrameRegisterBroadcast(m_frameId, id);
    }
    // Hiding takes away all three parts, but showing goes through the two updates, since number
    // and bar are visible just when the counters call for it. Showing them outright would bring up
    // an empty bar on a map without counters.
    void ShowContent(bool show) override {
        if (!show) {
            for (int32_t code : {1, MISSION_BAR, MISSION_NUMBER})
                FrameShow(FrameGetChild(m_frameId, code), 0);
            return;
        }
        FrameShow(FrameGetChild(m_frameId, 1), 1);
        UpdateNumber();
        UpdateProgress();
    }
    // While the floater runs, just the picture is changed. Updating the number and bar here would
    // show them under the animation, and ShowContent reads the counters anew at its end anyway.
    void Refresh() {
        SetImage(GmEffectIsMissionDone() ? 1 : 0);
        if (FrameGetChild(m_frameId, m_floaterCode))
            return;  // the floater shows the icon's parts when it is done
        UpdateNumber();
        UpdateProgress();
    }
    // The first counter is what is still to do and the second what is done. The number shows the
    // second and disappears once the first reaches 0.
    void UpdateNumber() {
        const FrameId number = FrameGetChild(m_frameId, MISSION_NUMBER);
        const bool shown = CharCliMapCountFirst() != 0;
        FrameShow(number, shown);
        if (shown)
            FrameSendMsg(number, CTL_TEXT_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(
                             TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, CharCliMapCountSecond(), TEXT_PARAM_END)),
                         nullptr);
    }
    // The bar's full length is both counters together: 3 to do and 2 done give 2 of 5. With 0 and
    // 5 the bar stays visible and full, although the number is gone; with both 0 it is hidden.
    void UpdateProgress() {
        const FrameId bar = FrameGetChild(m_frameId, MISSION_BAR);
        const uint32_t value = CharCliMapCountSecond(), total = CharCliMapCountFirst() + value;
        FrameShow(bar, total > 0);
        if (!total)
            return;
        // The old value must be read before the new one is set, as it decides on the pulse: the
        // bar pulses when the count has grown and not when it is equal or has fallen.
        uintptr_t before = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &before);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(total), nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(value), nullptr);
        if (value > before)
            FrameSendMsg(bar, UI_CTL_PROGRESS_PULSE_MSG_PULSE, nullptr, nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_PULSE_MSG_SET_COLOR,
                     FrameWord(GmEffectIsMissionDone() ? MISSION_DONE_COLOR : MISSION_OPEN_COLOR), nullptr);
    }
    void OnLayout(void* data) override {
        CEffectIcon::OnLayout(data);
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width, h = layout.height, pixel = FrameGetPixelSize();
        // Moves the top edge down by 4% of the height, rounded down to whole pixels so that the
        // bar stays sharp: height 48 with pixel size 0.5 gives 1.92, then 1.5. A pixel size of 0
        // skips the rounding, which would divide by it.
        const float top = pixel > 0 ? std::floor(0.04f * h / pixel) * pixel : 0.04f * h;
        const FrameId bar = FrameGetChild(m_frameId, MISSION_BAR), number = FrameGetChild(m_frameId, MISSION_NUMBER);
        Coord2f size{};
        // The bar takes 85% of the width with 7.5% free on either side, and its own measured
        // height.
        FrameMeasure(&size, bar, Coord2f{0.85f * w, h});
        FrameSetRect(bar, Coord2f{0.075f * w, top}, Coord2f{0.85f * w, size.y});
        FrameGetPreferredSize(&size, number);
        // The right edge is fixed at 89% of the width, so longer numbers grow to the left.
        FrameSetRect(number, Coord2f{0.89f * w - size.x, 0.125f * h}, size);
    }
    void OnUiMessage(uint32_t msgId, void* data) {
        // The refresh comes first, because once Activate has made a floater it would leave out
        // number and bar. The animation plays when there is something to do and nothing is done
        // yet, that is when a count begins. It is started directly, so the icon keeps its place in
        // the monitor.
        if (msgId == UI_MSG_MAP_COUNTERS) {
            Refresh();
            const auto* counters = static_cast<const uint32_t*>(data);
            if (counters && counters[0] && !counters[1])
                Activate();
        } else if (msgId == UI_MSG_REWARD_NOTICE_157) {
            Refresh();
        } else if (TipPreference(msgId, data)) {
            SetTip(CMissionTip::Make);
        }
    }
    void OnMouseDown(void* data) override {
        if (static_cast<const FrameMouseMsg*>(data)->button == 0 && GmChatIsModifierHeld())
            CharCliTargetCall(TARGET_CALL_MISSION, m_agentId);
    }
};

// ---- Monitor ---------------------------------------------------------------------------

class CMonitor : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        for (uint32_t id : {UI_MSG_AGENT_COUNTER, UI_MSG_MORALE_CHANGED, UI_MSG_BUFF_TARGET_ADD,
                            UI_MSG_BUFF_SOURCE_ADD})
            FrameRegisterBroadcast(m_frameId, id);
    }
    // Decides which half of the file a monitor uses: with the style it shows just the buffs the
    // agent maintains, without it the effects, counter and morale on the agent.
    bool Upkeep() const { return FrameTestStyles(m_frameId, GM_EFFECT_STYLE_UPKEEP) != 0; }

    // Setting the same agent again does nothing, so running icons are not restarted. For a new one
    // the id is stored before any icon is added, since the add methods read it; agent 0 leaves the
    // monitor empty.
    void SetAgent(uint32_t agent) {
        if (agent == m_agentId)
            return;
        m_agentId = agent;
        FrameDestroyChildren(m_frameId);
        if (!agent)
            return;
        uint32_t it = 0;
        if (Upkeep()) {
            while (const CharBuffSource* s = BuffEnumSources(agent, &it))
                AddUpkeep(*s);
            return;
        }
        // The order of these calls does not decide the order on screen; ActivateEffect sorts each
        // icon as it is made.
        AddCounter();
        AddMorale();
        while (const CharBuffTarget* t = BuffEnumTargets(agent, &it))
            AddSkillEffect(*t);
    }

    // Makes an icon and brings it to its place: layout flags, no group yet, last in the row, then
    // the first activation, which assigns the group and plays the animation. The code must be
    // free, so callers look for an existing child first.
    FrameId CreateIcon(int32_t code, FrameProc proc, void* createParam) {
        ASSERTMSG(!FrameGetChild(m_frameId, code), "!FrameGetChild(ThisFrame(), effectCode)");
        const uint32_t styles =
            FrameTestStyles(m_frameId, GM_EFFECT_STYLE_COMPACT) ? ICON_STYLES_COMPACT : ICON_STYLES;
        const FrameId icon = FrameCreate(m_frameId, styles, code, proc, createParam, nullptr);
        if (!FrameIsValid(icon))
            return 0;  // it asked to go while being made
        // Every new or activated icon gets the next higher depth and so lies over its neighbours
        // while its enlarged picture appears.
        FrameSetDepth(icon, static_cast<int32_t>(++m_depth));
        FrameSendMsg(icon, GM_EFFECT_ICON_MSG_SET_LAYOUT_FLAGS, FrameWord(m_layoutFlags), nullptr);
        // Marks the icon as new for ActivateEffect below. Without it the group would not be worked
        // out and a new icon already in its place would appear without animation.
        FrameSetUserData(icon, GM_EFFECT_GROUP_UNASSIGNED);
        MoveLast(icon);
        ActivateEffect(icon, code);
        return icon;
    }

    // Sorts an icon into the row and starts its animation if it is new or has changed place. It is
    // called for a new icon and each time an icon reports a change.
    void ActivateEffect(FrameId icon, int32_t code) {
        ASSERTMSG(IsIconCode(code), "IsIconCode(code)");
        uint32_t group = FrameGetUserData(icon);
        // True when this is the activation that works out the group. A skill type without a group
        // stores the unassigned value again, so such an icon counts as new, and is logged, on
        // every activation.
        const bool assigned = group == GM_EFFECT_GROUP_UNASSIGNED;
        if (assigned) {
            const uint32_t skill = code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_SKILL_TERM
                                       ? static_cast<uint32_t>(code - CTL_EFFECT_SKILL_FIRST)
                                       : 0;
            const uint32_t type = skill ? SkillType(skill) : 0;
            group = GmEffectSortGroup(code, type);
            if (group == GM_EFFECT_GROUP_UNASSIGNED)
                LogMsg(LOG_TYPE_ERROR, u"GmEffect::ActivateEffect() skill type %u of skill %u has no sort group", type,
                       skill);
            FrameSetUserData(icon, group);
        }
        // Before the first icon of a greater group.
        FrameId before = 0;
        // The comparison is strict, so the icon goes behind all others of its own group. With
        // groups 0, 4, 4, 13, activating the first 4 puts it directly before the 13, behind the
        // other 4.
        for (FrameId c = FirstChild(); c; c = NextChild(c)) {
            if (c != icon && IsIconCode(FrameGetChildCode(c)) && FrameGetUserData(c) > group) {
                before = c;
                break;
            }
        }
        // An icon already standing directly before its successor is left alone, because a needless
        // move would count as a change and replay the animation.
        const FrameId next = NextChild(icon);
        bool moved = false;
        if (before) {
            if (next != before) {
                FrameReorder(icon, REORDER_BEFORE, before);
                moved = true;
            }
        } else {
            // No icon has a greater group, so this one belongs at the end. It has to move just if
            // another icon follows; children that are not icons do not count.
            for (FrameId c = next; c; c = NextChild(c))
                if (IsIconCode(FrameGetChildCode(c))) {
                    moved = true;
                    break;
                }
            if (moved)
                MoveLast(icon);
        }
        if (moved)
            FrameInvalidateLayout(m_frameId);
        // An icon that is already in place just keeps its new value. This is why repeated updates
        // of a lone counter do not animate each time.
        if (!moved && !assigned)
            return;
        FrameSendMsg(icon, GM_EFFECT_ICON_MSG_ACTIVATE, nullptr, nullptr);
        FrameSetDepth(icon, static_cast<int32_t>(++m_depth));
    }

    // Skills map to icons by code, CTL_EFFECT_SKILL_FIRST plus the skill, so a second buff of the
    // same skill finds the icon there and leaves. The mission skill has one icon with a fixed code
    // instead. A skill of 0 or beyond the code range is logged and dropped, as its code would
    // belong to another kind.
    void AddSkillEffect(const CharBuffTarget& buff) {
        if (buff.skill == GM_EFFECT_SKILL_MISSION) {
            if (!FrameGetChild(m_frameId, CTL_EFFECT_MISSION))
                CreateIcon(CTL_EFFECT_MISSION, GmEffectMissionIconProc, FrameWord(m_agentId));
        } else if (buff.skill >= static_cast<uint32_t>(CTL_EFFECT_SKILL_TERM - CTL_EFFECT_SKILL_FIRST) || !buff.skill) {
            LogMsg(LOG_TYPE_ERROR, u"GmEffect: skill %u of buff %u does not fit an icon", buff.skill, buff.buffId);
            return;
        } else if (const int32_t code = CTL_EFFECT_SKILL_FIRST + static_cast<int32_t>(buff.skill);
                   !FrameGetChild(m_frameId, code)) {
            // An existing icon takes the buff through its own registration.
            SkillIconCreate create{m_agentId, buff.skill};
            if (const FrameId icon = CreateIcon(code, GmEffectSkillIconProc, &create))
                FrameSendMsg(icon, GM_EFFECT_ICON_MSG_ADD_BUFF, const_cast<CharBuffTarget*>(&buff), nullptr);
        } else {
            return;
        }
        // Reached for a newly shown skill or the mission skill; an existing skill icon has
        // returned above, so a repeated buff is not noted again.
        if (SkillType(buff.skill) != GM_EFFECT_SKILL_TYPE_NOT_NOTED)
            GmHelpGuideNoteSkill(buff.skill);
    }
    // The code comes from the buff id, so each maintained buff has an icon of its own. An id of 0
    // or one past the range is refused, since its code would not be a valid upkeep code.
    void AddUpkeep(const CharBuffSource& buff) {
        if (buff.buffId >= static_cast<uint32_t>(CTL_EFFECT_UPKEEP_TERM - CTL_EFFECT_UPKEEP_FIRST) || !buff.buffId) {
            LogMsg(LOG_TYPE_ERROR, u"GmEffect: buff %u does not fit an icon", buff.buffId);
            return;
        }
        const int32_t code = CTL_EFFECT_UPKEEP_FIRST + static_cast<int32_t>(buff.buffId);
        if (FrameGetChild(m_frameId, code))
            return;
        UpkeepIconCreate create{m_agentId, buff};
        CreateIcon(code, GmEffectUpkeepIconProc, &create);
    }
    // Just makes a missing icon; one that exists follows the counter through its own registration.
    // A counter of 0 makes none, since the icon would ask to go at once.
    void AddCounter() {
        ASSERTMSG(m_agentId, "m_agentId");
        if (CharCliAgentGetCounter(m_agentId) && !FrameGetChild(m_frameId, CTL_EFFECT_COUNTER))
            CreateIcon(CTL_EFFECT_COUNTER, GmEffectCounterIconProc, FrameWord(m_agentId));
    }
    void AddMorale() {
        ASSERTMSG(m_agentId, "m_agentId");
        const uint32_t morale = MoraleGet(m_agentId);
        // The same condition as in CMoraleIcon::Update, so no icon is made that would end itself
        // while being created.
        if (morale != 100 && morale != 0 && !FrameGetChild(m_frameId, CTL_EFFECT_MORALE))
            CreateIcon(CTL_EFFECT_MORALE, GmEffectMoraleIconProc, FrameWord(m_agentId));
    }

    void OnUiMessage(uint32_t msgId, void* data) {
        // Without an agent no message can match, and the add methods assert that there is one.
        if (!m_agentId)
            return;
        switch (msgId) {
            case UI_MSG_BUFF_TARGET_ADD: {
                const auto& ui = *static_cast<const CharUiBuffRecord*>(data);
                if (!Upkeep() && ui.agent == m_agentId)
                    AddSkillEffect(*static_cast<const CharBuffTarget*>(ui.record));
                break;
            }
            case UI_MSG_BUFF_SOURCE_ADD: {
                const auto& ui = *static_cast<const CharUiBuffRecord*>(data);
                if (Upkeep() && ui.agent == m_agentId)
                    AddUpkeep(*static_cast<const CharBuffSource*>(ui.record));
                break;
            }
            case UI_MSG_MORALE_CHANGED:
                if (!Upkeep() && static_cast<const CharUiMorale*>(data)->agent == m_agentId)
                    AddMorale();
                break;
            case UI_MSG_AGENT_COUNTER:
                if (!Upkeep() && static_cast<const CharUiPair*>(data)->a == m_agentId)
                    AddCounter();
                break;
        }
    }

    // Carries out what the icons ask for. The destroy runs inside the icon's own message handler,
    // which is why an icon must not touch its members after that notification.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (!IsIconCode(n.childCode))
            return;
        if (n.notifyId == GM_EFFECT_NOTIFY_ACTIVATE)
            ActivateEffect(n.frameId, n.childCode);
        else if (n.notifyId == GM_EFFECT_NOTIFY_DESTROY)
            FrameDestroy(n.frameId);
    }

    void OnPosition(void* data) override {
        const auto& pos = *static_cast<const FramePositionMsg*>(data);
        Coord2f centre{};
        // Maps the monitor's centre from its parent to the screen, since the position in the
        // message is relative to the parent.
        FrameMapPoint(&centre, FrameGetParent(m_frameId), Coord2f{pos.x + pos.width / 2, pos.y + pos.height / 2}, 0);
        const Coord2f screen = FrameGetScreenSize();
        uint32_t flags = 0;
        // On a 1920 by 1080 screen a centre at (1800, 100) gives right and top. The icons then
        // start in that corner and grow towards the middle of the screen.
        if (centre.x >= screen.x / 2)
            flags |= GM_EFFECT_LAYOUT_RIGHT;
        if (centre.y < screen.y / 2)
            flags |= GM_EFFECT_LAYOUT_TOP;
        if (pos.height > pos.width)
            flags |= GM_EFFECT_LAYOUT_VERTICAL;
        // Moving within the same quarter changes nothing, so tips and layout are left alone. Icons
        // made later get the stored flags in CreateIcon.
        if (flags == m_layoutFlags)
            return;
        m_layoutFlags = flags;
        ForEachIcon([&](FrameId icon) {
            FrameSendMsg(icon, GM_EFFECT_ICON_MSG_SET_LAYOUT_FLAGS, FrameWord(flags), nullptr);
        });
        FrameInvalidateLayout(m_frameId);
    }
    // Asks for the next child after the call, so the function must neither destroy nor reorder the
    // icon it is given.
    template <class F>
    void ForEachIcon(F f) {
        for (FrameId c = FirstChild(); c; c = NextChild(c))
            if (IsIconCode(FrameGetChildCode(c)))
                f(c);
    }
    // Gathers the icons first because their positions depend on the count; child order, kept
    // sorted by ActivateEffect, becomes screen order.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        std::vector<FrameId> icons;
        ForEachIcon([&](FrameId icon) { icons.push_back(icon); });
        std::vector<Coord2f> at(icons.size());
        float side = 0;
        GmEffectLayoutIcons(layout.width, layout.height, m_iconSize, m_layoutFlags,
                            static_cast<uint32_t>(icons.size()), at.data(), &side);
        for (size_t i = 0; i < icons.size(); ++i)
            FrameSetRect(icons[i], at[i], Coord2f{side, side});
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        // With the fill style the monitor takes all the room it is offered, whatever the number of
        // icons.
        if (FrameTestStyles(m_frameId, GM_EFFECT_STYLE_FILL)) {
            *m.size = Coord2f{m.width, m.height};
            return;
        }
        uint32_t n = 0;
        ForEachIcon([&](FrameId) { ++n; });
        *m.size = GmEffectMeasureIcons(m.width, m.height, m_iconSize, n);
    }

    FrameId FirstChild() const { return FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); }
    FrameId NextChild(FrameId c) const { return FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c); }
    void MoveLast(FrameId icon) {
        const FrameId last = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_LAST, 0);
        if (last && last != icon)
            FrameReorder(icon, REORDER_AFTER, last);
    }

    // The depth counter just grows, also across agents, so the icon activated last has the highest
    // depth.
    uint32_t m_agentId = 0, m_depth = 0, m_layoutFlags = 0;
    float m_iconSize = GM_EFFECT_ICON_SIZE;
};

bool IsUiMessage(uint32_t msgId) {
    return msgId >= FRAME_UI_MSG;
}

}  // namespace

// Smaller groups stand first: mission, morale, counter, upkeep, then the types of
// GROUP_SKILL_TYPES from 4 to 12 and all other known types in 13. Type 22 is third in the table
// and gets 6, type 9 gets 13; type 0 or one from 30 up gets no group.
uint32_t GmEffectSortGroup(int32_t code, uint32_t skillType) {
    ASSERTMSG(code > 0 && code < CTL_EFFECT_UPKEEP_TERM, "IsIconCode(code)");
    switch (code) {
        case CTL_EFFECT_MISSION: return 0;
        case CTL_EFFECT_MORALE: return 1;
        case CTL_EFFECT_COUNTER: return 2;
        default: break;
    }
    if (code >= CTL_EFFECT_UPKEEP_FIRST)
        return 3;
    for (uint32_t i = 0; i < std::size(GROUP_SKILL_TYPES); ++i)
        if (GROUP_SKILL_TYPES[i] == skillType)
            return 4 + i;
    return skillType >= 1 && skillType < SKILL_TYPES ? 13 : GM_EFFECT_GROUP_UNASSIGNED;
}

// Blinking covers the last fifth of the time, but at least 2 and at most 4 seconds: 5 seconds
// blink from 3, 15 from 12, 30 from 26. A time under 2 seconds blinks from the start, as the
// result is kept at 0 or above.
float GmEffectBlinkStart(float seconds) {
    return std::max(0.0f, seconds - std::clamp(0.2f * seconds, 2.0f, 4.0f));
}

// The next flip comes after an eighth of the time left, so the blink quickens: 4 seconds before
// the end the step is limited to 0.333, at 1 second it is 0.125, and it ends at 0.0625. The lower
// limit keeps the steps from shrinking to nothing.
float GmEffectBlinkNext(float blink, float duration) {
    return blink + std::clamp((duration - blink) / 8, 0.0625f, 0.333f);
}

// Fills lines along the longer side, starting in the corner the flags name. With 100 by 50, size
// 24 and no flags, four icons fit in a line; the sixth is second in the second line, at (24, 2),
// above the first line. The positions array needs room for count entries, while the side is
// written even for no icons.
void GmEffectLayoutIcons(float width, float height, float iconSize, uint32_t flags, uint32_t count,
                         Coord2f* positions, float* icon) {
    // The side is at least 1, so the divisions below hold for an empty rectangle.
    const float side = std::max(1.0f, std::min({width, height, iconSize}));
    *icon = side;
    const bool right = flags & GM_EFFECT_LAYOUT_RIGHT, top = flags & GM_EFFECT_LAYOUT_TOP;
    const float x0 = right ? width - side : 0, y0 = top ? 0 : height - side;
    const float dx = right ? -side : side, dy = top ? side : -side;
    const auto columns = static_cast<uint32_t>(std::floor(width / side));
    const auto rows = static_cast<uint32_t>(std::floor(height / side));
    const bool wide = width >= height;
    const uint32_t perLine = wide ? columns : rows;
    // When just one line fits there is no wrapping and the icons run on past the edge. The second
    // test keeps the division by perLine from meeting 0.
    const bool wraps = (wide ? rows : columns) >= 2 && perLine > 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = wraps ? i / perLine : 0, at = wraps ? i % perLine : i;
        positions[i] = wide ? Coord2f{x0 + dx * static_cast<float>(at), y0 + dy * static_cast<float>(line)}
                            : Coord2f{x0 + dx * static_cast<float>(line), y0 + dy * static_cast<float>(at)};
    }
}

// Gives the smallest size in which GmEffectLayoutIcons can place all icons with full use of the
// short side. In 100 by 50 with size 24, six icons go two high and three wide, which makes 72 by
// 48; the layout then fits three in each of its two lines.
Coord2f GmEffectMeasureIcons(float width, float height, float iconSize, uint32_t n) {
    const float side = std::max(1.0f, std::min({width, height, iconSize}));
    const auto columns = static_cast<uint32_t>(std::floor(width / side));
    const auto rows = static_cast<uint32_t>(std::floor(height / side));
    const auto count = static_cast<float>(n);
    if (width >= height) {
        // With fewer than two columns there is just one line to give, and the test for no rows
        // avoids a division by 0.
        const float lines = columns < 2 || !rows ? 1 : std::ceil(count / static_cast<float>(rows));
        return Coord2f{lines * side, std::min(count, static_cast<float>(rows)) * side};
    }
    const float lines = rows < 2 || !columns ? 1 : std::ceil(count / static_cast<float>(columns));
    return Coord2f{std::min(count, static_cast<float>(columns)) * side, lines * side};
}

// The index must match the order of files in GmEffectMoraleIconProc: raised morale first, lowered
// second.
uint32_t GmEffectMoraleImage(uint32_t morale) {
    return morale > 100 ? 0 : 1;
}

// Shows the distance from neutral with its sign: 110 becomes +10%, 85 becomes -15%.
void GmEffectMoraleText(uint32_t morale, char16_t* out, uint32_t capacity) {
    char narrow[16];
    std::snprintf(narrow, sizeof(narrow), "%+i%%", static_cast<int>(morale) - 100);
    uint32_t i = 0;
    // Stops one short of the capacity to leave room for the terminator: with capacity 4, -15%
    // becomes -15. The capacity must be at least 1, since the terminator is written in any case.
    // Widening character by character works because the text is plain ASCII.
    for (; narrow[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<char16_t>(narrow[i]);
    out[i] = 0;
}

// The group is added here because the icon does not know it; the monitor keeps it in the frame's
// user data.
void GmEffectGetIconState(FrameId icon, GmEffectIconState* out) {
    FrameSendMsg(icon, MSG_GET_ICON_STATE, nullptr, out);
    out->group = FrameGetUserData(icon);
}

uintptr_t GmEffectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case GM_EFFECT_MSG_SET_AGENT: UiCtlInstanceGet<CMonitor>(hdr)->SetAgent(FrameWordOf(data)); return 0;
        case GM_EFFECT_MSG_SET_ICON_SIZE: {
            ASSERTMSG(data, "data");
            auto* m = UiCtlInstanceGet<CMonitor>(hdr);
            const float size = *static_cast<const float*>(data);
            // An unchanged size costs no layout. A changed one is laid out at once and does not
            // wait for the next pass.
            if (size != m->m_iconSize) {
                m->m_iconSize = size;
                FrameInvalidateLayout(hdr->frameId);
                FrameUpdateLayout(hdr->frameId);
            }
            return 0;
        }
        default: break;
    }
    // The monitor acts on a UI message first, then it goes on to the common procedure like any
    // other.
    if (IsUiMessage(hdr->msgId))
        UiCtlInstanceGet<CMonitor>(hdr)->OnUiMessage(hdr->msgId, data);
    return UiCtlInstanceProc<CMonitor>(hdr, data, result);
}

// Shared route of all icon kinds: control messages go to IconCommon first, UI messages to the
// icon's own handler, and the rest to the instance procedure, which calls the virtual methods.
template <class T>
uintptr_t IconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    bool handled = false;
    const uintptr_t r = hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_UI_MSG
                            ? IconCommon(hdr, data, result, &handled)
                            : 0;
    if (handled)
        return r;
    if (IsUiMessage(hdr->msgId)) {
        // The handler may ask the monitor to destroy the icon: nothing of it is touched after.
        const FrameId frameId = hdr->frameId;
        UiCtlInstanceGet<T>(hdr)->OnUiMessage(hdr->msgId, data);
        return FrameIsValid(frameId) ? FrameCallBaseProc(hdr, data, result) : 0;
    }
    return UiCtlInstanceProc<T>(hdr, data, result);
}

// Adding a buff concerns this kind alone, so it is caught before the shared route, where it would
// go unanswered.
uintptr_t GmEffectSkillIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_EFFECT_ICON_MSG_ADD_BUFF) {
        ASSERTMSG(data, "data");
        UiCtlInstanceGet<CSkillIcon>(hdr)->AddBuff(*static_cast<const CharBuffTarget*>(data));
        return 0;
    }
    return IconProc<CSkillIcon>(hdr, data, result);
}

uintptr_t GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return IconProc<CUpkeepIcon>(hdr, data, result);
}

// The class messages are taken first, so the list exists before the first icon's create handler
// uses it.
uintptr_t GmEffectMoraleIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (ImagesClassMessage(hdr->msgId, &s_moraleImages, [] { return CreateFileImages({MORALE_UP_ART, MORALE_DOWN_ART}); }))
        return 0;
    return IconProc<CMoraleIcon>(hdr, data, result);
}

uintptr_t GmEffectCounterIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (ImagesClassMessage(hdr->msgId, &s_counterImages, [] { return CreateFileImages({COUNTER_ART}); }))
        return 0;
    return IconProc<CCounterIcon>(hdr, data, result);
}

uintptr_t GmEffectMissionIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (ImagesClassMessage(hdr->msgId, &s_missionImages, CreateMissionImages))
        return 0;
    return IconProc<CMissionIcon>(hdr, data, result);
}

// All three results are set to false at the start, so a map of another kind returns with none of
// them set.
void GmEffectGetMissionStatus(bool* canBeCompleted, bool* usesMedals, bool* isComplete) {
    ASSERTMSG(canBeCompleted, "missionCanBeCompleted");
    ASSERTMSG(usesMedals, "missionUsesMedals");
    ASSERTMSG(isComplete, "missionIsComplete");
    *canBeCompleted = *usesMedals = *isComplete = false;
    const uint32_t kind = MissionCliGetMapKind();
    if (kind != MAP_KIND_MISSION && kind != MAP_KIND_MISSION_2)
        return;
    *canBeCompleted = true;
    // Regions 2, 4, 5 and 6 award medals and region 0 does not; any other region on a mission map
    // fails the assertion, so a new one needs a case here.
    switch (MissionCliGetMapRegion()) {
        case 0: break;
        case 2:
        case 4:
        case 5:
        case 6: *usesMedals = true; break;
        default: ASSERTMSG(false, "No valid case for switch variable '\"\"'"); break;
    }
    // Complete when the map's bit is set in both the third and the fourth progress set.
    *isComplete = CharCliTestProgressSets23(MissionCliGetMapId()) == 3;
}

// A counted mission is open while its first counter is above 0. Otherwise the map decides, and one
// without a completable mission counts as done, so a finished count on such a map gives the done
// picture and bar colour.
bool GmEffectIsMissionDone() {
    if ((MissionCliGetMapFlags() & MAP_FLAG_COUNTED_MISSION) && CharCliMapCountFirst())
        return false;
    bool canBeCompleted = false, usesMedals = false, isComplete = false;
    GmEffectGetMissionStatus(&canBeCompleted, &usesMedals, &isComplete);
    return !canBeCompleted || isComplete;
}

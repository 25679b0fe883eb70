/*
 * Keeps one slot of a skill bar in step with one hot key of one agent, and turns clicks and drags
 * on it into skill requests. GmSkSlotProc finds the slot object and routes frame messages, drags
 * and client broadcasts to it. The object caches the skill and copy it shows, compares them with
 * the client's before relying on them, and passes the result to a child image, which does the
 * drawing. Requests leave the cache alone; it follows when the client's bar is read back. The
 * image must exist before the first refresh, and an agent must be set before a skill can appear.
 */
#include "Ui/Game/GmSkSlot.h"

#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// PlaceSkill replaces the first skill with the second after resolving links, so the first is not
// put on a bar by a drop.
constexpr uint32_t SKILL_SWAPPED_FROM = 3068, SKILL_SWAPPED_TO = 411;
constexpr uint32_t TEXT_SKILL_REMOVED = 72196, CHAT_CHANNEL_SKILLS = 10;
constexpr uint32_t CURSOR_DROP_ART = 0x1002472, CURSOR_NO_DROP_ART = 0x10023FC, CURSOR_NO_DROP_FILE = 0x10160DB;
constexpr uint32_t DARKENER_COLOR = 0xA0000000, DARKENER_FLAGS = 0x20003E0;
// Hint number of hot key 0; the others follow in order, so hot key 2 answers hint 8.
constexpr uint32_t HINT_FIRST_SKILL = 6;
// Read-back of the mode for callers outside the slot (a message of its own, past the slot's set messages).
constexpr uint32_t SKILL_SLOT_MSG_GET_MODE = 120;
constexpr uint32_t IMAGE_STYLES = 0x2080;

// Tooltip placement per edge (the same for both mode types).
struct TipPlacement {
    uint32_t anchor, align;
    Coord2f offset;
};
// Indexed by modeEdge, so the order of the entries must match the edge values. Each entry moves
// the tip 18 units along one axis.
constexpr TipPlacement TIP_PLACEMENT[SKILL_BAR_MODE_EDGES] = {
    {10, 3, {0, 18}}, {12, 10, {18, 0}}, {10, 12, {-18, 0}}, {3, 10, {0, -18}}};

bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// A darkener's content: a solid dark wash over the whole slot.
uintptr_t DarkenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Painting is done per layer; testing bit 0 adds the wash in one pass only, as a second
        // pass would darken the slot twice.
        if (paint.layerMask & 1)
            FrameAddContentColor(hdr->frameId, paint.inner, DARKENER_COLOR, DARKENER_FLAGS, 0, nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The cached pair m_skillId and m_skillCopy stands for what the image shows. Agent 0 means an
// unassigned slot, and then the skill must be 0 too, which several methods assert.
class CSkillSlot : public CUiCtlInstance {
public:
    // The create data points to a word that holds the hot key index itself. The hot key stays
    // fixed for the slot's life; agent and mode arrive later by message.
    void OnCreate(void* data) override {
        m_hotKey = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(m_hotKey < CHAR_SKILL_HOTKEYS, "m_hotKey < CHAR_SKILL_HOTKEYS");
        const FrameId image = FrameCreate(m_frameId, IMAGE_STYLES, GM_SKILL_SLOT_CHILD_IMAGE, GmCtlSkImageProc, nullptr,
                                          nullptr);
        FrameSetMouseFlags(image, 0, ~0u);
        // With no agent set yet this paints an empty slot. It has to follow the creation of the
        // image, since ToImage drops messages while there is none.
        Refresh();
        // Has no effect at this point, because the mode fields still hold their out-of-range start
        // values.
        UpdateTipPlacement();
        UpdateKeyGlyph();
        FrameSetMouseFlags(m_frameId, 8, 0);
        FrameSetGamepadFlags(m_frameId, 0x30, 0);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_KEY_REMAP_CHANGED);
        // Only deck builder buttons follow the hover of the whole bar; other slots get their
        // highlight from OnMouseHover.
        if (Styled(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_HOVER_CHANGED);
        // These broadcasts are not addressed to one slot, so the handlers filter by agent, and by
        // hot key or skill where the message carries one.
        for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_SKILL_ADRENALINE_GAIN, UI_MSG_SKILL_ADRENALINE, UI_MSG_SKILL_HOTKEY_FLAG,
                             UI_MSG_SKILL_PENDING, UI_MSG_SKILL_ACTIVE, UI_MSG_SKILL_RECHARGE, UI_MSG_SKILLBAR_CHANGED,
                             UI_MSG_PREF_FLAG_CHANGED, UI_MSG_DECK_BUILDER_DARKEN, UI_MSG_HINT_SHOWN})
            FrameRegisterBroadcast(m_frameId, msg);
    }

    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Image() const { return FrameGetChild(m_frameId, GM_SKILL_SLOT_CHILD_IMAGE); }
    // The image may be gone already: a slot torn down under the pointer loses its hover
    // after its children.
    void ToImage(uint32_t msg, void* data) const {
        if (const FrameId image = Image())
            FrameSendMsg(image, msg, data, nullptr);
    }
    bool IsHero() const { return m_agentId && CharCliHeroFindAgent(m_agentId); }

    // The cached hot key must be the client's; when an update raced us, take the client's.
    void CheckHotKey() {
        // Both values stay 0 without an agent, so a slot that lost its agent compares against an
        // empty hot key.
        uint32_t skill = 0, copy = 0;
        if (m_agentId)
            ChCliSkillGetHotKey(m_agentId, m_hotKey, &skill, &copy);
        // The copy counts as well as the skill, because one bar can hold several copies of the
        // same skill.
        if (skill == m_skillId && copy == m_skillCopy)
            return;
        LogMsg(LOG_TYPE_DEBUG, u"Skill slot %u held skill %u copy %u, the client has %u copy %u.", m_hotKey, m_skillId,
               m_skillCopy, skill, copy);
        // Only the picture is corrected here. Adrenaline, recharge and marks keep their old state
        // until the caller or a later Refresh updates them.
        m_skillId = skill;
        m_skillCopy = copy;
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_skillId));
    }

    // Adrenaline is shown only in a game map. Elsewhere, and for an empty slot, a null record is
    // sent instead of a value.
    void UpdateAdrenaline() {
        if (m_skillId && InGameMap()) {
            ASSERTMSG(m_agentId, "m_agentId");
            GmCtlSkillRecharge adrenaline{ChCliSkillGetAdrenaline(m_agentId, m_hotKey),
                                               ChCliSkillGetMaxAdrenaline(m_skillId)};
            ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &adrenaline);
        } else {
            ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, nullptr);
        }
    }

    void UpdateRecharge() {
        // Zero times are what the image gets for an empty slot and for a skill that is ready.
        GmCtlSkillTimes recharge{0, 0};
        if (m_skillId) {
            ASSERTMSG(m_agentId, "m_agentId");
            const uint32_t ms = ChCliSkillRechargeRemaining(m_agentId, m_hotKey);
            if (ms == CHAR_RECHARGE_REMAINING_NEVER) {
                // A recharge that never ends has no finite length, so both times become infinite.
                recharge.remaining = recharge.total = std::numeric_limits<float>::infinity();
            } else if (ms) {
                recharge.remaining = static_cast<float>(ms) / 1000;
                const uint32_t seconds = ConstSkillGet(m_skillId)->word[GM_SKILL_WORD_RECHARGE];
                // The total is never less than the remaining time. 4500 ms left of a 20 s recharge
                // gives 4.5 of 20; 12000 ms left of a 10 s recharge gives 12 of 12.
                recharge.total = seconds == CHAR_RECHARGE_REMAINING_NEVER || static_cast<float>(seconds) < recharge.remaining
                                     ? recharge.remaining
                                     : static_cast<float>(seconds);
            }
        }
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, &recharge);
    }

    // Rebuilds the whole picture from the client's state. CheckHotKey must come first, since every
    // later step depends on m_skillId.
    void Refresh() {
        CheckHotKey();
        // Sent even when CheckHotKey found no difference: SetAgent and the bar-changed handler
        // store the new skill before they call Refresh, so CheckHotKey then sends nothing.
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_skillId));
        UpdateAdrenaline();
        ASSERTMSG(!m_skillId || m_agentId, "m_agentId");
        // In this and the next two lines the test of m_skillId comes first, so an empty slot
        // switches the mark off without asking the client.
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_A, FrameWord(m_skillId && ChCliSkillGetHotKeyFlag(m_agentId, m_hotKey)));
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP, FrameWord(m_skillId && ChCliSkillIsPending(m_agentId, m_hotKey)));
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_ACTIVE, FrameWord(m_skillId && ChCliSkillIsActiveHotKey(m_agentId, m_hotKey)));
        UpdateRecharge();
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE, FrameWord(!GmSkIsUsable(m_skillId)));
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_IDLE_MARK, FrameWord(Styled(SKILL_SLOT_STYLE_USE) && m_skillId && InGameMap()));
        UpdateTip();
    }

    void UpdateTip() {
        // The preference hides tips on ordinary slots; the always-tip style overrides it. An empty
        // slot has no tip in either case.
        if (!m_skillId || (PrefGetFlag(PREF_FLAG_HIDE_SKILL_BAR_TIPS) && !Styled(SKILL_SLOT_STYLE_ALWAYS_TIP))) {
            FrameClearTip(m_frameId);
            return;
        }
        uint32_t flags = 0;
        // For heroes the tip carries a hint that depends on the hot key's flag, so the tip has to
        // be rebuilt whenever that flag changes.
        if (IsHero())
            flags = ChCliSkillGetHotKeyFlag(m_agentId, m_hotKey) ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                                                 : TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT;
        TipSkillMsgCreate tip{m_skillId, flags, TIP_SKILL_POWER_AGENT, m_agentId, 0};
        FrameSetTip(m_frameId, 0, GmTipSkillProc, &tip, sizeof tip);
    }

    void UpdateTipPlacement() {
        // Until SetMode has run, both fields equal their counts; returning here keeps them from
        // indexing past the table.
        if (m_modeEdge >= SKILL_BAR_MODE_EDGES || m_modeType >= SKILL_BAR_MODE_TYPES)
            return;
        const TipPlacement& p = TIP_PLACEMENT[m_modeEdge];
        FrameSetTipPlacement(m_frameId, p.anchor, p.align, p.offset);
    }

    void UpdateKeyGlyph() {
        // The key glyph belongs to the controlled agent's own usable bar. Hero bars and unassigned
        // slots send action 0.
        const bool shown = Styled(SKILL_SLOT_STYLE_USE) && !Styled(SKILL_SLOT_STYLE_NO_KEY_GLYPH) && m_agentId &&
                           m_agentId == CharCliAgentGetControlled();
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION, FrameWord(shown ? GM_SKILL_SLOT_KEY_ACTION_FIRST + m_hotKey : 0));
    }

    void SetAgent(uint32_t agent) {
        if (agent == m_agentId)
            return;
        m_agentId = agent;
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, FrameWord(agent));
        // Cleared first so that agent 0 leaves an empty slot.
        m_skillId = m_skillCopy = 0;
        // Read straight into the cache, so the check in Refresh finds a match and does not log the
        // change of agent as a mismatch.
        if (agent)
            ChCliSkillGetHotKey(agent, m_hotKey, &m_skillId, &m_skillCopy);
        Refresh();
        UpdateKeyGlyph();
        uint32_t darken = 0;
        // Asks for the current darkening, because an earlier darken broadcast may have passed
        // before this agent was set. The value stays 0 if nobody answers.
        FrameBroadcast(UI_MSG_DECK_BUILDER_QUERY_DARKEN, nullptr, &darken);
        SetDarkened(darken);
    }

    // Both values must be in range. They are stored together, but only the edge affects the tip
    // placement.
    void SetMode(const GmSkSlotMode& mode) {
        ASSERTMSG(mode.modeEdge < SKILL_BAR_MODE_EDGES, "msg.modeEdge < SKILL_BAR_MODE_EDGES");
        ASSERTMSG(mode.modeType < SKILL_BAR_MODE_TYPES, "msg.modeType < SKILL_BAR_MODE_TYPES");
        if (mode.modeEdge == m_modeEdge && mode.modeType == m_modeType)
            return;
        m_modeEdge = mode.modeEdge;
        m_modeType = mode.modeType;
        UpdateTipPlacement();
    }

    GmSkSlotMode Mode() const { return GmSkSlotMode{m_modeEdge, m_modeType}; }

    // Any value counts as 0 on a slot without the deck builder style.
    void SetDarkened(uint32_t value) {
        const bool darkened = Styled(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && value;
        // m_darkened is true exactly while the darkener child exists. This early return keeps a
        // repeated value from creating a second child or destroying a missing one.
        if (darkened == m_darkened)
            return;
        m_darkened = darkened;
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, FrameWord(darkened));
        const FrameId darkener = FrameGetChild(m_frameId, GM_SKILL_SLOT_CHILD_DARKENER);
        if (darkened) {
            ASSERTMSG(!darkener, "!darkenerFrameId");
            const FrameId made = FrameCreate(m_frameId, 0x80, GM_SKILL_SLOT_CHILD_DARKENER, DarkenerProc, nullptr, nullptr);
            FrameSetDepth(made, 2);
            FrameSetMouseFlags(made, 0, ~0u);
        } else {
            ASSERTMSG(darkener, "darkenerFrameId");
            FrameDestroy(darkener);
        }
    }

    // Synchronises before comparing, so a message about a newly placed skill is not lost. If the
    // cache holds skill 50 while the client and the message say 60, the cache becomes 60 and the
    // message matches.
    bool Matches(uint32_t agent, uint32_t skill, uint32_t copy) {
        CheckHotKey();
        return agent == m_agentId && skill == m_skillId && copy == m_skillCopy;
    }

    // The type behind data depends on msgId. For the darken and hint messages it is the word
    // itself, not a pointer to a record.
    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_SKILL_ADRENALINE_GAIN: {
                const auto& msg = *static_cast<const CharUiSkillAdrenalineGain*>(data);
                CheckHotKey();
                if (msg.agent == m_agentId)
                    ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER, const_cast<float*>(&msg.amount));
                break;
            }
            case UI_MSG_SKILL_ADRENALINE:
                if (static_cast<const CharUiSkillAgent*>(data)->agent == m_agentId) {
                    CheckHotKey();
                    UpdateAdrenaline();
                }
                break;
            case UI_MSG_SKILL_HOTKEY_FLAG: {
                const auto& msg = *static_cast<const CharUiSkillHotKeyFlag*>(data);
                // This message names the hot key instead of a skill, so it can be matched without
                // checking the cached skill.
                if (msg.agent == m_agentId && msg.hotKey == m_hotKey) {
                    ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_A, FrameWord(msg.value));
                    UpdateTip();
                }
                break;
            }
            case UI_MSG_SKILL_PENDING:
            case UI_MSG_SKILL_ACTIVE: {
                const auto& msg = *static_cast<const CharUiSkillState*>(data);
                if (Matches(msg.agent, msg.skill, msg.copy))
                    ToImage(msgId == UI_MSG_SKILL_PENDING ? GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP
                                                          : GM_CTL_SKILL_IMAGE_MSG_SHOW_ACTIVE,
                            FrameWord(msg.on));
                break;
            }
            case UI_MSG_SKILL_RECHARGE: {
                const auto& msg = *static_cast<const CharUiSkillRecharge*>(data);
                if (Matches(msg.agent, msg.skill, msg.copy)) {
                    // The times come from the message as they are; UpdateRecharge, which asks the
                    // client, is not needed here.
                    GmCtlSkillTimes recharge{msg.remaining, msg.recharge};
                    ToImage(GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, &recharge);
                }
                break;
            }
            case UI_MSG_SKILLBAR_CHANGED:
                if (static_cast<const CharUiSkillAgent*>(data)->agent == m_agentId) {
                    uint32_t skill = 0, copy = 0;
                    ChCliSkillGetHotKey(m_agentId, m_hotKey, &skill, &copy);
                    // Compares with the old cached skill, so it must run before the assignment
                    // below and without CheckHotKey, which would already have taken the new skill.
                    // An emptied slot or a change of copy alone plays nothing.
                    if (skill && skill != m_skillId && InGameMap())
                        ToImage(GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, nullptr);
                    m_skillId = skill;
                    m_skillCopy = copy;
                    Refresh();
                }
                break;
            case UI_MSG_PREF_FLAG_CHANGED:
                if (static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_HIDE_SKILL_BAR_TIPS)
                    UpdateTip();
                break;
            case UI_MSG_DECK_BUILDER_DARKEN: SetDarkened(FrameWordOf(data)); break;
            case UI_MSG_HINT_SHOWN:
                // Only the controlled agent's slot reacts, so the same hot key on a hero's bar
                // stays quiet.
                if (FrameWordOf(data) == m_hotKey + HINT_FIRST_SKILL && m_agentId && m_agentId == CharCliAgentGetControlled())
                    ToImage(GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, nullptr);
                break;
            default: break;
        }
    }

    void OnMouseHover(void* data) override {
        if (Styled(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            return;
        const bool entering = FrameWordOf(data) != 0;
        // Leaving clears the mark even when the slot is empty, because the skill may have been
        // removed while the pointer was over it.
        if (!entering)
            ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C, FrameWord(0));
        else if (m_skillId)
            ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C, FrameWord(1));
    }

    void OnHoverChanged(const FrameHoverChangedMsg& msg) {
        const FrameId bar = FrameGetParent(m_frameId);
        // Hovering the bar or anything inside it marks every deck builder button on that bar, so
        // they light up as a group.
        const bool on = msg.hovered && (msg.hovered == bar || FrameIsAncestor(bar, msg.hovered));
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C, FrameWord(on));
    }

    // The cases are tried in order: call out a hero's skill, open the deck builder, use the skill
    // in a game map, and otherwise start a drag. A slot with the use style therefore still drags
    // outside game maps.
    void OnMouseDown(void* data) override {
        if (static_cast<const FrameMouseMsg*>(data)->button != 0)
            return;
        const bool hero = IsHero();
        if (hero && m_skillId) {
            // Stays 0 when nobody answers the query, and the click then takes its normal course.
            uint32_t suppressing = 0;
            FrameBroadcast(UI_MSG_QUERY_SUPPRESSING_ACTIONS, nullptr, &suppressing);
            if (suppressing) {
                CharCliSkillCall(m_agentId, m_hotKey);
                return;
            }
        }
        if (Styled(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
            FrameBroadcast(UI_MSG_OPEN_DECK_BUILDER, FrameWord(m_agentId), nullptr);
            return;
        }
        if (Styled(SKILL_SLOT_STYLE_USE)) {
            if (!m_skillId)
                return;
            if (InGameMap()) {
                if (!hero)
                    GmSkUseHotkey(m_agentId, m_hotKey);
                else if (ChCliSkillIsActiveHotKey(m_agentId, m_hotKey))
                    CharCliSkillUseActive(m_agentId, m_hotKey);
                else
                    CharCliSkillUseOnTarget(m_agentId, m_hotKey, AvSelectGetTarget());
                // Keeps a click in a game map from also starting a drag, for heroes and the
                // controlled agent alike.
                return;
            }
        }
        if (!m_skillId)
            return;
        Coord2f size{};
        // The drag picture takes the image's size and is held at its middle: 64 by 64 gives the
        // point 32, 32.
        FrameGetPlacement(Image(), nullptr, &size, nullptr, nullptr);
        const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, FrameWord(m_skillId), size,
                                                  Coord2f{size.x / 2, size.y / 2});
        if (drag)
            FrameSendMsg(drag, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(m_skillId), nullptr);
        // The drop target relies on this record to find the source. A hot key below
        // CHAR_SKILL_HOTKEYS says the skill came from a slot.
        const GmSkillDrag record{m_skillId, m_agentId, m_hotKey};
        FrameDragBegin(m_frameId, 0, 0, MOUSE_OP_DRAG_SKILL, &record, sizeof record);
    }

    void OnDragMove(const FrameDragMsg& msg) {
        ASSERTMSG(msg.type == MOUSE_OP_DRAG_SKILL, "MOUSE_OP_DRAG_SKILL == msg.code");
        if (msg.accepted) {
            FrameSetCursorArt(m_frameId, UiArtName(CURSOR_DROP_ART), Coord2u{0, 0});
        } else {
            FrameSetCursorArt(m_frameId, UiArtName(CURSOR_NO_DROP_ART), Coord2u{0, 0});
            FrameSetCursorFile(m_frameId, UiArtName(CURSOR_NO_DROP_FILE));
        }
    }

    // Runs on the slot the drag started from. Only the return effect empties its hot key; for a
    // drop on another slot, that slot's OnDrop does the change. Cursor and drag picture are
    // removed whatever the outcome.
    void OnDragEnd(const FrameDragMsg& msg) {
        ASSERTMSG(msg.type == MOUSE_OP_DRAG_SKILL, "MOUSE_OP_DRAG_SKILL == msg.code");
        if (msg.accepted == DRAG_EFFECT_SKILL_RETURN)
            ChCliSkillSetHotKey(m_agentId, m_hotKey, 0, 0);
        FrameClearCursor(m_frameId);
        FrameCloseDragFrame();
    }

    void OnDragOver(const FrameDropMsg& msg) {
        CheckHotKey();
        if (msg.type != MOUSE_OP_DRAG_SKILL)
            return;
        const auto& drag = *static_cast<const GmSkillDrag*>(msg.data);
        // Accepts only a drag for the same agent and a skill other than the one already here,
        // which also refuses a drop on the source slot. Outside outposts a skill from elsewhere
        // than a slot is refused, while moves between slots still pass.
        const bool accept = m_agentId && drag.agentId == m_agentId && drag.skillId != m_skillId &&
                            (InOutpost() || drag.hotKeyIndex != CHAR_SKILL_HOTKEYS);
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D, FrameWord(accept));
        *msg.accepted = accept ? DRAG_EFFECT_SKILL_SLOT : DRAG_EFFECT_NONE;
    }

    void OnDrop(const FrameDropMsg& msg) {
        if (msg.type != MOUSE_OP_DRAG_SKILL)
            return;
        const auto& drag = *static_cast<const GmSkillDrag*>(msg.data);
        ASSERTMSG(m_agentId, "m_agentId");
        ASSERTMSG(drag.skillId, "mouseOp.skillId");
        ASSERTMSG(drag.agentId, "mouseOp.agentId");
        ASSERTMSG(drag.hotKeyIndex <= CHAR_SKILL_HOTKEYS, "mouseOp.hotKeyIndex <= CHAR_SKILL_HOTKEYS");
        // The index one past the last hot key marks a skill that did not come from a slot, so it
        // is placed as new instead of swapped.
        if (drag.hotKeyIndex == CHAR_SKILL_HOTKEYS) {
            PlaceSkill(drag.skillId);
        } else {
            uint32_t skill = 0, copy = 0;
            ChCliSkillGetHotKey(m_agentId, drag.hotKeyIndex, &skill, &copy);
            // The bar may have changed during the drag. The swap happens only if the source hot
            // key still holds the dragged skill; otherwise the drop does nothing.
            if (skill == drag.skillId)
                ChCliSkillSwapHotKeys(m_agentId, drag.hotKeyIndex, m_hotKey);
        }
        ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D, FrameWord(0));
    }

    // Tells how many copies of a skill the agent may have on its bar; 0 makes PlaceSkill give up.
    // The controlled agent is limited by map rules or owned copies, a hero to one copy of a skill
    // the account has unlocked.
    uint32_t AllowedCopies(uint32_t skill) const {
        if (m_agentId == CharCliAgentGetControlled()) {
            const uint32_t mapId = MissionCliGetMapId();
            const uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
            if (ConstSealedDeckIsMap(mapId) && seed) {
                // The sealed deck test gives a yes or no that becomes 1 or 0 copies. The skill is
                // looked up under its own profession first, then under profession 0.
                const bool elite = GmSkGetFlags(skill) & SKILLFLAG_ELITE;
                return ConstSealedDeckContains(skill, seed, GmSkGetProfession(skill), elite) ||
                       ConstSealedDeckContains(skill, seed, 0, elite);
            }
            if (ConstSkillIsMapUnrestricted(mapId))
                return 1;
            return ChCliSkillGetOwnedCopies(skill);
        }
        ASSERTMSG(IsHero(), "CharCliHeroFindAgent(m_agentId)");
        const CBitArray* unlockedSkills = AccountCliUnlockGetSkillBits();
        ASSERTMSG(unlockedSkills, "unlockedSkills");
        ASSERTMSG(BitArrayTest(unlockedSkills, skill), "unlockedSkills->BitTest(sourceSkillId)");
        return 1;
    }

    void PlaceSkill(uint32_t sourceSkillId) {
        ASSERTMSG(sourceSkillId, "sourceSkillId");
        // Holds for drags because OnDragOver refuses the skill that the slot already has.
        ASSERTMSG(sourceSkillId != m_skillId, "sourceSkillId != m_skillId");
        // Links are resolved before the swap and before copies are counted, so all later steps
        // work with the skill that is really placed.
        uint32_t skill = GmSkResolveLinked(sourceSkillId);
        if (skill == SKILL_SWAPPED_FROM)
            skill = SKILL_SWAPPED_TO;
        const uint32_t allowed = AllowedCopies(skill);
        if (!allowed)
            return;
        uint32_t used = 0, hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
        // Collects the copy numbers in use as bits. Counting down leaves the lowest hot key with
        // copy 0 in hotKeyOfCopyZero.
        for (uint32_t k = CHAR_SKILL_HOTKEYS; k-- > 0;) {
            uint32_t s = 0, c = 0;
            ChCliSkillGetHotKey(m_agentId, k, &s, &c);
            if (s != skill)
                continue;
            if (c < 32)
                used |= 1u << c;
            if (c == 0)
                hotKeyOfCopyZero = k;
        }
        uint32_t copy = 0;
        // Finds the lowest free copy number: copies 0 and 2 in use give the mask 101 in binary, so
        // copy 1 is chosen.
        while (copy < 32 && (used >> copy & 1))
            ++copy;
        // All allowed copies are on the bar, so copy 0 is moved here. With two allowed and copies
        // 0 and 1 on hot keys 1 and 4, copy becomes 2, hot key 1 is emptied and copy 0 goes to
        // this slot.
        if (copy == allowed) {
            ASSERTMSG(hotKeyOfCopyZero != CHAR_SKILL_HOTKEYS, "CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero");
            ChCliSkillSetHotKey(m_agentId, hotKeyOfCopyZero, 0, 0);
            copy = 0;
        } else {
            uint32_t bar[CHAR_SKILL_HOTKEYS] = {};
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
                uint32_t c = 0;
                ChCliSkillGetHotKey(m_agentId, k, &bar[k], &c);
            }
            // One bit per hot key whose skill cannot stay beside the new one: 101 in binary
            // empties hot keys 0 and 2.
            const uint32_t conflicts = ConstSkillGetBarConflicts(skill, m_hotKey, bar);
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
                if (!(conflicts >> k & 1))
                    continue;
                const uint32_t removed = bar[k];
                ASSERTMSG(removed < GM_SKILL_NONE, "removedSkill < SKILLS");
                ChCliSkillSetHotKey(m_agentId, k, 0, 0);
                // Only the removal of a limited skill is reported in chat; other conflicting
                // skills go silently.
                if (GmSkGetFlags(removed) & SKILLFLAG_LIMITED)
                    CommCliChatAddCoded(CHAT_CHANNEL_SKILLS,
                                        TextEncode(TEXT_SKILL_REMOVED, TEXT_PARAM_NUM1, 3u, TEXT_PARAM_CODED1,
                                                   TextEncodeId(ConstSkillGet(removed)->word[GM_SKILL_WORD_NAME]),
                                                   TEXT_PARAM_END));
            }
        }
        // Comes after all removals, so that none of them can empty this hot key again.
        ChCliSkillSetHotKey(m_agentId, m_hotKey, skill, copy);
    }

    uint32_t m_agentId = 0;
    uint32_t m_hotKey = 0;
    bool m_darkened = false;
    uint32_t m_skillId = 0, m_skillCopy = 0;
    // The counts serve as "not set yet"; SetMode accepts only smaller values, so the first valid
    // mode always differs and is applied.
    uint32_t m_modeEdge = SKILL_BAR_MODE_EDGES, m_modeType = SKILL_BAR_MODE_TYPES;
};

}  // namespace

// The frame must be a skill slot, since the answer is written through the result pointer by its
// own procedure. Before any mode is set, the out-of-range start values come back.
GmSkSlotMode GmSkSlotGetMode(FrameId slot) {
    ASSERTMSG(FrameHasClass(slot, GmSkSlotProc), "FrameHasClass(slot, GmSkSlotProc)");
    GmSkSlotMode mode{};
    FrameSendMsg(slot, SKILL_SLOT_MSG_GET_MODE, nullptr, &mode);
    return mode;
}

// The slot's own messages return at once, while frame messages go on to UiCtlInstanceProc after
// their handler.
uintptr_t GmSkSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // There is no object yet during creation, so slot is null then. The set and get messages may
    // only be sent to a slot that has been created.
    CSkillSlot* slot =
        hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param ? UiCtlInstanceGet<CSkillSlot>(hdr) : nullptr;
    switch (hdr->msgId) {
        case GM_SKILL_SLOT_MSG_SET_AGENT: slot->SetAgent(FrameWordOf(data)); return 0;
        case GM_SKILL_SLOT_MSG_SET_MODE: slot->SetMode(*static_cast<const GmSkSlotMode*>(data)); return 0;
        case SKILL_SLOT_MSG_GET_MODE: *static_cast<GmSkSlotMode*>(result) = slot->Mode(); return 0;
        case FRAME_MSG_DRAG_MOVE: if (slot) slot->OnDragMove(*static_cast<const FrameDragMsg*>(data)); break;
        case FRAME_MSG_DRAG_END: if (slot) slot->OnDragEnd(*static_cast<const FrameDragMsg*>(data)); break;
        case FRAME_MSG_DRAG_OVER: if (slot) slot->OnDragOver(*static_cast<const FrameDropMsg*>(data)); break;
        case FRAME_MSG_DROP: if (slot) slot->OnDrop(*static_cast<const FrameDropMsg*>(data)); break;
        case FRAME_MSG_DRAG_TARGET:
            // Null data means the drag no longer targets this slot, so the mark that OnDragOver
            // switched on is removed.
            if (slot && !data)
                slot->ToImage(GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D, FrameWord(0));
            break;
        case FRAME_MSG_KEY_REMAP_CHANGED: if (slot) slot->UpdateKeyGlyph(); break;
        case FRAME_MSG_HOVER_CHANGED:
            if (slot && slot->Styled(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
                slot->OnHoverChanged(*static_cast<const FrameHoverChangedMsg*>(data));
            break;
        default:
            // Interface broadcasts end at the base procedure and do not reach UiCtlInstanceProc.
            if (hdr->msgId >= FRAME_UI_MSG) {
                if (slot)
                    slot->OnUiMessage(hdr->msgId, data);
                return FrameCallBaseProc(hdr, data, result);
            }
            break;
    }
    return UiCtlInstanceProc<CSkillSlot>(hdr, data, result);
}

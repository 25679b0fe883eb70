/*
 * Runs the window through which the player commands a pet, and the three AI-mode buttons in it.
 * The window owns the pet id, its mode and its attack target; the buttons hold none of these and
 * ask for them through parent notifications whose answer is written back before the call returns.
 * A press records the new target in the window, then sends a target and a mode request through the
 * character client. Mode and target reports return as broadcasts, which update the window and
 * repaint the buttons. The window's state must exist before its children are created, because a
 * button asks for it during its own creation.
 */
#include "Ui/Game/Hero/GmPetCommander.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmEffect.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t AI_MODES = 3;  // mode 0 is aggressive
constexpr uint32_t AI_MODE_AGGRESSIVE = 0;
constexpr uint32_t TEXT_TITLE = 63271, TEXT_UNKNOWN_NAME = 704;
// Indexed by mode, so the order must follow the mode numbers.
constexpr uint32_t TEXT_MODE_TIP[AI_MODES] = {58774, 58775, 58776};
constexpr uint32_t ALLEGIANCE_FOE = 2, ALLEGIANCE_FOE_2 = 3;

constexpr uint32_t BUTTON_STYLES = 0x100;
constexpr uint32_t DOLL_STYLES = AGENT_DOLL_STYLE_PANEL;
constexpr uint32_t EFFECT_STYLES = 0x100 | GM_EFFECT_STYLE_COMPACT;
constexpr uint32_t UPKEEP_STYLES = EFFECT_STYLES | GM_EFFECT_STYLE_UPKEEP;
constexpr uint32_t HEALTH_STYLES = 0x100 | AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_NUMBERS;
constexpr GmDollZoom DOLL_ZOOM{0, 0, 14};
constexpr GmDollView DOLL_VIEW{3, 1};

constexpr float IMAGE_SIDE = 32, ICON_SIZE = 26, MONITOR_GAP = 9, EFFECT_GAP = 3;
constexpr uint32_t BUTTON_FORMAT = 2, BUTTON_TEXTURE_OP = 7, BUTTON_LAYER_FLAGS = 18;
constexpr uint32_t HIGHLIGHT_FORMAT = 21, HIGHLIGHT_TEXTURE_OP = 14, HIGHLIGHT_LAYER_FLAGS = 0x100000;
constexpr uint32_t LAYER_CONTENT = 0, LAYER_HIGHLIGHT = 5;
constexpr uint32_t PLACE_ROW = 0x94;     // at x0 against y1, then x0 past it
constexpr uint32_t PLACE_STATUS = 0x30;  // the full width against y1
// The self-destruction of a commander whose pet was gone at creation.
constexpr uint32_t TIMER_GONE = 1;

// Private query of a mode button: result ButtonState.
constexpr uint32_t MSG_GET_STATE = 90;
// The tip points into the button's own string, so it holds until the button rebuilds its tip or is
// destroyed.
struct ButtonState {
    uint32_t image;
    const char16_t* tip;
};

// Created in OnCreate, kept in the frame's param and deleted on the destroy message. A pet of 0
// marks a commander whose pet was gone at creation and which waits for its timer.
struct Commander {
    FrameId frame = 0;
    uint32_t pet = 0;
    // Frozen while target is set, so it keeps the mode the pet returns to when it is called off.
    uint32_t mode = 0;    // as last reported
    uint32_t target = 0;  // the attack target the pet was sent at, 0 none
};
struct ModeButton {
    FrameId frame = 0;
    uint32_t mode = 0;
    std::u16string tip;
};

// Shared by the mode buttons: made when the button class starts and closed when it shuts down.
HFrameImageList s_buttonImageList, s_highlightImageList;

// Fetches the object a frame keeps in its param. It asserts on null, so a message that uses it
// must not arrive before creation has stored the object or after destruction has cleared it.
template <class T>
T* Instance(const FrameMsgHdr* hdr) {
    auto* instance = static_cast<T*>(*hdr->param);
    ASSERTMSG(instance, "ptr");
    return instance;
}

// ---- The commander -------------------------------------------------------------------------

void SetTitle(const Commander& c) {
    // Whoever knows the pet's number writes it through the pointer during the broadcast; without
    // an answer the title shows 0.
    uint32_t number = 0;
    PtCommanderNumber ask{c.pet, &number};
    FrameBroadcast(UI_MSG_PET_COMMANDER_NUMBER, &ask, nullptr);
    CharPet record{};
    // A missing record and a record without a name both fall back to the unknown-name text.
    const char16_t* name = CharCliPetGet(c.pet, &record) && record.name ? record.name : TextEncodeId(TEXT_UNKNOWN_NAME);
    FrameSetTitle(c.frame, TextEncode(TEXT_TITLE, TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name, TEXT_PARAM_END));
}

void RedrawButtons(const Commander& c) {
    // Repainting is enough, as a button asks for the current mode again when it paints.
    for (uint32_t mode = 0; mode < AI_MODES; ++mode)
        if (const FrameId button = FrameGetChild(c.frame, PET_COMMANDER_CHILD_MODE_FIRST + int32_t(mode)))
            FrameInvalidate(button);
}

void CreateChildren(const Commander& c) {
    // The mode number is both the offset of the child id and the create parameter, from which the
    // button learns its mode.
    for (uint32_t mode = 0; mode < AI_MODES; ++mode)
        FrameCreate(c.frame, BUTTON_STYLES, PET_COMMANDER_CHILD_MODE_FIRST + int32_t(mode), GmPetModeButtonProc,
                    FrameWord(mode), nullptr);
    const FrameId doll = FrameCreate(c.frame, DOLL_STYLES, PET_COMMANDER_CHILD_DOLL, GmAgentDollProc, nullptr, nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_ZOOM, const_cast<GmDollZoom*>(&DOLL_ZOOM), nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, FrameWord(c.pet), nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_VIEW, const_cast<GmDollView*>(&DOLL_VIEW), nullptr);
    const FrameId effects = FrameCreate(c.frame, EFFECT_STYLES, PET_COMMANDER_CHILD_EFFECTS, GmEffectProc, nullptr, nullptr);
    const FrameId health =
        FrameCreate(c.frame, HEALTH_STYLES, PET_COMMANDER_CHILD_HEALTH, GmAgentStatus::FrameProc, nullptr, nullptr);
    const FrameId upkeep = FrameCreate(c.frame, UPKEEP_STYLES, PET_COMMANDER_CHILD_UPKEEP, GmEffectProc, nullptr, nullptr);
    FrameSendMsg(effects, GM_EFFECT_MSG_SET_AGENT, FrameWord(c.pet), nullptr);
    FrameSendMsg(health, AGENT_STATUS_MSG_SET_AGENT, FrameWord(c.pet), nullptr);
    FrameSendMsg(upkeep, GM_EFFECT_MSG_SET_AGENT, FrameWord(c.pet), nullptr);
}

void OnCreate(const FrameMsgHdr* hdr, void* createParam) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* c = new Commander;
    c->frame = hdr->frameId;
    c->pet = FrameWordOf(createParam);
    *hdr->param = c;
    // Comes after the Commander is stored with its pet id: the aggressive button asks for the pet
    // while it is being created, and Instance would assert on an empty param.
    CreateChildren(*c);
    SetTitle(*c);
    CharPet record{};
    if (!CharCliPetGet(c->pet, &record)) {
        // The pet left before its commander came up: the commander goes too.
        LogMsgAnsi(LOG_TYPE_ERROR, "GmPetCommander: pet %u is gone", c->pet);
        // With pet 0 a press does nothing and closing announces nothing. The frame is destroyed
        // from a timer, not here, because the create message still has to go on to the base
        // procedure.
        c->pet = 0;
        FrameSetTimer(c->frame, TIMER_GONE, 0);
        return;
    }
    c->mode = record.aiMode;
    // Registered once the record is known to exist, so a commander about to destroy itself hears
    // none of these broadcasts.
    for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_PET_RENAMED, UI_MSG_PET_REMOVED, UI_MSG_PET_AI_MODE, UI_MSG_PET_TARGET,
                        UI_MSG_PET_COMMANDER_QUERY})
        FrameRegisterBroadcast(c->frame, id);
    FrameBroadcast(UI_MSG_PET_COMMANDER_OPENED, &c->pet, nullptr);
}

float HangMonitor(FrameId monitor, float width, float below) {
    float iconSize = ICON_SIZE;
    FrameSendMsg(monitor, GM_EFFECT_MSG_SET_ICON_SIZE, &iconSize, nullptr);
    Coord2f size{};
    FrameMeasure(&size, monitor, Coord2f{width, 0});
    // The window's bottom edge is y 0, so a monitor below it has a negative y. With below 9 and a
    // height of 26 it sits at -35 and reaches up to -9. The height is returned so that the next
    // monitor can be hung under this one.
    FrameSetRect(monitor, Coord2f{0, -below - size.y}, size);
    return size.y;
}

void PlaceSquare(FrameId child, float side, FrameRect* m) {
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT;
    params.width = params.height = side;
    // Placing a child also moves the left edge of m past it, so successive calls line the squares
    // up from left to right.
    FramePlaceInMargins(child, PLACE_ROW, m, &params);
}

// With a height of 54 the doll is a square of 54. The margins of 2 leave 50 for the rest, so the
// mode buttons get a side of 30 at the top, and after a gap of 2 the health bar has 18 left below
// them.
void Layout(FrameId frame, float w, float h) {
    FrameRect m{0, 0, w, h};
    FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &m);
    PlaceSquare(FrameGetChild(frame, PET_COMMANDER_CHILD_DOLL), m.y1 - m.y0, &m);
    FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &m);
    // Kept because placing the buttons moves m to the right, while the health bar starts directly
    // beside the doll and runs beneath the buttons.
    const FrameRect afterDoll = m;
    // Below a height of 24 the difference turns negative, and the buttons get side 0 instead.
    const float side = std::max(0.0f, (m.y1 - m.y0) - 20);
    for (uint32_t mode = 0; mode < AI_MODES; ++mode)
        PlaceSquare(FrameGetChild(frame, PET_COMMANDER_CHILD_MODE_FIRST + int32_t(mode)), side, &m);
    FrameRect status = afterDoll;
    FrameMarginsShrink(side + 2, FRAME_MARGINS_TOP, &status);
    FramePlaceInMargins(FrameGetChild(frame, PET_COMMANDER_CHILD_HEALTH), PLACE_STATUS, &status, nullptr);
    const float upkeep = HangMonitor(FrameGetChild(frame, PET_COMMANDER_CHILD_UPKEEP), w, MONITOR_GAP);
    // Starts under the upkeep monitor, whatever its height: with 26 the distance is 9 + 26 + 3 =
    // 38.
    HangMonitor(FrameGetChild(frame, PET_COMMANDER_CHILD_EFFECTS), w, MONITOR_GAP + upkeep + EFFECT_GAP);
}

void OnQuestion(Commander* c, const FrameNotifyMsg& n) {
    auto* answer = static_cast<uint32_t*>(n.result);
    switch (n.notifyId) {
        case PET_COMMANDER_ASK_PET: *answer = c->pet; break;
        // Nonzero data asks which button to show as current, zero asks for the stored mode. With
        // mode 1 and a target set, the first gives 0 (aggressive) and the second gives 1.
        case PET_COMMANDER_ASK_MODE: *answer = c->target && n.data ? AI_MODE_AGGRESSIVE : c->mode; break;
        case PET_COMMANDER_ASK_TARGET: *answer = c->target; break;
        // Uses the question channel to write: the new target comes in as data and the answer is
        // left untouched.
        case PET_COMMANDER_SET_TARGET: c->target = FrameWordOf(n.data); break;
        default: break;
    }
}

// ---- Mode buttons --------------------------------------------------------------------------

uint32_t Ask(FrameId button, uint32_t question, uint32_t data = 0) {
    // An unanswered question reads as 0. The pointer is needed even for PET_COMMANDER_SET_TARGET,
    // since the window handles button notifications here just when they carry a result.
    uint32_t answer = 0;
    FrameNotifyParent(button, question, FrameWord(data), &answer);
    return answer;
}

uint32_t ButtonImage(const ModeButton& b) {
    const uint32_t petMode = Ask(b.frame, PET_COMMANDER_ASK_MODE, 1);
    // Two images per mode, the odd one for the current mode: button 1 shows image 3 while its mode
    // is current and image 2 otherwise.
    return b.mode * 2 + (petMode == b.mode ? 1 : 0);
}

void UpdateTip(ModeButton* b) {
    // Without a pet the aggressive button loses its tip; the other two keep theirs.
    if (b->mode == AI_MODE_AGGRESSIVE && !Ask(b->frame, PET_COMMANDER_ASK_PET)) {
        b->tip.clear();
        FrameClearTip(b->frame);
        return;
    }
    b->tip = TextEncodeId(TEXT_MODE_TIP[b->mode]);
    // The size is in bytes and includes the closing zero: a tip of 10 characters passes 22.
    FrameSetTip(b->frame, 0, UiTipTextProc, const_cast<char16_t*>(b->tip.c_str()),
                static_cast<uint32_t>((b->tip.size() + 1) * sizeof(char16_t)));
}

// The aggressive button is for sending the pet at a foe, or at the one it attacks.
void UpdateAggressive(ModeButton* b) {
    ASSERTMSG(b->mode == AI_MODE_AGGRESSIVE, "m_aiMode == CHAR_AI_MODE_AGGRESSIVE");
    CharPet record{};
    // While the pet has a target the button stays enabled even with nothing selected, because a
    // press then calls the pet off.
    const bool enable = CharCliPetGet(Ask(b->frame, PET_COMMANDER_ASK_PET), &record) &&
                        (record.target || GmPetIsAttackableTarget(AvSelectGetTarget()));
    FrameEnable(b->frame, enable ? 1 : 0);
    UpdateTip(b);
    FrameInvalidate(b->frame);
}

// Modes 1 and 2 send themselves with target 0, which also ends an attack. Aggressive toggles: with
// agent 500 selected and the pet in mode 1, the first press sends target 500 and mode 0. A second
// press finds 500 already under attack and sends target 0 and mode 1.
void Press(const ModeButton& b) {
    const uint32_t pet = Ask(b.frame, PET_COMMANDER_ASK_PET);
    if (!pet)
        return;
    uint32_t mode = b.mode, target = 0;
    if (b.mode == AI_MODE_AGGRESSIVE) {
        target = AvSelectGetTarget();
        const uint32_t attacking = Ask(b.frame, PET_COMMANDER_ASK_TARGET);
        if (!target || target == attacking) {
            // Asked without data, so the answer is the stored mode and not the aggressive one
            // shown during an attack.
            mode = Ask(b.frame, PET_COMMANDER_ASK_MODE);
            target = 0;
        }
    }
    // The stored mode comes from the pet's record or a report and may be out of range, so it is
    // checked before anything is recorded or sent.
    if (mode >= AI_MODES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmPetCommander: pet %u has AI mode %u", pet, mode);
        return;
    }
    // Recorded before the requests go out, so that a report of the aggressive mode finds a target
    // set and leaves the stored mode alone.
    Ask(b.frame, PET_COMMANDER_SET_TARGET, target);
    CharCliCommanderSetTarget(pet, target);
    CharCliCommanderSetAiMode(pet, mode);
}

}  // namespace

bool GmPetIsAttackableTarget(uint32_t agent) {
    // The order matters: id 0 and agents that fail validation are turned away before their type is
    // read, and allegiance is read for characters alone.
    if (!agent || !AvValidate(agent) || AvGetType(agent) != AV_TYPE_CHAR)
        return false;
    const uint32_t allegiance = AvCharGetAllegiance(agent);
    return allegiance == ALLEGIANCE_FOE || allegiance == ALLEGIANCE_FOE_2;
}

uintptr_t GmPetCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            OnCreate(hdr, *static_cast<void* const*>(data));
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete static_cast<Commander*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_GONE) {
                FrameDestroy(hdr->frameId);
                return 0;
            }
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_CLOSE: {
            Commander* c = Instance<Commander>(hdr);
            // A commander whose pet was gone at creation never announced itself as opened, so it
            // does not announce its closing either.
            if (c->pet)
                FrameBroadcast(UI_MSG_PET_COMMANDER_CLOSED, &c->pet, nullptr);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            Layout(hdr->frameId, layout->width, layout->height);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Takes just the three mode buttons' notifications that carry a result, because
            // OnQuestion writes through that pointer unchecked. The rest go to the base procedure.
            if (n.childCode >= PET_COMMANDER_CHILD_MODE_FIRST && n.childCode < PET_COMMANDER_CHILD_MODE_FIRST + 3 &&
                n.result) {
                OnQuestion(Instance<Commander>(hdr), n);
                return 0;
            }
            return FrameCallBaseProc(hdr, data, result);
        }
        case PET_COMMANDER_MSG_PET:
            if (result)
                *static_cast<uint32_t*>(result) = Instance<Commander>(hdr)->pet;
            return 0;
        case UI_MSG_PET_RENAMED:
            if (FrameWordOf(data) == Instance<Commander>(hdr)->pet)
                SetTitle(*Instance<Commander>(hdr));
            return 0;
        case UI_MSG_PET_REMOVED:
            if (FrameWordOf(data) == Instance<Commander>(hdr)->pet)
                FrameDestroy(hdr->frameId);
            return 0;
        case UI_MSG_PET_AI_MODE:
        case UI_MSG_PET_TARGET: {
            Commander* c = Instance<Commander>(hdr);
            const auto* value = static_cast<const CharUiPetValue*>(data);
            // The broadcast is not addressed to one window, so reports about other pets are
            // dropped here.
            if (!value || value->agent != c->pet)
                return 0;
            // A mode report during an attack is not stored: with mode 1 and target 500, a reported
            // 0 leaves mode at 1. Once a report clears the target, the buttons show mode 1 again.
            if (hdr->msgId == UI_MSG_PET_TARGET)
                c->target = value->value;
            else if (!c->target)
                c->mode = value->value;
            // An unknown mode is logged but not replaced. If stored, it matches no button, so none
            // is shown as current, and Press refuses to send it.
            if (hdr->msgId == UI_MSG_PET_AI_MODE && value->value >= AI_MODES)
                LogMsgAnsi(LOG_TYPE_ERROR, "GmPetCommander: pet %u reported AI mode %u", c->pet, value->value);
            RedrawButtons(*c);
            return 0;
        }
        case UI_MSG_PET_COMMANDER_QUERY: {
            const auto* query = static_cast<const PtCommanderQuery*>(data);
            // Writes 1 on a match and otherwise leaves the flag alone, so one commander cannot
            // undo another's answer.
            if (query && query->open && query->agentId == Instance<Commander>(hdr)->pet)
                *query->open = 1;
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

uintptr_t GmPetModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_buttonImageList, "!sm_buttonImageList");
            ASSERTMSG(!s_highlightImageList, "!sm_highlightImageList");
            // Six images are two for each of the three modes; cells of 32 by 32 in a 128 by 64
            // sheet give room for eight.
            s_buttonImageList = FrameImageListCreateFromArt(BUTTON_FORMAT, BUTTON_TEXTURE_OP, BUTTON_LAYER_FLAGS,
                                                            Coord2u{32, 32}, Coord2u{128, 64},
                                                            UiArtName(PET_COMMANDER_MODE_ART), 6);
            s_highlightImageList = FrameImageListCreateFromArt(HIGHLIGHT_FORMAT, HIGHLIGHT_TEXTURE_OP,
                                                               HIGHLIGHT_LAYER_FLAGS, Coord2u{32, 32}, Coord2u{32, 32},
                                                               UiArtName(PET_COMMANDER_HIGHLIGHT_ART), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_buttonImageList);
            HandleCloseSafe(s_highlightImageList);
            // Cleared so that the asserts of a later class init hold.
            s_buttonImageList = s_highlightImageList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            // The data points at the create parameter, which is the mode number itself and not a
            // pointer to it.
            const uint32_t mode = FrameWordOf(*static_cast<void* const*>(data));
            ASSERTMSG(mode < AI_MODES, "m_aiMode < CHAR_AI_MODES");
            auto* b = new ModeButton;
            b->frame = hdr->frameId;
            b->mode = mode;
            *hdr->param = b;
            if (b->mode == AI_MODE_AGGRESSIVE) {
                // Registered for this button alone, as it is the one that depends on the
                // selection; UpdateAggressive asserts that mode.
                FrameRegisterBroadcast(b->frame, UI_MSG_TARGET_CHANGED);
                UpdateAggressive(b);
            } else {
                UpdateTip(b);
            }
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<ModeButton*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case UI_MSG_TARGET_CHANGED: UpdateAggressive(Instance<ModeButton>(hdr)); return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const FrameId frame = hdr->frameId;
            // The image keeps its side of 32 and is centred: in a button 40 wide it runs from 4 to
            // 36.
            const float cx = paint.width / 2, cy = paint.height / 2, half = IMAGE_SIDE / 2;
            const FrameRect rect{cx - half, cy - half, cx + half, cy + half};
            // The mask has one bit per layer, so a repaint of one layer does not add the other's
            // image again.
            if (paint.layerMask & (1u << LAYER_CONTENT))
                FrameAddContentImage(frame, rect, s_buttonImageList, ButtonImage(*Instance<ModeButton>(hdr)),
                                     LAYER_CONTENT, nullptr);
            if ((paint.layerMask & (1u << LAYER_HIGHLIGHT)) && FrameIsHovered(frame))
                FrameAddContentImage(frame, rect, s_highlightImageList, 0, LAYER_HIGHLIGHT, nullptr);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // A message without mouse data counts as a press of button 0; other mouse buttons are
            // swallowed.
            if (!data || static_cast<const FrameMouseMsg*>(data)->button == 0)
                Press(*Instance<ModeButton>(hdr));
            return 0;
        case PET_MODE_BUTTON_MSG_PRESS: Press(*Instance<ModeButton>(hdr)); return 0;
        // The highlight is drawn during paint, so a change of hover has to trigger one.
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(hdr->frameId); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{IMAGE_SIDE, IMAGE_SIDE};
            return 0;
        case MSG_GET_STATE: {
            const ModeButton* b = Instance<ModeButton>(hdr);
            if (result)
                *static_cast<ButtonState*>(result) = ButtonState{ButtonImage(*b), b->tip.c_str()};
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

uint32_t GmPetModeButtonImage(FrameId button) {
    ButtonState state{};
    // A frame that does not answer leaves the state as initialised, which gives image 0.
    FrameSendMsg(button, MSG_GET_STATE, nullptr, &state);
    return state.image;
}

const char16_t* GmPetModeButtonTip(FrameId button) {
    // Starts with an empty string, not null, so callers get a readable pointer even when the frame
    // does not answer.
    ButtonState state{0, u""};
    FrameSendMsg(button, MSG_GET_STATE, nullptr, &state);
    return state.tip;
}

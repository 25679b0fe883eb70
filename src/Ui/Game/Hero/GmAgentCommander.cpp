/*
 * Shows one agent in a floating window and, when that agent is an active hero, takes orders for
 * it. Creating the window builds its children with no agent; a later set-agent message passes the
 * id on to each child, and the buttons keep their own copy of it. Clicks send requests through the
 * CharCli calls, while pictures and tips are worked out afresh from the client's hero record when
 * a broadcast reports a change. Layout arranges the children from the bottom edge up and hangs two
 * effect monitors below the window. The two button procedures share painting, tip and state
 * helpers but have separate image lists.
 */
#include "Ui/Game/Hero/GmAgentCommander.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmEffect.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x100;
constexpr uint32_t DOLL_STYLES = AGENT_DOLL_STYLE_PANEL;
constexpr uint32_t EFFECT_STYLES = 0x100 | GM_EFFECT_STYLE_COMPACT;
constexpr uint32_t UPKEEP_STYLES = EFFECT_STYLES | GM_EFFECT_STYLE_UPKEEP;
constexpr uint32_t SKILL_BAR_STYLES = 0x100 | SKILL_BAR_STYLE_SINGLE_ROW | SKILL_SLOT_STYLE_USE;
constexpr uint32_t ENERGY_STYLES = 0x100 | AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_NUMBERS;
constexpr uint32_t HEALTH_STYLES = 0x100 | AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_NUMBERS;

// The count is also built into other places: the 6 images given to MakeLists, the three buttons
// named in SetAgent and the loop in Layout that starts at 2. Change them together.
constexpr uint32_t AI_MODES = 3;  // mode 0 is aggressive
constexpr uint32_t TEXT_TITLE_HERO = 50497, TEXT_TITLE_AGENT = 44155;
// The tip of a mode is this id plus the mode, so modes 0, 1 and 2 use 44156, 44157 and 44158; the
// ids must stay consecutive.
constexpr uint32_t TEXT_MODE_TIP_FIRST = 44156;
constexpr uint32_t TEXT_FLAG_BUNDLE = 57912, TEXT_FLAG_OUTPOST = 56288, TEXT_FLAG_LOCKED = 56286,
                   TEXT_FLAG_LOCK = 56285, TEXT_FLAG_NO_TARGET = 56287, TEXT_UNKNOWN_NAME = 704;
constexpr uint32_t ALLEGIANCE_FOE = 2, ALLEGIANCE_FOE_2 = 3;

// The button art: 32 x 32 images, the mode art 128 x 64 (6), the flag art 128 x 32 (4), the
// hover highlight one 32 x 32 image.
constexpr float IMAGE_SIDE = 32;
constexpr uint32_t BUTTON_FORMAT = 2, BUTTON_TEXTURE_OP = 7, BUTTON_LAYER_FLAGS = 18;
constexpr uint32_t HIGHLIGHT_FORMAT = 21, HIGHLIGHT_TEXTURE_OP = 14, HIGHLIGHT_LAYER_FLAGS = 0x100000;
// Each value serves twice: as the layer an image is added to and as a bit number in the paint
// message's layer mask, so layer 5 is tested with 0x20.
constexpr uint32_t LAYER_CONTENT = 0, LAYER_HIGHLIGHT = 5;

// Layout: placement flags and gaps.
constexpr uint32_t PLACE_FLAG = 0x85;       // at x0 and y0, then x0 past it
constexpr uint32_t PLACE_SKILL_BAR = 0x21;  // the full width at y0; the margins stay
constexpr uint32_t PLACE_DOLL = 0x94;       // at x0 against y1, then x0 past it
constexpr uint32_t PLACE_MODE = 0x8A;       // against x1, centred, then x1 past it
// The gaps are vertical: the first lies between the window's lower edge and the upkeep monitor,
// the second between that monitor and the effects monitor under it.
constexpr float FLAG_SIDE = 32, MONITOR_GAP = 9, EFFECT_GAP = 3;

// The doll's zoom and view.
constexpr GmDollZoom DOLL_ZOOM{0, 0, 14};
constexpr GmDollView DOLL_VIEW{3, 1};

// Private query of the buttons: result ButtonState.
constexpr uint32_t MSG_GET_STATE = 90;
// The answer to MSG_GET_STATE. The tip points into the button's own string, so it must be read or
// copied before the button changes its tip or is destroyed.
struct ButtonState {
    uint32_t image;
    const char16_t* tip;
};

struct Window {
    FrameId frame = 0;
    // 0 means that no agent has been set; the title is then left alone, and agent broadcasts and
    // open queries find no match.
    uint32_t agent = 0;
};
struct ModeButton {
    FrameId frame = 0;
    uint32_t agent = 0;
    uint32_t mode = 0;
    // Coded text, not the displayed words. It lives in the button so that a pointer to it can be
    // handed out after the call that encoded it.
    std::u16string tip;
};
struct FlagButton {
    FrameId frame = 0;
    uint32_t agent = 0;
    std::u16string tip;
};

// The object hangs on the frame's parameter slot. The slot is null before Create and after
// Destroy, so a message handled through here outside that span stops at the assertion.
template <class T>
T* Instance(const FrameMsgHdr* hdr) {
    auto* instance = static_cast<T*>(*hdr->param);
    ASSERTMSG(instance, "ptr");
    return instance;
}

// Pairs with Destroy: the frame's slot owns the object, and a second creation on the same frame is
// fatal instead of leaking the first object.
template <class T>
void Create(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* instance = new T;
    instance->frame = hdr->frameId;
    *hdr->param = instance;
}

template <class T>
void Destroy(const FrameMsgHdr* hdr) {
    delete static_cast<T*>(*hdr->param);
    *hdr->param = nullptr;
}

// Each button procedure has its own pair of lists.
struct ImageLists {
    HFrameImageList button;
    HFrameImageList highlight;
};
// One pair serves all buttons of a procedure. It is made at class init and closed at class
// shutdown, so it must outlive each single button.
ImageLists s_modeLists, s_flagLists;

// The art is cut into 32 x 32 cells: the mode art of 128 x 64 has 4 x 2 = 8 places, of which 6 are
// used, and the flag art of 128 x 32 has exactly 4. The highlight is a list of one image.
void MakeLists(ImageLists* lists, uint32_t art, Coord2u artDims, uint32_t images) {
    ASSERTMSG(!lists->button, "!sm_buttonImageList");
    ASSERTMSG(!lists->highlight, "!sm_highlightImageList");
    lists->button = FrameImageListCreateFromArt(BUTTON_FORMAT, BUTTON_TEXTURE_OP, BUTTON_LAYER_FLAGS, Coord2u{32, 32},
                                                artDims, UiArtName(art), images);
    lists->highlight = FrameImageListCreateFromArt(HIGHLIGHT_FORMAT, HIGHLIGHT_TEXTURE_OP, HIGHLIGHT_LAYER_FLAGS,
                                                   Coord2u{32, 32}, Coord2u{32, 32},
                                                   UiArtName(AGENT_COMMANDER_HIGHLIGHT_ART), 1);
}
// The handles are emptied at the end so that a later class init passes the assertions in
// MakeLists.
void CloseLists(ImageLists* lists) {
    ASSERTMSG(lists->button, "sm_buttonImageList");
    ASSERTMSG(lists->highlight, "sm_highlightImageList");
    HandleCloseSafe(lists->button);
    HandleCloseSafe(lists->highlight);
    *lists = {};
}

// The button image centred in the button, with the highlight over it while hovered.
void PaintButton(FrameId frame, const FramePaintMsg& paint, const ImageLists& lists, uint32_t image) {
    // The image keeps its size whatever the button measures. In a 48 x 48 button the centre is 24
    // and the rectangle runs from 8 to 40; in a button smaller than 32 it reaches past the edges.
    const float cx = paint.width / 2, cy = paint.height / 2, half = IMAGE_SIDE / 2;
    const FrameRect rect{cx - half, cy - half, cx + half, cy + half};
    if (paint.layerMask & (1u << LAYER_CONTENT))
        FrameAddContentImage(frame, rect, lists.button, image, LAYER_CONTENT, nullptr);
    // Hovering is read at paint time, which is why both button procedures invalidate the frame on
    // a hover message.
    if ((paint.layerMask & (1u << LAYER_HIGHLIGHT)) && FrameIsHovered(frame))
        FrameAddContentImage(frame, rect, lists.highlight, 0, LAYER_HIGHLIGHT, nullptr);
}

// The text is first copied into the button's string, and the frame gets that copy with its size in
// bytes, terminator included: 10 units give (10 + 1) * 2 = 22. The coded text must not be null.
void SetTip(FrameId frame, std::u16string* kept, const char16_t* coded) {
    *kept = coded;
    FrameSetTip(frame, 0, UiTipTextProc, const_cast<char16_t*>(kept->c_str()),
                static_cast<uint32_t>((kept->size() + 1) * sizeof(char16_t)));
}
void ClearTip(FrameId frame, std::u16string* kept) {
    kept->clear();
    FrameClearTip(frame);
}

// Button 0 is the left one; a message without data counts as no click.
bool LeftButton(const void* data) {
    return data && static_cast<const FrameMouseMsg*>(data)->button == 0;
}

// ---- AI-mode buttons ---------------------------------------------------------------------

uint32_t ModeImage(const ModeButton& b) {
    ASSERTMSG(b.mode < AI_MODES, "No valid case for switch variable 'm_aiMode'");
    const CharHeroActive* hero = b.agent ? CharCliHeroFindAgent(b.agent) : nullptr;
    // Images come in pairs, the plain one first and the one for the hero's current mode after it.
    // Mode 1 paints image 3 if the hero is in mode 1 and image 2 otherwise. Without an active
    // hero, or with a mode of 3 or more, no button is marked.
    return b.mode * 2 + (hero && hero->aiMode == b.mode ? 1 : 0);
}

void ModeTip(ModeButton* b) {
    ASSERTMSG(b->mode < AI_MODES, "No valid case for switch variable 'm_aiMode'");
    SetTip(b->frame, &b->tip, TextEncodeId(TEXT_MODE_TIP_FIRST + b->mode));
}

// ---- Flag button -------------------------------------------------------------------------

// A character of the foes' allegiances (a selected agent without a view is none).
bool Attackable(uint32_t agent) {
    // The order matters: the view is validated before its type is read, and the allegiance is
    // asked of characters alone.
    return AvValidate(agent) && AvGetType(agent) == AV_TYPE_CHAR &&
           (AvCharGetAllegiance(agent) == ALLEGIANCE_FOE || AvCharGetAllegiance(agent) == ALLEGIANCE_FOE_2);
}
// The selection may be empty (0) or name an agent that has gone, so both are ruled out before the
// view is consulted.
bool SelectionAttackable() {
    const uint32_t target = AvSelectGetTarget();
    return target && AgentValidate(target) && Attackable(target);
}

bool FlagEnabled(const FlagButton& b) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !b.agent)
        return false;
    const CharHeroActive* hero = CharCliHeroFindAgent(b.agent);
    if (!hero)
        return false;
    // The button is enabled when a click would have something to do: drop the held bundle, release
    // the locked target, or lock the selected foe. With none of these, or outside a game map, it
    // is disabled.
    return CharCliAgentGetAttachedId(b.agent) || hero->target || SelectionAttackable();
}

uint32_t FlagImage(const FlagButton& b) {
    // The tests run in order of precedence, and the enabled state is the one FlagRefresh or
    // creation last set. A hero holding a bundle in an outpost therefore gets the disabled image,
    // not the bundle image.
    if (!FrameIsEnabled(b.frame))
        return AGENT_COMMANDER_FLAG_IMAGE_DISABLED;
    if (CharCliAgentGetAttachedId(b.agent))
        return AGENT_COMMANDER_FLAG_IMAGE_BUNDLE;
    const CharHeroActive* hero = CharCliHeroFindAgent(b.agent);
    ASSERTMSG(hero, "hero");
    return hero->target ? AGENT_COMMANDER_FLAG_IMAGE_LOCKED : AGENT_COMMANDER_FLAG_IMAGE_FREE;
}

// An agent's name for a tooltip: a character whose class record has not come has none yet,
// and shows as unknown.
const char16_t* TipName(uint32_t agent) {
    const char16_t* name = CharCliAgentGetName(agent);
    return name ? name : TextEncodeId(TEXT_UNKNOWN_NAME);
}

// Picks one tip by precedence: held bundle, outpost, locked target, foe that could be locked,
// nothing to lock. A bundle is named even in an outpost, where the button is disabled, because the
// tip does not look at the enabled state.
void FlagTip(FlagButton* b) {
    const CharHeroActive* hero = b->agent ? CharCliHeroFindAgent(b->agent) : nullptr;
    // An agent that is no active hero gets no tip at all, so the text of the previous agent cannot
    // linger.
    if (!hero) {
        ClearTip(b->frame, &b->tip);
        return;
    }
    const char16_t* name = TipName(b->agent);
    const char16_t* tip = nullptr;
    if (const uint32_t bundle = CharCliAgentGetAttachedId(b->agent)) {
        // An item whose details have not come yet has no name to show.
        const std::u16string item = ItemCliHasDetail(bundle) ? ItemCliGetName(bundle, 0, 0)
                                                              : std::u16string(TextEncodeId(TEXT_UNKNOWN_NAME));
        tip = TextEncode(TEXT_FLAG_BUNDLE, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED2, item.c_str(), TEXT_PARAM_END);
    } else if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
        tip = TextEncode(TEXT_FLAG_OUTPOST, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
    } else if (hero->target) {
        // The target can be locked while it has no view here. It is then shown as unknown, and
        // UI_MSG_AV_CHAR_CREATED builds the tip again once the character appears.
        const bool named = AvValidate(hero->target) && AvGetType(hero->target) == AV_TYPE_CHAR;
        const char16_t* target = named ? TipName(hero->target) : TextEncodeId(TEXT_UNKNOWN_NAME);
        tip = TextEncode(TEXT_FLAG_LOCKED, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED2, target, TEXT_PARAM_END);
    } else if (SelectionAttackable()) {
        tip = TextEncode(TEXT_FLAG_LOCK, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED2,
                         TipName(AvSelectGetTarget()), TEXT_PARAM_END);
    } else {
        tip = TextEncode(TEXT_FLAG_NO_TARGET, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
    }
    SetTip(b->frame, &b->tip, tip);
}

// Enabling comes before the repaint because FlagImage reads the enabled state; a changed agent,
// bundle or target has to pass through here to keep button, tip and image in step.
void FlagRefresh(FlagButton* b) {
    FrameEnable(b->frame, FlagEnabled(*b) ? 1 : 0);
    FlagTip(b);
    FrameInvalidate(b->frame);
}

void FlagClick(const FlagButton& b) {
    if (!b.agent)
        return;
    // The bundle goes first: a click while one is held drops it and leaves any locked target as it
    // is. Releasing the target then takes another click.
    if (CharCliAgentGetAttachedId(b.agent)) {
        if (b.agent == CharCliAgentGetControlled())
            CharCliRemoveAttached();
        else
            CharCliCommanderDropBundle(b.agent);
        return;
    }
    // A disabled button takes no clicks, and only a hero's button is ever enabled.
    const CharHeroActive* hero = CharCliHeroFindAgent(b.agent);
    if (!hero)
        return;
    // A toggle: with a target locked, 0 releases it; otherwise the current selection is sent. The
    // button stores nothing itself and refreshes when UI_MSG_HERO_TARGET arrives for its agent.
    CharCliCommanderSetTarget(b.agent, hero->target ? 0 : AvSelectGetTarget());
}

// ---- The window --------------------------------------------------------------------------

FrameId Child(FrameId frame, int32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    // SetAgent and Layout count on CreateChildren having run; a child code that is missing there
    // is fatal here.
    ASSERTMSG(child, "child");
    return child;
}

void SetTitle(const Window& w) {
    if (!w.agent)
        return;
    const char16_t* name = CharCliAgentGetName(w.agent);
    const char16_t* professions = GmFormatAgentProfessions(w.agent, true);
    const char16_t* title = nullptr;
    const CharHeroActive* hero = CharCliHeroFindAgent(w.agent);
    // The server may report a hero active that the party does not hold: it has no number.
    const GmHeroCommanderEntry* entry = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
    if (hero && !entry)
        LogMsgAnsi(LOG_TYPE_ERROR, "GmAgentCommander: hero %u has no commander slot", hero->hero);
    if (entry) {
        // The roster index counts from 0 and the title from 1, so the first hero shows as number
        // 1.
        title = TextEncode(TEXT_TITLE_HERO, TEXT_PARAM_NUM1, static_cast<uint32_t>(entry->rosterIndex + 1),
                           TEXT_PARAM_CODED1, professions, TEXT_PARAM_CODED2, name, TEXT_PARAM_END);
    } else {
        // Used for agents that are not heroes and also for an active hero without a slot, after
        // the error has been logged.
        title = TextEncode(TEXT_TITLE_AGENT, TEXT_PARAM_CODED1, professions, TEXT_PARAM_CODED2, name, TEXT_PARAM_END);
    }
    FrameSetTitle(w.frame, title);
}

void SetAgent(Window* w, uint32_t agent) {
    if (agent == w->agent)
        return;
    // The new id is stored before SetTitle, which reads it from the window. For agent 0 the old
    // title stays, though the children are still told about the 0.
    w->agent = agent;
    SetTitle(*w);
    for (int32_t code : std::initializer_list<int32_t>{AGENT_COMMANDER_CHILD_EFFECTS, AGENT_COMMANDER_CHILD_ENERGY, AGENT_COMMANDER_CHILD_HEALTH,
                         AGENT_COMMANDER_CHILD_UPKEEP, AGENT_COMMANDER_CHILD_FLAG, AGENT_COMMANDER_CHILD_MODE_FIRST,
                         AGENT_COMMANDER_CHILD_MODE_FIRST + 1, AGENT_COMMANDER_CHILD_MODE_FIRST + 2})
        FrameSendMsg(Child(w->frame, code), AGENT_COMMANDER_MSG_SET_AGENT, FrameWord(agent), nullptr);
    // The skill bar and the doll have set-agent messages of their own, so they cannot join the
    // loop above.
    FrameSendMsg(Child(w->frame, AGENT_COMMANDER_CHILD_SKILL_BAR), GM_SKILL_BAR_MSG_SET_AGENT, FrameWord(agent), nullptr);
    const FrameId doll = Child(w->frame, AGENT_COMMANDER_CHILD_DOLL);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, FrameWord(agent), nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_VIEW, const_cast<GmDollView*>(&DOLL_VIEW), nullptr);
    // Sent last, when the children already hold the new agent. The data is a pointer to the id,
    // not the id itself.
    FrameBroadcast(UI_MSG_AGENT_COMMANDER_AGENT_SET, &w->agent, nullptr);
}

void CreateChildren(FrameId frame) {
    for (uint32_t mode = 0; mode < AI_MODES; ++mode) {
        const FrameId button = FrameCreate(frame, BUTTON_STYLES, AGENT_COMMANDER_CHILD_MODE_FIRST + int32_t(mode),
                                           GmAgentCommanderModeButtonProc, nullptr, nullptr);
        // A mode button is created as mode 0, so it must be told its mode here; for the first one
        // the message changes nothing.
        FrameSendMsg(button, AGENT_COMMANDER_MSG_SET_MODE, FrameWord(mode), nullptr);
    }
    const FrameId doll = FrameCreate(frame, DOLL_STYLES, AGENT_COMMANDER_CHILD_DOLL, GmAgentDollProc, nullptr, nullptr);
    FrameSendMsg(doll, AGENT_DOLL_MSG_ZOOM, const_cast<GmDollZoom*>(&DOLL_ZOOM), nullptr);
    FrameCreate(frame, EFFECT_STYLES, AGENT_COMMANDER_CHILD_EFFECTS, GmEffectProc, nullptr, nullptr);
    // The map is looked at once, at creation. A window that outlives a change of map keeps the
    // skill bar style it was made with.
    const uint32_t barStyles =
        SKILL_BAR_STYLES | (MissionCliGetMap() == MISSION_MAP_OUTPOST ? uint32_t{SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON} : 0u);
    FrameCreate(frame, barStyles, AGENT_COMMANDER_CHILD_SKILL_BAR, GmSkBarProc, nullptr, nullptr);
    FrameCreate(frame, ENERGY_STYLES, AGENT_COMMANDER_CHILD_ENERGY, GmAgentStatus::FrameProc, nullptr, nullptr);
    FrameCreate(frame, HEALTH_STYLES, AGENT_COMMANDER_CHILD_HEALTH, GmAgentStatus::FrameProc, nullptr, nullptr);
    FrameCreate(frame, BUTTON_STYLES, AGENT_COMMANDER_CHILD_FLAG, GmAgentCommanderFlagButtonProc, nullptr, nullptr);
    FrameCreate(frame, UPKEEP_STYLES, AGENT_COMMANDER_CHILD_UPKEEP, GmEffectProc, nullptr, nullptr);
}

// A child placed with a fixed square side; the placed rectangle's y1.
float PlaceSquare(FrameId child, uint32_t flags, float side, FrameRect* margins) {
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT;
    params.width = params.height = side;
    // The call also takes the used space off the margins, so the order in which children are
    // placed decides where they end up.
    FramePlaceInMargins(child, flags, margins, &params);
    return params.y + params.resultHeight;
}

// An effect monitor of the given icon size, measured within the window's width and hung
// below the window with its top `below` units under the window's lower edge.
float HangMonitor(FrameId monitor, float iconSize, float width, float below) {
    // The icon size has to be set before measuring, since the height measured depends on it.
    FrameSendMsg(monitor, GM_EFFECT_MSG_SET_ICON_SIZE, &iconSize, nullptr);
    Coord2f size{};
    FrameMeasure(&size, monitor, Coord2f{width, 0});
    // Heights grow upwards from the window's lower edge at 0. With `below` 9 and a measured height
    // of 24 the monitor starts at -33 and its top lies at -9.
    FrameSetRect(monitor, Coord2f{0, -below - size.y}, size);
    return size.y;
}

// Works in two passes: the flag and the skill bar form the bottom row, then the doll, the mode
// buttons and the two status bars share the space above it. The monitors come last because their
// icon size follows the skill bar's height.
void Layout(FrameId frame, float w, float h) {
    FrameRect m{0, 0, w, h};
    const float r = std::max(0.0f, PlaceSquare(Child(frame, AGENT_COMMANDER_CHILD_FLAG), PLACE_FLAG, FLAG_SIDE, &m));
    FrameMarginsShrink(2, FRAME_MARGINS_LEFT, &m);
    FrameMarginsParams bar{};
    FramePlaceInMargins(Child(frame, AGENT_COMMANDER_CHILD_SKILL_BAR), PLACE_SKILL_BAR, &m, &bar);
    const float b = bar.y + bar.resultHeight;

    // The first pass used up the left side for the flag, so the upper row starts again from the
    // full window.
    m = FrameRect{0, 0, w, h};
    // The upper row clears the taller of flag and skill bar: with tops at 32 and 40 it begins at
    // 43.
    FrameMarginsShrink(std::max(r, b) + 3, FRAME_MARGINS_BOTTOM, &m);
    FrameMarginsShrink(3, FRAME_MARGINS_LEFT, &m);
    PlaceSquare(Child(frame, AGENT_COMMANDER_CHILD_DOLL), PLACE_DOLL, m.y1 - m.y0, &m);
    FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &m);
    // Placed from the right edge inwards, hence counting down: mode 2 is rightmost and mode 0
    // leftmost. The side is the height left less 4, so 50 gives 46, and it stops at 0 in a very
    // low window.
    for (int32_t mode = 2; mode >= 0; --mode)
        PlaceSquare(Child(frame, AGENT_COMMANDER_CHILD_MODE_FIRST + mode), PLACE_MODE,
                    std::max(0.0f, (m.y1 - m.y0) - 4), &m);
    FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &m);
    FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &m);
    // A window narrower than its doll and buttons leaves the bars no room. A frame given no
    // size takes the size it measures (here the screen's width), which would spill the bars
    // over the buttons and out of the window: without room they are hidden instead.
    const float width = m.x1 - m.x0, half = (m.y1 - m.y0) / 2;
    const bool room = width > 0 && half > 0;
    // The visibility is set on each layout, so bars hidden in a narrow window come back when it is
    // widened.
    for (int32_t bar : {AGENT_COMMANDER_CHILD_HEALTH, AGENT_COMMANDER_CHILD_ENERGY})
        FrameShow(Child(frame, bar), room ? 1 : 0);
    if (room) {
        // Health takes the upper half and energy the lower: between 40 and 90 each is 25 high,
        // energy from 40 to 65 and health from 65 to 90.
        FrameSetRect(Child(frame, AGENT_COMMANDER_CHILD_HEALTH), Coord2f{m.x0, m.y1 - half}, Coord2f{width, half});
        FrameSetRect(Child(frame, AGENT_COMMANDER_CHILD_ENERGY), Coord2f{m.x0, m.y0}, Coord2f{width, half});
    }

    const float upkeep = HangMonitor(Child(frame, AGENT_COMMANDER_CHILD_UPKEEP),
                                     std::min(b, AGENT_COMMANDER_UPKEEP_ICON_MAX), w, MONITOR_GAP);
    // The effects hang under the upkeep monitor: if that is 20 high, their top is 9 + 20 + 3 = 32
    // below the window, so they move whenever its height changes.
    HangMonitor(Child(frame, AGENT_COMMANDER_CHILD_EFFECTS), b, w, MONITOR_GAP + upkeep + EFFECT_GAP);
}

uintptr_t GetState(void* result, uint32_t image, const std::u16string& tip) {
    if (result)
        *static_cast<ButtonState*>(result) = ButtonState{image, tip.c_str()};
    return 0;
}

}  // namespace

uintptr_t GmAgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            Create<Window>(hdr);
            CreateChildren(hdr->frameId);
            for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_AV_CHAR_LEVEL, UI_MSG_AV_CHAR_PROFESSIONS, UI_MSG_AGENT_NAME_CHANGED,
                                UI_MSG_AGENT_COMMANDER_QUERY_OPEN, UI_MSG_AGENT_COMMANDER_REFRESH_TITLE})
                FrameRegisterBroadcast(hdr->frameId, id);
            // The parent is told after the children exist, so it can set the agent straight from
            // this notification.
            FrameNotifyParent(hdr->frameId, AGENT_COMMANDER_NOTIFY_CREATED, nullptr, nullptr);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            Destroy<Window>(hdr);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_CLOSE: {
            Window* w = Instance<Window>(hdr);
            // The object still exists at this point, so listeners can learn which agent's window
            // is closing.
            FrameBroadcast(UI_MSG_AGENT_COMMANDER_CLOSED, &w->agent, nullptr);
            FrameNotifyParent(hdr->frameId, AGENT_COMMANDER_NOTIFY_CLOSED, nullptr, nullptr);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            Layout(hdr->frameId, layout->width, layout->height);
            return 0;
        }
        case AGENT_COMMANDER_MSG_SET_AGENT: SetAgent(Instance<Window>(hdr), FrameWordOf(data)); return 0;
        case UI_MSG_AV_CHAR_LEVEL:
        case UI_MSG_AV_CHAR_PROFESSIONS:
        case UI_MSG_AGENT_NAME_CHANGED:
        case UI_MSG_AGENT_COMMANDER_REFRESH_TITLE: {
            const Window* w = Instance<Window>(hdr);
            uint32_t agent = 0;
            // Each message carries the agent in a different form, and the title refresh has it in
            // the data word itself. Missing data gives agent 0, which the test below turns away.
            if (hdr->msgId == UI_MSG_AV_CHAR_LEVEL)
                agent = data ? static_cast<const AvUiCharValue*>(data)->agentId : 0;
            else if (hdr->msgId == UI_MSG_AV_CHAR_PROFESSIONS)
                agent = data ? static_cast<const AvUiCharProfessions*>(data)->agentId : 0;
            else if (hdr->msgId == UI_MSG_AGENT_NAME_CHANGED)
                agent = data ? static_cast<const CharUiAgentName*>(data)->agent : 0;
            else
                agent = FrameWordOf(data);
            if (w->agent && agent == w->agent)
                SetTitle(*w);
            return 0;
        }
        case UI_MSG_AGENT_COMMANDER_QUERY_OPEN: {
            const Window* w = Instance<Window>(hdr);
            const auto* query = static_cast<const PtCommanderQuery*>(data);
            ASSERTMSG(query && query->open, "isOpen");
            // Writes 1 on a match and otherwise leaves the flag alone, so one window's mismatch
            // cannot wipe out another's answer. The asker must set it to 0 beforehand.
            if (w->agent && query->agentId == w->agent)
                *query->open = 1;
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

uintptr_t GmAgentCommanderModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            MakeLists(&s_modeLists, AGENT_COMMANDER_MODE_ART, Coord2u{128, 64}, 6);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: CloseLists(&s_modeLists); return 0;
        case FRAME_MSG_CREATE:
            Create<ModeButton>(hdr);
            ModeTip(Instance<ModeButton>(hdr));
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_HERO_AI_MODE);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            Destroy<ModeButton>(hdr);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_PAINT:
            PaintButton(hdr->frameId, *static_cast<const FramePaintMsg*>(data), s_modeLists,
                        ModeImage(*Instance<ModeButton>(hdr)));
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const ModeButton* b = Instance<ModeButton>(hdr);
            // Sends a request without changing the picture; the mark moves when
            // UI_MSG_HERO_AI_MODE reports the hero's mode.
            if (LeftButton(data) && b->agent && CharCliHeroFindAgent(b->agent))
                CharCliCommanderSetAiMode(b->agent, b->mode);
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(hdr->frameId); return FrameCallBaseProc(hdr, data, result);
        case AGENT_COMMANDER_MSG_SET_AGENT: {
            ModeButton* b = Instance<ModeButton>(hdr);
            // Just a repaint is needed: the tip depends on the mode and names no agent.
            if (b->agent != FrameWordOf(data)) {
                b->agent = FrameWordOf(data);
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        }
        case AGENT_COMMANDER_MSG_SET_MODE: {
            ModeButton* b = Instance<ModeButton>(hdr);
            ASSERTMSG(FrameWordOf(data) < AI_MODES, "aiMode < CHAR_AI_MODES");
            if (b->mode != FrameWordOf(data)) {
                b->mode = FrameWordOf(data);
                ModeTip(b);
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        }
        case UI_MSG_HERO_AI_MODE: {
            const ModeButton* b = Instance<ModeButton>(hdr);
            const auto* hero = static_cast<const CharHeroActive*>(data);
            if (!hero || !b->agent || hero->agent != b->agent)
                return 0;
            // One line per report, from the first button: a mode the buttons do not know.
            if (hero->aiMode >= AI_MODES && b->mode == 0)
                LogMsgAnsi(LOG_TYPE_ERROR, "GmAgentCommander: hero agent %u reported AI mode %u", hero->agent,
                           hero->aiMode);
            // Each button of this agent repaints, not just the one for the new mode, because the
            // button of the old mode must lose its mark.
            FrameInvalidate(hdr->frameId);
            return 0;
        }
        case MSG_GET_STATE: {
            const ModeButton* b = Instance<ModeButton>(hdr);
            return GetState(result, ModeImage(*b), b->tip);
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

uintptr_t GmAgentCommanderFlagButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            MakeLists(&s_flagLists, AGENT_COMMANDER_FLAG_ART, Coord2u{128, 32}, 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: CloseLists(&s_flagLists); return 0;
        case FRAME_MSG_CREATE: {
            Create<FlagButton>(hdr);
            FlagButton* b = Instance<FlagButton>(hdr);
            // There is no agent yet, so the button starts disabled and without a tip until the
            // set-agent message comes.
            FrameEnable(b->frame, FlagEnabled(*b) ? 1 : 0);
            FlagTip(b);
            for (uint32_t id : std::initializer_list<uint32_t>{UI_MSG_AV_CHAR_CREATED, UI_MSG_TARGET_CHANGED, UI_MSG_BUNDLE_EQUIPPED,
                                UI_MSG_BUNDLE_DROPPED, UI_MSG_HERO_TARGET})
                FrameRegisterBroadcast(hdr->frameId, id);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            Destroy<FlagButton>(hdr);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_PAINT:
            PaintButton(hdr->frameId, *static_cast<const FramePaintMsg*>(data), s_flagLists,
                        FlagImage(*Instance<FlagButton>(hdr)));
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (LeftButton(data)) {
                FlagClick(*Instance<FlagButton>(hdr));
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(hdr->frameId); return FrameCallBaseProc(hdr, data, result);
        case AGENT_COMMANDER_MSG_SET_AGENT: {
            FlagButton* b = Instance<FlagButton>(hdr);
            if (b->agent != FrameWordOf(data)) {
                b->agent = FrameWordOf(data);
                FlagRefresh(b);
            }
            return 0;
        }
        // Not filtered by agent: the player's selection decides for each hero whether there is a
        // foe to lock.
        case UI_MSG_TARGET_CHANGED: FlagRefresh(Instance<FlagButton>(hdr)); return 0;
        case UI_MSG_BUNDLE_EQUIPPED:
        case UI_MSG_BUNDLE_DROPPED: {
            FlagButton* b = Instance<FlagButton>(hdr);
            // The two messages differ in their data: equipping sends a record with the agent in
            // it, dropping a pointer to the bare agent id.
            const uint32_t agent = !data                                        ? 0
                                   : hdr->msgId == UI_MSG_BUNDLE_EQUIPPED ? static_cast<const CharUiBundle*>(data)->agent
                                                                          : *static_cast<const uint32_t*>(data);
            if (b->agent && agent == b->agent)
                FlagRefresh(b);
            return 0;
        }
        case UI_MSG_HERO_TARGET: {
            FlagButton* b = Instance<FlagButton>(hdr);
            const auto* hero = static_cast<const CharHeroActive*>(data);
            if (hero && b->agent && hero->agent == b->agent)
                FlagRefresh(b);
            return 0;
        }
        case UI_MSG_AV_CHAR_CREATED: {
            FlagButton* b = Instance<FlagButton>(hdr);
            const CharHeroActive* hero = b->agent ? CharCliHeroFindAgent(b->agent) : nullptr;
            // Refreshing the tip is enough when the locked target appears: its name may now be
            // known, while image and enabled state depend on the lock alone.
            if (hero && hero->target && hero->target == FrameWordOf(data))
                FlagTip(b);
            return 0;
        }
        case MSG_GET_STATE: {
            const FlagButton* b = Instance<FlagButton>(hdr);
            // Worked out at the time of the question, so the image can be ahead of what was last
            // painted.
            return GetState(result, FlagImage(*b), b->tip);
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

uint32_t GmAgentCommanderButtonImage(FrameId button) {
    ButtonState state{};
    FrameSendMsg(button, MSG_GET_STATE, nullptr, &state);
    return state.image;
}

const char16_t* GmAgentCommanderButtonTip(FrameId button) {
    // The empty text stands in if the frame does not answer, so the caller does not get null from
    // here. A real answer belongs to the button and lasts no longer than its current tip.
    ButtonState state{0, u""};
    FrameSendMsg(button, MSG_GET_STATE, nullptr, &state);
    return state.tip;
}

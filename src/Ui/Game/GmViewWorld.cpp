/*
 * Turns the game view's mouse, wheel, gamepad, drag and selection messages into camera moves,
 * walking, targeting and requests to the server. A click on an agent is not acted on directly: it
 * is broadcast as a selection, which comes back through the message handler, sets the target and
 * then runs the agent's default action. Dropped items and gold may first open a dialog, whose
 * answer arrives as a notification and sends the request. The handlers share the loop state (mouse
 * point, buttons, flags, hovered agent), a replaceable table of agent functions and the time of
 * the last trade event.
 */
#include "Ui/Game/GmViewWorld.h"

#include <cmath>
#include <cstring>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Trade/GmTrade.h"

namespace {

constexpr uint32_t BUTTON_PRIMARY = 0, BUTTON_MIDDLE = 1, BUTTON_RIGHT = 2;
// Each mask is 1 shifted by the button's index above, so right, index 2, is 0x4.
constexpr uint32_t MASK_PRIMARY = 0x1, MASK_MIDDLE = 0x2, MASK_RIGHT = 0x4;
constexpr uint32_t MOUSE_FLAG_DBL_CLICK = 0x1, MOUSE_FLAG_GAMEPAD = 0x2;
constexpr uint32_t MODIFIERS_ALL = 7;
constexpr uint32_t WORLD_MAP_COVERING = 2;
constexpr uint32_t STICK_WALK = 1, STICK_CAMERA = 2;
constexpr float WHEEL_NOTCH = 120.0f;
constexpr uint32_t MAP_NO_GROUND_WALK = 467;
constexpr uint32_t VIEW_FLAGS_NO_GROUND_WALK = GM_VIEW_FLAG_PREF_23_OFF | GM_VIEW_FLAG_CALL_MODIFIER;
constexpr uint32_t ALLEGIANCE_NO_SINGLE_CLICK_FIRST = 1, ALLEGIANCE_NO_SINGLE_CLICK_LAST = 5, ALLEGIANCE_FOE = 3;
constexpr uint32_t MAP_KIND_ATTACK_HINT_A = 7, MAP_KIND_ATTACK_HINT_B = 11, MAP_FLAG_NO_ATTACK_HINT = 0x40000;
constexpr uint32_t HINT_DURATION_MS = 15000, HINT_KIND = 18;
constexpr uint32_t CALL_KIND_DEAD = 0, CALL_KIND_LIVING = 10;
constexpr uint32_t CAM_REQUEST_MOUSE_LOOK = GMCAM_REQUEST_MOUSE_HELD;
constexpr uint32_t DRAG_DATA_ITEM = 5, DRAG_DATA_AGENT_USE = 15;
constexpr uint32_t ITEM_FLAG_NO_DROP = 0x100;
constexpr uint32_t GADGET_FLAG_USABLE = 0x4;
constexpr uint32_t COMPASS_MSG_DROP = 84;
// The drop dialogs: the gold amount (116), the stack count (117) and the confirmation (101).
constexpr int32_t CHILD_TRADE = 73, CHILD_DROP_CONFIRM = 101, CHILD_GOLD_DROP = 116, CHILD_STACK_DROP = 117;
constexpr uint32_t STACK_DIALOG_STYLES = 0x30, CONFIRM_STYLES = 0x94000;
constexpr uint32_t TEXT_GOLD_PROMPT = 809, TEXT_GOLD_OK = 808, TEXT_STACK_OK = 806, TEXT_STACK_PROMPT = 807;
constexpr uint32_t TEXT_YES = 25, TEXT_NO = 26;

// ---- The program's own neighbours ----

bool AgentValid(uint32_t agent) {
    return AvValidate(agent) != 0;
}
// The initialisers are positional and must keep the order of the fields in GmViewWorldOps.
const GmViewWorldOps kDefaultOps = {
    AgentValid, AvGetType, AvCharGetAllegiance, AvCharGetStatus, AvGadgetGetInteractionFlags, AvPick, AvSelectIsAutoHeld,
    AvSelectGetAutoTarget, AvSelectSetTarget,
};
GmViewWorldOps s_gmViewWorldOps = kDefaultOps;

// In TimeGetMs milliseconds; GmViewDropItem compares it by signed difference.
uint32_t s_lastTradeEvent;

// The loop state must exist before any handler here runs, as the pointer is used without a test.
GmViewLoopState& Loop() {
    return *GmViewLoopGet();
}
// A reference, so callers set and clear bits in the loop's own flag word.
uint32_t& Flags() {
    return *GmViewLoopGet()->flags;
}
bool Observing() {
    return MissionCliIsObserver();
}
bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
bool Cinematic() {
    return CiCliIsRunning();
}
// A map window that exists but holds another user data value does not block the mouse.
bool WorldMapCovers(FrameId view) {
    const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    return map && FrameGetUserData(map) == WORLD_MAP_COVERING;
}
bool HiddenByCustomisation(int32_t code) {
    return (GmViewGetHideByte(code) & (1u << GM_VIEW_HIDE_CUSTOMIZATION)) != 0;
}
Coord2f Point(const FrameMouseMsg& mouse) {
    return {mouse.x, mouse.y};
}
// The type is tested first, so the status is asked only of characters.
bool DeadChar(uint32_t agent) {
    return s_gmViewWorldOps.agentType(agent) == GM_AGENT_TYPE_CHAR && (s_gmViewWorldOps.charStatus(agent) & CHAR_STATUS_DEAD);
}


void RaiseAttackHint() {
    if (HiddenByCustomisation(GM_VIEW_CHILD_HINT))
        return;
    CharUiHint hint{GM_VIEW_ATTACK_HINT_ID,
                    {TextEncodeId(GM_VIEW_ATTACK_HINT_TEXT), nullptr, nullptr},
                    {0, 0, 0, HINT_KIND},
                    HINT_DURATION_MS};
    FrameBroadcast(UI_MSG_HINT_SHOW, &hint, nullptr);
}

// ---- Mouse ----

void OnMouseDown(FrameId view, const FrameMouseMsg& mouse) {
    // A blocked press leaves even the stored button state unchanged.
    if (WorldMapCovers(view) || Cinematic())
        return;
    const bool observing = Observing();
    Loop().mouseButtons = mouse.buttonState;
    if (mouse.button == BUTTON_PRIMARY) {
        // Primary alone, state 0x1, is a world click. With right also held the state is 0x5:
        // nothing is picked, and the press only closes NPC dialogs and is reported to the walk
        // code as no walk order.
        if (mouse.buttonState == MASK_PRIMARY) {
            GmViewClickWorld(view, mouse);
        } else if (!observing) {
            GmViewCloseNpcDialogs(view);
            GmWalkMouseDownNoWalk();
        }
        if (!observing)
            GmWalkSetButtons(mouse.buttonState, true);
        return;
    }
    // Middle and right both start mouse look, but the second one pressed is ignored while the
    // first is held: right pressed over middle gives state 0x6, which fails both tests.
    if ((mouse.button == BUTTON_MIDDLE && !(mouse.buttonState & MASK_RIGHT)) ||
        (mouse.button == BUTTON_RIGHT && !(mouse.buttonState & MASK_MIDDLE))) {
        GmCamSetRequest(CAM_REQUEST_MOUSE_LOOK, 1);
        // Mouse look turns by the motion of the mouse, not by where the cursor goes (a press
        // the event layer did not see, as a replayed one, captures nothing).
        if (FrameIsMouseButtonDown(mouse.button))
            FrameCaptureMouse(mouse.button);
        if (!observing)
            GmWalkSetButtons(mouse.buttonState, true);
    }
}

void OnMouseMove(const FrameMouseMsg& mouse) {
    GmViewLoopState& loop = Loop();
    const Coord2f point = Point(mouse);
    // Only a real change of position asks for a new hover pick, so repeated messages at the same
    // point cost none.
    if (point.x != loop.mouse.x || point.y != loop.mouse.y) {
        loop.mouse = point;
        Flags() |= GM_VIEW_FLAG_REPICK_HOVER;
    }
    Flags() = mouse.direct ? (Flags() | GM_VIEW_FLAG_MOUSE_OVER_WORLD) : (Flags() & ~GM_VIEW_FLAG_MOUSE_OVER_WORLD);
    // GmViewDragOverResult sets this mask while an agent-use drag is over the view; the next plain
    // move ends it.
    Flags() &= ~GM_VIEW_FLAG_PICK_MASK_ALT;
    if (!Observing())
        GmWalkMouseMove(point);
}

void OnMouseUp(const FrameMouseMsg& mouse) {
    // Unlike a press, a release is not blocked by the world map or a cinematic, so mouse look and
    // walking begun before either of them still end.
    Loop().mouseButtons = mouse.buttonState;
    if (mouse.button == BUTTON_MIDDLE || mouse.button == BUTTON_RIGHT)
        GmCamSetRequest(CAM_REQUEST_MOUSE_LOOK, 0);
    if (Observing())
        return;
    if (mouse.button == BUTTON_PRIMARY)
        GmWalkMouseUp();
    GmWalkSetButtons(mouse.buttonState, false);
}

void OnWheel(FrameId view, const FrameMouseMsg& mouse) {
    if (WorldMapCovers(view) || Cinematic())
        return;
    float delta = 0.0f;
    // The wheel delta is a float stored in the bits of the button field, so it must be copied and
    // not converted.
    std::memcpy(&delta, &mouse.button, sizeof delta);
    // Smaller deltas are dropped, not added up: 60 does nothing, 120 zooms by 1, 180 by 1.5 and
    // -240 by -2.
    if (std::fabs(delta) >= WHEEL_NOTCH)
        GmCamZoom(delta / WHEEL_NOTCH);
}

void OnStick(FrameId view, const FrameGamepadAxisMsg& axis) {
    if (Cinematic())
        return;
    // Observers keep the camera stick; only the walk stick is refused to them.
    if (axis.action == STICK_CAMERA) {
        GmCamSetStickRotation({axis.x, axis.y});
    } else if (axis.action == STICK_WALK && !Observing()) {
        GmViewCloseNpcDialogs(view);
        GmWalkSetStick({axis.x, axis.y});
    }
}

void OnGamepadCursor(const void* data) {
    if (!data || Observing() || Cinematic())
        return;
    // Zeroes both sticks so that a deflection reported earlier does not go on turning the camera
    // or walking.
    GmCamSetStickRotation({0.0f, 0.0f});
    GmWalkSetStick({0.0f, 0.0f});
}

// ---- Drops ----

const uint32_t* DragWords(const void* data) {
    return static_cast<const uint32_t*>(data);
}

void DropGold(FrameId view) {
    if (!ItemCliHasPlayerInventory())
        return;
    // A single coin leaves no amount to choose, so it is requested without a dialog; from 2 up the
    // player is asked.
    if (ItemCliGetGold() < 2) {
        CharCliRequest47(1);
        return;
    }
    // Removes an earlier amount dialog first, as the new one takes the same child code.
    GmViewDestroyChildren(view, CHILD_GOLD_DROP);
    GmGoldSplitParam ask{TextEncodeId(TEXT_GOLD_PROMPT), TextEncodeId(TEXT_GOLD_OK)};
    const FrameId dialog = FrameCreate(view, 0, CHILD_GOLD_DROP, GmGoldSplitProc, &ask, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
}

// Carries out a drop. Apart from the compass, which gets the whole message, the drop type and the
// tag in word 0 must both fit before anything is done.
void OnDrop(FrameId view, const FrameDropMsg& drop) {
    const uint32_t* words = DragWords(drop.data);
    switch (drop.type) {
    case GM_DRAG_COMPASS:
        if (const FrameId compass = FrameGetChild(view, GM_VIEW_CHILD_COMPASS)) {
            uint32_t answer = 0;
            FrameSendMsg(compass, COMPASS_MSG_DROP, const_cast<FrameDropMsg*>(&drop), &answer);
        }
        return;
    case GM_DRAG_GOLD:
        if (words && words[0] == DRAG_DATA_ITEM)
            DropGold(view);
        return;
    case GM_DRAG_ITEM:
    case GM_DRAG_BAG_ITEM:
        if (words && words[0] == DRAG_DATA_ITEM)
            GmViewDropItem(view, words[1]);
        return;
    case GM_DRAG_AGENT_USE:
        // The target is the agent under the cursor at the last hover pick, not one picked at the
        // drop point, and it may have gone since, hence the validity test.
        if (words && words[0] == DRAG_DATA_AGENT_USE && s_gmViewWorldOps.agentValid(Loop().hoverAgent))
            CharCliRequest82(Loop().hoverAgent, words[1]);
        return;
    default: return;
    }
}

// ---- Selection ----

void OnSelect(uint32_t msgId, const UiMsgGameSelect& select) {
    const uint32_t agent =
        msgId == UI_MSG_GAME_SELECT_PLAYER ? GmViewPlayerAgent(select.id) : select.id;
    if (!s_gmViewWorldOps.agentValid(agent))
        return;
    s_gmViewWorldOps.setTarget(agent);
    if (!(Flags() & GM_VIEW_FLAG_CALL_MODIFIER)) {
        // Watching the player is preferred; the agent itself is tried when it has no player or
        // that player cannot be watched.
        const uint32_t player = AvCharGetPlayerId(agent);
        if (player && GmCanWatchPlayer(player))
            CharCliRequest68(player);
        else if (GmCanWatchAgent(agent))
            CharCliRequest66(agent);
    }
    if (select.selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        GmCamMarkSelectMessage();
    // GmViewGetClickAction asserts that this flag is absent, so it has to be filtered out here.
    if (!(select.selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT))
        GmViewActOnAgent(agent, 0, select.selectFlags);
}

}  // namespace

// Copies the table, so the caller's need not outlive the call; null restores the defaults. Each
// entry has to be set, as the functions are called without a null test.
void GmViewWorldSetOps(const GmViewWorldOps* ops) {
    s_gmViewWorldOps = ops ? *ops : kDefaultOps;
}

// Puts the last trade event a full quiet period into the past, so an item can be dropped at once
// without the after-trade question.
void GmViewWorldReset() {
    s_lastTradeEvent = TimeGetMs() - GM_VIEW_TRADE_QUIET_MS;
}

void GmViewNoteTradeEvent() {
    s_lastTradeEvent = TimeGetMs();
}

// Decides what selecting an agent does, without doing it. Flags with no-interact, or a double
// click not marked as a click, break its preconditions. GM_VIEW_CLICK_NONE comes back for an
// invalid agent, an observer, the call modifier, or when the player's own character is missing,
// dead or the one selected.
uint32_t GmViewGetClickAction(uint32_t agent, uint32_t gamepad, uint32_t selectFlags) {
    ASSERTMSG(!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT), "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
    ASSERTMSG(!((selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)),
              "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
              "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
    // True only when the low two bits are exactly the click flag, so a double click and a
    // selection not made by clicking both count as not single.
    const bool single = (selectFlags & 3) == UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    if (!s_gmViewWorldOps.agentValid(agent) || Observing() || (Flags() & GM_VIEW_FLAG_CALL_MODIFIER))
        return GM_VIEW_CLICK_NONE;
    // With this flag a single click stops at selecting; other selections still act.
    if (single && (Flags() & GM_VIEW_FLAG_CLICK_SELECTS_ONLY))
        return GM_VIEW_CLICK_NONE;
    const uint32_t own = CharCliAgentGetControlled();
    if (!own || (s_gmViewWorldOps.charStatus(own) & CHAR_STATUS_DEAD) || agent == own)
        return GM_VIEW_CLICK_NONE;
    // For a single click on a character, allegiances 1, 2, 4 and 5 give no action. 3 is exempt as
    // the foe, and values outside 1 to 5 pass too.
    if (single && s_gmViewWorldOps.agentType(agent) == GM_AGENT_TYPE_CHAR) {
        const uint32_t allegiance = s_gmViewWorldOps.charAllegiance(agent);
        if (allegiance >= ALLEGIANCE_NO_SINGLE_CLICK_FIRST && allegiance <= ALLEGIANCE_NO_SINGLE_CLICK_LAST &&
            allegiance != ALLEGIANCE_FOE)
            return GM_VIEW_CLICK_NONE;
    }
    uint32_t action = GmCoreActionGetDefault(agent);
    // For a gamepad these four actions become the general interact action; others stay as they
    // are.
    if (gamepad && (action == WORLD_ACTION_ATTACK || action == WORLD_ACTION_2 || action == WORLD_ACTION_3 ||
                    action == WORLD_ACTION_GADGET))
        action = WORLD_ACTION_INTERACT;
    return action;
}

// Runs the action GmViewGetClickAction chose. With none to run, a selection other than a single
// click may still call the target, if the chat modifier is held.
void GmViewActOnAgent(uint32_t agent, uint32_t gamepad, uint32_t selectFlags) {
    const uint32_t action = GmViewGetClickAction(agent, gamepad, selectFlags);
    const bool single = (selectFlags & 3) == UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    // Values from WORLD_ACTIONS up stand for no action and must not reach GmCoreActionRunWorld.
    if (action >= WORLD_ACTIONS) {
        if (!single && GmChatIsModifierHeld())
            CharCliTargetCall(DeadChar(agent) ? CALL_KIND_DEAD : CALL_KIND_LIVING, agent);
        return;
    }
    if (action == WORLD_ACTION_ATTACK) {
        // On these two map kinds, attacks started this way are counted. At the threshold the count
        // returns to 0, so the hint comes again only after another full run.
        const uint32_t kind = MissionCliGetMapKind();
        if ((kind == MAP_KIND_ATTACK_HINT_A || kind == MAP_KIND_ATTACK_HINT_B) &&
            !(MissionCliGetMapFlags() & MAP_FLAG_NO_ATTACK_HINT)) {
            float& clicks = Loop().attackClicks;
            clicks += 1.0f;
            if (clicks >= GM_VIEW_ATTACK_CLICKS) {
                clicks = 0.0f;
                RaiseAttackHint();
            }
        }
    }
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        GmCamMarkSelection();
    uint32_t target = agent;
    // While an automatic target is active, an attack goes to it instead of the selected agent, but
    // only if it is valid and attacking is its own default action too. The selection itself does
    // not change.
    if (action == WORLD_ACTION_ATTACK && s_gmViewWorldOps.autoTargetActive()) {
        const uint32_t automatic = s_gmViewWorldOps.autoTarget();
        if (automatic && automatic != agent && s_gmViewWorldOps.agentValid(automatic) &&
            GmCoreActionGetDefault(automatic) == WORLD_ACTION_ATTACK)
            target = automatic;
    }
    GmCoreActionRunWorld(action, target, single);
}

// Handles a primary press on the world: it picks an agent and broadcasts its selection, or takes
// the press as a walk order when no valid agent is hit.
void GmViewClickWorld(FrameId view, const FrameMouseMsg& mouse) {
    // NaN or infinite coordinates are dropped before any dialog is closed or the focus changed.
    if (!std::isfinite(mouse.x) || !std::isfinite(mouse.y))
        return;
    GmViewCloseNpcDialogs(view);
    FrameSetFocus(0);
    const float point[2] = {mouse.x, mouse.y};
    const bool observing = Observing();
    // With all three modifiers a privileged user only points the camera at the picked character.
    // The press ends here even when it hits nothing, so it never selects or walks.
    if ((mouse.modifiers & MODIFIERS_ALL) == MODIFIERS_ALL && MissionCliIsPrivileged()) {
        const uint32_t picked = s_gmViewWorldOps.pick(GM_VIEW_CLICK_PICK_MASK, point);
        if (s_gmViewWorldOps.agentValid(picked) && s_gmViewWorldOps.agentType(picked) == GM_AGENT_TYPE_CHAR)
            GmCamSetAgent(picked);
        return;
    }
    // A gamepad press gets this far to close the NPC dialogs and clear the focus, but picks
    // nothing.
    if (mouse.flags & MOUSE_FLAG_GAMEPAD)
        return;
    const uint32_t agent =
        s_gmViewWorldOps.pick(observing ? GM_VIEW_CLICK_PICK_MASK_OBSERVING : GM_VIEW_CLICK_PICK_MASK, point);
    if (agent && s_gmViewWorldOps.agentValid(agent)) {
        UiMsgGameSelect select{UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                                   ((mouse.flags & MOUSE_FLAG_DBL_CLICK) ? UiMsgGameSelect::FLAG_DBL_CLICK : 0u),
                               agent};
        // GmViewWorldMsg receives this and passes it to OnSelect, which sets the target and acts.
        FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
        if (!observing)
            GmWalkMouseDownNoWalk();
        return;
    }
    // Observers, either of the two view flags and this one map rule out walking by a click on the
    // ground.
    if (observing || (Flags() & VIEW_FLAGS_NO_GROUND_WALK) || MissionCliGetMapId() == MAP_NO_GROUND_WALK)
        return;
    GmCamMarkSelection();
    GmWalkMouseDown(Point(mouse));
}

// Gives the drag kind the view would accept, or 0 to refuse. For an agent-use drag it also updates
// the mouse point and hover flags, so it is more than a query.
uint32_t GmViewDragOverResult(const FrameDropMsg& drop) {
    const uint32_t* words = DragWords(drop.data);
    const bool droppable = InGameMap() && !Cinematic();
    switch (drop.type) {
    case GM_DRAG_COMPASS: return 1;
    // Gold lies only in game maps: an outpost refuses it.
    case GM_DRAG_GOLD: return droppable ? GM_DRAG_ITEM : 0;
    case GM_DRAG_ITEM:
        // The whole chain is the condition: a game map, no cinematic, drag data present and an
        // item without the no-drop flag.
        return droppable && words && !(ItemCliGetData(words[1]).flags & ITEM_FLAG_NO_DROP) ? GM_DRAG_ITEM : 0;
    case GM_DRAG_BAG_ITEM: {
        if (!droppable || !words)
            return 0;
        uint32_t bagSlot = 0, occupied = 0;
        ItemCliGetBagInfo(words[1], &bagSlot, &occupied);
        // Only an empty bag may be dropped; one occupied slot is enough to refuse it.
        return occupied == 0 ? GM_DRAG_ITEM : 0;
    }
    case GM_DRAG_7: return GM_DRAG_ITEM;
    case GM_DRAG_9: return GM_DRAG_9;
    case GM_DRAG_10: return GM_DRAG_10;
    case GM_DRAG_AGENT_USE: {
        GmViewLoopState& loop = Loop();
        // Keeps the mouse point and hover pick current during the drag, as OnMouseMove does for
        // plain moves.
        if (drop.x != loop.mouse.x || drop.y != loop.mouse.y) {
            loop.mouse = {drop.x, drop.y};
            Flags() |= GM_VIEW_FLAG_REPICK_HOVER;
        }
        Flags() |= GM_VIEW_FLAG_MOUSE_OVER_WORLD | GM_VIEW_FLAG_PICK_MASK_ALT;
        // This is the result of the last pick. After a move the new pick is only requested above,
        // so the answer may still be for the earlier point.
        const uint32_t hover = loop.hoverAgent;
        return s_gmViewWorldOps.agentValid(hover) && s_gmViewWorldOps.agentType(hover) == GM_AGENT_TYPE_GADGET &&
                       (s_gmViewWorldOps.gadgetFlags(hover) & GADGET_FLAG_USABLE)
                   ? GM_DRAG_AGENT_USE
                   : 0;
    }
    default: return 0;
    }
}

// Handles the answers of the drop, salvage and split dialogs. True means the child is one of
// these, even if the notification led to nothing.
bool GmViewItemBoxNotify(const FrameNotifyMsg& notify) {
    const uint32_t id = notify.notifyId;
    switch (notify.childCode) {
        case CHILD_DROP_CONFIRM:
            // The item id was put in the box's user data by GmViewItemConfirmBox. The map is
            // tested at the time of the answer, not when the box opened.
            if (id == DLG_MSG_NOTIFY_YES && InGameMap())
                CharCliItemRequest44(FrameGetUserData(notify.frameId));
            return true;
        case GM_VIEW_CHILD_SALVAGE_CONFIRM_KIT:
        case GM_VIEW_CHILD_SALVAGE_CONFIRM:
            // Yes sends a different request for each of the two boxes, while no sends the same one
            // for both. Other notifications send nothing.
            if (id == DLG_MSG_NOTIFY_YES && notify.childCode == GM_VIEW_CHILD_SALVAGE_CONFIRM_KIT)
                ItemCliRequest122();
            else if (id == DLG_MSG_NOTIFY_YES)
                ItemCliRequest121();
            else if (id == DLG_MSG_NOTIFY_NO)
                ItemCliRequest120();
            return true;
        case CHILD_GOLD_DROP:
            if (id == GMGOLDSPLIT_NOTIFY_OK) {
                ASSERTMSG(notify.data, "param.notifyData");
                // The amount is the pointer's own value, so an amount of 0 would trip the
                // assertion above.
                CharCliRequest47(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data)));
            }
            return true;
        case CHILD_STACK_DROP:
        case GM_VIEW_CHILD_STACK_SPLIT: {
            if (id != GM_ITEM_SPLIT_NOTIFY_OK || !notify.data)
                return true;
            const auto& chosen = *static_cast<const GmItemSplitResult*>(notify.data);
            ASSERTMSG(chosen.itemId, "notify.itemId");
            // Tested while still signed: a count of -1 would become 4294967295 in the conversion
            // below.
            if (chosen.count <= 0)
                return true;
            const auto count = static_cast<uint32_t>(chosen.count);
            if (notify.childCode == CHILD_STACK_DROP) {
                CharCliItemRequest44Value(chosen.itemId, count);
            } else {
                GmItemSplitTarget target{};
                // The split dialog holds the destination bag and slot, so it is asked before the
                // item is moved.
                FrameSendMsg(notify.frameId, GMITEMSPLIT_MSG_GET_TARGET, nullptr, &target);
                GmItemMove(chosen.itemId, count, target.bag, target.slot);
            }
            return true;
        }
        default: return false;
    }
}

// Starts dropping an item. A stack of two or more asks for a count; a single item is requested at
// once, or after a confirmation when a trade is running or ended a short while ago.
void GmViewDropItem(FrameId view, uint32_t item) {
    if (ItemCliGetQuantity(item) > 1) {
        GmViewDestroyChildren(view, CHILD_STACK_DROP);
        GmItemSplitParam ask{item, TextEncodeId(TEXT_STACK_OK), TextEncodeId(TEXT_STACK_PROMPT)};
        const FrameId dialog = FrameCreate(view, STACK_DIALOG_STYLES, CHILD_STACK_DROP, GmItemSplitProc, &ask, nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        return;
    }
    uint32_t text = 0;
    // Stays 0 when there is no trade window to ask.
    uintptr_t busy = 0;
    if (const FrameId trade = FrameGetChild(view, CHILD_TRADE))
        FrameSendMsg(trade, GMTRADE_MSG_IS_TRADING, nullptr, &busy);
    // Past the quiet period the item drops without a question. The signed difference holds when
    // the millisecond counter wraps: an event at 0xFFFFFF00 and a time of 0x100 give 512 ms.
    if (busy) {
        text = GM_VIEW_TEXT_DROP_DURING_TRADE;
    } else if (static_cast<int32_t>(TimeGetMs() - s_lastTradeEvent) >= static_cast<int32_t>(GM_VIEW_TRADE_QUIET_MS)) {
        if (InGameMap())
            CharCliItemRequest44(item);
        return;
    } else {
        text = GM_VIEW_TEXT_DROP_AFTER_TRADE;
    }
    // The request is sent from GmViewItemBoxNotify if the player answers yes.
    GmViewItemConfirmBox(view, CHILD_DROP_CONFIRM, CONFIRM_STYLES, text, item);
}

// Opens a yes/no message box in place of any earlier one with the same child code. Button 6
// carries the yes text and button 4 the no text.
FrameId GmViewConfirmBox(FrameId view, int32_t code, uint32_t styles, const char16_t* coded) {
    GmViewDestroyChildren(view, code);
    const FrameId box = FrameCreate(view, styles, code, GmMsgBoxProc, const_cast<char16_t*>(coded), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    return box;
}

FrameId GmViewItemConfirmBox(FrameId view, int32_t code, uint32_t styles, uint32_t text, uint32_t item) {
    // A local copy, so the name's characters stay alive while the text is encoded from them.
    const std::u16string name = ItemCliGetName(item, 0, 1);
    const FrameId box =
        GmViewConfirmBox(view, code, styles, TextEncode(text, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END));
    // GmViewItemBoxNotify reads the item back from here, as the notification itself does not name
    // it.
    FrameSetUserData(box, item);
    return box;
}

// Sends each message to its handler. True means the message belongs here, even when the handler
// ignored it, for example during a cinematic; false leaves it to the caller.
bool GmViewWorldMsg(FrameId view, uint32_t msgId, void* data, void* result) {
    switch (msgId) {
    case FRAME_MSG_MOUSE_DOWN: OnMouseDown(view, *static_cast<const FrameMouseMsg*>(data)); return true;
    case FRAME_MSG_MOUSE_MOVE: OnMouseMove(*static_cast<const FrameMouseMsg*>(data)); return true;
    case FRAME_MSG_MOUSE_DRAG_RELATIVE: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // For this message x and y are passed on as the motion to turn by, not as a cursor
        // position.
        GmCamRotate(mouse.buttonState, {mouse.x, mouse.y});
        return true;
    }
    case FRAME_MSG_MOUSE_UP: OnMouseUp(*static_cast<const FrameMouseMsg*>(data)); return true;
    case FRAME_MSG_MOUSE_WHEEL: OnWheel(view, *static_cast<const FrameMouseMsg*>(data)); return true;
    case FRAME_MSG_GAMEPAD_AXIS: OnStick(view, *static_cast<const FrameGamepadAxisMsg*>(data)); return true;
    case FRAME_MSG_GAMEPAD_CURSOR: OnGamepadCursor(data); return true;
    case FRAME_MSG_DRAG_OVER: {
        const auto& drop = *static_cast<const FrameDropMsg*>(data);
        // Kind 8 is answered only where it may land.
        if (drop.type == GM_DRAG_8) {
            const uint32_t* words = DragWords(drop.data);
            // If any of these tests fails, the accepted value is left as the sender set it, not
            // overwritten with 0.
            if (words && words[2] != GM_DRAG_8 && MissionCliGetMap() == MISSION_MAP_OUTPOST && drop.accepted)
                *drop.accepted = GM_DRAG_ITEM;
        } else if (drop.accepted) {
            *drop.accepted = GmViewDragOverResult(drop);
        }
        return true;
    }
    case FRAME_MSG_DROP: OnDrop(view, *static_cast<const FrameDropMsg*>(data)); return true;
    case UI_MSG_GAME_SELECT_AGENT:
    case UI_MSG_GAME_SELECT_PLAYER:
        if (data)
            OnSelect(msgId, *static_cast<const UiMsgGameSelect*>(data));
        return true;
    default: (void)result; return false;
    }
}

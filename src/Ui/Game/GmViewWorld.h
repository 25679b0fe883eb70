// The game view's world input: the view lies under every part of the screen no window
// covers, so a click there selects the agent under it (and may act on it through the core
// actions) or walks to the ground; the buttons turn the camera or walk; the wheel zooms; the
// gamepad's sticks turn the camera and walk; items, gold and other dragged things dropped on
// the world are thrown away or used.
// Policies:
// - Mouse positions are in the view's normalised -1..1 space; the last one and the
//   attack-click counter live in the frame loop's state.
// - The agent views are asked through one table (GmViewWorldSetOps); the camera, walking
//   and the core actions are called directly (each has its own table).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// The select record of UI_MSG_GAME_SELECT_AGENT and UI_MSG_GAME_SELECT_PLAYER.
struct UiMsgGameSelect {
    enum : uint32_t {
        FLAG_DBL_CLICK = 1,
        FLAG_DUE_TO_CLICK = 2,
        FLAG_NO_INTERACT = 4,
    };
    uint32_t selectFlags;
    uint32_t id;  // agent or player
};

// Click actions: the core actions' world actions, and none.
inline constexpr uint32_t GM_VIEW_CLICK_NONE = 6;
// Agents picked by a click (observer mode, otherwise).
inline constexpr uint32_t GM_VIEW_CLICK_PICK_MASK = 100673243;
inline constexpr uint32_t GM_VIEW_CLICK_PICK_MASK_OBSERVING = 67118811;
// The hint raised by repeated attack clicks.
inline constexpr uint32_t GM_VIEW_ATTACK_HINT_ID = 0x10000000;
inline constexpr uint32_t GM_VIEW_ATTACK_HINT_TEXT = 2243;
inline constexpr float GM_VIEW_ATTACK_CLICKS = 5.0f;
// Drag kinds and the drop confirmation texts.
inline constexpr uint32_t GM_DRAG_COMPASS = 0, GM_DRAG_GOLD = 3, GM_DRAG_ITEM = 5, GM_DRAG_BAG_ITEM = 6, GM_DRAG_7 = 7,
                          GM_DRAG_8 = 8, GM_DRAG_9 = 9, GM_DRAG_10 = 10, GM_DRAG_AGENT_USE = 15;
inline constexpr uint32_t GM_VIEW_TEXT_DROP_DURING_TRADE = 1111;
inline constexpr uint32_t GM_VIEW_TEXT_DROP_AFTER_TRADE = 1112;
inline constexpr uint32_t GM_VIEW_TRADE_QUIET_MS = 60000;

struct GmViewWorldOps {
    bool (*agentValid)(uint32_t agent);
    uint32_t (*agentType)(uint32_t agent);
    uint32_t (*charAllegiance)(uint32_t agent);
    uint32_t (*charStatus)(uint32_t agent);
    uint32_t (*gadgetFlags)(uint32_t agent);
    uint32_t (*pick)(uint32_t mask, const float point[2]);
    bool (*autoTargetActive)();
    uint32_t (*autoTarget)();
    // Makes an agent the manual target.
    void (*setTarget)(uint32_t agent);
};
// A yes/no game message box (texts 25 and 26) with a coded text, as child code of the view
// (an older one of that code goes first); yes notifies 12, no 10.
FrameId GmViewConfirmBox(FrameId view, int32_t code, uint32_t styles, const char16_t* coded);
// A yes/no box (child code, styles) whose coded text names the item; the box keeps the
// item as its user data. An older box of that code goes first.
FrameId GmViewItemConfirmBox(FrameId view, int32_t code, uint32_t styles, uint32_t text, uint32_t item);
// Installs a table (copied); null restores the program's own.
void GmViewWorldSetOps(const GmViewWorldOps* ops);

// What a click on an agent would do (a core action's world action, or GM_VIEW_CLICK_NONE).
uint32_t GmViewGetClickAction(uint32_t agent, uint32_t gamepad, uint32_t selectFlags);
// Carries out a click on an agent.
void GmViewActOnAgent(uint32_t agent, uint32_t gamepad, uint32_t selectFlags);
// A primary click with no other button at a point of the view.
void GmViewClickWorld(FrameId view, const FrameMouseMsg& mouse);
// Whether the world accepts a dragged thing: 0, or the kind of drop.
uint32_t GmViewDragOverResult(const FrameDropMsg& drop);
// An item dropped on the world: thrown away at once or after a question.
void GmViewDropItem(FrameId view, uint32_t item);
// A new view: the last trade event counts as a minute old.
void GmViewWorldReset();
// The trade window raised its notification 7 now (drops ask for a while).
void GmViewNoteTradeEvent();
// The item boxes' answers (drop and salvage confirmations, the gold and stack amounts of a
// drop, the stack count of a move): true when the notification was one of theirs.
bool GmViewItemBoxNotify(const FrameNotifyMsg& notify);
// The world input messages of the view (mouse, wheel, sticks, drag and drop, selection);
// false for any other message.
bool GmViewWorldMsg(FrameId view, uint32_t msgId, void* data, void* result);

// The game view's reactions to the UI messages it registered: the client modules report
// changes of the world (speech, overlays over agents, death, items, parties) and other
// windows ask the view to open one of its children. Each reaction creates, feeds or closes
// a child of the view under its fixed code, or asks a neighbour (camera, post-processing,
// sounds, chat) through the view's operations table.
// Policies:
// - Records come from other modules and, through them, from the server: an agent id that
//   has no overlay code, an item, agent or player that is gone, or a value outside its
//   range makes nothing and is logged. Only the view's own missing children are fatal.
// - What a message leaves for the next one (the NPC dialog's agent, the pending salvage and
//   upgrade records) lives in file statics reset when a view is made.
// - Interactive thread only.
#pragma once

#include "Char/Cli/ChCliChat.h"

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Party/PtUtil.h"

// UI message ids the view sends or answers beyond the registry's (they move to the
// registry header when it is next edited).
enum : uint32_t {
    UI_MSG_AGENT_TEXT_CHANGED = FRAME_UI_MSG + 0x1C,      // to an agent's second text overlay
};

// Child codes the reactions create.
enum : int32_t {
    GM_VIEW_CHILD_QUEST_COMPLETE = 8,
    GM_VIEW_CHILD_GAMEPAD_PROMPT_TARGET = 80,
    GM_VIEW_CHILD_GAMEPAD_PROMPT_AGENT = 81,
    GM_VIEW_CHILD_REDIRECT = 100,
    GM_VIEW_CHILD_UNLOCK_BLURB = 108,
    GM_VIEW_CHILD_SALVAGE_CONFIRM_KIT = 109,
    GM_VIEW_CHILD_SALVAGE_CONFIRM = 110,
    GM_VIEW_CHILD_STACK_SPLIT = 118,
    GM_VIEW_CHILD_PROMOTION = 294,
};

// A speech bubble's create record: the agent, its coded text, how long it stays (0: the
// text's reading time) and whether a long text is cut short.
using GmViewMonolog = CharUiAgentText;

// View-owned records of the request messages.
struct GmViewKitUsed {           // UI_MSG_ITEM_KIT_USED ({0, 0}: forget them)
    uint32_t kit;
    uint32_t item;
};
struct GmViewDyeRequest {        // UI_MSG_ITEM_DYE_REQUEST
    uint32_t dye;
    uint32_t item;
};
struct GmViewEquipRequest {      // UI_MSG_ITEM_EQUIP_REQUEST
    uint32_t item;
    uint32_t agent;
};
struct GmViewMoveRequest {       // UI_MSG_ITEM_MOVE_REQUEST
    uint32_t item;
    int32_t bag;
    uint32_t slot;
    uint32_t split;
};
struct GmViewUpgradeRequest {    // UI_MSG_ITEM_UPGRADE_REQUEST
    uint32_t unused;
    uint32_t inventory;
    uint32_t item;
    uint32_t word;
};
// Dialog 41's create record.
struct GmViewSalvageRecord {
    uint32_t item;
    uint32_t words[3];
    uint32_t remembered[2];
};

// Post-processing presets (UI_MSG_CHAR_SCALED).
inline constexpr uint32_t GM_VIEW_POST_PRESETS = 9;

// Forgets what earlier messages left (a view is made).
void GmViewMsgReset();
// The view's reaction to a registered UI message; false when the message is not one of
// these (the caller goes on with its own cases).
bool GmViewUiMsg(FrameId view, uint32_t msgId, void* data, void* result);

// The party name tag over a player's agent, where the map shows them.
void GmViewAddPartyNameTag(FrameId view, uint32_t player);
// Whether the current map shows party plates (outposts, but a few kinds and regions).
bool GmViewMapShowsPartyPlates();
// Replaces an agent's party plate by one for its player.
void GmViewMakePartyPlate(FrameId view, uint32_t agent, uint32_t player);
// Replaces the agent's speech bubble by one with the record.
void GmViewShowMonolog(FrameId view, const GmViewMonolog& record);
// The key glyph of a key action over an agent while the gamepad is in use.
void GmViewShowGamepadPrompt(FrameId view, uint32_t agent, int32_t childCode, uint32_t keyAction);
// Replaces the promotion notice (kinds 0..2).
void GmViewShowPromotion(FrameId view, uint32_t kind, void* data);
// The screen darkens to a black tint over 4 s when the own character dies (true), and
// clears over 1 s when it lives again.
void GmViewDeathFade(bool dead);
// A player's agent (0: none); a player id with class bits, which no player has, is logged.
uint32_t GmViewPlayerAgent(uint32_t player);
// The agent of the NPC dialog opened last (0: none).
uint32_t GmViewGetNpcDialogAgent();
// Remembers the merchant the player talks to (GmViewCloseNpcDialogs keeps to it).
void GmViewSetNpcDialogAgent(uint32_t agent);

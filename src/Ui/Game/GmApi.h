// Helpers every game window shares: how long a text stays on screen, the text naming an
// item type, whether the player may watch another player or agent, recording a player met
// recently, and cancelling the current action. Stateless.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Flags of GmGetItemTypeText.
inline constexpr uint32_t GM_ITEM_TYPE_FLAG_A = 0x10000;
inline constexpr uint32_t GM_ITEM_TYPE_FLAG_B = 0x100000;
inline constexpr uint32_t GM_ITEM_TYPE_FLAG_ANY = 0x4000000;
inline constexpr uint32_t GM_ITEM_TYPE_TEXT_ANY = 39906;

// Seconds to leave a text on screen: 1 + 0.075 per character (fatal "text" for null).
float GmGetTextReadTime(const char16_t* text);
// Whether a frame at this position (FRAME_MSG_POSITION's data) has its centre left of the
// screen's middle: windows that put a picture on the side nearer the screen's edge.
bool GmIsLeftOfScreenMiddle(FrameId frameId, const FramePositionMsg& position);
// The text id naming an item type under a flag word (TEXT_ID_NONE for none).
uint32_t GmGetItemTypeText(uint32_t itemType, uint32_t flags);
// Whether the player may watch a player: in observer mode always, the own player always,
// another only while the own character is dead and the player is in the own party.
bool GmCanWatchPlayer(uint32_t playerId);
// The same for an agent: a player's agent by its player's rule; any other agent in observer
// mode, when it is the controlled one, or while the own character is dead when it is a
// hero or henchman of the own party.
bool GmCanWatchAgent(uint32_t agentId);
// Adds the player's plain name (up to its first '(' or '[') to the friend list in a
// client-only category (3 party members, 4 trade partners); nothing for an unknown player.
void GmAddRecentPlayer(uint32_t playerId, uint32_t category);
// Cancels the current action: the cancel request (unless the character may not act), the
// character stopped, walking stopped, and the compass told.
void GmViewCancelAction(FrameId view);

// The game view's trade and merchant windows: the trade window opened on an invitation or
// the player's own request, the trade button kept in step with it, and the merchant window
// opened small or big for a merchant's service.
// Policies:
// - At most one trade window: an invitation while one is open is ignored (logged); a
//   request for another player cancels the current trade first.
// - The merchant window switches from small to big, never back.
#pragma once

#include <cstdint>

#include "Char/Cli/ChCliList.h"
#include "Engine/Frame/FrApi.h"
#include "Mission/Trade/TrdCliApi.h"

inline constexpr uint32_t GM_VIEW_SOUND_TRADE_INVITE = 0x20ef3;
inline constexpr uint32_t GM_VIEW_FRIEND_TRADE_PARTNER = 4;
// The trade window's notification that its trade button may need another look.
inline constexpr uint32_t GM_VIEW_TRADE_NOTIFY_RECHECK = 3;
// Merchant kinds: the NPC merchant's own window, and the kinds shown big.
inline constexpr uint32_t GM_VIEW_MERCHANT_KIND_NPC = 6, GM_VIEW_MERCHANT_KIND_BIG_A = 8,
                          GM_VIEW_MERCHANT_KIND_BIG_B = 9;
// The merchant window's control message taking a service record.
inline constexpr uint32_t GM_VIEW_MERCHANT_MSG_RECORD = 84;

// Whether the agent is another player's character the player may trade with.
bool GmIsTradePartner(uint32_t agent);
// The trade client opened a trade (UI_MSG_TRADE_OPENED).
void GmViewTradeInvite(FrameId view, const UiMsgTradeOpened& invite);
// The player asks to trade with an agent (UI_MSG_TRADE_REQUEST, the agent as the data).
void GmViewTradeRequest(FrameId view, uint32_t agent);
// The trade window's and the trade button's notifications; false for other children.
bool GmViewTradeNotify(FrameId view, const FrameNotifyMsg& notify);
// A merchant's service (UI_MSG_CHAR_TRANSACTION_OPEN).
void GmViewMerchantShow(FrameId view, const CharUiServiceHead& record);

// The trade window: a player-to-player exchange of items and gold, floating dialog 54 of
// the game view. The window never talks to the server: it asks the trade client for one
// step at a time (add, remove, submit, withdraw, accept, take back, cancel) and follows the
// client's answers. Its job is the order of the steps and the rule that the player cannot
// change an offer the partner may be looking at without first taking it back.
// Create parameter: a UiMsgTradeOpened (answered non-zero: the partner asked, and the
// window first shows the invitation).
// Policies:
// - One request at a time; while it waits the player's controls are disabled.
// - Taking an item or gold out of a submitted or accepted offer first steps back to
//   offering, then removes; removals wait in a queue and go out one after the other.
// - Closing the window cancels the trade and waits for the server; the window goes when
//   the cancel is confirmed, the trade completes or the partner cancels.
// - A request the trade client refuses although the window allowed it (the server moved
//   the trade on meanwhile) is logged, and the window takes its state from the client.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum GmTradeState : uint32_t {
    TRADE_STATE_NONE,
    TRADE_STATE_OFFERING,
    TRADE_STATE_OFFERED,
    TRADE_STATE_ACCEPTED,
    TRADE_STATE_LOCKED,
    TRADE_STATE_CLOSING,
};

enum GmTradeTransaction : uint32_t {
    TRADE_TRANSACT_NONE,
    TRADE_TRANSACT_CANCEL,
    TRADE_TRANSACT_ACCEPT,
    TRADE_TRANSACT_UNACCEPT,
    TRADE_TRANSACT_ADD_ITEM,
    TRADE_TRANSACT_REMOVE_ITEM,
    TRADE_TRANSACT_SUBMIT,
    TRADE_TRANSACT_WITHDRAW,
};

enum : uint32_t {
    GMTRADE_MSG_VIEW = 84,         // clicks "BtnView" when the invitation shows
    GMTRADE_MSG_IS_TRADING = 85,   // result: uintptr_t, non-zero once the trade is under way
    GMTRADE_MSG_GET_PARTNER = 86,  // result: uintptr_t, the partner's player id
};
// Notifications to the parent.
enum : uint32_t {
    GMTRADE_NOTIFY_ENDED = 7,
    GMTRADE_NOTIFY_VIEWED = 8,
};

enum : int32_t {
    GMTRADE_CHILD_MODIFY = 0,
    GMTRADE_CHILD_CANCEL = 1,
    GMTRADE_CHILD_ACCEPT = 2,
    GMTRADE_CHILD_PARTNER_OFFER = 3,
    GMTRADE_CHILD_PARTNER_MODIFYING = 4,
    GMTRADE_CHILD_WARN_MODIFIED = 5,
    GMTRADE_CHILD_PLAYER_OFFER = 6,
    GMTRADE_CHILD_CART_PARTNER = 7,
    GMTRADE_CHILD_CART_PLAYER = 8,
    GMTRADE_CHILD_GOLD_PARTNER = 9,
    GMTRADE_CHILD_GOLD_PLAYER = 10,
    GMTRADE_CHILD_CONFIRM = 11,
    GMTRADE_CHILD_PROMPT = 12,
    GMTRADE_CHILD_DECLINE = 13,
    GMTRADE_CHILD_VIEW = 14,
};

// Sounds and chat.
inline constexpr uint32_t GMTRADE_SOUND_CANCELLED = 134907, GMTRADE_SOUND_COMPLETE = 134909;
inline constexpr uint32_t GMTRADE_CHAT_CHANNEL = 10;

uintptr_t GmTradeProc(const FrameMsgHdr* hdr, void* data, void* result);

// The guild transaction queue: every change a guild window asks of the guild server goes
// through here. A transaction is handed to the guild client with an id of its own; the
// server (or the client's own rank check) answers later with that id and a result code,
// which becomes a chat line on success or an error dialog on failure.
// Policies:
// - One queue, alive while the guild window is: answers to transactions of an earlier
//   window find no record and are ignored.
// - The record is kept before the client is called, so that a refusal raised inside the
//   call completes it at once (GuildTransactionAdd then returns 0).
// - Names shown in the outcome texts are literal parameters, never mark-up.
#pragma once

#include <cstdint>

enum GuildTransactionType : uint32_t {
    TRANSACTION_NONE = 0,
    TRANSACTION_DEMOTE = 1,
    TRANSACTION_MAKE_LEADER = 2,
    TRANSACTION_DISBAND = 3,
    TRANSACTION_ACCEPT_INVITE = 4,
    TRANSACTION_ACCEPT_MEMBER_INVITE = 5,
    TRANSACTION_INVITE_GUILD = 6,
    TRANSACTION_DECLINE_INVITE = 7,
    TRANSACTION_DECLINE_MEMBER_INVITE = 8,
    TRANSACTION_INVITE_GUEST = 9,
    TRANSACTION_INVITE_MEMBER = 10,
    TRANSACTION_REMOVE_GUEST = 11,
    TRANSACTION_REMOVE_ALLIANCE_GUILD = 12,
    TRANSACTION_KICK = 13,
    TRANSACTION_LEAVE_ALLIANCE = 14,
    TRANSACTION_LEAVE = 15,
    TRANSACTION_PROMOTE = 16,
    TRANSACTION_CANCEL_ALLIANCE_INVITE = 17,
    TRANSACTION_CANCEL_MEMBER_INVITE = 18,
    TRANSACTIONS = 19,
};

// The name an outcome text shows, in characters with the terminator.
inline constexpr uint32_t GUILD_TRANSACTION_TEXT_CHARS = 32;
// The chat channel of the success lines.
inline constexpr uint32_t GUILD_TRANSACTION_CHAT_CHANNEL = 10;
// Child code of the error dialogs under the root.
inline constexpr int32_t GUILD_TRANSACTION_ERROR_CHILD = 0x4775;

// Creates the queue (fatal "!s_transactionMgr" when one exists); ids start at 1.
void GuildTransactionCreate();
// Drops the queue and its pending records without a word.
void GuildTransactionDestroy();
// Queues a transaction and hands it to the guild client: name is the operand of the name
// types, value that of the index types; types 3, 14 and 15 take none (fatal "!operand").
// text (may be null) is what the outcome shows. Returns the id while it is pending, 0 when
// it finished during the call.
uint32_t GuildTransactionAdd(uint32_t type, const char16_t* name, uint32_t value, const char16_t* text);
// The answer {id, result} of UI_MSG_GUILD_TRANSACTION_FAILED; unknown ids are ignored.
void GuildTransactionComplete(uint32_t transactionId, uint32_t result);

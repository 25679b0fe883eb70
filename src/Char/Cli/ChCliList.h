// Server answers too long for one message: the server sends lists of values over several
// messages, then one closing message says what they mean. The lists are collected in the
// char context and handed whole, with the closing message's values, to the interface
// (merchant, trade, unlock and reward windows and the game view) or to the score table;
// the closing message empties what it handed over. Merchant results also carry the
// merchant the player deals with and a flag that is 1 only for the first result after the
// merchant was named; both are module-wide and survive the per-map reset.
// Policies: each collected list holds at most CHAR_ACCUM_VALUES_MAX values: an overflow
// drops that list with a log line. Closings whose lists break the server's own rules
// (133 with unequal lists, 196 with an empty list 0, a score batch that does not match its
// mask) are logged and refused, and empty what they would have handed over; so are merchant
// closings whose kind names a service without a page or one whose page reads words the
// closing does not carry (see the table at CharUiServiceHead).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t CHAR_ACCUM_VALUES_MAX = 65536;

// ---- UI records -------------------------------------------------------------------------

// UI_MSG_CHAR_UNLOCK_ITEMS: the items a merchant unlocks for the account.
struct CharUiUnlockItems {
    uint32_t service;
    uint32_t count;
    const uint32_t* items;
};
// UI_MSG_CHAR_TRADER_ITEMS: a trader's items and their prices, one count for both.
struct CharUiTraderItems {
    uint32_t service;
    uint32_t count;
    const uint32_t* items;
    const uint32_t* prices;
};
// UI_MSG_CHAR_LISTS_VIEW.
struct CharUiListsView {
    uint32_t count1;
    const uint32_t* list1;
    uint32_t count0;
    const uint32_t* list0;
};
// UI_MSG_CHAR_UNLOCK_SKILLS: the skills on offer and the skills already unlocked.
struct CharUiUnlockSkills {
    uint32_t service;
    uint32_t count0;
    const uint32_t* list0;
    uint32_t count1;
    const uint32_t* list1;
};
// UI_MSG_CHAR_ENTRY_LIST (entries of CharAccumEntry).
struct CharUiEntryList {
    uint32_t value;
    const char16_t* text;
    uint32_t count;
    const void* entries;
};
// Merchant service ids: one numbering shared by the service records, the transaction
// requests and their answers. 7 has no page.
enum : uint32_t {
    CHAR_TRANSACTION_ACCOUNT_NAME = 0,
    CHAR_TRANSACTION_BUY = 1,
    CHAR_TRANSACTION_COLLECT = 2,
    CHAR_TRANSACTION_CRAFT = 3,
    CHAR_TRANSACTION_CUSTOMIZE = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    CHAR_TRANSACTION_GUILD_REGISTER = 8,
    CHAR_TRANSACTION_GUILD_TABARD = 9,
    CHAR_TRANSACTION_LEARN_SKILL = 10,
    CHAR_TRANSACTION_SELL = 11,
    CHAR_TRANSACTION_TRADE_BUY = 12,
    CHAR_TRANSACTION_TRADE_SELL = 13,
    CHAR_TRANSACTION_UNLOCK_HERO = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL = 16,
    CHAR_TRANSACTIONS = 17,
};

// UI_MSG_CHAR_TRANSACTION_OPEN, one per service of the merchant: every service record
// leads with CharUiServiceHead (the words 0-3 a page reads); what follows depends on the
// closing message that made it, and a page knows it by its service:
//
//   closing  record                  word 4       word 5       word 6   word 7  word 8
//   194      CharUiServiceWords      word[0] (0)  word[1] (0)  word[2]  -       -
//   196      CharUiServiceText       one (1.0)    count        list     text    first
//   198      CharUiServiceList       count        list         -        -       -
//   199      CharUiServiceWords      word[0]      word[1]      word[2]  -       -
//   200      CharUiServiceWords      word[0]      word[1] (0)  word[2]  -       -
//   201      CharUiServiceValueList  value        count        list     -       -
//   202      CharUiServiceList       count        list of CharMerchantItem
//   204      CharUiServiceWords      word[0]      word[1]      word[2]  -       -
//
// 194 and 198 carry word 2 (a price) in the head; the other closings leave it 0. The buy
// and craft pages come from 196 or 201, the collector from 196, the trainer from 202 and
// the guild service, faction and trader pages from the word closings only; other services may come from any closing. Services 7 and CHAR_TRANSACTIONS and up
// never come.
struct CharUiServiceHead {
    uint32_t service;
    uint32_t merchant;
    uint32_t word;
    uint32_t newConversation;  // non-zero for the first service after the merchant was named
};
struct CharUiServiceWords {
    CharUiServiceHead head;
    uint32_t word[3];
};
struct CharUiServiceList {
    CharUiServiceHead head;
    uint32_t count;
    const void* list;
};
struct CharUiServiceValueList {
    CharUiServiceHead head;
    uint32_t value;  // the buy page's price factor (a float's bits)
    uint32_t count;
    const uint32_t* list;
};
// 196: list 0 read as its first value (the trophy the collector wants) and the items after it.
struct CharUiServiceText {
    CharUiServiceHead head;
    float one;  // 1.0
    uint32_t count;  // list 0's count less 1
    const uint32_t* list;  // list 0's second value on
    const char16_t* text;
    uint32_t first;
};
// The buy and craft pages read their count and list from either form.
static_assert(offsetof(CharUiServiceText, count) == offsetof(CharUiServiceValueList, count) &&
              offsetof(CharUiServiceText, list) == offsetof(CharUiServiceValueList, list));
// UI_MSG_CHAR_TRANSACTION_FAILED: the server refused the service's transaction.
struct CharUiTransactionFailed {
    uint32_t service;
    uint32_t error;
};
// UI_MSG_CHAR_TRANSACTION_DONE.
struct CharUiTransactionDone {
    uint32_t service;
};
// UI_MSG_CHAR_TRADER_QUOTE: the price a trader quotes for one batch of the item.
struct CharUiTraderQuote {
    uint32_t item;
    uint32_t price;
};
// UI_MSG_CHAR_UNLOCK_ITEM_REPLACED.
struct CharUiUnlockItemReplaced {
    uint32_t service;  // CHAR_TRANSACTION_UNLOCK_ITEM
    uint32_t oldItem;
    uint32_t newItem;
};
// The skill trainer's list (202, service CHAR_TRANSACTION_LEARN_SKILL): each value of list 0 split into the item and its top bit.
struct CharMerchantItem {
    uint32_t item;
    uint32_t flag;
};

uint32_t CharCliGetMerchantAgent();

// ---- Server messages --------------------------------------------------------------------

void CharCliIntList0Append(uint32_t count, const uint32_t* values);
void CharCliIntList1Append(uint32_t count, const uint32_t* values);
void CharCliIntListAppend(uint32_t flag, uint32_t count, const uint32_t* values);
void CharCliEntryListAppend(uint32_t value8, uint32_t a, uint32_t b, uint32_t c);
void CharCliScoreValuesAppend(uint32_t count, const uint32_t* values);
void CharCliMerchantSet(uint32_t agent);

void CharCliIntList0Deliver(uint32_t value);
void CharCliIntListsDeliver(uint32_t value);
void CharCliIntListsDeliverView();
void CharCliIntListsDeliverUnlock(uint32_t value);
void CharCliEntryListDeliver(uint32_t value, const char16_t* text);
void CharCliScoreBatchA(uint32_t sliceCount, uint32_t mask);
void CharCliScoreBatchB(uint32_t slice, uint32_t mask);
void CharCliMerchantResult194(uint32_t kind, uint32_t value);
void CharCliMerchantResult196(uint32_t kind, const char16_t* text);
void CharCliMerchantResult198(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values);
void CharCliMerchantResult199(uint32_t kind, uint32_t a, uint32_t b);
void CharCliMerchantResult200(uint32_t kind, uint32_t value);
void CharCliMerchantResult201(uint32_t kind, uint32_t value);
void CharCliMerchantItemList(uint32_t kind);
void CharCliMerchantResult204(uint32_t kind, uint32_t a, uint32_t b, uint32_t c);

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
// mask) are logged and refused, and empty what they would have handed over.
#pragma once

#include <cstdint>

inline constexpr uint32_t CHAR_ACCUM_VALUES_MAX = 65536;
inline constexpr uint32_t CHAR_MERCHANT_ITEM_LIST_KIND = 10;

// ---- UI records -------------------------------------------------------------------------

// UI_MSG_CHAR_LIST_0.
struct CharUiList0 {
    uint32_t value;
    uint32_t count;
    const uint32_t* list0;
};
// UI_MSG_CHAR_LISTS: two lists of one count.
struct CharUiLists {
    uint32_t value;
    uint32_t count;
    const uint32_t* list0;
    const uint32_t* list1;
};
// UI_MSG_CHAR_LISTS_VIEW.
struct CharUiListsView {
    uint32_t count1;
    const uint32_t* list1;
    uint32_t count0;
    const uint32_t* list0;
};
// UI_MSG_CHAR_LISTS_UNLOCK.
struct CharUiListsUnlock {
    uint32_t value;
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
// UI_MSG_MERCHANT_RESULT: every record leads with the kind, the merchant, a value and the
// flag; what follows depends on the closing message (the window knows it by the kind).
struct CharUiMerchantHead {
    uint32_t kind;
    uint32_t merchant;
    uint32_t value;
    uint32_t flag;
};
// 194 (head only), 199 (two words), 200 (one), 204 (kind 12: three, kind 13: two).
struct CharUiMerchantWords {
    CharUiMerchantHead head;
    uint32_t word[3];
};
// 198 (the message's values) and 202 (CharMerchantItem pairs).
struct CharUiMerchantList {
    CharUiMerchantHead head;
    uint32_t count;
    const void* list;
};
// 201: a value and list 0.
struct CharUiMerchantValueList {
    CharUiMerchantHead head;
    uint32_t value;
    uint32_t count;
    const uint32_t* list;
};
// 196: list 0 read as its first value and the values after it.
struct CharUiMerchantText {
    CharUiMerchantHead head;
    float one;  // 1.0
    uint32_t count;  // list 0's count less 1
    const uint32_t* list;  // list 0's second value on
    const char16_t* text;
    uint32_t first;
};
// The item list of kind 10: each value of list 0 split into the item and its top bit.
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

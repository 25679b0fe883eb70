/*
 * Collects values that arrive over several calls in lists held by the client context, then turns
 * them into interface messages when a closing call comes. The append functions fill the lists;
 * each closing posts a record that mostly points straight into them and then empties what it used,
 * so the next collection starts from nothing. Merchant closings also draw on the current merchant
 * and its first-result flag, which CharCliMerchantSet must set beforehand. List 0 is shared by
 * several closings, so a collection has to be closed before the next begins.
 */
#include "Char/Cli/ChCliList.h"

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliScore.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

constexpr uint32_t MERCHANT_ITEM_FLAG_SHIFT = 31;

// The merchant the player deals with; the flag marks the first result after it was named.
uint32_t s_merchantAgent;
uint32_t s_merchantFlag;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

void Post(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, const_cast<void*>(data), nullptr);
}

// Sets the count to 0 but keeps the allocation for the next collection, where Release would give
// it up.
void Empty(TArray<uint32_t>& list) {
    list.SetCount(list.Alloc(), 0);
}

// Tells whether count more elements fit; reaching the maximum exactly is allowed. The sum is made
// in 64 bits because a count of 0xFFFFFFFF added to 1 would wrap to 0 and pass. On overflow the
// values collected so far are dropped too, so a later append starts a new list.
template <class T>
bool Room(const char* op, TArray<T>& list, uint32_t count) {
    if (list.Count() + uint64_t{count} <= CHAR_ACCUM_VALUES_MAX)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s: more than %u values collected, list dropped", op, CHAR_ACCUM_VALUES_MAX);
    list.Release();
    return false;
}

void Append(const char* op, TArray<uint32_t>& list, uint32_t count, const uint32_t* values) {
    if (Room(op, list, count))
        list.AppendRun(values, count);
}

// How a closing lays out the words after the head.
enum class Form { WORDS, LIST, VALUE_LIST, TEXT, SKILLS };

// The kind of a closing is the server's choice, but each service's page reads the words
// after the head as the closing that serves it lays them out (a list pointer where a list
// is, the collector's text and trophy): a service the closing cannot serve, or one without
// a page, is refused here.
bool ServiceFits(const char* op, uint32_t kind, Form form) {
    bool fits;
    switch (kind) {
        // For example, a buy closing from CharCliMerchantResult201 passes as VALUE_LIST, while the
        // plain words of CharCliMerchantResult194 are refused.
        case CHAR_TRANSACTION_BUY:
        case CHAR_TRANSACTION_CRAFT: fits = form == Form::VALUE_LIST || form == Form::TEXT; break;
        case CHAR_TRANSACTION_COLLECT: fits = form == Form::TEXT; break;
        // No caller passes SKILLS, so this kind is refused for them; CharCliMerchantItemList
        // serves it with its own check.
        case CHAR_TRANSACTION_LEARN_SKILL: fits = form == Form::SKILLS; break;
        // The guild and trader pages read words 4 and 5 as numbers.
        case CHAR_TRANSACTION_TRADE_BUY:
        case CHAR_TRANSACTION_TRADE_SELL:
        case CHAR_TRANSACTION_GUILD_ADD_SERVICE:
        case CHAR_TRANSACTION_GUILD_ADJUST_FACTION: fits = form == Form::WORDS; break;
        case 7: fits = false; break;
        // The remaining kinds accept every form, as long as the number lies within the known
        // range.
        default: fits = kind < CHAR_TRANSACTIONS; break;
    }
    if (!fits)
        LogMsgAnsi(LOG_TYPE_ERROR, "%s (kind %u): no page of this service reads this closing", op, kind);
    return fits;
}

// Copies the flag as it stands now, so the head must be built before PostMerchant clears it.
CharUiServiceHead Head(uint32_t kind, uint32_t value = 0) {
    return {kind, s_merchantAgent, value, s_merchantFlag};
}

// Every merchant result goes to the game view, and only the first after 195 carries the flag.
void PostMerchant(const void* record) {
    Post(UI_MSG_CHAR_TRANSACTION_OPEN, record);
    // Cleared only after a result was really posted: a refused closing leaves the flag for the
    // next accepted one.
    s_merchantFlag = 0;
}

void PostMerchantWords(uint32_t kind, uint32_t value, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    CharUiServiceWords ui{Head(kind, value), {a, b, c}};
    PostMerchant(&ui);
}

}  // namespace

uint32_t CharCliGetMerchantAgent() {
    return s_merchantAgent;
}

// ---- Collecting -------------------------------------------------------------------------

void CharCliIntList0Append(uint32_t count, const uint32_t* values) {
    Append("CharCliIntList0Append", Ctx()->accumIntList[0], count, values);
}

void CharCliIntList1Append(uint32_t count, const uint32_t* values) {
    Append("CharCliIntList1Append", Ctx()->accumIntList[1], count, values);
}

// Zero selects list 0 and any other flag list 1.
void CharCliIntListAppend(uint32_t flag, uint32_t count, const uint32_t* values) {
    Append("CharCliIntListAppend", Ctx()->accumIntList[flag ? 1 : 0], count, values);
}

// The first four words of the entry are given and the other four are 0. The size limit counts
// entries here, not words.
void CharCliEntryListAppend(uint32_t value8, uint32_t a, uint32_t b, uint32_t c) {
    TArray<CharAccumEntry>& entries = Ctx()->accumEntryList;
    if (Room("CharCliEntryListAppend", entries, 1))
        entries.Append({{value8, a, b, c, 0, 0, 0, 0}});
}

void CharCliScoreValuesAppend(uint32_t count, const uint32_t* values) {
    Append("CharCliScoreValuesAppend", Ctx()->accumScoreValues, count, values);
}

// The player's character turns to the merchant if there is one; the merchant is recorded either
// way.
void CharCliMerchantSet(uint32_t agent) {
    if (const ChCliBase* own = Ctx()->playerControlledChar)
        CharCliFaceAgent(own->m_agent, agent);
    s_merchantAgent = agent;
    s_merchantFlag = 1;
}

// ---- Closing ----------------------------------------------------------------------------

void CharCliIntList0Deliver(uint32_t value) {
    TArray<uint32_t>& list0 = Ctx()->accumIntList[0];
    CharUiUnlockItems ui{value, list0.Count(), list0.Ptr()};
    Post(UI_MSG_CHAR_UNLOCK_ITEMS, &ui);
    // Emptied after the post because the message points into the list.
    Empty(list0);
}

void CharCliIntListsDeliver(uint32_t value) {
    TArray<uint32_t>* lists = Ctx()->accumIntList;
    // The two lists are read in pairs by index under a single count, so unequal lengths cannot be
    // delivered. Both are emptied even then, to keep the leftovers out of the next collection.
    if (lists[0].Count() != lists[1].Count()) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliIntListsDeliver (%u, %u values): "
                   "context->accumIntList[0].Count() == context->accumIntList[1].Count()",
                   lists[0].Count(), lists[1].Count());
    } else {
        CharUiTraderItems ui{value, lists[0].Count(), lists[0].Ptr(), lists[1].Ptr()};
        Post(UI_MSG_CHAR_TRADER_ITEMS, &ui);
    }
    Empty(lists[0]);
    Empty(lists[1]);
}

void CharCliIntListsDeliverView() {
    TArray<uint32_t>* lists = Ctx()->accumIntList;
    // List 1 comes first in this record, and each list has its own count, so their lengths may
    // differ.
    CharUiListsView ui{lists[1].Count(), lists[1].Ptr(), lists[0].Count(), lists[0].Ptr()};
    Post(UI_MSG_CHAR_LISTS_VIEW, &ui);
    Empty(lists[0]);
    Empty(lists[1]);
}

void CharCliIntListsDeliverUnlock(uint32_t value) {
    TArray<uint32_t>* lists = Ctx()->accumIntList;
    CharUiUnlockSkills ui{value, lists[0].Count(), lists[0].Ptr(), lists[1].Count(), lists[1].Ptr()};
    Post(UI_MSG_CHAR_UNLOCK_SKILLS, &ui);
    Empty(lists[0]);
    Empty(lists[1]);
}

void CharCliEntryListDeliver(uint32_t value, const char16_t* text) {
    TArray<CharAccumEntry>& entries = Ctx()->accumEntryList;
    CharUiEntryList ui{value, text, entries.Count(), entries.Ptr()};
    Post(UI_MSG_CHAR_ENTRY_LIST, &ui);
    entries.Release();
}

void CharCliScoreBatchA(uint32_t sliceCount, uint32_t mask) {
    TArray<uint32_t>& values = Ctx()->accumScoreValues;
    // The message carries no data and goes out only if the replacement succeeded; the collected
    // values are dropped in both cases.
    if (ChCliScoreReplace(sliceCount, mask, values.Count(), values.Ptr()))
        Post(UI_MSG_SCORE_HISTORY, nullptr);
    values.Release();
}

void CharCliScoreBatchB(uint32_t slice, uint32_t mask) {
    TArray<uint32_t>& values = Ctx()->accumScoreValues;
    if (ChCliScoreAppendSlice(slice, mask, values.Count(), values.Ptr())) {
        // Read after the append, so the receiver gets the total that includes the new slice.
        uint32_t count = CharCliScoreGetSliceCount();
        Post(UI_MSG_SCORE_SLICE, &count);
    }
    Empty(values);
}

void CharCliMerchantResult194(uint32_t kind, uint32_t value) {
    if (ServiceFits("CharCliMerchantResult194", kind, Form::WORDS))
        PostMerchantWords(kind, value);
}

void CharCliMerchantResult196(uint32_t kind, const char16_t* text) {
    TArray<uint32_t>& list0 = Ctx()->accumIntList[0];
    // At least one value is required: the first is split off below, and on an empty list the count
    // minus 1 would wrap around.
    if (!list0.Count()) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliMerchantResult196 (kind %u): context->accumIntList[0].Count() >= 1", kind);
        return;  // nothing to empty
    }
    if (ServiceFits("CharCliMerchantResult196", kind, Form::TEXT)) {
        // The first value travels separately from the rest: with {500, 11, 12} collected, the list
        // has count 2 and starts at 11, and 500 goes in the last field.
        CharUiServiceText ui{Head(kind), 1.0f, list0.Count() - 1, list0.Ptr() + 1, text, list0[0]};
        PostMerchant(&ui);
    }
    Empty(list0);
}

// The values come directly from the caller, so no collected list is involved and a refusal has
// nothing to empty.
void CharCliMerchantResult198(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values) {
    if (!ServiceFits("CharCliMerchantResult198", kind, Form::LIST))
        return;
    CharUiServiceList ui{Head(kind, value), count, values};
    PostMerchant(&ui);
}

void CharCliMerchantResult199(uint32_t kind, uint32_t a, uint32_t b) {
    if (ServiceFits("CharCliMerchantResult199", kind, Form::WORDS))
        PostMerchantWords(kind, 0, a, b);
}

// The value goes into the first word after the head, whereas CharCliMerchantResult194 puts its
// value in the head.
void CharCliMerchantResult200(uint32_t kind, uint32_t value) {
    if (ServiceFits("CharCliMerchantResult200", kind, Form::WORDS))
        PostMerchantWords(kind, 0, value);
}

void CharCliMerchantResult201(uint32_t kind, uint32_t value) {
    TArray<uint32_t>& list0 = Ctx()->accumIntList[0];
    if (ServiceFits("CharCliMerchantResult201", kind, Form::VALUE_LIST)) {
        CharUiServiceValueList ui{Head(kind), value, list0.Count(), list0.Ptr()};
        PostMerchant(&ui);
    }
    Empty(list0);
}

void CharCliMerchantItemList(uint32_t kind) {
    TArray<uint32_t>& list0 = Ctx()->accumIntList[0];
    if (kind == CHAR_TRANSACTION_LEARN_SKILL) {
        TArray<CharMerchantItem> items;
        for (uint32_t value : list0)
            items.Append({value & 0x7FFFFFFF, value >> MERCHANT_ITEM_FLAG_SHIFT});
        CharUiServiceList ui{Head(kind), items.Count(), items.Ptr()};
        PostMerchant(&ui);
    }
    // Also reached for other kinds, whose collected values are discarded without a message.
    Empty(list0);
}

// A buy passes three words, a sale two with the third left at 0. Other kinds are ignored without a
// log entry, and the first-result flag stays set.
void CharCliMerchantResult204(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    if (kind == CHAR_TRANSACTION_TRADE_BUY)
        PostMerchantWords(kind, 0, a, b, c);
    else if (kind == CHAR_TRANSACTION_TRADE_SELL)
        PostMerchantWords(kind, 0, a, b);
}

// The party search: the listings the server announces (474-480), the own listing and
// the join requests between listings both ways, and the search requests (170-174).
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Party/PyCliContext.h"

namespace {

// Change bits of UI_MSG_PARTY_SEARCH_UPDATE.
constexpr uint32_t SEARCH_CHANGE_VALUES = 1;
// Change bits are or-ed together: a 480 that changes both the category and valueF reports 4 | 2 =
// 6. An update with 0 comes from OnEntry, where the whole entry was rewritten.
constexpr uint32_t SEARCH_CHANGE_VALUE_F = 2;
constexpr uint32_t SEARCH_CHANGE_CATEGORY = 4;

PyCliSearch* Search() {
    return &PyCliContextGet()->search;
}

// Null for an index past the table as well as for a slot whose listing was removed, so callers
// need just one test. The table keeps ownership, and the pointer dies when 478 removes the
// listing.
PartyCliSearchEntry* Entry(PyCliSearch* search, uint32_t index) {
    return index < search->entries.Count() ? search->entries[index] : nullptr;
}

// A bit past the stored words reads as clear, so any index may be asked. Bit 37, for example, is
// bit 5 of word 1 and needs at least two words.
bool BitGet(const CBitArray& bits, uint32_t bit) {
    return bit / 32 < bits.Count() && (bits[bit / 32] >> (bit % 32) & 1);
}

void BitClear(CBitArray* bits, uint32_t bit) {
    // A bit past the stored words is already clear, so the array is left as it is.
    if (bit / 32 < bits->Count()) {
        (*bits)[bit / 32] &= ~(uint32_t{1} << (bit % 32));
        BitArrayTrim(bits, bits->Count());
    }
}

void Index(uint32_t msgId, uint32_t index) {
    // The message lives on this stack frame, so a listener must not keep the pointer after the
    // broadcast returns.
    UiMsgPartySearchIndex msg{index};
    PyCliBroadcast(msgId, &msg);
}

void Update(const PartyCliSearchEntry* entry, uint32_t changeBits) {
    UiMsgPartySearchEntry msg{entry, changeBits};
    PyCliBroadcast(UI_MSG_PARTY_SEARCH_UPDATE, &msg);
}

void Refuse(uint32_t id, const char* text) {
    LogMsgAnsi(LOG_TYPE_ERROR, "PartyCli: message %u dropped: %s", id, text);
}

// 474 and 475: a request between two held listings set or cleared.
void OnRequest(PyCliSearch* search, uint32_t id, uint32_t first, uint32_t second) {
    // Both listings must be held; otherwise the notice is ignored without a log line.
    if (!Entry(search, first) || !Entry(search, second))
        return;
    const bool set = id == 474;
    uint32_t other;
    CBitArray* bits;
    // The position of the own listing gives the direction. With ownIndex 5, the pair (5, 9)
    // touches bit 9 of sent, (9, 5) touches bit 9 of received, and (3, 9) concerns others and is
    // ignored.
    if (first == search->ownIndex) {
        other = second;
        bits = &search->sent;
    } else if (second == search->ownIndex) {
        other = first;
        bits = &search->received;
    } else {
        return;
    }
    if (set)
        BitArraySet(bits, other);
    else
        BitClear(bits, other);
    // Setting tells the direction by which set was chosen above; clearing uses one message for
    // both directions.
    const uint32_t msgId = !set ? UI_MSG_PARTY_SEARCH_CLEARED
                                : bits == &search->sent ? UI_MSG_PARTY_SEARCH_SENT : UI_MSG_PARTY_SEARCH_RECEIVED;
    Index(msgId, other);
}

void OnEntry(PyCliSearch* search, CRecord& r) {
    // Fields are read in the order they have in the record, so these lines must not be reordered.
    PartyCliSearchEntry entry{};
    entry.searchIndex = r.U32();
    entry.district = r.U32();
    entry.language = r.U32();
    entry.valueG = r.U32();
    entry.valueH = r.U32();
    entry.category = r.U32();
    entry.valueF = r.U32();
    r.Text(entry.description, 32);
    r.Text(entry.characterName, 20);
    entry.primary = r.U32();
    entry.secondary = r.U32();
    entry.level = r.U32();
    entry.valueK = r.U32();
    const uint32_t index = entry.searchIndex;
    TArray<PartyCliSearchEntry*>& entries = search->entries;
    // The table is indexed directly by searchIndex. With 3 slots and index 7 it grows to 8, and
    // slots 3 to 7 are nulled because every reader takes a non-null slot for a live listing.
    if (entries.Count() <= index) {
        const uint32_t old = entries.Count();
        entries.Grow(index + 1, index + 1);
        std::fill(entries.begin() + old, entries.end(), nullptr);
    }
    // A repeated announcement overwrites the entry in place, so pointers handed out by
    // PartyCliSearchGet stay valid, and listeners get an update instead of a second add.
    if (PartyCliSearchEntry* existing = entries[index]) {
        *existing = entry;
        return Update(existing, 0);
    }
    // The table owns this copy; OnRemove or PyCliSearchFreeEntries deletes it.
    entries[index] = new PartyCliSearchEntry(entry);
    UiMsgPartySearchEntry msg{entries[index], 0};
    PyCliBroadcast(UI_MSG_PARTY_SEARCH_ADD, &msg);
}

void OnRemove(PyCliSearch* search, uint32_t index) {
    PartyCliSearchEntry* entry = Entry(search, index);
    if (!entry)
        return Refuse(478, "entry");
    // Request marks go first, while the entry still exists, so a later listing under the same
    // index does not inherit them. One cleared message covers both directions.
    if (BitGet(search->received, index) || BitGet(search->sent, index)) {
        BitClear(&search->received, index);
        BitClear(&search->sent, index);
        Index(UI_MSG_PARTY_SEARCH_CLEARED, index);
    }
    delete entry;
    // The slot is nulled before the remove message, so a listener that looks the index up gets
    // null and not a deleted entry.
    search->entries[index] = nullptr;
    Index(UI_MSG_PARTY_SEARCH_REMOVE, index);
}

// 479 stores both values; 480 stores each that differs and reports only a change.
void OnValues(PyCliSearch* search, uint32_t id, CRecord& r) {
    const uint32_t index = r.U32();
    const uint32_t first = r.U32();
    const uint32_t second = r.U32();
    // An index outside the table is logged, while an empty slot inside it is passed over silently.
    if (index >= search->entries.Count())
        return Refuse(id, "index < entries.Count()");
    PartyCliSearchEntry* entry = search->entries[index];
    if (!entry)
        return;
    if (id == 479) {
        entry->valueG = first;
        entry->valueH = second;
        return Update(entry, SEARCH_CHANGE_VALUES);
    }
    // For 480 the first value is the category and the second is valueF. Each is compared before it
    // is stored, so a repeat of the held values broadcasts nothing.
    uint32_t changeBits = 0;
    if (entry->category != first) {
        entry->category = first;
        changeBits |= SEARCH_CHANGE_CATEGORY;
    }
    if (entry->valueF != second) {
        entry->valueF = second;
        changeBits |= SEARCH_CHANGE_VALUE_F;
    }
    if (changeBits)
        Update(entry, changeBits);
}

}  // namespace

// Empty slots are harmless here, since deleting null does nothing. ownIndex and the sent and
// received marks are not touched.
void PyCliSearchFreeEntries(PyCliSearch* search) {
    for (PartyCliSearchEntry* entry : search->entries)
        delete entry;
    search->entries.Release();
}

void PyCliSearchOnMsg(uint32_t id, const void* record) {
    PyCliSearch* search = Search();
    CRecord r(record);
    switch (id) {
        case 474:
        case 475: {
            // C++ does not fix the order in which arguments are evaluated, so the first value is
            // read in its own statement before the second.
            const uint32_t first = r.U32();
            OnRequest(search, id, first, r.U32());
            break;
        }
        case 476: OnEntry(search, r); break;
        case 477:
            // The sent and received marks are relative to the own listing, so a new own index
            // resets both before listeners hear of it.
            search->ownIndex = r.U32();
            search->sent.SetCount(search->sent.Alloc(), 0);
            search->received.SetCount(search->received.Alloc(), 0);
            Index(UI_MSG_PARTY_SEARCH_OWN, search->ownIndex);
            break;
        case 478: OnRemove(search, r.U32()); break;
        case 479:
        case 480: OnValues(search, id, r); break;
        default: break;
    }
}

// ---- Getters ---------------------------------------------------------------------------

const PartyCliSearchEntry* PartyCliSearchGet(uint32_t index) {
    return Entry(Search(), index);
}

uint32_t PartyCliSearchGetOwnIndex() {
    return Search()->ownIndex;
}

// Start with *iterator at 0. It is left one past the returned slot: with slots null, A, null, B
// the calls give A (iterator 2), B (iterator 4), then null.
const PartyCliSearchEntry* PartyCliSearchNext(uint32_t* iterator) {
    PyCliSearch* search = Search();
    while (*iterator < search->entries.Count()) {
        if (const PartyCliSearchEntry* entry = search->entries[(*iterator)++])
            return entry;
    }
    return nullptr;
}

bool PartyCliSearchIsReceived(uint32_t index) {
    return BitGet(Search()->received, index);
}

bool PartyCliSearchIsSent(uint32_t index) {
    return BitGet(Search()->sent, index);
}

// ---- Requests ---------------------------------------------------------------------------

void PartyCliSearchPublish(uint32_t value, const char16_t* description, uint32_t index) {
    if (!PartyCliIsLeader())
        return;
    // An index without a held listing is sent as 0.
    CPyRequest(170).U32(value).Text(description, 32).U32(Entry(Search(), index) ? index : 0).Send();
}

void PartyCliSearchWithdraw() {
    if (PartyCliIsLeader())
        CPyRequest(171).Send();
}

void PartyCliSearchRequest(uint32_t index) {
    // Sending does not set the sent mark; that waits for the server's 474.
    if (Entry(Search(), index))
        CPyRequest(172).U32(index).Send();
}

void PartyCliSearchAnswer(uint32_t index) {
    if (Entry(Search(), index))
        CPyRequest(173).U32(index).Send();
}

void PartyCliSearchSetOption(uint32_t value) {
    // An ownIndex of 0 counts as having no own listing, and nothing is sent then.
    if (Search()->ownIndex)
        CPyRequest(174).U32(value).Send();
}

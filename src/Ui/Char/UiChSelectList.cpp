/*
 * Builds the account's character list and orders it for display, translating between the list and
 * the saved order string. UiChSelectBuildList comes first, since byte i of a saved order belongs
 * to element i of the name-sorted list. UiChSelectSort then reorders that list in place; only the
 * custom mode assigns slots, the other modes leave them as built, at -1.
 */
#include "Ui/Char/UiChSelectList.h"

#include <algorithm>

#include "Base/Rtl/Str.h"
#include "Ui/Char/UiChSummary.h"

namespace {

bool IsEmpty(const UiChSelectElem& e) {
    return !e.entry.name[0];
}

// Names from the server may fill their field without a terminator.
int NameCmp(const UiChSelectElem& a, const UiChSelectElem& b) {
    return StrCmp(a.entry.name, b.entry.name, GC_CHAR_NAME_CHARS);
}

// Writes *pvp even when unpacking fails, so check the result first. The stored length is capped at
// the field's size.
bool Unpacks(const GcCharacterEntry& entry, bool* pvp) {
    UiChSummary summary;
    bool error = false;
    summary.Unpack(std::min<uint32_t>(entry.summaryBytes, sizeof(entry.summary)), entry.summary, &error);
    *pvp = summary.isPvp != 0;
    return !error;
}

// Mode 2: true when a sorts before b.
bool PvpBefore(const UiChSelectElem& a, const UiChSelectElem& b) {
    // Testing a first makes two empty elements compare equal, as the sort requires. The result is
    // PvP by name, others by name, unreadable summaries, then empty slots.
    if (IsEmpty(a))
        return false;
    if (IsEmpty(b))
        return true;
    bool pvpA = false, pvpB = false;
    if (!Unpacks(a.entry, &pvpA))
        return false;
    if (!Unpacks(b.entry, &pvpB))
        return true;
    if (pvpA == pvpB)
        return NameCmp(a, b) < 0;
    return pvpA;
}

// The saved order's bytes up to its first zero.
std::vector<uint8_t> SavedBytes(const char16_t* saved) {
    std::vector<uint8_t> bytes;
    for (const char16_t* p = saved; p && *p; ++p) {
        // Unit 0x0103 yields 3, then 1; a zero in either half ends the order.
        const uint8_t lo = static_cast<uint8_t>(*p & 0xFF), hi = static_cast<uint8_t>(*p >> 8);
        if (!lo)
            break;
        bytes.push_back(lo);
        if (!hi)
            break;
        bytes.push_back(hi);
    }
    return bytes;
}

}  // namespace

uint32_t UiChSelectBuildList(UiChSelectList* list, uint32_t slotCount,
                             bool (*getCharacter)(uint32_t index, GcCharacterEntry* entry)) {
    GcCharacterEntry entry{};
    for (uint32_t i = 0; getCharacter(i, &entry); ++i)
        if (!entry.state)
            list->push_back({-1, entry});
    // Counts the whole list, so the caller must pass it in empty.
    const auto count = static_cast<uint32_t>(list->size());
    // Sorted before padding, because empty names would sort to the front.
    std::stable_sort(list->begin(), list->end(),
                     [](const UiChSelectElem& a, const UiChSelectElem& b) { return NameCmp(a, b) < 0; });
    const uint32_t slots = std::min(slotCount, CHSELECT_MAX_SLOTS);
    while (list->size() < slots)
        list->push_back({-1, GcCharacterEntry{}});
    return count;
}

// Expects every slot to be -1. With four elements, saved bytes 3, 1 give slots 2, 0, and the rest
// get 1 and 3. A short order is still valid, and surplus bytes are ignored.
bool UiChSelectAssignSlots(UiChSelectList* list, const char16_t* saved) {
    const std::vector<uint8_t> bytes = SavedBytes(saved);
    const size_t count = list->size();
    const size_t n = std::min(bytes.size(), count);
    std::vector<bool> taken(count);
    bool valid = true;
    for (size_t i = 0; i < n; ++i) {
        const size_t s = size_t{bytes[i]} - 1;  // bytes are never 0 here
        if (s < count && !taken[s]) {
            (*list)[i].slot = static_cast<int32_t>(s);
            taken[s] = true;
        } else {
            valid = false;
        }
    }
    // The rest take the lowest free slots in list order; these are not marked, the running
    // lower bound keeps them apart.
    size_t c = 0;
    for (UiChSelectElem& e : *list) {
        if (e.slot != -1)
            continue;
        size_t j = c;
        while (j < count && taken[j])
            ++j;
        e.slot = static_cast<int32_t>(j);
        c = j + 1;
    }
    return valid;
}

// Needs name order and assigned slots: a slot of -1 would store 0, which ends the order.
std::vector<uint8_t> UiChSelectSaveSlots(const UiChSelectList& list) {
    const size_t count = list.size();
    // The size is always even, so packing loses no byte: five elements take 5 + 1 + 2 = 8.
    std::vector<uint8_t> bytes(count + (count & 1) + 2, 0);
    for (size_t i = 0; i < count && !IsEmpty(list[i]); ++i)
        bytes[i] = static_cast<uint8_t>(list[i].slot + 1);
    return bytes;
}

std::vector<uint8_t> UiChSelectSavedBytes(const char16_t* saved) {
    return SavedBytes(saved);
}

std::u16string UiChSelectPackSaved(const std::vector<uint8_t>& bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (!unit)
            break;
        out.push_back(unit);
    }
    return out;
}

void UiChSelectSort(UiChSelectList* list, uint32_t mode, std::u16string* saved, bool* rewrite) {
    *rewrite = false;
    switch (mode) {
    case CHSELECT_SORT_CUSTOM:
        // Must precede the slot sort: saving afterwards would tie bytes to slot positions instead
        // of name ranks.
        if (!UiChSelectAssignSlots(list, saved->c_str())) {
            *saved = UiChSelectPackSaved(UiChSelectSaveSlots(*list));
            *rewrite = true;
        }
        std::stable_sort(list->begin(), list->end(),
                         [](const UiChSelectElem& a, const UiChSelectElem& b) { return a.slot < b.slot; });
        break;
    case CHSELECT_SORT_PVP: std::stable_sort(list->begin(), list->end(), PvpBefore); break;
    default: break;  // by name: as built
    }
}

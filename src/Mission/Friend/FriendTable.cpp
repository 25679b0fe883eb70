/*
 * Owns the friend entries and finds them by id, friend name, character name or account id. An
 * array indexed by id holds the entries, and three multimaps point into it; Link and Unlink keep
 * those in step, so a name or account id may change only between the two calls. Released ids wait
 * in a list for reuse, and a counter per category follows each add, removal and category change.
 * Pointers handed out stay valid until the entry is removed.
 */
#include "Mission/Friend/FriendTable.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

namespace {

// Several entries can share a key, and the lowest id wins, so the answer does not depend on the
// order of insertion: of ids 7 and 3 it returns 3. Null when the key is absent.
template <class Key>
FriendEntry* Lowest(const std::multimap<Key, FriendEntry*>& table, const Key& key) {
    FriendEntry* best = nullptr;
    auto range = table.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (!best || it->second->friendId < best->friendId)
            best = it->second;
    }
    return best;
}

// Removes only the pair that points to this entry and leaves others with the same key. It returns
// at once because erasing invalidates the iterator.
template <class Key>
void Erase(std::multimap<Key, FriendEntry*>* table, const Key& key, const FriendEntry* entry) {
    auto range = table->equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == entry) {
            table->erase(it);
            return;
        }
    }
}

}  // namespace

bool FriendGuidIsZero(const uint8_t userGuid[16]) {
    for (uint32_t i = 0; i < 16; ++i) {
        if (userGuid[i])
            return false;
    }
    return true;
}

FriendTable& FriendTableGet() {
    static FriendTable s_table;
    return s_table;
}

// Slot 0 is filled with null from the start, so the first id handed out is 1.
FriendTable::FriendTable() : m_array(1, nullptr) {}

FriendTable::~FriendTable() {
    Clear();
}

void FriendTable::Link(FriendEntry* entry) {
    m_friendTable.emplace(entry->friendName, entry);
    m_characterTable.emplace(entry->characterName, entry);
    // Entries without an account id are left out of this index, otherwise they would all share the
    // zero key.
    if (!FriendGuidIsZero(entry->userGuid)) {
        Guid guid;
        memcpy(guid.data(), entry->userGuid, 16);
        m_friendUserGuidTable.emplace(guid, entry);
    }
}

// The keys are rebuilt from the entry's current fields, so this must run before a field changes;
// afterwards the old pair would not be found and would stay behind.
void FriendTable::Unlink(FriendEntry* entry) {
    Erase(&m_friendTable, std::u16string(entry->friendName), entry);
    Erase(&m_characterTable, std::u16string(entry->characterName), entry);
    if (!FriendGuidIsZero(entry->userGuid)) {
        Guid guid;
        memcpy(guid.data(), entry->userGuid, 16);
        Erase(&m_friendUserGuidTable, guid, entry);
    }
}

FriendEntry* FriendTable::Add(uint32_t category, uint32_t status, const uint8_t userGuid[16],
                              const char16_t* friendName, const char16_t* characterName) {
    ASSERT(category < FRIEND_CATEGORIES);
    // Friend names are kept unique by removing the old entry, which also frees its strings, so the
    // arguments must not point into it. The new entry then takes over the released id.
    if (FriendEntry* old = FindByFriendName(friendName))
        Remove(old);
    auto* entry = new FriendEntry{};
    entry->category = category;
    entry->status = status;
    memcpy(entry->userGuid, userGuid, 16);
    StrCopy(entry->friendName, friendName, FRIEND_NAME_CHARS);
    // Without a character name the friend name stands in, so the entry can still be found by
    // character name.
    StrCopy(entry->characterName, characterName && *characterName ? characterName : friendName, FRIEND_NAME_CHARS);
    if (!m_freeId.empty()) {
        entry->friendId = m_freeId.back();
        m_freeId.pop_back();
    } else {
        entry->friendId = static_cast<uint32_t>(m_array.size());
        m_array.push_back(nullptr);
    }
    m_array[entry->friendId] = entry;
    ++m_categoryCount[category];
    Link(entry);
    return entry;
}

void FriendTable::Remove(FriendEntry* entry) {
    m_freeId.push_back(entry->friendId);
    m_array[entry->friendId] = nullptr;
    --m_categoryCount[entry->category];
    // Must come before the delete, as it reads the keys from the entry.
    Unlink(entry);
    delete entry;
}

void FriendTable::SetCategory(FriendEntry* entry, uint32_t category) {
    ASSERT(category < FRIEND_CATEGORIES);
    // Setting the same category again lowers and raises the same counter, which leaves it
    // unchanged.
    --m_categoryCount[entry->category];
    entry->category = category;
    ++m_categoryCount[category];
}

void FriendTable::SetCharacterName(FriendEntry* entry, const char16_t* name) {
    Unlink(entry);
    StrCopy(entry->characterName, name, FRIEND_NAME_CHARS);
    Link(entry);
}

void FriendTable::SetFriendName(FriendEntry* entry, const char16_t* name) {
    Unlink(entry);
    StrCopy(entry->friendName, name, FRIEND_NAME_CHARS);
    Link(entry);
}

void FriendTable::SetGuid(FriendEntry* entry, const uint8_t userGuid[16]) {
    Unlink(entry);
    memcpy(entry->userGuid, userGuid, 16);
    Link(entry);
}

void FriendTable::Clear() {
    for (FriendEntry* entry : m_array) {
        // Remove sets slots to null but never resizes the array, so this loop stays valid.
        if (entry)
            Remove(entry);
    }
    ownStatus = FRIEND_STATUSES;
    // With everything removed, each slot except 0 has its id in the free list: 5 entries leave 6
    // slots and 5 free ids.
    ASSERT(m_array.size() == 1 + m_freeId.size());
    for (uint32_t count : m_categoryCount)
        ASSERT(count == 0);
}

FriendEntry* FriendTable::Get(uint32_t friendId) const {
    // Id 0 and released ids give null through their empty slots, and ids past the end through the
    // range check.
    return friendId < m_array.size() ? m_array[friendId] : nullptr;
}

FriendEntry* FriendTable::FindByFriendName(const char16_t* name) const {
    return name ? Lowest(m_friendTable, std::u16string(name)) : nullptr;
}

FriendEntry* FriendTable::FindByCharacterName(const char16_t* name) const {
    return name ? Lowest(m_characterTable, std::u16string(name)) : nullptr;
}

FriendEntry* FriendTable::FindByGuid(const uint8_t userGuid[16]) const {
    if (!userGuid || FriendGuidIsZero(userGuid))
        return nullptr;
    Guid guid;
    memcpy(guid.data(), userGuid, 16);
    return Lowest(m_friendUserGuidTable, guid);
}

// Start with index 0 and call until null. With entries in slots 1 and 3, the index goes from 0 to
// 2, then to 4.
FriendEntry* FriendTable::Next(uint32_t* index) const {
    for (uint32_t i = *index; i < m_array.size(); ++i) {
        if (m_array[i]) {
            *index = i + 1;
            return m_array[i];
        }
    }
    *index = static_cast<uint32_t>(m_array.size());
    return nullptr;
}

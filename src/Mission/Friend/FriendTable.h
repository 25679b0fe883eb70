// The friend table shared by the friend client's sources: entries by id, friend name,
// character name and account id, with a counter per category.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Mission/Friend/FriendApi.h"

class FriendTable {
public:
    FriendTable();
    ~FriendTable();
    FriendTable(const FriendTable&) = delete;
    FriendTable& operator=(const FriendTable&) = delete;

    // Adds an entry (an entry of the same friend name goes first); category below
    // FRIEND_CATEGORIES.
    FriendEntry* Add(uint32_t category, uint32_t status, const uint8_t userGuid[16], const char16_t* friendName,
                     const char16_t* characterName);
    void Remove(FriendEntry* entry);
    void SetCategory(FriendEntry* entry, uint32_t category);
    // Re-keys the entry under new names or a new account id.
    void SetCharacterName(FriendEntry* entry, const char16_t* name);
    void SetFriendName(FriendEntry* entry, const char16_t* name);
    void SetGuid(FriendEntry* entry, const uint8_t userGuid[16]);
    void Clear();

    FriendEntry* Get(uint32_t friendId) const;
    FriendEntry* FindByFriendName(const char16_t* name) const;
    FriendEntry* FindByCharacterName(const char16_t* name) const;
    FriendEntry* FindByGuid(const uint8_t userGuid[16]) const;
    FriendEntry* Next(uint32_t* index) const;
    uint32_t CategoryCount(uint32_t category) const { return m_categoryCount[category]; }
    // Slots of the id array and released ids (for the table's own checks).
    uint32_t Slots() const { return static_cast<uint32_t>(m_array.size()); }
    uint32_t FreeIds() const { return static_cast<uint32_t>(m_freeId.size()); }

    uint32_t ownStatus = FRIEND_STATUSES;

private:
    using Guid = std::array<uint8_t, 16>;
    void Link(FriendEntry* entry);
    void Unlink(FriendEntry* entry);

    std::vector<FriendEntry*> m_array;
    std::vector<uint32_t> m_freeId;
    uint32_t m_categoryCount[FRIEND_CATEGORIES] = {};
    // Names and ids may repeat among entries; a lookup answers the lowest id.
    std::multimap<std::u16string, FriendEntry*> m_friendTable;
    std::multimap<std::u16string, FriendEntry*> m_characterTable;
    std::multimap<Guid, FriendEntry*> m_friendUserGuidTable;
};

// The one table.
FriendTable& FriendTableGet();
bool FriendGuidIsZero(const uint8_t userGuid[16]);

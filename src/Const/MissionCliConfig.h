// Mission configuration values by name: the named integers the game server sends with the
// map, held in an intrusive hash table keyed by the name's narrow hash. Other modules ask for
// a value by name with a default.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

// One named value; the hash record comes first, so the table's hash offset is 0.
struct CMissionCliConfigNode {
    HashLink m_hashLink;
    const char* m_name = nullptr;
    int32_t m_value = 0;
};

// Adds a node under its name's hash (the table must have been initialised with offset 0).
void MissionCliConfigAdd(THashTable<CMissionCliConfigNode>* table, CMissionCliConfigNode* node);
// The node named name (the first added), or null.
CMissionCliConfigNode* MissionCliConfigFind(const THashTable<CMissionCliConfigNode>* table, const char* name);
// The value of the node named name, or defaultValue when none is.
int32_t MissionCliConfigLookup(const THashTable<CMissionCliConfigNode>* table, const char* name,
                               int32_t defaultValue);

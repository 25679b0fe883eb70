// What the PvP item table's records say beyond their words: the modifier words of each
// record (list 0, ended by the code terminator) and the attribute rank an item asks of the
// one who wields it. Indexes are the table's own (below ITEM_PVP_ITEM_COUNT; fatal past it).
#pragma once

#include <cstdint>

#include "Item/Cli/ItCliCode.h"

// The record's modifier words, the terminator not counted (none for a record without).
ItemCode ItemCliPvpItemGetCode(uint32_t pvpItem);
// The attribute and rank the item requires; false when it requires none (attribute 51 and
// rank 0 then, unless an attribute word of the code named others).
bool ItemCliPvpItemGetRequirement(uint32_t pvpItem, uint32_t* attribute, uint32_t* rank);

// What the world map, the compass and the map windows read of the character module: five
// progress bit sets and a sixth one apart, the map markers (indexed by marker id), the
// compass point, and the explored world map, a bit grid of cells the server sends once in
// run-length bands (messages 138 then 137) and extends cell by cell (139).
// Policies: the server's data is held to the caps (marker ids below CONST_CAP_MARKER,
// sides of at most 4096 cells, a width a multiple of 32, no more bytes than the grid's
// bands can carry); a message that breaks them is logged at severity 2 and changes
// nothing, and a band whose runs overrun its bytes ends there. Sizes are computed in 64
// bits.
#pragma once

#include "Char/Cli/ChCliContext.h"

#include <cstdint>

// Decodes an explored-map transfer into words (x * y / 32 of them, cleared first): bands
// of a 16-bit length and run-length bytes, band i covering rows 16 i to 16 i + 15, runs
// alternately clear and set. x is a multiple of 32. False when a band's last run ran past
// its bytes (that band ends there).
bool CharExploredDecode(const uint8_t* data, uint32_t bytes, uint32_t x, uint32_t y, uint32_t* words);
// The largest transfer a grid of y rows can carry: y / 16 bands of a length and 65535 bytes.
uint64_t CharExploredMaxBytes(uint32_t y);

// ---- Getters ----------------------------------------------------------------------------

const CBitArray* CharCliGetProgressSet0();
const CBitArray* CharCliGetProgressSet1();
const CBitArray* CharCliGetProgressSet2();
const CBitArray* CharCliGetProgressSet3();
const CBitArray* CharCliGetProgressSet4();
// The sixth set.
const CBitArray* CharCliGetProgressSet5();
// 1 when the bit is set in the second set, plus 2 when it is set in the first.
uint32_t CharCliTestProgressSets01(uint32_t bit);
// 1 when the bit is set in the fourth set, plus 2 when it is set in the third.
uint32_t CharCliTestProgressSets23(uint32_t bit);
// The next marker at or after *iterator whose id is non-zero (its name borrowed); false at
// the end.
bool CharCliMarkerEnum(uint32_t* iterator, CharMarker* marker);
// The marker (zeroed first); false when the id names no marker.
bool CharCliMarkerGet(uint32_t markerId, CharMarker* marker);
void CharCliCompassPointGet(AgentPoint* point);
Coord2u CharCliGetExploredMapDims();
const CBitArray* CharCliGetExploredMapBits();

// ---- Server messages --------------------------------------------------------------------

void CharCliCompassPointSet(const AgentPoint& point);
void CharCliExploredInitChunk(uint32_t wordCount, const uint32_t* words);
void CharCliExploredInitBegin(uint32_t x, uint32_t y, uint32_t byteCount);
void CharCliExploredMark(uint32_t cellX, uint32_t cellY);
void CharCliMarkerSet(uint32_t markerId, const AgentPoint& position, uint32_t value1, uint32_t value2,
                      uint32_t value3, const char16_t* name);
void CharCliMarkerRemove(uint32_t markerId);
void CharCliMarkerSetValue5(uint32_t markerId, uint32_t value);
void CharCliMarkerSetValue7(uint32_t markerId, uint32_t value);
// Five byte arrays, in set order.
void CharCliProgressSetAll(const uint32_t bytes[5], const void* const data[5]);
void CharCliProgressSetBit(uint32_t bit, uint32_t flags);
void CharCliProgressSetBit5(uint32_t bit, uint32_t value);
void CharCliProgressSet5Bytes(uint32_t bytes, const void* data);

// The data of UI_MSG_CHAR_PROGRESS_BIT5.
struct CharUiProgressBit {
    uint32_t bit;
    uint32_t value;
};

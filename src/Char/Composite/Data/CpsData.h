// The composite data file: one record per composite (a part a player character is built
// from), numbered in file order, and per race, profession and composite type the list of
// composites a character may use. Loaded once at game start from the content archive.
// Policies:
// - The parser owns no storage: it walks the bytes and hands every item to callbacks, checking
//   every length against the end of the data first. Outside bytes never stop the program:
//   a file that cannot be opened or is corrupt leaves an empty table and an Error line; a
//   corrupt one is also deleted from the archive, so the next start fetches it again.
// - Lookups hand out pointers into the loaded arrays (never copies); composite id 0 means
//   none and is never looked up. Out-of-range arguments are programming errors.
// Interactive thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t CPS_DATA_FILE_ID = 13290;
inline constexpr uint32_t CPS_DATA_PROFESSIONS = 11;
inline constexpr uint32_t CPS_DATA_TYPES = 20;
inline constexpr uint32_t CPS_DATA_FILE_SLOTS = 11;
// Record word bits.
inline constexpr uint32_t CPS_WORD_FILE_MASK = 0x7FF;
inline constexpr uint32_t CPS_WORD_TINT_BLIT0 = 0x800;
inline constexpr uint32_t CPS_WORD_OVERLAY = 0x4000;
inline constexpr uint32_t CPS_WORD_DEV = 0x20000;
inline constexpr uint32_t CPS_WORD_PROFESSION_SHIFT = 18;
inline constexpr uint32_t CPS_WORD_TYPE_SHIFT = 22;
// Types from this one on are items; below it base parts.
inline constexpr uint32_t CPS_TYPE_FIRST_ITEM = 14;

struct CpsDataRecord {
    uint32_t word;
    uint32_t file[CPS_DATA_FILE_SLOTS];  // 0 when absent
};

// What the parser reports, in file order; a callback returning false makes the file corrupt.
struct CpsDataCallbacks {
    void* user;
    bool (*raceCount)(void* user, uint32_t count);
    // ids: count little-endian u16 values, unaligned.
    bool (*typeList)(void* user, uint32_t race, uint32_t profession, uint32_t type, uint32_t count,
                     const uint8_t* ids);
    bool (*recordStart)(void* user, uint32_t word);
    // bit: 1 << slot.
    bool (*fileFound)(void* user, uint32_t fileId, uint32_t bit);
};

// Parses a composite data file; false when it is corrupt (or a callback refused an item).
bool CpsDataParse(const void* data, uint32_t size, const CpsDataCallbacks& callbacks);
// Empties the tables and loads the file of an archive file id; false (tables left empty)
// when it is missing or corrupt.
bool CpsDataLoad(uint32_t fileId);
// Empties the tables.
void CpsDataReset();

// The record of a composite id (1 ..).
const CpsDataRecord* CpsDataGetRecord(uint32_t id);
// Every record, record 0 included.
const CpsDataRecord* CpsDataGetRecords(uint32_t* count);
// The composites listed for a type (< 20), race and profession (< 11); a profession without
// any in the race gets its home race's list. Null with *count 0 when none.
const uint16_t* CpsDataGetTypeList(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
// The coded archive path of a file id.
void CpsDataGetFilePath(uint32_t fileId, char16_t* path, uint32_t pathLength);
// 0: the file belongs in download manifests.
uint32_t CpsDataCheckFile(uint32_t fileId);
// Whether a record file slot (0..10) holds a texture (a full-resolution file id N, with the
// half-resolution one at N + 1).
bool CpsDataIsTextureSlot(uint32_t slot);

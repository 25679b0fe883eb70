// File dependencies: the dependency table maps every base id (a logical file kept
// across versions) to the file id of its current version and the base ids it needs.
// The table is downloaded data, so it is checked as it loads: a malformed table, or one
// naming a base id twice, is refused and leaves nothing behind; a missing dependency or
// a cycle met while expanding is logged and skipped, never fatal.
//
// Table file (u32 little-endian): a leading 0, then records {file id, base id, the base
// ids it depends on, 0} up to the end of the data.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};

// Scratch state of expansions, kept between calls by its one owner.
struct FcDepSort;

// Results of FcDepLoad and FcDepReadPairs.
inline constexpr uint32_t FCDEP_OK = 0;
inline constexpr uint32_t FCDEP_ERR_SHORT = 1;       // under 4 bytes, or a record cut off before its ids
inline constexpr uint32_t FCDEP_ERR_LEAD = 2;        // the leading word is not 0
inline constexpr uint32_t FCDEP_ERR_FILE_ID = 3;     // a file id of 0
inline constexpr uint32_t FCDEP_ERR_BASE_ID = 4;     // a base id of 0
inline constexpr uint32_t FCDEP_ERR_UNENDED = 5;     // a dependency list without its 0
inline constexpr uint32_t FCDEP_ERR_DUPLICATE = 6;   // a base id that is already known

// Adds the table's records; on an error nothing of this table stays.
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Replaces pairs (only their base ids count) by the pairs that must be present, every
// file after those it depends on, each base id once; base ids the table lacks are
// dropped. With noDepends only the named files. *sort is created when null.
void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSort** sort, bool noDepends);
// Frees the scratch state (null allowed).
void FcDepFreeSort(FcDepSort* sort);
// Appends every record's pair, in load order.
void FcDepListAll(TArray<FcDepPair>* pairs);
// Appends the pairs of a table without loading it; 0 or the error of FcDepLoad (the
// pairs read before an error stay appended).
uint32_t FcDepReadPairs(uint32_t bytes, const void* data, TArray<FcDepPair>* pairs);
// Adds one record; false when its base id is known already.
bool FcDepAdd(uint32_t baseId, uint32_t fileId, uint32_t count, const uint32_t* depends);
// Forgets every record.
void FcDepClear();

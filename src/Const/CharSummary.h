// Character summary records: the small serialised summary the account server sends for each
// character of the character list, stored in versions 3 to 6. The converters bring an older
// record one version up through the version-upgrade chain; the character client reads
// version 6. Records come from the server: every converter checks size, version and entry
// count before reading and fails otherwise, which stops the chain.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Services/VersionUpgrade.h"

#include <cstdint>

inline constexpr uint32_t CHAR_SUMMARY_VERSION = 6;
// Equipment entries a summary holds at most.
inline constexpr uint32_t CHAR_SUMMARY_MAX_ENTRIES = 5;
// Bytes before the entries from version 4 on.
inline constexpr uint32_t CHAR_SUMMARY_HEADER_BYTES = 37;

// Version 3 (exactly 33 + 4 n bytes) to 4; context, when not null, is a uint32_t set to 1 on entry.
bool CharSummaryUpgrade3To4(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out);
// Version 4 to 5: flag bit 14 set.
bool CharSummaryUpgrade4To5(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out);
// Version 5 to 6: entries grow to 5 bytes.
bool CharSummaryUpgrade5To6(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out);
// The converter table indexed by source version (entries up to version 6).
extern const VersionConverter CHAR_SUMMARY_CONVERTERS[CHAR_SUMMARY_VERSION];
// Brings a record of any version to 6 in out; the version reached (6 when usable), 0 for a
// record too short to carry its version or of an unknown version.
uint32_t CharSummaryUpgrade(uint32_t bytes, const void* data, TArray<uint8_t>* out);

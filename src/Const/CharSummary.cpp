/*
 * Brings serialised character summaries up to version 6 one version at a time. CharSummaryUpgrade
 * reads the version from the first two bytes and hands the record, with the converter table, to
 * VersionUpgradeData. Each converter checks size, version and entry count before it allocates in
 * out, so a refused record adds no bytes there. Fields are little-endian and are read and written
 * byte by byte, because the 32-bit words at 33 and the entries sit at unaligned offsets.
 */
#include "Const/CharSummary.h"

#include "Base/Rtl/Mem.h"

namespace {

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    // The top byte is widened before its shift, since 0x80 and above shifted by 24 would not fit a
    // signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

constexpr uint32_t FLAG_BITS_0_13 = 0x3FFF;
constexpr uint32_t FLAG_BITS_0_14 = 0x7FFF;
constexpr uint32_t FLAG_BIT_14 = 0x4000;

// A record of version 4 or 5 with its entries of 4 bytes all inside it.
bool CharSummaryValid45(uint32_t bytes, const uint8_t* in, uint32_t version) {
    // The size test has to come first: it is what makes the reads at 0 and 32 stay inside the
    // record.
    if (bytes < CHAR_SUMMARY_HEADER_BYTES || Get16(in) != version)
        return false;
    uint32_t count = in[32];
    // Capping count at 5 also keeps 4 * count from overflowing. Extra bytes after the entries are
    // accepted here, unlike in version 3.
    return count <= CHAR_SUMMARY_MAX_ENTRIES && bytes >= CHAR_SUMMARY_HEADER_BYTES + 4 * count;
}

// Header, words 12..24, count and the value at 33 of a version-4/5 record, under a new
// version and flags; returns the start of the entries.
uint8_t* CharSummaryCopyHead(const uint8_t* in, uint32_t version, uint32_t flags, uint32_t entryBytes,
                             TArray<uint8_t>* out) {
    uint32_t count = in[32];
    uint8_t* o = out->AllocTail(CHAR_SUMMARY_HEADER_BYTES + entryBytes * count);
    MemCopy(o, in, 28);
    // Overwrites the old version that the 28-byte copy just brought along, so it must follow the
    // copy.
    Put16(o, version);
    Put32(o + 28, flags);
    o[32] = static_cast<uint8_t>(count);
    MemCopy(o + 33, in + 33, 4);
    return o + CHAR_SUMMARY_HEADER_BYTES;
}

}  // namespace

bool CharSummaryUpgrade3To4(uint32_t bytes, const void* data, void* context, TArray<uint8_t>* out) {
    // Set before any check, so the caller sees 1 even when the record is then refused.
    if (context)
        *static_cast<uint32_t*>(context) = 1;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Version 3 has no reserved word behind the count: a record without entries is 33 bytes.
    if (bytes < 33 || Get16(in) != 3)
        return false;
    uint32_t count = in[32];
    if (count > CHAR_SUMMARY_MAX_ENTRIES || bytes != 33 + 4 * count)
        return false;
    uint8_t* o = out->AllocTail(CHAR_SUMMARY_HEADER_BYTES + 4 * count);
    Put16(o, 4);
    MemCopy(o + 2, in + 2, 10);       // 16-bit value, 32-bit value, appearance word
    // Input bytes 16..31 land at 12..27, which frees 28..31 for the flags word that version 3
    // lacks.
    MemCopy(o + 12, in + 16, 16);     // the version-3 word at 12 is dropped
    // Bits 20..23 of the appearance word: 0x00700000 gives 7 and so flags 2, while 0x00100000
    // gives 1 and flags 1.
    uint32_t profession = Get32(in + 8) >> 20 & 0xF;
    Put32(o + 28, profession == 7 || profession == 8 ? 2 : 1);
    o[32] = static_cast<uint8_t>(count);
    Put32(o + 33, 0);
    MemCopy(o + 37, in + 33, 4 * count);
    return true;
}

bool CharSummaryUpgrade4To5(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (!CharSummaryValid45(bytes, in, 4))
        return false;
    // Bits from 14 up are cleared before bit 14 is set: 0xC001 becomes 0x4001.
    uint32_t flags = (Get32(in + 28) & FLAG_BITS_0_13) | FLAG_BIT_14;
    uint8_t* entries = CharSummaryCopyHead(in, 5, flags, 4, out);
    MemCopy(entries, in + CHAR_SUMMARY_HEADER_BYTES, 4 * in[32]);
    return true;
}

bool CharSummaryUpgrade5To6(uint32_t bytes, const void* data, void*, TArray<uint8_t>* out) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (!CharSummaryValid45(bytes, in, 5))
        return false;
    uint32_t count = in[32];
    // The wider mask keeps bit 14, which the step from 4 to 5 has set.
    uint8_t* entries = CharSummaryCopyHead(in, 6, Get32(in + 28) & FLAG_BITS_0_14, 5, out);
    for (uint32_t i = 0; i < count; ++i) {
        // Entry 1 moves from byte 41 to byte 42; the fifth byte of each entry starts at 0.
        MemCopy(entries + 5 * i, in + CHAR_SUMMARY_HEADER_BYTES + 4 * i, 4);
        entries[5 * i + 4] = 0;
    }
    return true;
}

const VersionConverter CHAR_SUMMARY_CONVERTERS[CHAR_SUMMARY_VERSION] = {
    nullptr, nullptr, nullptr, CharSummaryUpgrade3To4, CharSummaryUpgrade4To5, CharSummaryUpgrade5To6,
};

uint32_t CharSummaryUpgrade(uint32_t bytes, const void* data, TArray<uint8_t>* out) {
    if (bytes < 2)
        return 0;
    uint32_t version = Get16(static_cast<const uint8_t*>(data));
    if (version < 3 || version > CHAR_SUMMARY_VERSION)
        return 0;
    return VersionUpgradeData(bytes, data, version, CHAR_SUMMARY_VERSION, CHAR_SUMMARY_CONVERTERS, nullptr, out);
}

// libFuzzer target for character summary records: any record upgrades or stops without
// reading outside its bytes, a record that reaches version 6 has its exact size, and the
// character client's reader refuses or reads it within its bytes, its words in their
// fields' ranges.
#include "Char/CharData.h"
#include "Const/CharSummary.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so reads past the end are caught.
    std::vector<uint8_t> record(data, data + size);
    TArray<uint8_t> out;
    uint32_t version = CharSummaryUpgrade(uint32_t(record.size()), record.data(), &out);
    if (version == CHAR_SUMMARY_VERSION && (data[0] | data[1] << 8) != 6 &&
        out.Count() != CHAR_SUMMARY_HEADER_BYTES + 5 * out[32])
        abort();

    uint32_t words[CHAR_SUMMARY_WORDS];
    uint32_t converted = 2;
    bool read = CharSummaryUnpack(record.data(), uint32_t(record.size()), words, &converted);
    if (converted > 1 || (converted && (data[0] | data[1] << 8) != 3))
        abort();
    if (read && (words[CHAR_SUMMARY_ITEM_COUNT] > CHAR_SUMMARY_MAX_ENTRIES || words[CHAR_SUMMARY_LEVEL] > 31 ||
                 words[CHAR_SUMMARY_MAP] > 0xFFFF || words[CHAR_SUMMARY_DISPLAY] > 1))
        abort();
    if (read) {
        // What was read packs again to the record's first bytes (a version-6 record).
        TArray<uint8_t> again;
        CharSummaryPack(words, &again);
        if ((data[0] | data[1] << 8) == 6 && again.Count() <= size && memcmp(again.Ptr(), data, 28) != 0)
            abort();
    }
    return 0;
}

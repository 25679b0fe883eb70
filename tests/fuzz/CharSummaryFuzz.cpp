// libFuzzer target for the character summary upgrade chain: any record upgrades or stops
// without reading outside its bytes, and a record that reaches version 6 has its exact size.
#include "Const/CharSummary.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so reads past the end are caught.
    std::vector<uint8_t> record(data, data + size);
    TArray<uint8_t> out;
    uint32_t version = CharSummaryUpgrade(uint32_t(record.size()), record.data(), &out);
    if (version == CHAR_SUMMARY_VERSION && (data[0] | data[1] << 8) != 6 &&
        out.Count() != CHAR_SUMMARY_HEADER_BYTES + 5 * out[32])
        abort();
    return 0;
}

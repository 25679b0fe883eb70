// libFuzzer target for dependency tables: arbitrary bytes loaded as a table, read by the
// pair reader and expanded. Nothing may read out of bounds, trip an assertion or leak;
// a refused table leaves no record behind, and a loaded one lists what the reader reads.
#include "Net/FileCli/FcDep.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const uint32_t bytes = static_cast<uint32_t>(size);
    FcDepClear();
    TArray<FcDepPair> read;
    const uint32_t readResult = FcDepReadPairs(bytes, data, &read);
    const uint32_t loadResult = FcDepLoad(bytes, data);
    TArray<FcDepPair> all;
    FcDepListAll(&all);
    if (loadResult && all.Count())
        abort();
    if (!loadResult && (readResult || all.Count() != read.Count()))
        abort();
    FcDepSort* sort = nullptr;
    FcDepExpand(&all, &sort, false);
    FcDepExpand(&all, &sort, true);
    FcDepFreeSort(sort);
    FcDepClear();
    return 0;
}

#include "Base/Services/VersionUpgrade.h"

namespace {

bool VersionInArray(const TArray<uint8_t>& array, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return array.Alloc() && p >= array.Ptr() && p < array.Ptr() + array.Alloc();
}

}  // namespace

uint32_t VersionUpgradeData(uint32_t bytes, const void* data, uint32_t fromVersion, uint32_t toVersion,
                            const VersionConverter* converters, void* context, TArray<uint8_t>* output) {
    TArray<uint8_t> scratch(256);
    // Converters never write the array they read: input that already lies in the output
    // array sends the first one to the scratch array.
    TArray<uint8_t>* target = VersionInArray(*output, data) ? &scratch : output;
    const TArray<uint8_t>* last = nullptr;
    uint32_t version = fromVersion;
    while (version < toVersion && converters[version]) {
        target->SetCount(target->Alloc(), 0);
        if (!converters[version](bytes, data, context, target))
            break;
        ++version;
        last = target;
        bytes = target->Count();
        data = target->Ptr();
        target = target == output ? &scratch : output;
    }
    if (last == &scratch)
        output->Assign(scratch.Ptr(), scratch.Count());
    else if (!last && !(data == output->Ptr() && bytes == output->Count())) {
        // Part of the output array's own content goes through the scratch array.
        TArray<uint8_t>* source = output;
        if (VersionInArray(*output, data)) {
            scratch.Assign(static_cast<const uint8_t*>(data), bytes);
            data = scratch.Ptr();
        }
        source->Assign(static_cast<const uint8_t*>(data), bytes);
    }
    return version;
}

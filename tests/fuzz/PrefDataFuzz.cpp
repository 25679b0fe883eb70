// libFuzzer target for the preference blobs: any bytes, as an account or a character blob
// of any version, load without reading outside them, and what the store then writes reads
// back to the same blob.
#include "Engine/Frame/FrApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrData.h"
#include "Ui/UiApi.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> g_sent;

bool Keep(uint32_t bytes, const void* data) {
    g_sent.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    return true;
}

void KeepChar(uint32_t bytes, const void* data) {
    Keep(bytes, data);
}

const PrefOwnerOps kOps = {UiPrefGetMapping, nullptr, Keep, KeepChar};

bool Start() {
    FrameStartup();
    PrefSetOwnerOps(&kOps);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);  // no local archive here
    PrefInitialize();
    return true;
}

std::vector<uint8_t> Save(uint32_t location) {
    g_sent.clear();
    PrefDataSave(location);
    return g_sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size < 1)
        return 0;
    uint32_t location = data[0] & 1 ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    // A copy of exactly the blob's bytes, so reads past the end are caught.
    std::vector<uint8_t> blob(data + 1, data + size);
    // Each input loads over what the inputs before left (the sign-in reset needs an event
    // context, which this target has not).
    PrefDataLoad(location, uint32_t(blob.size()), blob.empty() ? nullptr : blob.data());
    std::vector<uint8_t> first = Save(location);
    if (first.empty())
        return 0;
    PrefDataLoad(location, uint32_t(first.size()), first.data());
    if (Save(location) != first)
        abort();
    return 0;
}

// libFuzzer target for the interface's outside input: the first byte chooses what the
// rest is. Even: a gamepad form file (any bytes load without a crash; a missing or bad
// value leaves its default). Odd: district-count answers of the connection layer, records
// of any length and content, some for queries that were asked and some not.
#include "FuzzSupport.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Prop.h"
#include "Net/Cli/GcApi.h"
#include "Ui/UiContext.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Requests go nowhere: only the records matter.
UiOps MakeOps() {
    UiOps ops = *UiDefaultOps();
    ops.broadcast = [](uint32_t, void*) {};
    // No event context runs here: the district counts' answer handler is called directly.
    ops.eventRegister = [](uint32_t, EvtHandler) {};
    ops.eventUnregister = [](uint32_t, EvtHandler) {};
    ops.isLoggedIn = [] { return true; };
    ops.requestDistrictCounts = [](uint32_t, uint32_t, uint32_t) {};
    ops.gameTypeOfMap = [](uint32_t) { return 0u; };
    ops.prefValue = [](uint32_t) { return 51u; };
    return ops;
}

void FormFile(const uint8_t* data, size_t size) {
    static const std::string sysPath = FuzzTempPath("ks-pad-fuzz-" + std::to_string(getpid()) + ".txt");
    if (FILE* file = std::fopen(sysPath.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    char16_t path[260];
    if (OsPathFromSystem(sysPath.c_str(), path, 260))
        UiLoadFormFile(path);
}

void Answers(const uint8_t* data, size_t size) {
    UiContextCreate();
    for (int32_t key = 0; key < 4; ++key)
        UiDistrictCountsRequest(key, key & 1);
    // Records of the lengths the bytes give, each at most one answer long and a half.
    while (size >= 2) {
        const size_t length = std::min<size_t>(data[0] % 97, size - 1);
        UiDistrictCountsOnAnswer(GC_EVENT_DISTRICT_COUNTS, data + 1, static_cast<uint32_t>(length));
        data += 1 + length;
        size -= 1 + length;
    }
    for (int32_t key = 0; key < 4; ++key)
        for (uint32_t language = 0; language < UI_DISTRICT_LANGUAGES; ++language)
            if (UiDistrictCountsGetState(key, key & 1))
                UiDistrictCountsGetCount(key, key & 1, language);
    UiDistrictCountsPrune();
    UiContextDestroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const UiOps ops = MakeOps();
    if (size == 0)
        return 0;
    // A context of its own per input, so none is left set when the program ends.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    UiSetOps(&ops);
    if (data[0] & 1)
        Answers(data + 1, size - 1);
    else
        FormFile(data + 1, size - 1);
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}

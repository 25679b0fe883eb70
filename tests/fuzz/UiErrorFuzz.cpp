// libFuzzer target for the error texts: arbitrary event ids and result records from the
// servers through the text builder and the code suffix. Nothing may read past the record,
// trip an assertion or build a coded text the text module refuses.
//
// Input: the first four bytes are the event id (little-endian), the rest is the record
// (its result code first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Pref/PrIds.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"

namespace {

uint32_t Territory(int32_t territory) {
    return 2576 + static_cast<uint32_t>(territory & 7);
}
uint32_t Region() {
    return 1;
}
NetAddress s_rejoin;
void Rejoin(NetAddress* out) {
    *out = s_rejoin;
}
bool Restart() {
    return false;
}
void Quit() {}
void Url(uint32_t) {}
int32_t NoRegion() {
    return -1;
}

const UiErrorOps kOps = {Territory, Region, Rejoin, Restart, Quit, Url, nullptr};
const PrefOwnerOps kPrefOps = {UiPrefGetMapping, NoRegion, nullptr, nullptr};

bool Start() {
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    UiErrorSetOps(&kOps);
    s_rejoin.family = NET_ADDRESS_FAMILY_IPV4;
    s_rejoin.address = 0x04030201;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size < 8 || size > 4096)
        return 0;
    uint32_t eventId;
    std::memcpy(&eventId, data, 4);
    // The record in a block of its own size, so that a read past it is caught.
    std::vector<uint8_t> record(data + 4, data + size);
    PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, record[0] & 1, false);
    uint32_t shown = 0;
    const char16_t* text = UiErrorGetText(eventId % 260, record.data(), static_cast<uint32_t>(record.size()), &shown);
    const char16_t* dialog = UiErrorAddCodeSuffix(text, shown);
    if (!TextValidateCoded(dialog))
        abort();
    TextRecycleBuffers();
    return 0;
}

// libFuzzer target for the file-server connection's receive path: arbitrary bytes as
// what a current server sends. Nothing may read or write out of bounds, trip an
// assertion or leak; a violation only drops the connection.
#include "Net/FileCli/FcSrv.h"

#include <cstddef>
#include <cstdint>

namespace {

void OnChange(uint32_t, uint32_t, uint32_t) {}
bool OnFile(uint32_t fileId, uint32_t, uint32_t, uint32_t, uint8_t* data) {
    delete[] data;
    return fileId & 1;  // some files wanted, some not
}
void OnCancel(uint32_t) {}

const FcSrvClient kClient = {OnChange, OnFile, OnCancel, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    FcSrvReceiveForTest(data, static_cast<uint32_t>(size), &kClient);
    return 0;
}

#include "Ui/Game/Vendor/Vendor.h"

uintptr_t VendorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

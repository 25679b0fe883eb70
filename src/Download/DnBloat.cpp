// The expansion step; no expansion exists yet, so every file is stored as received.
#include "Download/DnBloat.h"

int32_t DnBloatGetClass(uint32_t, const void*) {
    return 0;
}

void DnBloatExpand(uint32_t, uint32_t, const void*, bool* failed, TArray<uint8_t>* newData, void** incrementalState) {
    *failed = false;
    newData->SetCount(newData->Alloc(), 0);
    if (incrementalState)
        *incrementalState = nullptr;
}

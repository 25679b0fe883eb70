#include "Engine/Map/Occluders/Occluders.h"

struct COccluderSet {
    uint32_t count = 0;
};

COccluderSet* OccludersCreate() {
    return new COccluderSet;
}

COccluderSet* OccludersImport(uint32_t, const void*) {
    return new COccluderSet;
}

void OccludersDestroy(COccluderSet* set) {
    delete set;
}

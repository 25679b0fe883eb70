#include "Engine/Gr/GrLight.h"

uint32_t GrLightGetAmbient() {
    return 0xFF000000;
}

bool GrLightGather(GrLightBatch*, void*, void*, const GrBound&, uint32_t* lightSet) {
    *lightSet = 0;
    return true;
}

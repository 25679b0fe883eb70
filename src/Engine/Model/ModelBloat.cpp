// Model expansion: nothing to do until the model loader exists.
#include "Engine/Model/ModelBloat.h"

uint32_t ModelBloatFile(uint32_t, uint32_t, const void*, void** incrementalState) {
    if (incrementalState)
        *incrementalState = nullptr;
    return 1;
}

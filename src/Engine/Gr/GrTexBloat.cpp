// Texture expansion: only the signature check until the texture reader exists.
#include "Engine/Gr/GrTexBloat.h"

#include <cstring>

uint32_t GrTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>*, void** incrementalState) {
    if (incrementalState)
        *incrementalState = nullptr;
    return bytes >= 4 && !memcmp(data, "ATEX", 4);
}

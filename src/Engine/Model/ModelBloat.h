// The model loader's check and expansion of downloaded model files (chunk containers
// of types 2 and 5), in place before they are stored. Until the model loader exists a
// model file is stored as received.
#pragma once

#include <cstdint>

// Non-zero on success; unfinished work stays in *incrementalState (may be null).
uint32_t ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, void** incrementalState);

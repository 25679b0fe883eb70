// The map's shores. Minimal body until shores land: an object with no shore lines.
#pragma once

#include <cstdint>

struct CShore;

// An empty shore over the map's rectangle.
CShore* ShoreCreate(const float rect[4]);
// The shore of a chunk, or null when it is corrupt; the bytes are not read yet.
CShore* ShoreImport(const float rect[4], uint32_t bytes, const void* data, const char16_t* names);
// Frees the shore.
void ShoreDestroy(CShore* shore);

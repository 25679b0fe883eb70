// The composite texture cache: one texture object per file and resolution, shared by every
// character wearing the part. Half-resolution requests are keyed with bit 31 set. While a
// full-resolution file has not arrived, a substitute scaled up from its half-resolution
// file (id + 1) may stand in; it is replaced once the file is there.
#pragma once

#include "Engine/Gr/GrTex.h"

#include <cstdint>

inline constexpr uint32_t CPS_CACHE_HALF = 0x1;        // half resolution
inline constexpr uint32_t CPS_CACHE_SUBSTITUTE = 0x2;  // a scaled substitute may stand in
inline constexpr uint32_t CPS_CACHE_HALF_KEY = 0x80000000u;

// A new reference to the cached or newly loaded texture; *scaled (may be null) whether it is
// a substitute.
HGrTexture CpsCacheGetTexture(uint32_t fileId, uint32_t flags, bool* scaled);
// The monster skin cache: one skin per monster class, fixed by the class's first agent.
// A new reference to the class's skin, or null.
HGrTexture CpsCacheGetMonsterSkin(uint32_t classId);
// Keeps a reference to texture as the class's skin.
void CpsCacheSetMonsterSkin(uint32_t classId, HGrTexture texture);
// Empties both caches, releasing their references.
void CpsCacheClear();
// Entries held (both caches).
uint32_t CpsCacheGetCount();

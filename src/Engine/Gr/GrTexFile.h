// Textures loaded from image files: a plain path or an archive file id coded in the name.
// A request returns at once; the file is read in the background and polled once per frame
// (each pending file at most every 10 frames, about 64 KiB decoded per frame), and a caller
// that needs the pixels now waits for a read already in flight. One texture is shared per
// (name ignoring case, mip request). Missing, undecodable or badly sized files leave a 4 x 4
// placeholder. Device thread only.
#pragma once

#include "Engine/Gr/GrTex.h"

#include <cstdint>

// Once per frame, after IGrTextureResetModifyCount: polls pending files, then runs the
// budgeted modification pass.
void IGrTextureFrameUpdate();

// A texture over the cached or newly loading texture of a file (a path, or an archive file id
// coded in the name).
HGrTexture GrTextureCreateFromFile(const char16_t* filename, uint32_t flags);
// Entries whose file has not been read yet.
uint32_t IGrTextureFileGetPendingCount();

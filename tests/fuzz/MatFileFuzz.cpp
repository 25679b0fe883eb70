// libFuzzer target for material-file data: arbitrary bytes as an embedded material through
// resolution, the pass data of the first passes and a chunk look-up. Nothing may read out
// of bounds nor trip an assertion: bad data leaves an unusable material or the default pass.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0xFFFFFFFF)
        return 0;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    static uint32_t s_pixels[4][16];
    HGrTexture textures[4];
    for (uint32_t i = 0; i < 4; ++i) {
        s_pixels[i][0] = i;
        void* levels[1] = {s_pixels[i]};
        textures[i] = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS);
    }
    const uint32_t map[3] = {0, 1, 2};
    HGrMaterial material =
        GrMaterialCreateFromData(static_cast<uint32_t>(size), data, 4, textures, 3, map, 0);
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    if (IGrMaterialIsUsable(object)) {
        uint32_t shaderId, state, collageId, flags, sortOrder;
        IGrMaterialGetRenderInfo(object, &shaderId, &state, &collageId, &flags, &sortOrder);
        const GrDdiCallbacks* callbacks = GrDdiGetCallbacks();
        GrMatStage stages[16];
        uint32_t counts[4] = {8, 8, 8, 8};
        for (uint32_t pass = 0; pass < 4; ++pass) {
            uint32_t mask, last = 1;
            bool ok = callbacks->IGrMatGetPassData(shaderId, pass, counts, stages, &state, &mask, &last);
            if (!ok || last)
                break;
        }
        uint32_t mask, transformCount;
        const uint32_t* transformMap;
        callbacks->IGrMatGetBinaryChunk(shaderId, FourCC("DX9S"), &state, &mask, &transformCount, &transformMap);
    }
    HandleClose(material);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}

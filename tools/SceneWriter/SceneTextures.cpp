/*
 * Paints small textures in memory, pixel by pixel or block by block, and hands each back as the
 * bytes of a DDS file. The gradient and the shadow pictures are plain ARGB arrays that
 * ModelWriterDds turns into files. The tile source is instead written as ready DXT3 blocks, level
 * by level, into an image that must be freed once it has been encoded.
 */
#include "SceneTextures.h"

#include "AgentView/AvFootprint.h"
#include "AgentView/AvShadow.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "ModelWriter/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<uint8_t> SceneGradient(uint32_t top, uint32_t bottom) {
    std::vector<uint32_t> argb(16 * 16);
    for (uint32_t y = 0; y < 16; ++y) {
        uint32_t pixel = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            // Signed, since a channel may fall from top to bottom: 0x9C to 0x3A gives 156 - 98 * 5
            // / 15 = 124 in row 5. Row 15 lands exactly on bottom.
            const int32_t a = int32_t(top >> shift & 0xFF), b = int32_t(bottom >> shift & 0xFF);
            pixel |= uint32_t(a + (b - a) * int32_t(y) / 15) << shift;
        }
        for (uint32_t x = 0; x < 16; ++x)
            argb[y * 16 + x] = pixel;
    }
    return ModelWriterDds(16, 16, argb);
}

std::vector<uint8_t> SceneTileSource(uint16_t a, uint16_t b) {
    constexpr uint32_t side = 256, levels = 9;
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, {side, side}, levels, nullptr);
    if (!bits)
        return {};
    for (uint32_t l = 0; l < levels; ++l) {
        // The 2 x 2 and 1 x 1 levels still take one whole block.
        const uint32_t blocks = std::max(1u, (side >> l) / 4);
        auto* out = static_cast<uint8_t*>(bits[l]);
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx, out += 16) {
                // Cells are 8, 4, 2 and 1 blocks wide on levels 0 to 3, so the checker stays in
                // place as the levels shrink; further down a cell stays one block.
                const uint16_t colour = ((bx >> (3 - std::min(l, 3u))) ^ (by >> (3 - std::min(l, 3u)))) & 1 ? a : b;
                std::memset(out, 0xFF, 8);  // every texel opaque
                // Both end colours are equal and every index is 0, so the block is one flat
                // colour.
                const uint8_t block[8] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0};
                std::memcpy(out + 8, block, 8);
            }
    }
    TArray<uint8_t> file;
    const bool ok = GrImageWriteMemory(&file, u"dds", bits, nullptr, GR_FORMAT_DXT3, {side, side}, levels);
    GrImageFree(bits);
    return ok ? std::vector<uint8_t>(file.begin(), file.end()) : std::vector<uint8_t>();
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> SceneShadowFiles() {
    std::vector<uint32_t> blob(32 * 32), print(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const uint32_t alpha = uint32_t(std::lround(255.0f * std::clamp(1.0f - r, 0.0f, 1.0f)));
            // Alpha is at most 255, so the product copies it into all four channels without a
            // carry.
            blob[y * 32 + x] = alpha * 0x01010101u;
            // The sole fills the upper three quarters, the heel the rest, narrower.
            const float half = y < 22 ? 0.55f : 0.4f;
            // Rows 20 to 23 stay clear between sole and heel, which hides the change of width at
            // row 22.
            const bool inside = std::fabs(dx) < half && (y < 20 || y > 23) && y > 1 && y < 31;
            print[y * 32 + x] = inside ? 0xE0302418u : 0x00302418u;
        }
    return {{AV_SHADOW_BLOB_FILE, ModelWriterDds(32, 32, blob)},
            {AV_FOOTPRINT_LIT_TEXTURE, ModelWriterDds(32, 32, print)},
            {AV_FOOTPRINT_TEXTURE, ModelWriterDds(32, 32, print)}};
}

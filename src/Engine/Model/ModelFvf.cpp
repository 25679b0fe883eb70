// Vertex formats of model geometry.
#include "Engine/Model/ModelFvf.h"

#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrFvf.h"

uint32_t MdlFvfToGrFvf(uint32_t word) {
    // For example, stored word 0x1015 (position, normal, set 0, tangent) becomes 0x100 | 0x10 |
    // 0x5 = 0x115.
    return (word & 0xFF0) << 4 | (word >> 8 & 0x30) | (word & 0xF);
}

uint32_t ModelFvfLayout(bool normals, bool tangents, bool bitangents, bool forceGroups, uint32_t texSets,
                        uint32_t groupCount, uint32_t* word, uint32_t* size) {
    // The low texSets bits are filled from bit 4 up, so 2 sets give 0x30 and 0 sets give none.
    // texSets must not exceed 8, since a ninth bit would land on MDL_FVF_TANGENT.
    uint32_t w = MDL_FVF_POSITION | ((1u << texSets) - 1) << 4;
    if (normals)
        w |= MDL_FVF_NORMAL;
    if (tangents)
        w |= MDL_FVF_TANGENT;
    if (bitangents)
        w |= MDL_FVF_BITANGENT;
    if (forceGroups || groupCount > 1)
        w |= MDL_FVF_GROUP;
    *word = w;
    *size = GrFvfGetVertexSize(MdlFvfToGrFvf(w));
    return *size;
}

namespace {

// Copies one element of bytes per vertex to offset inside each destination vertex.
void CopyStream(uint8_t* dest, uint32_t stride, uint32_t offset, uint32_t count, const void* source,
                uint32_t bytes) {
    // Checks that the element stays inside one vertex; the caller must provide count whole
    // vertices in dest and count tightly packed elements in source.
    ASSERTMSG(offset + bytes <= stride, "destOffset + sourceSize <= destStride");
    const auto* from = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i)
        memcpy(dest + i * stride + offset, from + i * bytes, bytes);
}

}  // namespace

void ModelFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t count, const float* positions,
                        const float* normals, const float* tangents, const float* bitangents,
                        const float* const* texCoords, uint32_t groupCount, const uint32_t* groupSizes) {
    auto* out = static_cast<uint8_t*>(dest);
    // Attributes lie in bit order, so the size of a format holding just the lower bits is the
    // attribute's offset. With position and group present, the normal starts at 12 + 4 = 16.
    auto offsetOf = [grFvf](uint32_t bit) { return GrFvfGetVertexSize(grFvf & (bit - 1)); };
    if (grFvf & GR_FVF_POSITION)
        CopyStream(out, stride, 0, count, positions, 12);
    if (grFvf & GR_FVF_NORMAL)
        CopyStream(out, stride, offsetOf(GR_FVF_NORMAL), count, normals, 12);
    const uint32_t sets = GR_FVF_TEXCOORD_COUNT(grFvf);
    // Texture sets follow each other from here, 8 bytes apiece, so the format must use sets 0
    // upwards without gaps.
    const uint32_t texOffset = offsetOf(GR_FVF_TEXCOORD0);
    for (uint32_t i = 0; i < sets; ++i)
        CopyStream(out, stride, texOffset + 8 * i, count, texCoords[i], 8);
    if (grFvf & GR_FVF_TANGENT)
        CopyStream(out, stride, offsetOf(GR_FVF_TANGENT), count, tangents, 12);
    if (grFvf & GR_FVF_BITANGENT)
        CopyStream(out, stride, offsetOf(GR_FVF_BITANGENT), count, bitangents, 12);
    if (grFvf & GR_FVF_GROUP) {
        const uint32_t groupOffset = offsetOf(GR_FVF_GROUP);
        ASSERTMSG(groupOffset + 4 <= stride, "destOffset + sourceSize <= destStride");
        uint32_t index = 0;
        // Sizes {2, 3} with count 4 write groups 0, 0, 1, 1: the run is cut at count. An empty
        // group writes nothing but still uses up its number. If the sizes add up to less than
        // count, the remaining vertices keep the group bytes they had.
        for (uint32_t g = 0; g < groupCount && index < count; ++g) {
            for (uint32_t n = 0; n < groupSizes[g] && index < count; ++n, ++index) {
                ASSERTMSG(index < count, "index < vertexCount");
                memcpy(out + index * stride + groupOffset, &g, 4);
            }
        }
    }
}

bool ModelFvfTexCoordsEqual(uint32_t grFvf, uint32_t vertexSize, const void* a, const void* b) {
    ASSERTMSG(GR_FVF_TEXCOORDS(8) & grFvf, "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint32_t start = GrFvfGetVertexSize(grFvf & (GR_FVF_TEXCOORD0 - 1));
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    // Texture coordinates have the highest format bits, so they run to the end of the vertex;
    // vertexSize must match grFvf.
    for (uint32_t at = start; at + 4 <= vertexSize; at += 4) {
        float fa, fb;
        memcpy(&fa, pa + at, 4);
        memcpy(&fb, pb + at, 4);
        // A difference of exactly 1/256 still counts as equal.
        if (std::fabs(fa - fb) > 0.00390625f)
            return false;
    }
    return true;
}

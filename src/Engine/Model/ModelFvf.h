// Vertex formats of model geometry: the stored format word of a geoset, its conversion to
// the renderer's format bits, and the interleaving of separate attribute streams into one
// vertex buffer in the renderer's layout (attributes in bit order). Pure functions without
// state; expansion and combining call them from any thread.
#pragma once

#include <cstdint>

// Stored format word bits (the renderer's bits are in Engine/Gr/GrFvf.h).
enum : uint32_t {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_GROUP = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_TEXCOORD0 = 0x10,  // set k on bit 0x10 << k
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BITANGENT = 0x2000,
};

// The renderer format of a stored format word: bits 0-3 stay, 4-11 move to 8-15 (texture
// sets), 12-13 move to 4-5 (tangent, bitangent).
uint32_t MdlFvfToGrFvf(uint32_t word);
// The stored format word of a geoset (*word) and its vertex size (*size, also the result);
// the group index is present when forced or with more than one group.
uint32_t ModelFvfLayout(bool normals, bool tangents, bool bitangents, bool forceGroups, uint32_t texSets,
                        uint32_t groupCount, uint32_t* word, uint32_t* size);
// Fills count vertices of dest (renderer format grFvf, stride bytes each) from the
// streams present in the format: positions, normals, tangents, bitangents (3 floats per
// vertex), texCoords[i] (2 floats per vertex) for set i; with the group bit, each vertex's
// group from the run of group sizes (group 0 covers the first sizes[0] vertices, ...).
void ModelFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t count, const float* positions,
                        const float* normals, const float* tangents, const float* bitangents,
                        const float* const* texCoords, uint32_t groupCount, const uint32_t* groupSizes);
// Whether two vertices' texture coordinates agree within 1/256 in every component; the
// format (renderer bits) must have texture coordinates.
bool ModelFvfTexCoordsEqual(uint32_t grFvf, uint32_t vertexSize, const void* a, const void* b);

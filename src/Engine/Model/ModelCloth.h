// Cloth data: a model file stores each cloth compactly; expansion derives what the cloth
// simulation needs: a reduced mesh of about half the triangles (a second level of detail,
// its vertices first in the vertex buffer), distance (and optionally bending) constraints
// with rest lengths for both meshes, the soft-lock weight of every simulated vertex, and for
// every vertex the reduced mesh drops, the reduced triangle that carries it (transitions).
// The first lockCount vertices are locked: they follow the skeleton and keep their indices.
// Policies: stored records come from downloaded files, so a record that breaks the
// invariants (counts that do not fit, an index out of range, a rest length outside
// (0.001, inf), an unlocked vertex no triangle uses, a soft lock on a locked vertex) is
// refused with an error line and the expansion fails; a reduced mesh that is not hung from
// a locked vertex is dropped and the cloth is simulated at full detail. No state is kept.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <vector>

// Bits of a cloth record's flags byte.
enum : uint8_t {
    MODEL_CLOTH_RENDER = 0x01,      // passed on to the renderer
    MODEL_CLOTH_NO_REDUCED = 0x02,  // no reduced mesh
    MODEL_CLOTH_ALL_GROUPS = 0x40,  // every vertex has a group index; soft-lock weights apply
};

// Sizes of the fixed parts of the stored and the expanded record.
inline constexpr uint32_t MODEL_CLOTH_STORED_HEADER_BYTES = 31;
inline constexpr uint32_t MODEL_CLOTH_EXPANDED_HEADER_BYTES = 46;
inline constexpr uint32_t MODEL_CLOTH_SHAPE_BYTES = 36;

// The expanded record's header, little-endian and packed.
#pragma pack(push, 1)
struct ModelClothHeader {
    uint32_t groupCount;
    uint32_t transCount;
    uint32_t material;
    uint8_t flags;
    float weight;
    uint8_t rigidness;
    uint8_t bending;
    uint8_t texCoordSets;
    uint16_t vertexCount;
    uint32_t indexCount;
    uint32_t lockCount;
    uint32_t shapeCount;
    uint16_t softLockCount;
    uint16_t constraintCount;         // full mesh (e0)
    uint16_t reducedConstraintCount;  // reduced mesh (e1)
    uint16_t reducedVertexCount;      // m
    uint32_t reducedIndexCount;
};
#pragma pack(pop)
static_assert(sizeof(ModelClothHeader) == MODEL_CLOTH_EXPANDED_HEADER_BYTES);

// Expands clothCount stored records lying one after another in bytes, appending one
// expanded record each to *out. False (with *out as it was and an error logged) when a
// record runs past bytes or breaks its invariants.
bool ModelClothExpand(uint32_t clothCount, const void* firstRecord, uint32_t bytes, TArray<uint8_t>* out);
// Whether a mesh is fit for simulation: every locked vertex is used and every edge is
// connected through edges to a locked vertex (the first edge that is not is logged).
// triangles must be a non-empty multiple of 3 and lockCount at least 1.
bool ModelClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* triangles, uint32_t lockCount);

// One expanded record read into aligned arrays for the renderer's cloth.
struct ModelClothData {
    ModelClothHeader header;
    uint32_t bytes;  // of the record in the file
    std::vector<uint32_t> groups, transforms, vertexGroups;
    std::vector<float> vertices;  // vertexCount x (3 + 2 x texCoordSets)
    std::vector<uint16_t> indices;
    std::vector<uint8_t> shapes;  // shapeCount x MODEL_CLOTH_SHAPE_BYTES, as stored
    std::vector<float> softLocks;
    std::vector<uint16_t> constraints, reducedConstraints;  // pairs
    std::vector<float> restLengths, reducedRestLengths;
    std::vector<uint16_t> reducedIndices;
    std::vector<float> transitionWeights;      // the address ModelBuild hands on as the weights
    std::vector<uint16_t> transitionVertices;  // three per vertex the reduced mesh drops
};
// Reads the expanded record at record (left bytes available). The record comes from the
// archive, so everything the simulation would trust is checked: sizes, rigidness 1..31, a
// finite non-zero weight, 1-4 coordinate sets, group and transform numbers, indices and
// constraints within their mesh, finite values, shapes of a known kind. False when any fails.
bool ModelClothRead(const uint8_t* record, uint64_t left, ModelClothData* out);

// Vertex formats: a 32-bit set of component bits whose components follow one another in
// bit order inside a vertex (position, group, normal, diffuse, tangent, bitangent, packed
// tangent frame, texture coordinate sets from bit 0x100 up without gaps), and the
// conversion of vertex arrays between formats, plain or through transform matrices
// (GrMatrix.h; with groups, the matrix of each vertex's group).
// Conversions look up a table of fast converters keyed by (destination, source, transform)
// filled once by the renderer's start-up registration (GrStartup.h); a pair without one takes
// the general path, which gives the same bytes. Lookups take no lock.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct GrMatrix;

enum : uint32_t {
    GR_FVF_POSITION = 0x1,       // x, y, z floats
    GR_FVF_GROUP = 0x2,          // u32 whose low byte indexes the group's matrix
    GR_FVF_NORMAL = 0x4,         // x, y, z floats
    GR_FVF_DIFFUSE = 0x8,        // 32-bit colour
    GR_FVF_TANGENT = 0x10,       // x, y, z floats
    GR_FVF_BITANGENT = 0x20,     // x, y, z floats
    GR_FVF_TANGENT_FRAME = 0x40, // packed normal, tangent and bitangent words (GrFvfPackUnit)
    GR_FVF_TEXCOORD0 = 0x100,    // set k on bit 0x100 << k: u, v floats
    GR_FVF_TEXCOORD_MASK = 0xFF00,
};

// n texture coordinate sets on the lowest texture coordinate bits.
constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}
// Texture coordinate sets of a format: the highest set bit of 0xFF00 decides.
constexpr uint32_t GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    return (fvf & GR_FVF_TEXCOORD_MASK) ? MathHighBitPos(fvf & GR_FVF_TEXCOORD_MASK) - 7 : 0;
}

// Bytes of a vertex: the sum of the sizes of the bits present (bits 16 and up do not count).
uint32_t GrFvfGetVertexSize(uint32_t fvf);
// The format of combined models: position, texCoordCount sets, a normal when asked and a
// group when there is more than one group; *vertexSize its size.
uint32_t GrFvfBuild(bool hasNormal, uint32_t texCoordCount, uint32_t groupCount, uint32_t* vertexSize);
// Packed tangent frame word 0x00XXYYZZ of a unit vector: each byte floor(256 (0.5 + 0.4999995 v)).
uint32_t GrFvfPackUnit(float x, float y, float z);

// Converts count vertices from source (sourceFvf) into dest (destFvf) from vertex destStart
// of dest. With transform (or when groups are dropped) positions and vectors go through
// matrices[group low byte] (matrices[0] without groups); the destination may then have no
// group. Equal formats without transform are a byte copy.
void ConvertFvf(void* dest, uint32_t destStart, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* matrices, bool transform);
// A 2D texture transform of set texCoord of count vertices from vertex start: translation
// only (flags 0), axis scale (flags GR_MATRIX_SCALE) or the full 2 x 2 block. Nothing for
// an identity.
void GrFvfTransformTexCoords(void* vertices, uint32_t start, uint32_t fvf, uint32_t texCoord, uint32_t count,
                             const GrMatrix& matrix);

// Callback slot 14: out[i] = plane . (position, 1) of each vertex, the plane being
// planes[group low byte] for a format with groups (planes[0] when that is not below
// planeCount), else planes[0]. Planes are four floats.
void IGrFvfCalcPlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float* planes,
                              uint32_t planeCount);
// Callback slot 15: ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, false).
void IGrFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                   const GrMatrix* matrices);

// ---- Converter registry ----
// A fast converter: writes count vertices from source into dest up to destEnd exactly.
class CGrFvfConverter {
public:
    virtual void Convert(uint8_t* dest, uint8_t* destEnd, const uint8_t* source, uint32_t count,
                         const GrMatrix* matrices) const = 0;

    HashLink m_link;
    uint32_t m_destFvf = 0;
    uint32_t m_sourceFvf = 0;
    uint32_t m_transform = 0;
    uint32_t m_row = 0;  // registration order, from 1

protected:
    ~CGrFvfConverter() = default;
};

// Links a converter into the table; fatal when it would drop groups without transforming.
void GrFvfConverterRegister(CGrFvfConverter* converter, uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
// The converter of a key, or null.
const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
// The path taken without a fast converter (transform: the effective flag).
void IGrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* matrices, bool transform);
// The vertex-format rows of the start-up registration, in order (44).
void IGrFvfRegisterConverters();
// Empties the table (start-up shutdown).
void IGrFvfUnregisterConverters();

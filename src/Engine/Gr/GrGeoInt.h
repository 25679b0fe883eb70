// The geoset records, shared by the geoset module and its intersection tests.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

// Contents of a geoset; never changed once a geoset holds it.
class CGrGeosetData : public CRefObject {
public:
    TArray<uint16_t> m_indices;
    uint32_t m_groupCount = 1;
    uint32_t m_activeVertexCount = 0;
    TArray<uint8_t> m_vertices;
    TArray<uint32_t> m_groupVertexCounts;
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndices;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_stride = 0;
    uint32_t m_transformCount = 0;
};

class CGrGeoset : public CIGrIdObject {
public:
    CGrGeoset();
    ~CGrGeoset() override;

    CGrGeosetData* m_data = nullptr;  // one reference
};

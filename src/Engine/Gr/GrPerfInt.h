// Performance graph objects, for the renderer's modules that own one (the device's
// frame-time graph) without a handle.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/grint.h"

class CGrPerfGraph : public CIGrIdObject {
public:
    CGrPerfGraph() : CIGrIdObject(DDI_TYPE_PERF_GRAPH) {}
    ~CGrPerfGraph() override;

    char16_t* m_title = nullptr;
    TArray<char16_t*> m_seriesNames;
    TArray<uint32_t> m_seriesColors;
    float m_range[2] = {};
    TArray<char16_t*> m_toggleNames;
    uint32_t m_toggleBits = 0xFFFFFFFF;
    TArray<float> m_values;
};

// A new graph with one reference held by the caller (arguments as GrPerfGraphCreate).
CGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                                 const uint32_t* seriesColors, const float range[2], uint32_t toggleCount,
                                 const char16_t* const* toggleNames);
// GrPerfGraphUpdate by object.
void IGrPerfGraphUpdate(CGrPerfGraph* graph, const float* values);

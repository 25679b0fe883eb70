// Map drawing tests run against the recording renderer back end: one device in windowed mode
// with a 1920 x 1080 view, plenty of video memory and every capability bit the environment's
// drawing asks for, closed after the test with the renderer module reset.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrMatConst.h"
#include "Support/LogCapture.h"
#include "fakes/FakeGrBackEnd.h"

#include <gtest/gtest.h>

// Pixel programs, both shader bits and multi-pass support.
inline constexpr int32_t MAP_GR_ALL_CAPS = 0x200 | 0x8000 | 0x100000 | 0x2000000;

// A device's shader constant's four values; null when it was never set.
inline const float* MapGrConstant(HGrDevice device, const char* name) {
    uint32_t count;
    const float* values;
    IGrDeviceGetConstants(GrDevFromHandle(device)->m_id, &count, &values);
    uint32_t index = GrMatConstRegister(name);
    return index < count ? values + 4 * index : nullptr;
}

// How the triangles of an indexed list face: those seen clockwise from above (their
// (b - a) x (c - a) points to -z, up, as Direct3D's front faces do in a left-handed world
// whose z points down), those seen clockwise from below, and the degenerate ones.
struct MapFacing {
    uint32_t up = 0, down = 0, flat = 0;
};
inline MapFacing MapTrianglesFacing(const void* vertices, uint32_t stride, const uint16_t* indices, uint32_t count) {
    auto at = [&](uint16_t i) { return reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + i * stride); };
    MapFacing facing;
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        const float *a = at(indices[t]), *b = at(indices[t + 1]), *c = at(indices[t + 2]);
        const float z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        facing.up += z < 0.0f;
        facing.down += z > 0.0f;
        facing.flat += z == 0.0f;
    }
    return facing;
}

class MapGrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GrDevShutdown();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetMetric(GR_METRIC_WIDTH, 1920);
        SetMetric(GR_METRIC_HEIGHT, 1080);
        SetMetric(GR_METRIC_VIDEO_MEMORY, 0x10000000);
        SetMetric(GR_METRIC_CAPS, MAP_GR_ALL_CAPS);
    }
    // Tests free what they drew with before this runs.
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        GrDevShutdown();
    }
    void SetMetric(uint32_t metric, int32_t value) { GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, metric, value); }
    // A shader constant's four values; null when it was never set.
    const float* Constant(const char* name) const { return MapGrConstant(m_device, name); }

    CFakeGrBackEnd m_fake;
    CLogCapture m_log;
    HGrDevice m_device = nullptr;
};

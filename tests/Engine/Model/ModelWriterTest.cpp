// The model writer's shapes as the renderer sees them.
#include <gtest/gtest.h>

#include <array>

#include "ModelWriter/ModelWriter.h"

namespace ModelWriterTest_cpp {

namespace {

// Front faces run clockwise as seen from outside (Direct3D's, in a left-handed world): each
// triangle's (b - a) x (c - a) points out, where its vertex normals point.
TEST(ModelWriterTest, BoxFacesRunClockwiseSeenFromOutside) {
    const ModelWriterGeoset box = ModelWriterBox(10.0f, 0.0f, -20.0f, 0);
    ASSERT_EQ(box.indices.size() % 3, 0u);
    for (size_t t = 0; t < box.indices.size(); t += 3) {
        const auto& a = box.positions[box.indices[t]];
        const auto& b = box.positions[box.indices[t + 1]];
        const auto& c = box.positions[box.indices[t + 2]];
        const std::array<float, 3> u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<float, 3> v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const std::array<float, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        std::array<float, 3> out = {};
        for (size_t k = 0; k < 3; ++k)
            for (size_t i = 0; i < 3; ++i)
                out[i] += box.normals[box.indices[t + k]][i];
        EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0f) << "triangle " << t / 3;
    }
}

}  // namespace

}  // namespace ModelWriterTest_cpp

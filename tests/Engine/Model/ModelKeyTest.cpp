/*
 * Checks the lookup and evaluation of animation key tracks and the quaternion math used with them,
 * against values worked out by hand. Track packs times and values into one byte buffer that
 * carries no count, so each evaluator call passes the number of keys beside it. The rotation track
 * is checked last in its test because its expected bytes are the blend result computed there
 * earlier.
 */
#include "Engine/Model/ModelKey.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ModelKeyTest_cpp {

namespace {

// A track as stored: the times, then the values.
template <class T>
std::vector<uint8_t> Track(const std::vector<int32_t>& times, const std::vector<T>& values) {
    // Times take four bytes each whatever T is, so with three keys the values begin at byte 12,
    // with no count or padding between. T must be trivially copyable for memcpy.
    std::vector<uint8_t> bytes(times.size() * 4 + values.size() * sizeof(T));
    std::memcpy(bytes.data(), times.data(), times.size() * 4);
    std::memcpy(bytes.data() + times.size() * 4, values.data(), values.size() * sizeof(T));
    return bytes;
}

float Length(const ModelQuat& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

}  // namespace

TEST(ModelKey, IntervalSearch) {
    // At 300 the lower index is 2, the last key, but the interval starts at 1 so that lo + 1 still
    // names a key, and the fraction becomes 1. Times outside the track clamp to fraction 0 or 1.
    const int32_t times[] = {100, 200, 300};
    struct Case {
        int32_t t;
        uint32_t lower;
        uint32_t lo;
        float fraction;
    } cases[] = {
        {50, 0, 0, 0.0f},   {100, 0, 0, 0.0f},  {150, 0, 0, 0.5f}, {200, 1, 1, 0.0f},
        {250, 1, 1, 0.5f},  {300, 2, 1, 1.0f},  {1000, 2, 1, 1.0f}, {-5, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelKeyLowerIndex(times, 3, c.t), c.lower) << c.t;
        // 99 is no key index, so a search that leaves lo unwritten fails below.
        uint32_t lo = 99;
        EXPECT_EQ(ModelKeyFind(times, 3, c.t, &lo), c.fraction) << c.t;
        EXPECT_EQ(lo, c.lo) << c.t;
    }
    // Times more than 2^31 apart still give the right fraction.
    const int32_t wide[] = {-2000000000, 2000000000};
    // The span is 4000000000, too large for int32_t; time 0 lies 2000000000 into it, exactly half.
    uint32_t lo;
    EXPECT_EQ(ModelKeyFind(wide, 2, 0, &lo), 0.5f);
    EXPECT_FATAL(ModelKeyFind(times, 1, 150, &lo), "keyCount >= 2");
    EXPECT_FATAL(ModelKeyLowerIndex(times, 1, 150), "keyCount >= 2");
}

TEST(ModelKey, VectorAndColourTracks) {
    // Time 150 is half way, so {0, 0, 0} and {2, 4, -8} give {1, 2, -4}, exact in floats.
    std::vector<uint8_t> vec = Track<Coord3f>({100, 200, 300}, {{0, 0, 0}, {2, 4, -8}, {3, 3, 3}});
    struct Case {
        int32_t t;
        Coord3f value;
    } cases[] = {{0, {0, 0, 0}}, {150, {1, 2, -4}}, {300, {3, 3, 3}}, {400, {3, 3, 3}}};
    for (const Case& c : cases) {
        Coord3f v;
        ModelVec3KeysEval(vec.data(), 3, c.t, &v);
        EXPECT_EQ(v.x, c.value.x) << c.t;
        EXPECT_EQ(v.y, c.value.y) << c.t;
        EXPECT_EQ(v.z, c.value.z) << c.t;
    }
    // One key: that key, at any time.
    std::vector<uint8_t> single = Track<Coord3f>({500}, {{7, 8, 9}});
    Coord3f v;
    ModelVec3KeysEval(single.data(), 1, 0, &v);
    EXPECT_EQ(v.z, 9.0f);
    EXPECT_FATAL(ModelVec3KeysEval(single.data(), 0, 0, &v), "keyCount");

    // Blue, green, red, alpha; the alpha is scaled before truncation.
    using Bgra = std::array<uint8_t, 4>;
    // At time 50 blue is 127.5 and green 10.5, truncated to 127 and 10. The factor scales only the
    // alpha: 255 * 0.5 also gives 127, and factor 0 leaves the other three bytes alone.
    std::vector<uint8_t> colour = Track<Bgra>({0, 100}, {{0, 10, 255, 255}, {255, 11, 0, 255}});
    struct ColourCase {
        int32_t t;
        float factor;
        Bgra value;
    } colours[] = {
        {50, 0.5f, {127, 10, 127, 127}},
        {50, 1.0f, {127, 10, 127, 255}},
        {100, 0.0f, {255, 11, 0, 0}},
        {-1, 1.0f, {0, 10, 255, 255}},
    };
    for (const ColourCase& c : colours) {
        Bgra out;
        ModelColourKeysEval(colour.data(), 2, c.t, c.factor, out.data());
        EXPECT_EQ(out, c.value) << c.t << " " << c.factor;
    }
}

TEST(ModelKey, QuaternionBlend) {
    const ModelQuat units[] = {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}, {0, 1, 0, 0}};
    for (const ModelQuat& q : units) {
        for (float f : {0.0f, 0.25f, 0.5f, 1.0f}) {
            ModelQuat r;
            ModelQuatNlerp(q, q, f, &r);
            EXPECT_EQ(std::memcmp(&r, &q, sizeof(q)), 0) << f;
        }
    }

    // A negative dot product blends with the negated end: the shorter arc.
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    // b and negB are the same rotation, so both blends must agree bit for bit. Half of the 0.3
    // half-angle gives w = cos 0.15, about 0.989.
    ModelQuat a = {0, 0, 0, 1};
    ModelQuat b = {s, 0, 0, c};
    ModelQuat negB = {-s, 0, 0, -c};
    ModelQuat viaB, viaNegB;
    ModelQuatNlerp(a, b, 0.5f, &viaB);
    ModelQuatNlerp(a, negB, 0.5f, &viaNegB);
    EXPECT_EQ(std::memcmp(&viaB, &viaNegB, sizeof(viaB)), 0);
    EXPECT_GT(viaB.w, 0.98f);
    EXPECT_NEAR(Length(viaB), 1.0f, 1e-5f);  // the refinement step near unit length

    // Far from unit length the exact root renormalises.
    ModelQuat half;
    // The plain average is (0.5, 0, 0, 0.5), of length about 0.707.
    ModelQuatNlerp({0, 0, 0, 1}, {1, 0, 0, 0}, 0.5f, &half);
    EXPECT_NEAR(half.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(half.w, std::sqrt(0.5f), 1e-6f);

    // A rotation track evaluates through the blend.
    std::vector<uint8_t> track = Track<ModelQuat>({0, 10}, {a, b});
    ModelQuat mid;
    ModelQuatKeysEval(track.data(), 2, 5, &mid);
    EXPECT_EQ(std::memcmp(&mid, &viaB, sizeof(mid)), 0);
}

TEST(ModelKey, QuaternionMatrix) {
    // A quarter turn about z takes x to y (rows hold the images of the axes).
    const float h = std::sqrt(0.5f);
    // The quaternion is a turn of 90 degrees, and the translation lands in the fourth column.
    ModelMatrix34 m;
    ModelQuatToMatrix({0, 0, h, h}, {1, 2, 3}, &m);
    const float expected[3][4] = {{0, 1, 0, 1}, {-1, 0, 0, 2}, {0, 0, 1, 3}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-6f) << r << "," << c;
    }
    ModelMatrix34 blended;
    ModelQuatBlendToMatrix({0, 0, h, h}, {0, 0, h, h}, 0.5f, &blended);
    EXPECT_NEAR(blended.m[0][1], 1.0f, 1e-6f);
    EXPECT_EQ(blended.m[2][3], 0.0f);
}

}  // namespace ModelKeyTest_cpp

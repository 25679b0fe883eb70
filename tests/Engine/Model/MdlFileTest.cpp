// The stored model file's decoders (key times, angle words, packed unit vectors, texture
// coordinate runs) against hand-made bytes and the model writer's encoders, and the
// vertex formats of model geometry.
#include "Engine/Model/MdlFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelFvf.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/LogCapture.h"

namespace MdlFileTest_cpp {

namespace {

// Checks the stored model file's decoders against fixed byte strings with known results, and
// against random data sent through the writer's encoders and back. DecodeTimes wraps the key time
// decoder so that the table and the random tracks run it alike, and it reports the bytes used only
// on success. The read cursor matters as much as the values, because codes follow one another
// without gaps. Later tests cover vertex format words, the interleaved layout they describe and
// the comparison of texture coordinates.
bool DecodeTimes(const std::vector<uint8_t>& bytes, uint32_t n, std::vector<uint32_t>* values,
                 size_t* used = nullptr) {
    values->assign(n, 0);
    auto* out = reinterpret_cast<uint8_t*>(values->data());
    const uint8_t* in = bytes.data();
    const bool ok = ExpandUnsignedDeltaDeltaVLEToDword(&out, &in, bytes.data() + bytes.size(), n);
    if (ok && used)
        *used = size_t(in - bytes.data());
    return ok;
}

// Each code holds a change of the step between times. The lead byte has six magnitude bits, 0x40
// marks an increase and 0x80 says another byte follows. 0x45 gives step 5 and time 5, 0x41 raises
// the step to 6 for 11, and 0x40 leaves it at 6 for 17.
TEST(MdlFile, DeltaDeltaTimesDecodeOrFailWithTheirLevel) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t n;
        std::vector<uint32_t> values;  // empty: a parse error
        std::string log;
    };
    // The first four bytes carry 6 + 7 + 7 + 7 = 27 bits, so a last byte of 0x1F starts at bit 27,
    // while 0x20 would need bit 32. Levels 0 and 3 are the index of the last byte present in a
    // code that breaks off.
    const Case cases[] = {
        {{0x45, 0x41, 0x40}, 3, {5, 11, 17}, ""},
        // Five bytes: magnitude bits 27-31 in the last, which must stay below 32.
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, 1, {0xF8000000u}, ""},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, {}, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(4)"},
        {{0xC0, 0x80, 0x80, 0x80}, 1, {}, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(3)"},
        {{0xC0}, 1, {}, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(0)"},
        {{0x45}, 2, {}, ""},  // a missing first byte fails silently
        // 5, 11, then 11 + 6 - 10 = 7: below its predecessor.
        {{0x45, 0x41, 0x0A}, 3, {}, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        std::vector<uint32_t> values;
        const bool ok = DecodeTimes(c.bytes, c.n, &values);
        EXPECT_EQ(ok, !c.values.empty()) << c.bytes.size();
        if (ok) {
            EXPECT_EQ(values, c.values);
        }
        const auto lines = log.Take(LOG_TYPE_ERROR);
        if (c.log.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.log);
        }
    }
}

// The code is a difference from the last argument, 10 here, and 0x40 has the opposite sense from
// the key times: 0x43 subtracts 3 to give 7, while 0x03 adds 3 to give 13.
TEST(MdlFile, SignedDeltaWordsDecodeOrFail) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t value;
        int level;  // of the parse error's log line
    };
    // The third byte starts at bit 13, so 0x07 gives 0xE000 and 0x08 gives 0x10000, one past a
    // 16-bit word. 0xBF 0x01 joins 63 and 1 << 6 into 127.
    const Case cases[] = {
        {{0x43}, true, 7, 0},
        {{0x03}, true, 13, 0},
        {{0x80, 0x80, 0x08}, false, 0, 3},
        {{0x80, 0x80, 0x07}, true, 10 + 0xE000, 0},
        {{0xBF, 0x01}, true, 10 + 127, 0},
        {{0x80}, false, 0, 1},
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Alone, and a whole code again with bytes after it: the same verdict, value and log,
        // and only the code's own bytes taken.
        const bool whole = c.ok || c.bytes.size() == 3;
        for (size_t after : {size_t{0}, size_t{3}}) {
            // A code that breaks off cannot be tried with bytes behind it, because the 0xFF would
            // be read as its continuation.
            if (after && !whole)
                continue;
            std::vector<uint8_t> bytes = c.bytes;
            bytes.insert(bytes.end(), after, 0xFF);
            CLogCapture log;
            const uint8_t* in = bytes.data();
            uint16_t value = 0;
            EXPECT_EQ(ExpandSignedDeltaVLEToWord(&in, bytes.data() + bytes.size(), &value, 10), c.ok) << after;
            const auto lines = log.Take(LOG_TYPE_ERROR);
            if (c.ok) {
                EXPECT_EQ(value, c.value);
                EXPECT_EQ(in, bytes.data() + c.bytes.size());
                EXPECT_TRUE(lines.empty());
            } else {
                EXPECT_EQ(in, bytes.data());
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0], "ExpandSignedDeltaVLEToWord() parse error lvl(" + std::to_string(c.level) + ")");
            }
        }
    }
}

TEST(MdlFile, TheWritersEncodersRoundTripRandomTracks) {
    std::mt19937 random(79);
    for (int track = 0; track < 50; ++track) {
        std::vector<uint32_t> times(1 + random() % 40);
        uint32_t t = random() % 2 ? random() : random() % 100;
        for (uint32_t& v : times) {
            v = t;
            const uint32_t step = random() % 3 == 0 ? random() % 0x10000000 : random() % 200;
            // A step that would wrap past 32 bits is dropped, since the decoder rejects a time
            // below its predecessor. From 0xFFFFFFF0 a step of 100 would give 0x54, so the time
            // repeats instead.
            t = t + step < t ? t : t + step;
        }
        const std::vector<uint8_t> bytes = ModelWriterDeltaDelta(times);
        std::vector<uint32_t> decoded;
        size_t used = 0;
        ASSERT_TRUE(DecodeTimes(bytes, uint32_t(times.size()), &decoded, &used));
        EXPECT_EQ(decoded, times);
        EXPECT_EQ(used, bytes.size());

        uint16_t previous = 0;
        for (int k = 0; k < 20; ++k) {
            const auto word = uint16_t(random());
            const std::vector<uint8_t> delta = ModelWriterSignedDelta(word, previous);
            const uint8_t* in = delta.data();
            uint16_t value = 0;
            ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&in, delta.data() + delta.size(), &value, previous));
            EXPECT_EQ(value, word);
            EXPECT_EQ(in, delta.data() + delta.size());
            previous = word;
        }
    }
}

// The first two vectors differ only in the sign of z, so the two words have to carry it.
// Rebuilding z magnifies rounding where z is near 0: for (1, 0, 0) an x short by 0.00003 leaves z
// at about 0.008, still within the tolerance.
TEST(MdlFile, PackedUnitVectorsAndAngleWords) {
    const float vectors[][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6f, -0.8f, 0}, {0.48f, 0.6f, -0.64f}};
    for (const auto& v : vectors) {
        const auto words = ModelWriterPackUnit(v[0], v[1], v[2]);
        float out[3];
        ASSERT_TRUE(MdlUnpackUnit(words[0], words[1], out));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], v[i], 0.01f);
    }
    // x = y = -1 lies outside the unit circle: z is 0 and the length misses 1 by 1.
    float out[3];
    EXPECT_FALSE(MdlUnpackUnit(0, 0, out));
    // The words span a full turn from -pi in 65535 steps, so none is exactly zero: 32767 falls
    // half a step short, at -pi / 65535.
    EXPECT_NEAR(MdlAngleFromWord(32767), -0.0000479f, 1e-6f);
    EXPECT_FLOAT_EQ(MdlAngleFromWord(0), -3.1415927f);
}

// A run gives its base as the integer part of as many coordinates as its length. The first covers
// three with 0, the empty one adds nothing, so its 7 never shows, and the last gives 1 to the
// other two. Fraction 65535 counts as a whole 1, hence the final 2.
TEST(MdlFile, CoordinateRunsGiveIntegerParts) {
    const uint16_t fractions[5] = {0, 0, 0, 0, 65535};
    const uint16_t lengths[3] = {3, 0, 2};
    const int16_t bases[3] = {0, 7, 1};
    float out[5];
    ASSERT_TRUE(MdlDecodeCoordRuns(5, reinterpret_cast<const uint8_t*>(fractions), 2, 3,
                                   reinterpret_cast<const uint8_t*>(lengths), reinterpret_cast<const uint8_t*>(bases),
                                   out, 1));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(out[4], 2.0f);
    // Runs that end before the coordinates fail.
    EXPECT_FALSE(MdlDecodeCoordRuns(6, reinterpret_cast<const uint8_t*>(fractions), 0, 3,
                                    reinterpret_cast<const uint8_t*>(lengths),
                                    reinterpret_cast<const uint8_t*>(bases), out, 1));
}

TEST(ModelFvf, LayoutAndRendererFormat) {
    uint32_t word = 0, size = 0;
    EXPECT_EQ(ModelFvfLayout(true, false, false, false, 2, 1, &word, &size), 40u);
    EXPECT_EQ(word, 0x35u);
    EXPECT_EQ(size, 40u);
    ModelFvfLayout(true, true, true, true, 1, 1, &word, &size);
    EXPECT_EQ(word, 0x1u | 0x2 | 0x4 | 0x10 | 0x1000 | 0x2000);
    EXPECT_EQ(MdlFvfToGrFvf(word), GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT |
                                       GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1));
    EXPECT_EQ(size, 12u + 4 + 12 + 12 + 12 + 8);
    ModelFvfLayout(false, false, false, false, 8, 3, &word, &size);
    EXPECT_EQ(MdlFvfToGrFvf(word), GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORDS(8));
}

TEST(ModelFvf, InterleavePlacesEveryStreamInBitOrder) {
    // Position, group, normal, tangent, then two texture sets: 12 + 4 + 12 + 12 + 16 = 56.
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2);
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    ASSERT_EQ(stride, 56u);
    const float positions[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float normals[9] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    const float tangents[9] = {21, 22, 23, 24, 25, 26, 27, 28, 29};
    const float set0[6] = {31, 32, 33, 34, 35, 36};
    const float set1[6] = {41, 42, 43, 44, 45, 46};
    const float* sets[2] = {set0, set1};
    const uint32_t groups[2] = {1, 5};  // the second group is cut at the vertex count
    std::vector<uint8_t> out(stride * 3);
    ModelFvfInterleave(out.data(), fvf, stride, 3, positions, normals, tangents, nullptr, sets, 2, groups);
    for (uint32_t v = 0; v < 3; ++v) {
        const uint8_t* at = out.data() + v * stride;
        // The group is an integer among floats, so it is copied apart and the floats close up:
        // normal at f[3], tangent at f[6], set 0 at f[9], set 1 at f[11]. f[12] is therefore set
        // 1's second coordinate.
        float f[14];
        uint32_t group;
        memcpy(f, at, 12);
        memcpy(&group, at + 12, 4);
        memcpy(f + 3, at + 16, 40);
        // The first group takes one vertex, so vertex 0 is in group 0. The second asks for 5, but
        // only vertices 1 and 2 are left.
        EXPECT_EQ(group, v ? 1u : 0u);
        EXPECT_EQ(f[0], positions[3 * v]);
        EXPECT_EQ(f[3], normals[3 * v]);
        EXPECT_EQ(f[6], tangents[3 * v]);
        EXPECT_EQ(f[9], set0[2 * v]);
        EXPECT_EQ(f[12], set1[2 * v + 1]);
    }
}

// The positions of a and b differ by 9 and are ignored. The limit is 1/256 = 0.00390625, so a
// difference of 0.0039 passes and 0.005 does not.
TEST(ModelFvf, TexCoordsEqualWithinOneIn256) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    const float a[5] = {0, 0, 0, 0.5f, 0.25f};
    const float b[5] = {9, 9, 9, 0.5039f, 0.25f};
    const float c[5] = {0, 0, 0, 0.505f, 0.25f};
    EXPECT_TRUE(ModelFvfTexCoordsEqual(fvf, 20, a, b));
    EXPECT_FALSE(ModelFvfTexCoordsEqual(fvf, 20, a, c));
}

}  // namespace

}  // namespace MdlFileTest_cpp

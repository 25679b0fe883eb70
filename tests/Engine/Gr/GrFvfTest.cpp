/*
 * Checks the conversion of vertices between formats, where a format is a bit mask that fixes which
 * fields a vertex has and so its size. A lookup by destination, source and transform flag finds a
 * specialised converter, and its output is compared byte for byte with the general path, run on
 * the same random vertices and matrices. ConvertFvf is tested on top of that for start offsets,
 * added fields and dropped groups. The rest covers the registration order and its restart, texture
 * coordinate transforms and plane distances. The tests use the process-wide registration, so the
 * one that shuts it down also starts it again.
 */
#include "Engine/Gr/GrFvf.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/grint.h"
#include "Support/Fatal.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace GrFvfTest_cpp {

namespace {

// One lookup key, destination first. The place in ROWS matters as well: entry i must be the
// converter numbered i + 1, so a new converter has to be added here at the same position as in the
// registration.
struct Row {
    uint32_t dest, source, transform;
};

// The start-up registration, in its order.
constexpr Row ROWS[] = {
    {0x001, 0x005, 0}, {0x005, 0x001, 0}, {0x005, 0x007, 1}, {0x101, 0x105, 0}, {0x105, 0x101, 0},
    {0x105, 0x105, 1}, {0x101, 0x103, 1}, {0x105, 0x107, 1}, {0x301, 0x305, 0}, {0x305, 0x301, 0},
    {0x305, 0x305, 1}, {0x305, 0x307, 1}, {0x701, 0x705, 0}, {0x705, 0x701, 0}, {0x705, 0x705, 1},
    {0x705, 0x707, 1}, {0xF01, 0xF05, 0}, {0xF05, 0xF01, 0}, {0xF05, 0xF05, 1}, {0xF05, 0xF07, 1},
    {0x005, 0x105, 0}, {0x005, 0x305, 0}, {0x005, 0x705, 0}, {0x005, 0xF05, 0}, {0x005, 0x107, 1},
    {0x005, 0x307, 1}, {0x005, 0x707, 1}, {0x005, 0xF07, 1}, {0x705, 0x105, 0}, {0x705, 0x305, 0},
    {0x105, 0x305, 0}, {0x705, 0x105, 1}, {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0},
    {0x341, 0x335, 0}, {0x341, 0x337, 1}, {0x343, 0x337, 0}, {0x741, 0x735, 0}, {0x741, 0x737, 1},
    {0x743, 0x737, 0}, {0xF41, 0xF37, 1}, {0xF43, 0xF37, 0}, {0xF41, 0xF35, 0},
};

constexpr uint32_t MATRICES = 4;

// Vertices of a format with every float in [-1, 1] and groups below MATRICES (the high
// bytes of a group are noise that must travel unchanged).
std::vector<uint8_t> RandomVertices(std::mt19937& rng, uint32_t fvf, uint32_t count) {
    // Fields are written in their memory order, and the pointer moves through one packed buffer. A
    // field out of order here would feed the converters misplaced data.
    std::vector<uint8_t> bytes(size_t{GrFvfGetVertexSize(fvf)} * count);
    std::uniform_real_distribution<float> value(-1, 1);
    uint8_t* p = bytes.data();
    auto floats = [&](int n) {
        for (int i = 0; i < n; ++i, p += 4) {
            float v = value(rng);
            // Copied bytewise because the buffer is an array of bytes, not of floats.
            std::memcpy(p, &v, 4);
        }
    };
    auto word = [&](uint32_t v) {
        std::memcpy(p, &v, 4);
        p += 4;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (fvf & GR_FVF_POSITION)
            floats(3);
        // Only the low byte picks a matrix. Keeping it below MATRICES stops a converter from
        // reading past the matrix array.
        if (fvf & GR_FVF_GROUP)
            word((rng() & 0xFFFFFF00) | (rng() % MATRICES));
        if (fvf & GR_FVF_NORMAL)
            floats(3);
        if (fvf & GR_FVF_DIFFUSE)
            word(rng());
        for (uint32_t bit : {GR_FVF_TANGENT, GR_FVF_BITANGENT})
            if (fvf & bit)
                floats(3);
        // A tangent frame is three packed vectors of one word each. Packed words have a zero top
        // byte, hence the mask.
        if (fvf & GR_FVF_TANGENT_FRAME)
            for (int k = 0; k < 3; ++k)
                word(rng() & 0xFFFFFF);
        floats(2 * static_cast<int>(GR_FVF_TEXCOORD_COUNT(fvf)));
    }
    return bytes;
}

// Three rows of four, with the translation in the last column. The entries are arbitrary, not
// rotations, so a converter that took a shortcut valid only for rotations would differ from the
// general path.
std::vector<GrMatrix> RandomMatrices(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<GrMatrix> matrices(MATRICES);
    for (GrMatrix& m : matrices) {
        float rows[3][4];
        for (auto& row : rows)
            for (float& v : row)
                v = value(rng);
        GrMatrixFromRows(&m, rows[0], rows[1], rows[2]);
    }
    return matrices;
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(GrFvfTest, VertexSizesAndTexCoordCounts) {
    const struct {
        // Sizes add up field by field. 0x10F is position 12, group 4, normal 12, diffuse 4 and one
        // texture set 8, together 40. In 0x1000F the bit above the texture sets adds nothing,
        // which leaves 32.
        uint32_t fvf, size;
    } sizes[] = {{0x001, 12}, {0x005, 24}, {0x10F, 40}, {0x141, 32}, {0xF37, 84}, {0, 0}, {0x1000F, 32}, {0xFF7F, 132}};
    for (auto c : sizes)
        EXPECT_EQ(GrFvfGetVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x305), 2u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x105), 1u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x005), 0u);
    uint32_t size;
    // Position 12, group 4, normal 12 and two sets of 8 make 44. The last count sets the group bit
    // when it is 3 but not when it is 1.
    EXPECT_EQ(GrFvfBuild(true, 2, 3, &size), 0x307u);
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(GrFvfBuild(false, 0, 1, &size), 0x001u);
}

TEST(GrFvfTest, PackedUnitVectors) {
    // Each component maps -1..1 to one byte, x highest and z lowest: -1 gives 0x00, 0 gives 0x80
    // and 1 gives 0xFF. 0.5 gives 1.5 * 127.5 = 191.25, so 0xBF.
    EXPECT_EQ(GrFvfPackUnit(0, 0, 1), 0x008080FFu);
    EXPECT_EQ(GrFvfPackUnit(1, 0, 0), 0x00FF8080u);
    EXPECT_EQ(GrFvfPackUnit(-1, 0.5f, 0), 0x0000BF80u);
}

TEST(GrFvfTest, EveryRegisteredConverterMatchesTheGeneralPath) {
    std::mt19937 rng(21);
    for (uint32_t i = 0; i < std::size(ROWS); ++i) {
        const Row& row = ROWS[i];
        const CGrFvfConverter* converter = IGrFvfFindConverter(row.dest, row.source, row.transform);
        ASSERT_TRUE(converter) << i + 1;
        EXPECT_EQ(converter->m_row, i + 1);
        constexpr uint32_t count = 37;
        std::vector<uint8_t> source = RandomVertices(rng, row.source, count);
        std::vector<GrMatrix> matrices = RandomMatrices(rng);
        size_t bytes = size_t{GrFvfGetVertexSize(row.dest)} * count;
        // The two fills differ on purpose: a byte that either path leaves unwritten makes the
        // comparison fail.
        std::vector<uint8_t> fast(bytes, 0xCD), general(bytes, 0xAB);
        converter->Convert(fast.data(), fast.data() + bytes, source.data(), count, matrices.data());
        IGrFvfConvertGeneral(general.data(), row.dest, source.data(), row.source, count, matrices.data(),
                             row.transform != 0);
        EXPECT_EQ(fast, general) << "row " << i + 1;
    }
}

TEST(GrFvfTest, GroupsDroppedWithoutAskingFindTheTransformingRow) {
    EXPECT_EQ(IGrFvfFindConverter(0x305, 0x307, 1)->m_row, 12u);
    // Dropping the groups without a transform would lose the matrix choice of each vertex, so no
    // such row exists and the lookup returns null.
    EXPECT_EQ(IGrFvfFindConverter(0x305, 0x307, 0), nullptr);
    EXPECT_EQ(IGrFvfFindConverter(0x205, 0x105, 0), nullptr);

    // 0x107 -> 0x105 without a transform still applies each vertex's group matrix.
    std::mt19937 rng(7);
    std::vector<uint8_t> source = RandomVertices(rng, 0x107, 5);
    std::vector<GrMatrix> matrices = RandomMatrices(rng);
    std::vector<uint8_t> out(size_t{36} * 5), expected(out.size());
    // The flag is false, yet the result must equal the general path with true, because the
    // destination has no groups and the positions have to be resolved now.
    ConvertFvf(out.data(), 0, 0x105, source.data(), 0x107, 5, matrices.data(), false);
    IGrFvfConvertGeneral(expected.data(), 0x105, source.data(), 0x107, 5, matrices.data(), true);
    EXPECT_EQ(out, expected);
    uint32_t group;
    // The group word follows the 12 bytes of position. Its noisy high bytes are masked off before
    // indexing.
    std::memcpy(&group, source.data() + 12, 4);
    const GrMatrix& m = matrices[group & 0xFF];
    float p[3] = {FloatAt(source, 0), FloatAt(source, 4), FloatAt(source, 8)};
    EXPECT_FLOAT_EQ(FloatAt(out, 0), m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2] + m.m[0][3]);
}

TEST(GrFvfTest, PlainConversionsCopyShareAndZeroTheRest) {
    std::mt19937 rng(3);
    // Equal formats without transform: a byte copy, groups included, at the start vertex.
    std::vector<uint8_t> grouped = RandomVertices(rng, 0x307, 4);
    // Room for six vertices of 44 bytes. Writing four from vertex 2 starts at byte 88 and ends
    // exactly at the end of the buffer.
    std::vector<uint8_t> copy(size_t{44} * 6, 0xEE);
    ConvertFvf(copy.data(), 2, 0x307, grouped.data(), 0x307, 4, nullptr, false);
    EXPECT_EQ(std::memcmp(copy.data() + 88, grouped.data(), grouped.size()), 0);
    // The last byte before the start vertex keeps its fill, so nothing was written in front of it.
    EXPECT_EQ(copy[87], 0xEE);

    // 0x105 -> 0x705: position, normal and set 0 copied; sets 1 and 2 zero.
    std::vector<uint8_t> source = RandomVertices(rng, 0x105, 3);
    std::vector<uint8_t> out(size_t{48} * 3, 0xEE);
    ConvertFvf(out.data(), 0, 0x705, source.data(), 0x105, 3, nullptr, false);
    for (uint32_t v = 0; v < 3; ++v) {
        // The shared fields form the first 32 bytes in both formats, so one comparison covers
        // them; the added 16 bytes must be cleared over the 0xEE fill.
        EXPECT_EQ(std::memcmp(out.data() + 48 * v, source.data() + 32 * v, 32), 0);
        for (uint32_t b = 32; b < 48; ++b)
            EXPECT_EQ(out[48 * v + b], 0);
    }

    // A transform without groups takes matrices[0] for every vertex; vectors lose the translation.
    GrMatrix shift;
    // A new GrMatrix is the identity, so this is a pure shift by 10 along x: the position goes
    // from 1 to 11 and the normal stays (0, 0, 1).
    shift.m[0][3] = 10;
    const float vertex[6] = {1, 2, 3, 0, 0, 1};
    float result[6];
    ConvertFvf(result, 0, 0x005, vertex, 0x005, 1, &shift, true);
    EXPECT_EQ(result[0], 11.0f);
    EXPECT_EQ(result[3], 0.0f);
    EXPECT_EQ(result[5], 1.0f);
    // Transformed vertices may not keep their groups, since the matrices they select have already
    // been applied.
    EXPECT_FATAL(ConvertFvf(result, 0, 0x007, vertex, 0x005, 1, &shift, true),
                 "!transform || !(destFvf & GR_FVF_GROUP)");
}

TEST(GrFvfTest, RegistrationRefusesDroppingGroupsWithoutTransform) {
    struct CNoop final : CGrFvfConverter {
        void Convert(uint8_t*, uint8_t*, const uint8_t*, uint32_t, const GrMatrix*) const override {}
    } converter;
    EXPECT_FATAL(GrFvfConverterRegister(&converter, 0x005, 0x007, 0),
                 "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
}

TEST(GrFvfTest, StartUpRegistrationRunsAgainAfterShutdown) {
    // Both calls are doubled to show that a repeated shutdown or start does no harm.
    GrStartupShutdown();
    GrStartupShutdown();
    GrStartupInit();
    GrStartupInit();
    // The last row is still 44, so the numbering began again instead of going on from the first
    // registration.
    EXPECT_EQ(IGrFvfFindConverter(0xF41, 0xF35, 0)->m_row, 44u);
    // Every DDI type has its manager with index 0 reserved: ids start at 1.
    for (uint32_t type = 0; type < DDI_IDS; ++type) {
        IdMgr* mgr = IGrIdGetManager(type);
        ASSERT_GE(mgr->refArray.Count(), 1u);
        EXPECT_EQ(mgr->refArray[0], nullptr);
        // Only the address is used as something to register. It is removed again below, before the
        // variable goes out of scope.
        int object;
        uint32_t id = IdMgrAdd(mgr, &object);
        EXPECT_GE(id, 1u);
        // A count of 2 after the add means that the array held just the reserved entry before it.
        if (mgr->refArray.Count() == 2) {  // nothing else ever held an id of this type
            EXPECT_EQ(id, 1u);
        }
        IdMgrRemove(mgr, id);
    }
    EXPECT_EQ(GrDdiGetCallbacks()->IGrFvfConvert, &IGrFvfConvert);
    EXPECT_EQ(GrDdiGetCallbacks()->IGrFvfCalcPlaneDistances, &IGrFvfCalcPlaneDistances);
}

TEST(GrFvfTest, TexCoordTransforms) {
    // P + UV2: transform set 1.
    float vertices[2][7] = {{0, 0, 0, 9, 9, 1, 2}, {0, 0, 0, 9, 9, 3, 4}};
    GrMatrix identity;
    GrFvfTransformTexCoords(vertices, 0, 0x301, 1, 2, identity);
    EXPECT_EQ(vertices[0][5], 1.0f);

    GrMatrix t;
    t.m[0][3] = 0.5f;
    t.m[1][3] = -1;
    // Starts at vertex 1 for one vertex: (3, 4) shifted by (0.5, -1) becomes (3.5, 3).
    GrFvfTransformTexCoords(vertices, 1, 0x301, 1, 1, t);
    EXPECT_EQ(vertices[0][5], 1.0f);  // before start: untouched
    EXPECT_EQ(vertices[1][5], 3.5f);
    EXPECT_EQ(vertices[1][6], 3.0f);
    EXPECT_EQ(vertices[1][3], 9.0f);  // set 0 untouched

    const float a[3] = {0, -1, 0};
    const float b[3] = {1, 0, 0};
    GrMatrix rot;
    // A quarter turn: the new u is -v and the new v is u, so (1, 2) becomes (-2, 1).
    GrMatrixFromRows2d(&rot, a, b);
    GrFvfTransformTexCoords(vertices, 0, 0x301, 1, 1, rot);
    EXPECT_EQ(vertices[0][5], -2.0f);
    EXPECT_EQ(vertices[0][6], 1.0f);
    EXPECT_FATAL(GrFvfTransformTexCoords(vertices, 0, 0x005, 0, 1, rot), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
}

TEST(GrFvfTest, PlaneDistancesByGroup) {
    struct V {
        float p[3];
        uint32_t group;
    } vertices[] = {{{1, 2, 3}, 0xAB00}, {{1, 2, 3}, 0x01}, {{1, 2, 3}, 0x07}};
    // Each plane is a normal and an offset. The point (1, 2, 3) lies at x = 1 from the first and
    // at z - 1 = 2 from the second.
    const float planes[8] = {1, 0, 0, 0, 0, 0, 1, -1};
    float out[3];
    IGrFvfCalcPlaneDistances(out, vertices, GR_FVF_POSITION | GR_FVF_GROUP, 3, planes, 2);
    EXPECT_EQ(out[0], 1.0f);  // the high bytes of a group do not select
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 1.0f);  // past the planes: the first
    // In this format the fourth word is a colour, so it selects nothing and the one plane given is
    // used.
    IGrFvfCalcPlaneDistances(out, vertices, GR_FVF_POSITION | GR_FVF_DIFFUSE, 1, planes + 4, 1);
    EXPECT_EQ(out[0], 2.0f);
}

}  // namespace

}  // namespace GrFvfTest_cpp

/*
 * Checks the DX9 helpers on small inputs built in memory. Sample lays out a complete material
 * chunk and Validate hands its bytes to the validator; the refusals come from damaging a chunk
 * that otherwise passes. Shader records read from such chunks then go through the cache hash and
 * the entry comparison. The other tests need no chunk: they compare texture sizes, literals,
 * emitted tokens, triangle order and binary records with values worked out by hand or, for
 * sorting, with std::sort.
 */
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/Dx9/DxChunkBuilder.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace DxSharedTest_cpp {

namespace {

// A chunk with one sampler, one shader of two constants and one technique of one pass.
struct Sample {
    DxChunkBuilder b;
    uint32_t range1 = 0, pass = 0;
    // The high half of rangeWord is the register count, so 0x00020003 covers 2 registers and
    // 0x00000005 none. The defaults give a chunk that validates.
    Sample(uint32_t rangeWord = 0x00020003, uint32_t generation = 2, const char* secondName = "grTime") {
        // The tables start as zero words because a relative field can only be patched once its
        // target has an offset; each is filled in after its record is appended.
        uint32_t samplerTable = b.Word(0);
        uint32_t shaderTable = b.Word(0);
        uint32_t techTable = b.Word(0);
        b.Set(0x08, 1);
        b.Rel(0x0C, samplerTable);
        b.Set(0x10, 1);
        b.Rel(0x14, shaderTable);
        b.Set(0x18, 1);
        b.Rel(0x1C, techTable);
        uint32_t sampler = b.Words({0, 2, 0});
        // The argument is evaluated first, so the three words are already in the chunk when Rel
        // stores their distance, measured from the field itself and not from the chunk's start.
        b.Rel(sampler + 8, b.Words({0x3, 1, 1}) + 0);
        b.Set(sampler + 4, 3);
        b.Rel(samplerTable, sampler);
        // Word 2 counts the three tokens and word 4 the two constants, so they must change
        // together with the lists below. The words at 0x0C, 0x14 and 0x18 become the distances to
        // tokens, ranges and names.
        uint32_t shader = b.Words({1, 0, 3, 0, 2, 0, 0});
        uint32_t tokens = b.Words({0xFFFE0200, 0x11, 0x0000FFFF});
        uint32_t ranges = b.Words({0x00010000, rangeWord});
        range1 = ranges + 4;
        uint32_t names = b.Words({0, 0});
        b.Rel(names, b.Text("grWorld"));
        b.Rel(names + 4, b.Text(secondName));
        b.Rel(shader + 0x0C, tokens);
        b.Rel(shader + 0x14, ranges);
        b.Rel(shader + 0x18, names);
        b.Rel(shaderTable, shader);
        uint32_t tech = b.Words({0x48434554, 0, 0, 0, 1, 0, 0});
        b.Rel(tech + 0x08, b.Text("high"));
        uint32_t passTable = b.Word(0);
        b.Rel(tech + 0x14, passTable);
        // The word at 0x18 is a shader index, 0 because the chunk has one shader. The word at 0x20
        // is the length of both generation lists appended below.
        pass = b.Words({0x53534150, 0, 3, 0, 1, 0, 0, 5, generation, 0, 0, 0, 0});
        b.Rel(pass + 0x0C, b.Words({0x08000000, 0, 1}));
        b.Rel(pass + 0x14, b.Words({0}));
        std::vector<uint32_t> gen(generation, 0x10);
        uint32_t genWords = b.Here();
        for (uint32_t w : gen)
            b.Word(w);
        uint32_t genMap = b.Here();
        for (uint32_t i = 0; i < generation; ++i)
            b.Word(i);
        b.Rel(pass + 0x24, genWords);
        b.Rel(pass + 0x28, genMap);
        b.Rel(passTable, pass);
        b.Rel(techTable, tech);
    }
};

uint32_t Validate(const std::vector<uint8_t>& chunk) {
    return Dx9ShaderDataValidate(chunk.data(), static_cast<uint32_t>(chunk.size()));
}

TEST(Dx9ShaderData, ValidatesWhatIsInsideAndRefusesTheRest) {
    // All counts 0, the three tables inside the chunk.
    DxChunkBuilder empty;
    uint32_t table = empty.Word(0);
    empty.Rel(0x0C, table);
    empty.Rel(0x14, table);
    empty.Rel(0x1C, table);
    EXPECT_EQ(Validate(empty.Finish()), 1u);

    EXPECT_EQ(Validate(Sample().b.Finish()), 1u);
    EXPECT_EQ(Validate(Sample(0x00000005).b.Finish()), 0u);  // a range of no registers
    // Seven generation words are the most that pass, so this case and the next sit on either side
    // of the limit.
    EXPECT_EQ(Validate(Sample(0x00020003, 7).b.Finish()), 1u);
    EXPECT_EQ(Validate(Sample(0x00020003, 8).b.Finish()), 0u);  // 8 generation words

    std::vector<uint8_t> chunk = Sample().b.Finish();
    struct Damage {
        uint32_t at, value;
    };
    uint32_t size = static_cast<uint32_t>(chunk.size());
    // One header word is damaged at a time. The count 0x40000000 times 4 bytes wraps to 0 in 32
    // bits, so a plain size product would miss it; 0xFFFFFFF0 at 0x1C wraps back to 0x0C, inside
    // the header.
    for (Damage d : {Damage{0, 0x53395845}, Damage{4, size}, Damage{4, 0}, Damage{0x08, 0x40000000},
                     Damage{0x0C, 0x80000000}, Damage{0x14, size}, Damage{0x1C, 0xFFFFFFF0}}) {
        std::vector<uint8_t> bad = chunk;
        memcpy(&bad[d.at], &d.value, 4);
        EXPECT_EQ(Validate(bad), 0u) << d.at;
    }
    // Fewer bytes than the chunk says it has.
    EXPECT_EQ(Dx9ShaderDataValidate(chunk.data(), size - 1), 0u);
    // 16 bytes end inside the 0x20 byte header, before the shader and technique fields.
    EXPECT_EQ(Dx9ShaderDataValidate(chunk.data(), 16), 0u);
}

TEST(Dx9ShaderData, IndicesBelowTheirCountsAndNamesEndInside) {
    Sample sampler;
    std::vector<uint8_t> chunk = sampler.b.Finish();
    uint32_t pixelShader = 1;  // one shader only
    std::vector<uint8_t> bad = chunk;
    // Index 1 equals the shader count, the smallest value out of range.
    memcpy(&bad[sampler.pass + 0x18], &pixelShader, 4);
    EXPECT_EQ(Validate(bad), 0u);
    // The last name loses its terminator at the chunk's end.
    std::vector<uint8_t> cut = chunk;
    // Stops at the low byte of the last generation map word, which is 1, so three bytes go.
    while (cut.back() == 0)
        cut.pop_back();
    uint32_t size = static_cast<uint32_t>(cut.size()) - 8;
    // The size word is made to match the shortened chunk, so a size mismatch cannot be the reason
    // for the refusal.
    memcpy(&cut[4], &size, 4);
    EXPECT_EQ(Validate(cut), 0u);
}

TEST(Dx9ShaderData, HashCoversTokensRangesAndNames) {
    std::vector<uint8_t> a = Sample().b.Finish();
    // Tokens and ranges are the same as in a; the last letter of the second name is the one
    // difference.
    std::vector<uint8_t> b = Sample(0x00020003, 2, "grTimf").b.Finish();
    DxShaderRecord ra = Dx9ShaderDataGetShader(a.data(), 0), rb = Dx9ShaderDataGetShader(b.data(), 0);
    EXPECT_NE(Dx9ShaderCacheHash(ra), Dx9ShaderCacheHash(rb));
    DxShaderEntry entry;
    DxShaderEntryInit(&entry, ra);
    EXPECT_TRUE(DxShaderEntryEqual(entry, ra));
    EXPECT_FALSE(DxShaderEntryEqual(entry, rb));
    // Without constants only the token bytes count.
    DxShaderRecord tokensOnly{ra.tokenCount, ra.tokens, 0, nullptr, {}};
    // Rebuilds the hash independently over the 12 bytes of the three tokens: the top byte of h and
    // the token byte each pick a table entry.
    uint32_t h = 0x325D1EAE;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ra.tokens);
    for (uint32_t i = 0; i < ra.tokenCount * 4; ++i)
        h = h + (HASH_BYTE_TABLE[h >> 24] ^ HASH_BYTE_TABLE[bytes[i]] ^ (h >> 6));
    EXPECT_EQ(Dx9ShaderCacheHash(tokensOnly), h);
    entry.m_refCount = 1;
    EXPECT_FATAL(DxShaderEntryDestroy(&entry), "!m_refCount");
    // An entry still referenced is fatal to destroy, so the count returns to 0 before the real
    // cleanup.
    entry.m_refCount = 0;
    DxShaderEntryDestroy(&entry);
}

TEST(DxShared, LevelSizeTransposeLiteralsAndReflection) {
    // The expected sizes are 4/3 of the level's bytes, rounded down, to cover the smaller levels
    // too: level 2 is 64 x 16 x 4 = 4096 bytes, giving 5461.
    EXPECT_EQ(DxTexGetLevelSize(32, 256, 64, 9, 2), 5461u);
    EXPECT_EQ(DxTexGetLevelSize(32, 256, 128, 9, 0), 174762u);
    EXPECT_EQ(DxTexGetLevelSize(32, 256, 64, 1, 2), 65536u);  // one level: level 0
    EXPECT_EQ(DxTexGetLevelSize(32, 4, 4, 3, 5), 5u);         // 1 x 1 at least

    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i);
    DxMatrixTranspose4(m);
    EXPECT_EQ(m[1], 4.0f);
    EXPECT_EQ(m[4], 1.0f);
    EXPECT_EQ(m[15], 15.0f);

    DxShaderGen gen;
    // The low bits number the literals in order of first use; asking for 0.5 again returns its
    // first number instead of adding a third.
    EXPECT_EQ(Dx9ShaderGenAddConstant(&gen, 0.5f), 0x20000200u);
    EXPECT_EQ(Dx9ShaderGenAddConstant(&gen, 2.0f), 0x20000201u);
    EXPECT_EQ(Dx9ShaderGenAddConstant(&gen, 0.5f), 0x20000200u);
    EXPECT_EQ(gen.literals.size(), 2u);

    DxShaderGen emit;
    DxShaderGenEmitDp3AddMad(&emit, 0x1, 0x2, 0x3);
    // dp3 and add take an opcode, a destination and two sources, mad one source more: 4 + 4 + 5 =
    // 13, so the opcodes sit at 0, 4 and 8.
    ASSERT_EQ(emit.tokens.size(), 13u);
    // Version 1.1 instructions carry no length.
    EXPECT_EQ(emit.tokens[0], 0x00000008u);  // dp3
    EXPECT_EQ(emit.tokens[4], 0x00000002u);  // add
    EXPECT_EQ(emit.tokens[8], 0x00000004u);  // mad
    EXPECT_EQ(emit.tokens[9] & 0xF0000, 0x70000u);        // t.xyz
    EXPECT_EQ(emit.tokens[10] & 0x0F000000, 0x01000000u);  // -t
}

TEST(DxShared, TriangleComparators) {
    const float d[] = {1.0f, 5.0f, 3.0f, 4.0f, 0.0f, 2.0f};
    const uint16_t a[3] = {0, 1, 2};  // min 1, sum 9, max 5
    const uint16_t b[3] = {3, 4, 5};  // min 0, sum 6, max 4
    // A comparator returns 1 when its first triangle must come after its second.
    EXPECT_EQ(DxTriCompareMin(b, a, d), 1);  // a's nearest is farther: a first
    EXPECT_EQ(DxTriCompareMin(a, b, d), 0);
    EXPECT_EQ(DxTriCompareSum(b, a, d), 1);
    EXPECT_EQ(DxTriCompareMax(b, a, d), 1);
    // Equal keys: the smaller indices first.
    const uint16_t c[3] = {0, 2, 1};
    EXPECT_EQ(DxTriCompareSum(c, a, d), 1);
    EXPECT_EQ(DxTriCompareSum(a, c, d), 0);
    EXPECT_EQ(DxTriCompareSum(a, a, d), 0);
}

// Many triangles with tied keys and repeated triangles: each comparator's order is total
// up to identical triangles, so the sort gives exactly what std::sort gives with it; a
// comparator of the caller's own is sorted through too.
TEST(DxShared, TrianglesSortAsTheirComparatorOrdersThem) {
    std::mt19937 random(5);
    std::vector<float> d(300);
    for (float& depth : d)
        depth = static_cast<float>(random() % 40) * 0.5f;
    std::vector<uint16_t> input(3 * 2000);
    for (uint16_t& index : input)
        index = static_cast<uint16_t>(random() % d.size());
    // 12 bytes are six indices, so triangles 0 and 1 are repeated as triangles 10 and 11.
    std::memcpy(&input[30], &input[0], 12);  // the same triangles twice
    const DxTriCompareFn byFirstIndex = [](const uint16_t* a, const uint16_t* b, const float*) {
        return std::lexicographical_compare(b, b + 3, a, a + 3) ? 1 : 0;
    };
    struct Tri {
        uint16_t v[3];
    };
    for (DxTriCompareFn compare : {DxTriCompareSum, DxTriCompareMin, DxTriCompareMax, byFirstIndex}) {
        std::vector<Tri> expected(input.size() / 3);
        std::memcpy(expected.data(), input.data(), input.size() * 2);
        // std::sort asks whether a goes before b, which is the comparator's question with the
        // arguments swapped.
        std::sort(expected.begin(), expected.end(),
                  [&](const Tri& a, const Tri& b) { return compare(b.v, a.v, d.data()) != 0; });
        std::vector<uint16_t> sorted = input;
        DxSortTriangles(sorted.data(), static_cast<uint32_t>(sorted.size()), d.data(), compare);
        EXPECT_EQ(std::memcmp(sorted.data(), expected.data(), sorted.size() * 2), 0);
    }
}

TEST(DxShared, BinaryRecordsKeepAndDrop) {
    std::vector<DxShaderBinary> records;
    DxShaderBinarySetCount(&records, 4, 3);
    EXPECT_EQ(records.size(), 3u);
    records[1].words[1] = 77;
    records[1].textureSlots = {1, 2};
    // Dropping to two records must leave record 1 untouched, its words as well as its slots,
    // although the second argument changes too.
    DxShaderBinarySetCount(&records, 8, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].words[1], 77u);
    EXPECT_EQ(records[1].textureSlots.size(), 2u);
    DxShaderBinarySetCount(&records, 8, 3);
    EXPECT_TRUE(records[2].textureSlots.empty());
}

}  // namespace

}  // namespace DxSharedTest_cpp

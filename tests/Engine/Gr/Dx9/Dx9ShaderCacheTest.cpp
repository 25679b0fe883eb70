// The shader cache over the stand-in device (ids shared by content, pixel shaders on first
// request, binary vertex shader variants, the cache's life with the device) and the
// stand-in's token validator.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/DxChunkBuilder.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Support/Fatal.h"
#include "Support/ShaderAsm.h"

#include <algorithm>

namespace Dx9ShaderCacheTest_cpp {

namespace {

using Dx9ShaderCacheTest = Dx9DevTest;

using Record = DxTestShaderRecord;

// A source that does not assemble is reported together with its text, and whatever tokens came out
// are returned. The constants below call this during static initialisation, before any test runs.
std::vector<uint32_t> Asm(const std::string& source) {
    std::string error;
    std::vector<uint32_t> tokens = ShaderAssemble(source, &error);
    EXPECT_EQ(error, "") << source;
    return tokens;
}

// The matrix takes c0 to c3 and the colour c4, so the shader needs five constant registers. The
// validator tests rely on that, and on the exact length and order of these instructions.
const char kPositionOnlySource[] =
    "vs_1_1\ndef c4, 1.0, 0, 0, 0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4.x\n";
// The two streams must stay defined above the records built from them, since objects in one source
// file are initialised in the order of their definitions.
const std::vector<uint32_t> kPositionOnly = Asm(kPositionOnlySource);
const std::vector<uint32_t> kPixelMov = Asm("ps_2_0\nmov oC0, c0\n");

// A range holds the first register in its low half and the register count in its high half:
// 0x00010002 is one register at c2, and the vertex record's 0x00040000 is four from c0, the rows
// m4x4 reads. Ranges and names pair up by position.
const Record kPixel{kPixelMov, {0x00010000, 0x00010001, 0x00010002}, {"myTint", "grTime", "grWorld"}};
const Record kVertex{kPositionOnly, {0x00040000}, {"grWorldViewProj"}};

// The id must be within the slot array. A freed id gives null, so callers look at an entry only
// while they hold a reference to it.
Dx9ShaderCacheEntry* Entry(Dx9ShaderCache* cache, uint32_t id) {
    return static_cast<Dx9ShaderCacheEntry*>(cache->m_shaderData[id]);
}

TEST_F(Dx9ShaderCacheTest, RecordsAreSharedByContentAndAFreedIdComesBackFirst) {
    Dx9ShaderCache* cache = MakeDevice()->shaderCache;
    ASSERT_NE(cache, nullptr);  // made by the device's first state reset
    const uint32_t a = Dx9ShaderCacheAdd(cache, kPixel.Get());
    // Sharing has to go by content: the copy gets the same id and only raises the reference count
    // to 2.
    const Record copy = kPixel;  // equal content at other addresses
    EXPECT_EQ(Dx9ShaderCacheAdd(cache, copy.Get()), a);
    EXPECT_EQ(Entry(cache, a)->record.m_refCount, 2u);
    Record renamed = kPixel;
    // The tokens stay the same and one constant's name changes. That is enough for a separate id,
    // because the name decides which value the shader is given.
    renamed.names[0] = "myOther";
    const uint32_t b = Dx9ShaderCacheAdd(cache, renamed.Get());
    EXPECT_NE(b, a);
    // Two adds need two releases: the first leaves the slot filled, the second empties it.
    Dx9ShaderCacheRelease(cache, a);
    ASSERT_NE(cache->m_shaderData[a], nullptr);
    Dx9ShaderCacheRelease(cache, a);
    EXPECT_EQ(cache->m_shaderData[a], nullptr);
    // The freed id goes to the next new record, here one of the other kind, so the entry must be
    // built afresh and not keep the pixel shader's flag.
    EXPECT_EQ(Dx9ShaderCacheAdd(cache, kVertex.Get()), a);
    EXPECT_FALSE(Entry(cache, a)->isPixelShader);
    EXPECT_FATAL(Dx9ShaderCacheRelease(cache, 7), "ptr");
    EXPECT_FATAL(Dx9ShaderCacheAdd(cache, Record{}.Get()), "shader && shader->tokenCount");
}

TEST_F(Dx9ShaderCacheTest, PixelShadersAreMadeOnRequestARefusalRetriedAndConstantsMappedById) {
    Dx9ShaderCache* cache = MakeDevice()->shaderCache;
    const uint32_t id = Dx9ShaderCacheAdd(cache, kPixel.Get());
    Calls("");
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    // The fault strikes one call only. The refusal returns null and is not remembered, so the next
    // request asks the device again and succeeds.
    D3d9StandInFault("CreatePixelShader", D3DERR_INVALIDCALL);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, &map, &pairs, id), nullptr);
    D3d9PixelShader* shader = Dx9ShaderCacheGetPixelShader(cache, &map, &pairs, id);
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, &map, &pairs, id), shader);
    // One refused and one successful creation; the third request was answered with the shader
    // already made.
    EXPECT_EQ(Calls("CreatePixelShader").size(), 2u);

    // The user constant takes the core's index after the built-in ids; pairs sorted by id.
    const uint32_t user = SHADER_CONST_USER + static_cast<uint32_t>(std::find(m_core.constantNames.begin(),
                                                                              m_core.constantNames.end(), "myTint") -
                                                                    m_core.constantNames.begin());
    // A name that was not found would give an index equal to the size, so this catches it before
    // the id is used.
    ASSERT_LT(user - SHADER_CONST_USER, m_core.constantNames.size());
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{user, kPixel.ranges[0]},
                                                           {Dx9ConstantIdByName("grTime"), kPixel.ranges[1]},
                                                           {Dx9ConstantIdByName("grWorld"), kPixel.ranges[2]}};
    // The relative order of the ids is not assumed; sorting by id gives the order the cache must
    // keep its pairs in.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(pairs, 3u);
    for (uint32_t i = 0; i < pairs; ++i) {
        // The map is a flat array of two words for each constant, first the id and then the
        // register range.
        EXPECT_EQ(map[2 * i], expected[i].first) << i;
        EXPECT_EQ(map[2 * i + 1], expected[i].second) << i;
    }
    const uint32_t vertex = Dx9ShaderCacheAdd(cache, kVertex.Get());
    EXPECT_FATAL(Dx9ShaderCacheGetPixelShader(cache, &map, &pairs, vertex), "ptr->isPixelShader");
    // The vertex record was the last one added, so the next id is just past the end of the array.
    EXPECT_FATAL(Dx9ShaderCacheGetPixelShader(cache, &map, &pairs, vertex + 1), "pixelShaderId < m_shaderData.Count()");
}

TEST_F(Dx9ShaderCacheTest, ABinaryVertexShaderHasOneVariantThatGoesWithItsLastReference) {
    Dx9Context* context = MakeDevice();
    Dx9ShaderCache* cache = context->shaderCache;
    const uint32_t id = Dx9ShaderCacheAdd(cache, kVertex.Get());
    const uint32_t pixel = Dx9ShaderCacheAdd(cache, kPixel.Get());
    // Counted after both records are added, so the difference below is the vertex shader alone;
    // the pixel shader is never requested and has no device object.
    const uint32_t live = D3d9StandInLiveObjects();
    Calls("");
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    const uint32_t codes[2] = {0x21, 0x2228};
    D3d9VertexShader* shader = Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, id, 0, 0, 0, codes, 0);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(pairs, 1u);
    EXPECT_EQ(map[0], Dx9ConstantIdByName("grWorldViewProj"));
    // Draw state does not reach a binary shader's key.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, id, 0x89, 0x152, 2, codes, 20), shader);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);
    EXPECT_EQ(cache->variantTable.size(), 1u);
    EXPECT_EQ(D3d9StandInLiveObjects(), live + 1);

    EXPECT_FATAL(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, pixel, 0, 0, 0, codes, 0),
                 "!vsData->isPixelShader");
    // This is the record's only reference, so its variant leaves the table and the device object
    // is freed at once.
    Dx9ShaderCacheRelease(cache, id);
    EXPECT_TRUE(cache->variantTable.empty());
    EXPECT_EQ(D3d9StandInLiveObjects(), live);

    // A device refusing a binary vertex shader is fatal.
    const uint32_t again = Dx9ShaderCacheAdd(cache, kVertex.Get());
    D3d9StandInFault("CreateVertexShader", D3DERR_INVALIDCALL);
    // 0x8876086c is D3DERR_INVALIDCALL. A refused pixel shader merely returns null, but here the
    // call does not return.
    EXPECT_FATAL(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, again, 0, 0, 0, codes, 0),
                 "!FAILED(result), result = 0x8876086c");
}

TEST_F(Dx9ShaderCacheTest, TheCacheAndItsShadersGoWithTheDevice) {
    const uint32_t before = D3d9StandInLiveObjects();
    Dx9Context* context = MakeDevice();
    // Taken as a second baseline, since the device brings objects of its own.
    const uint32_t withDevice = D3d9StandInLiveObjects();
    ASSERT_GT(withDevice, before);
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    const uint32_t pixel = Dx9ShaderCacheAdd(context->shaderCache, kPixel.Get());
    const uint32_t vertex = Dx9ShaderCacheAdd(context->shaderCache, kVertex.Get());
    ASSERT_NE(Dx9ShaderCacheGetPixelShader(context->shaderCache, &map, &pairs, pixel), nullptr);
    // No texture codes are passed, which a binary shader does not need: null with a count of 0.
    ASSERT_NE(Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, &pairs, vertex, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(D3d9StandInLiveObjects(), withDevice + 2);
    // Frees both shaders and the cache itself while the device lives on. The state reset below
    // then makes a new cache, so ids from the old one mean nothing afterwards.
    Dx9ShaderDestroyAll(context);
    EXPECT_EQ(context->shaderCache, nullptr);
    EXPECT_EQ(D3d9StandInLiveObjects(), withDevice);
    Dx9StateReset(context);
    EXPECT_NE(context->shaderCache, nullptr);
    EXPECT_EQ(Destroy(), DDI_STATUS_OK);
    EXPECT_EQ(D3d9StandInLiveObjects(), before);
}

// The pixel field is the kind the stream is handed in as, not the kind it is, so one stream can
// serve as a sound and as a refused case.
struct ValidatorCase {
    const char* what;
    std::vector<uint32_t> tokens;
    bool pixel;
    uint32_t vsConstants;
    uint32_t valid;
};

// One word changed, words inserted, or the stream cut.
std::vector<uint32_t> With(std::vector<uint32_t> tokens, size_t index, uint32_t word) {
    // Like the two helpers below, this works on its own copy, so the shared streams stay whole for
    // the other cases.
    tokens[index] = word;
    return tokens;
}
std::vector<uint32_t> Insert(std::vector<uint32_t> tokens, size_t index, std::vector<uint32_t> words) {
    // An index equal to the size appends, which is how words are put after the end token.
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(index), words.begin(), words.end());
    return tokens;
}
std::vector<uint32_t> Cut(std::vector<uint32_t> tokens, size_t count) {
    tokens.resize(count);
    return tokens;
}

TEST(D3d9ShaderValidatorTest, StreamsAreTakenOnlyWhenWellFormed) {
    const std::vector<uint32_t>& vs = kPositionOnly;
    // Seven characters are "vs_1_1" and its line break, so another version line can be put in
    // front of the same instructions.
    const std::string body = std::string(kPositionOnlySource).substr(7);  // without the version
    // Word 0 is the version, 1 to 6 the def, 7 to 9 the dcl, 10 to 13 the m4x4, 14 to 16 the mov
    // and 17 the end token. The size check below stops the test if a change to the source moves
    // these positions.
    const size_t m4x4 = 10, movSource = 16;  // the m4x4 instruction and mov's source
    ASSERT_EQ(vs.size(), 18u);
    const std::vector<uint32_t> relative = Asm("vs_1_1\nmov oD0, c[a0.x + 4]\n");
    // Most refused cases change one thing in a sound stream. The cut one keeps the m4x4 opcode and
    // destination, then ends where a source belongs. The long comment claims five words with one
    // left. Clearing 0x70000000 turns the constant at word 3 into a temporary but keeps its
    // relative bit. Adding 0x01000000 raises the instruction length, which 2.0 tokens carry, from
    // 2 to 3.
    const ValidatorCase cases[] = {
        {"a vertex shader", vs, false, 256, 1},
        {"the same as a pixel shader", vs, true, 256, 0},
        {"an unknown version", With(vs, 0, 0xFFFE0102), false, 256, 0},
        {"a 2.0 vertex shader", Asm("vs_2_0\n" + body), false, 256, 1},
        {"a 3.0 vertex shader", Asm("vs_3_0\ndcl_position v0\ndcl_position o0\nm4x4 o0, v0, c0\n"), false, 256, 1},
        {"no end token", Cut(vs, vs.size() - 1), false, 256, 0},
        {"words after the end", Insert(vs, vs.size(), {0}), false, 256, 0},
        {"a cut instruction", Insert(Cut(vs, m4x4 + 2), m4x4 + 2, {0x0000FFFF}), false, 256, 0},
        {"an unused opcode", With(vs, m4x4, 0x31), false, 256, 0},
        {"a source without its parameter bit", With(vs, movSource, vs[movSource] & 0x7FFFFFFF), false, 256, 0},
        {"c[a0.x + 4]", relative, false, 256, 1},
        {"relative addressing of a temporary", With(relative, 3, relative[3] & ~0x70000000u), false, 256, 0},
        {"c4 with four constants", vs, false, 4, 0},
        {"oD2", Asm("vs_1_1\nmov oD2, c0\n"), false, 256, 0},
        {"a comment", Asm("vs_1_1\n// made by a test\n" + body), false, 256, 1},
        {"a comment longer than the stream", Insert(vs, vs.size() - 1, {0x0005FFFE}), false, 256, 0},
        {"a pixel shader", kPixelMov, true, 256, 1},
        {"a sampled pixel shader", Asm("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n"), true, 256, 1},
        {"a 1.4 pixel shader", Asm("ps_1_4\ntexld r0, t0\nmov r0, r0\n"), true, 256, 1},
        {"a 1.1 pixel shader", Asm("ps_1_1\ntex t0\nmov r0, t0\n"), true, 256, 1},
        {"a 2.0 instruction with a wrong length", With(kPixelMov, 1, kPixelMov[1] + 0x01000000), true, 256, 0},
    };
    for (const ValidatorCase& c : cases) {
        D3d9ShaderLimits limits;
        limits.vsConstants = c.vsConstants;
        EXPECT_EQ(D3d9ShaderValidate(c.tokens.data(), static_cast<uint32_t>(c.tokens.size()), c.pixel, limits),
                  c.valid)
            << c.what;
    }
}

TEST_F(Dx9ShaderCacheTest, TheDeviceRefusesAStreamTheValidatorRefuses) {
    Dx9Context* context = MakeDevice();
    D3d9ShaderLimits limits;
    // Four constants allow c0 to c3, and the stream defines c4, so the device must refuse it and
    // leave the output pointer null.
    limits.vsConstants = 4;
    D3d9StandInSetShaderLimits(limits);
    D3d9VertexShader* shader = nullptr;
    EXPECT_EQ(D3d9DeviceCreateVertexShader(context->device, kPositionOnly.data(),
                                           static_cast<uint32_t>(kPositionOnly.size()), &shader),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    D3d9StandInSetShaderLimits({});
    ASSERT_EQ(D3d9DeviceCreateVertexShader(context->device, kPositionOnly.data(),
                                           static_cast<uint32_t>(kPositionOnly.size()), &shader),
              D3D_OK);
    EXPECT_EQ(D3d9DeviceSetVertexShader(context->device, shader), D3D_OK);
    // The count falls to 0 although the shader is still set, so setting it adds nothing to the
    // count the caller sees.
    EXPECT_EQ(D3d9VertexShaderRelease(shader), 0u);
}

}  // namespace

}  // namespace Dx9ShaderCacheTest_cpp

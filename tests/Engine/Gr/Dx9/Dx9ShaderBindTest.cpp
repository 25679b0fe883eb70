// Binding a draw's vertex program over the stand-in device: the generated variant's key
// from the pass, the draw flags, the haze and the lights; the shader and the format set
// only when they change; the built-in constant registers for the draw; and the formats'
// way back to the renderer's bits.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Fatal.h"

#include <algorithm>

namespace Dx9ShaderBindTest_cpp {

namespace {

using Dx9ShaderBindTest = Dx9DevTest;

// The variant the device draws with now.
const Dx9ShaderVariant* Current(Dx9Context* context) {
    for (const auto& [hash, variant] : context->shaderCache->variantTable)
        if (variant->shader == context->currentVertexShader)
            return variant;
    return nullptr;
}

struct BindCase {
    const char* what;
    uint32_t drawFlags;
    uint32_t hazeEnabled, hazeHeight;
    uint32_t dirLights, omniLights;
    uint32_t key;
};

TEST_F(Dx9ShaderBindTest, TheVariantKeyComesFromThePassTheDrawTheHazeAndTheLights) {
    Dx9Context* context = MakeDevice();
    // One stage reading the vertex colour: the pass asks for vertex program flag 0x1.
    m_core.materials[2].passes = {{GrMatStage{0x1 | 0x10, 0, 0, 0, 0, 0, -1, -1, -1},
                                   GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
    Dx9ShaderGetOrCreate(context, 2);
    const uint32_t fvf = Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
    const BindCase cases[] = {
        {"no haze, no lights", 0, 0, 0, 0, 0, (0x1u << 2 | 2) << 6},
        {"distance haze and lights", 0, 1, 0, 2, 3, (0x1u << 2 | 0) << 6 | 3 << 3 | 2},
        {"height haze", 0, 1, 1, 1, 0, (0x1u << 2 | 1) << 6 | 1},
        {"a draw without haze", 0x100, 1, 1, 0, 1, (0x1u << 2 | 2) << 6 | 1 << 3},
        {"wrapped lighting", 0x800, 0, 0, 1, 0, ((0x1u | 0x8) << 2 | 2) << 6 | 1},
        {"light counts beyond seven keep their low bits", 0, 0, 0, 9, 8, (0x1u << 2 | 2) << 6 | 0 << 3 | 1},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.what);
        context->hazeEnabled = c.hazeEnabled;
        context->hazeHeightEnabled = c.hazeHeight;
        Dx9ShaderBindVertexProgram(context, 2, c.drawFlags, 0, fvf, c.dirLights, c.omniLights, nullptr, 0);
        const Dx9ShaderVariant* variant = Current(context);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->key.state, c.key);
        EXPECT_EQ(variant->key.fvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
        EXPECT_EQ(variant->key.vertexShaderId, DDI_INVALID_ID);
        ASSERT_EQ(variant->key.texGenCount, 1u);
        EXPECT_EQ(variant->key.texGen[0], 0u);
        // The generated stream reads the world-view-projection rows from c0.
        EXPECT_EQ(context->builtinConstRegs[5], static_cast<int32_t>(0 | 4 << 16));
    }
    EXPECT_FATAL(Dx9ShaderBindVertexProgram(context, 90, 0, 0, fvf, 0, 0, nullptr, 0),
                 "shaderId < context->shaderArray.Count()");
}

TEST_F(Dx9ShaderBindTest, TheShaderAndTheFormatAreSetOnlyWhenTheyChange) {
    Dx9Context* context = MakeDevice();
    m_core.materials[2].passes = {{GrMatStage{0x1, 0, 16, 0, 0, 0, -1, -1, -1},
                                   GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
    Dx9ShaderGetOrCreate(context, 2);
    const uint32_t plain = Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1));
    const uint32_t framed = Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1));
    // The device calls of one bind, by name.
    auto bind = [&](uint32_t fvf) {
        Calls("");
        Dx9ShaderBindVertexProgram(context, 2, 0, 0, fvf, 0, 0, nullptr, 0);
        std::vector<std::string> names;
        for (const std::string& call : Calls(""))
            names.push_back(call.substr(0, call.find('(')));
        return names;
    };
    auto count = [](const std::vector<std::string>& names, const char* name) {
        return std::count(names.begin(), names.end(), name);
    };
    std::vector<std::string> names = bind(plain);
    EXPECT_EQ(count(names, "SetVertexShader"), 1);
    EXPECT_EQ(count(names, "SetFVF"), 1);
    EXPECT_EQ(context->currentFvf, plain);
    names = bind(plain);
    EXPECT_EQ(count(names, "SetVertexShader"), 0);
    EXPECT_EQ(count(names, "SetFVF"), 0);
    // A format with a packed frame goes through a declaration and another variant.
    names = bind(framed);
    EXPECT_EQ(count(names, "SetVertexShader"), 1);
    EXPECT_EQ(count(names, "SetVertexDeclaration"), 1);
    EXPECT_EQ(Current(context)->key.fvf, GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1));
    // The shaders go with the material objects: none stays current.
    Dx9ShaderDestroyAll(context);
    EXPECT_EQ(context->currentVertexShader, nullptr);
    Dx9StateReset(context);
}

TEST(Dx9FvfTest, BackEndFormatsGoBackToTheRenderersBits) {
    const uint32_t formats[] = {
        GR_FVF_POSITION,
        GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1),
        GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(2),
        GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(8),
        GR_FVF_POSITION | GR_FVF_DIFFUSE,
    };
    for (uint32_t gr : formats)
        EXPECT_EQ(Dx9FvfToGr(Dx9FvfFromGr(gr)), gr) << std::hex << gr;
}

}  // namespace

}  // namespace Dx9ShaderBindTest_cpp

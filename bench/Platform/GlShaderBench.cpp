// Shader translation for the OpenGL ES 3 back end, per shader: generating a lit, skinned,
// textured fixed-function vertex shader, translating its token stream to GLSL,
// generating a three-stage texture-stage fragment shader, and Mesa's compile of each
// text (a surfaceless EGL context). The compile times set the scale the translation
// must stay small against.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Gles3/GlShaderTestContext.h"

#include "../BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2);
constexpr uint32_t kState = 0x100 | 3 | (2 << 3) | 0x800;  // 3 directional, 2 point lights, depth haze
const uint32_t kTexGen[] = {0, 0x3B | 0x2000, 0x19 | 0x400};

struct Generated {
    std::vector<uint32_t> tokens;
    GlShaderBinding binding;
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
    GlShaderRanges Ranges() const { return {static_cast<uint32_t>(names.size()), names.data(), ranges.data()}; }
};

void Generate(Generated* g) {
    GlShaderGenVertexBuild(&g->tokens, &g->binding, kState, kFvf, 3, kTexGen, 67);
    g->names.clear();
    g->ranges.clear();
    for (const GlShaderBindingPair& p : g->binding.pairs) {
        g->names.push_back(GlShaderConstGetName(p.constantId));
        g->ranges.push_back(p.range);
    }
}

std::vector<uint32_t> StageWords() {
    // Stage 0 modulates with the vertex colour, stage 1 blends by texture alpha, stage 2 adds.
    return {0x0, 0, (1u << 1) | (1u << 2) | (1u << 3), 13, 2, 1, 0, (1u << 1), 7, 0};
}

bool MakeContext() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    static GlShaderTestContext context;  // current for the whole run
    return context.Make();
}

void BM_GlShaderGenVertex(benchmark::State& state) {
    Generated g;
    Generate(&g);
    BenchCheck(!g.tokens.empty() && g.tokens.back() == 0xFFFF, "generated vertex shader stream");
    for (auto _ : state) {
        Generate(&g);
        benchmark::DoNotOptimize(g.tokens.data());
    }
    state.counters["tokens"] = static_cast<double>(g.tokens.size());
}
BENCH_CASE(BM_GlShaderGenVertex);

void BM_GlShaderTranslateVertex(benchmark::State& state) {
    Generated g;
    Generate(&g);
    GLenum type = 0;
    std::string text;
    BenchCheck(GlShaderGlslTranslate(g.tokens.data(), static_cast<uint32_t>(g.tokens.size()), g.Ranges(), kFvf, 0, 0,
                                     &type, &text),
               "generated vertex shader translates");
    for (auto _ : state) {
        GlShaderGlslTranslate(g.tokens.data(), static_cast<uint32_t>(g.tokens.size()), g.Ranges(), kFvf, 0, 0, &type,
                              &text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["glsl bytes"] = static_cast<double>(text.size());
}
BENCH_CASE(BM_GlShaderTranslateVertex);

void BM_GlShaderGenTss(benchmark::State& state) {
    std::vector<uint32_t> words = StageWords();
    std::string text;
    BenchCheck(GlShaderGenTssText(0, 0, 1, 0, static_cast<uint32_t>(words.size()), words.data(), &text) &&
                   text.find("fragColor = s2;") != std::string::npos,
               "three-stage fragment shader text");
    for (auto _ : state) {
        GlShaderGenTssText(0, 0, 1, 0, static_cast<uint32_t>(words.size()), words.data(), &text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCH_CASE(BM_GlShaderGenTss);

// Mesa's compile of the texts above (vertex: 0, fragment: 1).
void BM_GlShaderMesaCompile(benchmark::State& state) {
    static const bool s_gl = MakeContext();
    if (!s_gl) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    std::string text;
    GLenum type;
    if (state.range(0) == 0) {
        Generated g;
        Generate(&g);
        GlShaderGlslTranslate(g.tokens.data(), static_cast<uint32_t>(g.tokens.size()), g.Ranges(), kFvf, 0, 0, &type,
                              &text);
    } else {
        std::vector<uint32_t> words = StageWords();
        GlShaderGenTssText(0, 0, 1, 0, static_cast<uint32_t>(words.size()), words.data(), &text);
        type = GL_FRAGMENT_SHADER;
    }
    GLuint check = GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
    BenchCheck(check != 0, "the text compiles on Mesa");
    glDeleteShader(check);
    // Mesa skips compiling a text its shader cache has seen: every pass compiles a text
    // that differs in a trailing comment.
    uint64_t pass = 0;
    for (auto _ : state) {
        std::string unique = text + "// " + std::to_string(pass++) + "\n";
        GLuint shader = GlShaderCompileSource(type, unique.c_str(), static_cast<uint32_t>(unique.size()));
        glDeleteShader(shader);
    }
}
BENCH_CASE(BM_GlShaderMesaCompile)->Arg(0)->Arg(1);

}  // namespace

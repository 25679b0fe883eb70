// Writes src/Engine/Map/Terrain/TrnShaderData.cpp: the built-in programs and material files
// of the terrain's chunk materials. The programs (shader model 1.1) draw the three atlas
// layers over one another by their alpha, then the light texture (alpha the darkness, colour
// the shadow colour); the shiny ones add a second pass reflecting the cube texture over low
// ground. The material files carry the same shading in model 2.0 for devices without those
// programs, the plain ones in two variants (variant 1 squares the darkness, so shadows
// are lighter). Run through
// tools/make-model-shaders.
#include "ShaderOut.h"

#include <string>
#include <vector>

namespace {

using namespace AmatImage;

// The constants every terrain program is given, in register order.
const std::vector<std::string> TRN_CONSTANTS = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};

// Three atlas layers by their alpha, then the light texture by its alpha.
const char* const HI_PS =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "tex t2\n"
    "tex t3\n"
    "lrp r0, t1.w, t1, t0\n"
    "lrp r0, t2.w, t2, r0\n"
    "lrp r0, t3.w, t3, r0\n";

const char* const LO_PS =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "lrp r0, t1.w, t1, t0\n";

// The reflection pass: the shiny layers and the cube texture, weighed by the vertex strength.
const char* const SHINY_PS =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "tex t2\n"
    "tex t3\n"
    "mul r0, t0, t1\n"
    "mul r0, r0, t2\n"
    "mul r0, r0, t3\n"
    "mul r0, r0, v0\n";

const char* const SHINY_SIMPLE_PS =
    "ps_1_1\n"
    "tex t0\n"
    "mul r0, t0, v0\n";

// World position in r0; the cube direction (view ray mirrored on the ground) in r1; the
// strength, fading out above the shiny height, in oD0.
std::string ShinyVertex(bool layers) {
    std::string t =
        "vs_1_1\n"
        "dcl_position v0\n"
        "dp4 oPos.x, v0, c0\n"
        "dp4 oPos.y, v0, c1\n"
        "dp4 oPos.z, v0, c2\n"
        "dp4 oPos.w, v0, c3\n"
        "dp4 r0.x, v0, c4\n"
        "dp4 r0.y, v0, c5\n"
        "dp4 r0.z, v0, c6\n"
        "mov r0.w, c13.x\n"
        "add r1.xyz, r0, -c11\n"
        "mul r1.z, r1.z, -c13.x\n"
        "mov r1.w, c13.y\n";
    if (layers)
        t += "mul oT0.xy, r0.xy, c12.x\n"
             "mul oT1.xy, r0.yx, c12.y\n"
             "mul r2.xy, r0.xy, c14.x\n"
             "mul oT2.xy, r2.xy, c12.z\n"
             "mov oT3, r1\n";
    else
        t += "mov oT0, r1\n";
    t += "mad r2.x, r0.z, c7.x, c8.x\n"
         "max r2.x, r2.x, c13.y\n"
         "min r2.x, r2.x, c13.x\n"
         "mul oD0, r2.x, c10\n"
         "mov oFog, c9.x\n";
    return t;
}

// ---- Material files ----

enum Shiny { PLAIN, SIMPLE, FULL };

// A material file binds the device's own matrices, camera and haze by their built-in names
// (the program names above are constants nobody sets, which a file would read as zero).
const std::vector<Constant> FILE_CONSTANTS = {
    {"grWorldViewProj", 0, 4}, {"grWorld", 4, 3},     {"grCameraPosition", 7}, {"trnShinyScale", 8},
    {"trnShinyHeight", 9},     {"trnShinyStep", 10}, {"trnShinyStrength", 11}, {"trnConst0", 12},
    {"grWorldView", 13, 3},    {"grHazeParams", 16}};

// hi: three atlas layers from coordinate sets 0..2 and the light texture from set 3; else
// the low texture and the light texture both from set 0.
Program FileVertex(bool hi, Shiny shiny) {
    std::string t = "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\n";
    if (hi)
        t += "dcl_texcoord1 v2\ndcl_texcoord2 v3\ndcl_texcoord3 v4\n";
    t += "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n";
    // Haze by view depth, as the device's own vertex programs have it.
    t += "dp4 r3.z, v0, c15\nmad r3.x, -r3.z, c16.z, c16.w\nmov oFog, r3.x\n";
    t += hi ? "mov oT0, v1\nmov oT1, v2\nmov oT2, v3\nmov oT3, v4\n" : "mov oT0, v1\nmov oT1, v1\n";
    uint32_t next = hi ? 4 : 2;
    if (shiny != PLAIN) {
        t += "dp4 r0.x, v0, c4\ndp4 r0.y, v0, c5\ndp4 r0.z, v0, c6\nmov r0.w, c12.x\n"
             "add r1.xyz, r0, -c7\nmul r1.z, r1.z, -c12.x\nmov r1.w, c12.y\n";
        if (shiny == FULL)
            t += "mul oT" + std::to_string(next++) + ".xy, r0.xy, c8.x\n";
        t += "mov oT" + std::to_string(next) + ", r1\n";
        t += "mad r2.x, r0.z, c9.x, c10.x\nmax r2.x, r2.x, c12.y\nmin r2.x, r2.x, c12.x\nmul oD0, r2.x, c11\n";
    }
    return {t, FILE_CONSTANTS};
}

Program FilePixel(bool hi, Shiny shiny, uint32_t variant) {
    uint32_t base = hi ? 4 : 2, textures = base + (shiny == FULL ? 2 : shiny == SIMPLE ? 1 : 0);
    std::string t = "ps_2_0\n";
    for (uint32_t i = 0; i < textures; ++i)
        t += "dcl t" + std::to_string(i) + "\n";
    if (shiny != PLAIN)
        t += "dcl v0\n";
    for (uint32_t i = 0; i < textures; ++i)
        t += std::string(shiny != PLAIN && i + 1 == textures ? "dcl_cube s" : "dcl_2d s") + std::to_string(i) + "\n";
    for (uint32_t i = 0; i < textures; ++i)
        t += "texld r" + std::to_string(i) + ", t" + std::to_string(i) + ", s" + std::to_string(i) + "\n";
    std::string light = "r" + std::to_string(base - 1);
    if (hi)
        t += "lrp r6, r1.w, r1, r0\nlrp r0, r2.w, r2, r6\n";
    if (variant)
        t += "mul " + light + ".w, " + light + ".w, " + light + ".w\n";
    t += "lrp r7, " + light + ".w, " + light + ", r0\n";
    if (shiny == FULL)
        t += "mul r8, r" + std::to_string(base + 1) + ", r" + std::to_string(base) + "\nmad r7.xyz, r8, v0, r7\n";
    else if (shiny == SIMPLE)
        t += "mad r7.xyz, r" + std::to_string(base) + ", v0, r7\n";
    t += "mov oC0, r7\n";
    return {t, {}};
}

std::vector<uint8_t> File(const char* name, bool hi, Shiny shiny, uint32_t variant) {
    uint32_t textures = (hi ? 4 : 2) + (shiny == FULL ? 2 : shiny == SIMPLE ? 1 : 0);
    Effect e{name, FileVertex(hi, shiny), FilePixel(hi, shiny, variant), std::vector<Sampling>(textures, LINEAR), false,
             shiny != PLAIN ? 1u << (textures - 1) : 0u};
    e.sortCode = 0;  // the ground draws first, under what lies on it
    return Material(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: TrnShaderGen output.cpp\n");
        return 2;
    }
    using ShaderOut::Tokens;
    const std::vector<ShaderOut::Entry> entries = {
        {"HI_PS", Tokens("HI_PS", HI_PS), "TRN_CONSTANTS"},
        {"LO_PS", Tokens("LO_PS", LO_PS), "TRN_CONSTANTS"},
        {"SHINY_PS", Tokens("SHINY_PS", SHINY_PS), "TRN_CONSTANTS"},
        {"SHINY_VS", Tokens("SHINY_VS", ShinyVertex(true)), "TRN_CONSTANTS"},
        {"SHINY_SIMPLE_PS", Tokens("SHINY_SIMPLE_PS", SHINY_SIMPLE_PS), "TRN_CONSTANTS"},
        {"SHINY_SIMPLE_VS", Tokens("SHINY_SIMPLE_VS", ShinyVertex(false)), "TRN_CONSTANTS"},
        {"HI_PLAIN_MAT0", File("HI_PLAIN_MAT0", true, PLAIN, 0), nullptr},
        {"HI_PLAIN_MAT1", File("HI_PLAIN_MAT1", true, PLAIN, 1), nullptr},
        {"HI_SHINY_MAT", File("HI_SHINY_MAT", true, FULL, 0), nullptr},
        {"HI_SHINY_SIMPLE_MAT", File("HI_SHINY_SIMPLE_MAT", true, SIMPLE, 0), nullptr},
        {"LO_PLAIN_MAT0", File("LO_PLAIN_MAT0", false, PLAIN, 0), nullptr},
        {"LO_PLAIN_MAT1", File("LO_PLAIN_MAT1", false, PLAIN, 1), nullptr},
        {"LO_SHINY_MAT", File("LO_SHINY_MAT", false, FULL, 0), nullptr},
        {"LO_SHINY_SIMPLE_MAT", File("LO_SHINY_SIMPLE_MAT", false, SIMPLE, 0), nullptr},
    };
    std::string out =
        "// Generated by tools/make-model-shaders from tools/modelshaders/TrnShaderGen.cpp; do not edit.\n"
        "// The built-in programs and material files of the terrain's chunk materials.\n"
        "#include \"Engine/Map/Terrain/TrnShaderData.h\"\n\n#include \"Base/Os/Assert.h\"\n\nnamespace {\n\n";
    out += ShaderOut::Table(entries, {{"TRN_CONSTANTS", TRN_CONSTANTS}}, "TrnShaderBlob", "TRN_SHADERS");
    out += ShaderOut::Accessors("Trn", "TrnShaderBlob", "TRN_SHADERS");
    return ShaderOut::Write(argv[1], out);
}

// Writes src/Engine/Map/MapShaderData.cpp: the built-in programs and material files of the
// sky and the water. The programs are shader model 1.1; the material files (for devices
// that take material files but not those programs) carry the same shading in model 2.0.
// Run through tools/make-model-shaders.
#include "ShaderOut.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace AmatImage;

// Registers of the sky programs: the matrix rows, the two cloud scrolls, the haze scale
// (1 / distance^2, -offset), the fog colour and the blend weight of the first layer in w.
const std::vector<std::string> SKY_CONSTANTS = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                                "skyCloudScroll1",   "skyHazeScale",      "skyCloudScroll2",
                                                "grFogColor",        "skyBlendWeights0"};

// The water's vertex programs see the transforms; its pixel programs, limited to eight
// registers, only the colours.
const std::vector<std::string> WATER_VERTEX_CONSTANTS = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldViewT0",
    "grWorldViewT1",     "grWorldViewT2",     "grZhot",            "grTexTrans0T0",     "grTexTrans0T1",
    "grTexTrans1T0",     "grTexTrans1T1",     "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",
    "grWorldT0",         "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",             "waterSpecularColor"};
const std::vector<std::string> WATER_PIXEL_CONSTANTS = {"waterFresnel", "waterPattern", "waterAbsorption",
                                                        "grFogColor",   "grOne",        "waterSpecularColor"};

// The dome: its grey level (the vertex colour) scales the haze; the far plane holds it.
const char* const SKY_DOME_VS =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord0 v2\n"
    "dp4 oPos.x, v0, c0\n"
    "dp4 oPos.y, v0, c1\n"
    "dp4 oPos.z, v0, c2\n"
    "dp4 oPos.w, v0, c2\n"
    "mov oT0, v2\n"
    "add oT1, v2, c3\n"
    "mov oT2, v2\n"
    "add oT3, v2, c3\n"
    "mad oFog, v1.x, c4.x, c4.y\n";

// Ramp times its alpha under the cloud's alpha blend.
const char* const SKY_DOME_PS1 =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "mul r0.xyz, t0, t0.w\n"
    "mov r0.w, t0.w\n"
    "lrp r0, t1.w, t1, r0\n";

// Two ramps and two clouds, each weighed by the first layer's weight.
const char* const SKY_DOME_PS2 =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "tex t2\n"
    "tex t3\n"
    "mul r0.xyz, t0, t0.w\n"
    "mov r0.w, t0.w\n"
    "mul r1.xyz, t2, t2.w\n"
    "mov r1.w, t2.w\n"
    "lrp r0, c7.w, r0, r1\n"
    "mul t1.xyz, t1, t1.w\n"
    "mul t3.xyz, t3, t3.w\n"
    "lrp r1, c7.w, t1, t3\n"
    "mad r0, r0, 1-r1.w, r1\n";

// The cloud dome: coloured by the fog, its alpha the haze factor.
const char* const SKY_CLOUD_VS =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord0 v2\n"
    "dp4 oPos.x, v0, c0\n"
    "dp4 oPos.y, v0, c1\n"
    "dp4 oPos.z, v0, c2\n"
    "dp4 oPos.w, v0, c2\n"
    "add oT0, v2, c5\n"
    "add oT1, v2, c5\n"
    "mov oD0.xyz, c6\n"
    "mad oD0.w, v1.x, c4.x, c4.y\n";

const char* const SKY_CLOUD_PS1 =
    "ps_1_1\n"
    "tex t0\n"
    "lrp r0.xyz, v0.w, t0, v0\n"
    "mul r0.xyz, r0, t0.w\n"
    "mov r0.w, t0.w\n";

const char* const SKY_CLOUD_PS2 =
    "ps_1_1\n"
    "tex t0\n"
    "tex t1\n"
    "mul r0.xyz, t0, t0.w\n"
    "mov r0.w, t0.w\n"
    "mul r1.xyz, t1, t1.w\n"
    "mov r1.w, t1.w\n"
    "lrp r0, c7.w, r0, r1\n"
    "mul r1.xyz, v0, r0.w\n"
    "lrp r0.xyz, v0.w, r0, r1\n";

// The water surface: pattern, perturbed reflection, fresnel ramp from the view's slope.
std::string WaterVertex(bool specular) {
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
        "mov r0.w, c23.x\n"
        "dp4 oT0.x, r0, c8\n"
        "dp4 oT0.y, r0, c9\n"
        "dp4 oT1.x, r0, c10\n"
        "dp4 oT1.y, r0, c11\n"
        "mov oT1.z, c7.x\n"
        "dp4 oT1.w, r0, c12\n";
    if (specular)
        t += "dp4 oT3.x, r0, c13\n"
             "dp4 oT3.y, r0, c14\n";
    t += "dp4 r1.x, v0, c15\n"
         "dp4 r1.y, v0, c16\n"
         "dp4 r1.z, v0, c17\n"
         "add r1.xyz, r1, -c18\n"
         "dp3 r1.w, r1, r1\n"
         "rsq r1.w, r1.w\n"
         "mul r1.z, r1.z, r1.w\n"
         "mul oT2.xy, r1.z, c19.x\n"
         "mov oD0, c23\n"
         "mov oFog, c23.x\n";
    return t;
}

const char* const WATER_PS0 =
    "ps_1_1\n"
    "tex t0\n"
    "texbem t1, t0\n"
    "tex t2\n"
    "tex t3\n"
    "mul t3, t3, c1\n"
    "mul r0, t1, c2\n"
    "mul r0.w, t2.w, c2.w\n"
    "mul r0.xyz, r0, r0.w\n"
    "lrp r1.xyz, t3.w, t3, r0\n"
    "mul r1.w, 1-t3.w, 1-r0.w\n"
    "lrp r0.xyz, v0.w, r1, c3\n"
    "mad r0.w, -r1.w, v0.w, c4.w\n";

const char* const WATER_PS1 =
    "ps_1_1\n"
    "tex t0\n"
    "texbem t1, t0\n"
    "mul r0, t1, c5\n"
    "mul r0, r0, v0\n";

// Model 2.0 forms for material files. A material file binds the device's own matrices,
// haze colour and haze parameters by their built-in names: the program names above are
// constants nobody sets, which a file would read as zero.
const char* const FILE_POSITION =
    "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n";
const Constant FILE_MATRIX = {"grWorldViewProj", 0, 4};

// The dome hazes by its grey level (the vertex colour), as its program does; the clouds
// blend the haze colour themselves, so the device adds none (fog factor 1).
Program FileVertex(uint32_t textures, const char* scroll, bool cloud) {
    std::string t = std::string("vs_2_0\ndef c6, 1, 1, 1, 1\ndcl_position v0\ndcl_color v1\ndcl_texcoord0 v2\n") +
                    FILE_POSITION;
    for (uint32_t i = 0; i < textures; ++i)
        t += "add oT" + std::to_string(i) + ", v2, c4\n";
    t += "mad r0, v1.x, c5.x, c5.y\nmov oD0, r0\n";
    t += cloud ? "mov oFog, c6.x\n" : "mov oFog, r0.x\n";
    return {t, {FILE_MATRIX, {scroll, 4}, {"skyHazeScale", 5}}};
}

Program DomePixel(uint32_t layers) {
    std::string t = "ps_2_0\ndcl t0\ndcl t1\ndcl_2d s0\ndcl_2d s1\n";
    if (layers == 1)
        return {t + "texld r0, t0, s0\ntexld r1, t1, s1\nmul r0.xyz, r0, r0.w\nlrp r2, r1.w, r1, r0\nmov oC0, r2\n", {}};
    t += "def c1, 1, 1, 1, 1\ndcl t2\ndcl t3\ndcl_2d s2\ndcl_2d s3\n"
         "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s2\ntexld r3, t3, s3\n"
         "mul r0.xyz, r0, r0.w\nmul r2.xyz, r2, r2.w\nlrp r4, c0.w, r0, r2\n"
         "mul r1.xyz, r1, r1.w\nmul r3.xyz, r3, r3.w\nlrp r5, c0.w, r1, r3\n"
         "add r6.w, c1.w, -r5.w\nmad r4, r4, r6.w, r5\nmov oC0, r4\n";
    return {t, {{"skyBlendWeights0", 0}}};
}

Program CloudPixel(uint32_t layers) {
    std::string t = "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\n";
    if (layers == 2)
        t += "dcl t1\ndcl_2d s1\ntexld r1, t1, s1\nmul r0.xyz, r0, r0.w\nmul r1.xyz, r1, r1.w\n"
             "lrp r2, c0.w, r0, r1\nmul r3.xyz, c2, r2.w\nlrp r2.xyz, v0.x, r2, r3\nmov oC0, r2\n";
    else
        t += "lrp r1.xyz, v0.x, r0, c2\nmul r1.xyz, r1, r0.w\nmov r1.w, r0.w\nmov oC0, r1\n";
    return {t, {{"skyBlendWeights0", 0}, {"grHazeColor", 2}}};
}

// The cloud dome writes premultiplied colour, as its programs do, over the dome below.
Effect SkyFile(const char* name, bool cloud, uint32_t layers) {
    uint32_t textures = cloud ? layers : 2 * layers;
    Effect sky{name, FileVertex(textures, cloud ? "skyCloudScroll2" : "skyCloudScroll1", cloud),
               cloud ? CloudPixel(layers) : DomePixel(layers), std::vector<Sampling>(textures, LINEAR), cloud};
    sky.premultiplied = cloud;
    return sky;
}

// The water without programs: the pattern over the reflection, weighed by the fresnel ramp;
// unhazed, as its programs are (fog factor 1). As the programs, it writes a premultiplied
// colour and lets through what neither the pattern nor the reflection covers.
Effect WaterFile() {
    Program vertex{std::string("vs_2_0\ndef c4, 1, 1, 1, 1\ndcl_position v0\n") + FILE_POSITION +
                       "mov oFog, c4.x\nmov oT0, v0\nmov oT1, v0\nmov oT2, v0\nmov oT3, v0\n",
                   {FILE_MATRIX}};
    Program pixel{"ps_2_0\ndef c5, 1, 1, 1, 1\ndcl t0\ndcl t1\ndcl t2\ndcl t3\n"
                  "dcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\n"
                  "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s2\ntexld r3, t3, s3\n"
                  "mul r3, r3, c1\nmul r1, r1, c2\nmul r1.w, r2.w, c2.w\nmul r1.xyz, r1, r1.w\n"
                  "lrp r4.xyz, r3.w, r3, r1\nadd r5.w, c5.w, -r3.w\nadd r6.w, c5.w, -r1.w\n"
                  "mul r5.w, r5.w, r6.w\nadd r4.w, c5.w, -r5.w\nmov oC0, r4\n",
                  {{"waterFresnel", 0}, {"waterPattern", 1}, {"waterAbsorption", 2}}};
    Effect water{"water", vertex, pixel, std::vector<Sampling>(4, LINEAR), true};
    water.premultiplied = true;
    return water;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MapShaderGen output.cpp\n");
        return 2;
    }
    using ShaderOut::Tokens;
    const std::vector<ShaderOut::Entry> entries = {
        {"SKY_DOME_PS1", Tokens("SKY_DOME_PS1", SKY_DOME_PS1), "SKY_CONSTANTS"},
        {"SKY_DOME_PS2", Tokens("SKY_DOME_PS2", SKY_DOME_PS2), "SKY_CONSTANTS"},
        {"SKY_CLOUD_PS1", Tokens("SKY_CLOUD_PS1", SKY_CLOUD_PS1), "SKY_CONSTANTS"},
        {"SKY_CLOUD_PS2", Tokens("SKY_CLOUD_PS2", SKY_CLOUD_PS2), "SKY_CONSTANTS"},
        {"SKY_CLOUD_VS", Tokens("SKY_CLOUD_VS", SKY_CLOUD_VS), "SKY_CONSTANTS"},
        {"SKY_DOME_VS", Tokens("SKY_DOME_VS", SKY_DOME_VS), "SKY_CONSTANTS"},
        {"WATER_PS0", Tokens("WATER_PS0", WATER_PS0), "WATER_PIXEL_CONSTANTS"},
        {"WATER_VS0", Tokens("WATER_VS0", WaterVertex(true)), "WATER_VERTEX_CONSTANTS"},
        {"WATER_PS1", Tokens("WATER_PS1", WATER_PS1), "WATER_PIXEL_CONSTANTS"},
        {"WATER_VS1", Tokens("WATER_VS1", WaterVertex(false)), "WATER_VERTEX_CONSTANTS"},
        {"SKY_DOME_MAT1", Material(SkyFile("SKY_DOME_MAT1", false, 1)), nullptr},
        {"SKY_DOME_MAT2", Material(SkyFile("SKY_DOME_MAT2", false, 2)), nullptr},
        {"SKY_CLOUD_MAT1", Material(SkyFile("SKY_CLOUD_MAT1", true, 1)), nullptr},
        {"SKY_CLOUD_MAT2", Material(SkyFile("SKY_CLOUD_MAT2", true, 2)), nullptr},
        {"WATER_MAT", Material(WaterFile()), nullptr},
    };
    std::string out =
        "// Generated by tools/make-model-shaders from tools/modelshaders/MapShaderGen.cpp; do not edit.\n"
        "// The built-in programs and material files of the sky and the water.\n"
        "#include \"Engine/Map/MapShaderData.h\"\n\n#include \"Base/Os/Assert.h\"\n\nnamespace {\n\n";
    out += ShaderOut::Table(entries,
                            {{"SKY_CONSTANTS", SKY_CONSTANTS},
                             {"WATER_VERTEX_CONSTANTS", WATER_VERTEX_CONSTANTS},
                             {"WATER_PIXEL_CONSTANTS", WATER_PIXEL_CONSTANTS}},
                            "MapShaderBlob", "MAP_SHADERS");
    out += ShaderOut::Accessors("Map", "MapShaderBlob", "MAP_SHADERS");
    return ShaderOut::Write(argv[1], out);
}

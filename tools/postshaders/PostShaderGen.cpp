// Writes src/Engine/Gr/GrPostData.cpp: the post-processing effect materials. Each effect's
// vertex and pixel programs are written here as shader-model assembly, assembled with the
// tests' assembler and packed as a material image (AMAT) with a "GRMT" chunk and a "DX9S"
// chunk holding one technique "high" of one pass. Run through tools/make-post-shaders.
#include "AmatImage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace AmatImage;

// ---- Programs ----

// Quad positions (x, y) in 0..1 go to the clip position (2x - 1, 1 - 2y, 0, 1).
const char* const kClip =
    "def c30, 2, -2, -1, 1\n"
    "def c31, 0, 1, 0.5, 0.25\n"
    "mad oPos, v0.xyxy, c30.xyxy, c30.zwzw\n"
    "mov oPos.zw, c31.xxxy\n";

// The quad's coordinate plus half a texel of c0 into each listed output.
Program HalfTexelVertex(const char* dimsName, int outputs) {
    std::string t = std::string("vs_2_0\ndcl_position v0\n") + kClip;
    t += "mad r0, c0, c31.zzzz, v0.xyxy\n";
    for (int i = 0; i < outputs; ++i)
        t += "mov oT" + std::to_string(i) + ", r0\n";
    return {t, {{dimsName, 0}}};
}

// Scene (c0) and bloom (c1) coordinates for the combines.
Program CombineVertex() {
    std::string t = std::string("vs_2_0\ndcl_position v0\n") + kClip;
    t += "mad oT0, c0, c31.zzzz, v0.xyxy\n"
         "mad oT1, c1, c31.zzzz, v0.xyxy\n";
    return {t, {{"ScreenDimsInv", 0}, {"BloomDimsInv", 1}}};
}

const char* const kTwoSamples =
    "def c20, 0.2125, 0.7154, 0.0721, 0\n"
    "def c21, 1, 1, 1, 1\n"
    "dcl t0\ndcl t1\ndcl_2d s0\ndcl_2d s1\n"
    "texld r0, t0, s0\n"
    "texld r1, t1, s1\n";

// The tinted scene into r9 (scene r0, bloom r1): saturation unclamped, then a multiply and
// a screen blend mixed by the squared grey.
const char* const kTint =
    "dp3 r2, r0, c20\n"
    "lrp r4, c1, r0, r2\n"
    "mul r5, r4, c2\n"
    "add r6, c21, -r4\n"
    "mad r6, -r6, c3, c21\n"
    "mul r7, r2, r2\n"
    "lrp r8, r7, r6, r5\n"
    "lrp r9, c2.wwww, r8, r4\n";
const std::vector<Constant> kTintConstants = {
    {"BloomAmount", 0}, {"PostProcSaturation", 1}, {"PostProcTintColor", 2}, {"PostProcTintColorComp", 3}};

// Four taps along one axis: coordinates centre + k x step, weights summing to 1.
Effect Blur(const char* name, const char* axis) {
    std::string v = std::string("vs_2_0\ndcl_position v0\n") + kClip;
    v += "def c20, -2.247664, -0.444672, 1.339244, 3.0\n"
         "def c21, 1, 0, 0, 0\n"
         "def c22, 0, 1, 0, 0\n"
         "mad r0, c0, c31.zzzz, v0.xyxy\n";
    v += std::string("mul r1, c0.") + axis + axis + axis + axis + ", c0.wwww\n";
    v += std::string("mul r1, r1, ") + (axis[0] == 'x' ? "c21" : "c22") + "\n";
    const char* k[4] = {"xxxx", "yyyy", "zzzz", "wwww"};
    for (int i = 0; i < 4; ++i)
        v += "mad oT" + std::to_string(i) + ", r1, c20." + k[i] + ", r0\n";
    std::string p =
        "ps_2_0\n"
        "def c1, 0.147914, 0.487427, 0.328026, 0.036633\n"
        "dcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\n"
        "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s2\ntexld r3, t3, s3\n"
        "mul r0, r0, c1.xxxx\n"
        "mad r0, r1, c1.yyyy, r0\n"
        "mad r0, r2, c1.zzzz, r0\n"
        "mad oC0, r3, c1.wwww, r0\n";
    Sampling s = CLAMP_LINEAR_POINT_MIP;
    return {name, {v, {{"BlurParams", 0}}}, {p, {}}, {s, s, s, s}, false};
}

// The pyramid passes: the coordinate maps into the source region given by ScreenViewport
// (0, top, right, 1); nine taps clamped into the region less a margin, weights 4, 2 and 1.
Effect Pyramid(const char* name, const char* centre, const char* axisStep, const char* diagonalStep,
               const char* margin, bool luminance) {
    std::string v = std::string("vs_2_0\ndcl_position v0\n") + kClip;
    v += std::string("def c20, ") + centre + ", " + margin + ", 0, 0\n";
    v += "mul r2.x, v0.x, c0.z\n"
         "add r3, c0.wwww, -c0.yyyy\n"
         "mad r2.y, v0.y, r3.y, c0.y\n"
         "mov r2.zw, c31.xxxx\n"
         "mad oT0, c1, c20.xxxx, r2\n"
         "mul r4, c1, c20.yyyy\n"
         "add r5.xy, c0, r4\n"
         "add r5.zw, c0, -r4.xyxy\n"
         "mov oT1, r5\n";
    std::string p = "ps_2_0\n";
    p += std::string("def c2, ") + axisStep + ", " + diagonalStep + ", 0.0625, 0\n";
    p += "def c3, 1, 0, 0, 0\n"
         "def c4, 0, 1, 0, 0\n"
         "def c5, 1, -1, 0, 0\n"
         "def c6, 4, 2, 1, 0\n"
         "def c7, 0.299, 0.587, 0.114, 0\n"
         "dcl t0\ndcl t1\ndcl_2d s0\n"
         "mul r1, c1, c2.xxxx\n"
         "mul r2, c1, c2.yyyy\n"
         "mul r5, r1, c3\n"
         "mul r6, r1, c4\n"
         "mov r7, r2\n"
         "mul r8, r2, c5\n"
         "max r3, t0, t1\n"
         "min r3, r3, t1.zwzw\n"
         "texld r4, r3, s0\n"
         "mul r0, r4, c6.xxxx\n";
    const char* offsets[4] = {"r5", "r6", "r7", "r8"};
    for (int i = 0; i < 4; ++i)
        for (int sign = 0; sign < 2; ++sign) {
            p += std::string(sign ? "add r3, t0, -" : "add r3, t0, ") + offsets[i] + "\n";
            p += "max r3, r3, t1\nmin r3, r3, t1.zwzw\ntexld r4, r3, s0\n";
            p += std::string("mad r0, r4, c6.") + (i < 2 ? "yyyy" : "zzzz") + ", r0\n";
        }
    p += "mul r0, r0, c2.zzzz\n";
    if (luminance)
        p += "dp3 r1, r0, c7\nmul r0, r0, r1\n";
    p += "mov oC0, r0\n";
    return {name, {v, {{"ScreenViewport", 0}, {"ScreenDimsInv", 1}}}, {p, {{"ScreenDimsInv", 1}}},
            {CLAMP_LINEAR_POINT_MIP}, false};
}

std::vector<Effect> Effects() {
    std::vector<Effect> e;
    const std::string combinePixel = std::string("ps_2_0\n") + kTwoSamples;
    e.push_back({"combine", CombineVertex(), {combinePixel + "mad oC0, r1, c0, r0\n", {{"BloomAmount", 0}}},
                 {CLAMP, CLAMP_LINEAR_POINT_MIP}, false});
    e.push_back({"add-smooth", CombineVertex(),
                 {combinePixel + "mad r1, -r1, c0, c21\nadd r0, c21, -r0\nmul r0, r0, r1\nadd oC0, c21, -r0\n",
                  {{"BloomAmount", 0}}},
                 {CLAMP_LINEAR, CLAMP_LINEAR}, false});
    e.push_back({"saturate", CombineVertex(),
                 {combinePixel + "dp3 r2, r0, c20\nmov_sat r3, c1\nlrp r4, r3, r0, r2\nmad oC0, r1, c0, r4\n",
                  {{"BloomAmount", 0}, {"PostProcSaturation", 1}}},
                 {CLAMP, CLAMP_LINEAR_POINT_MIP}, false});
    e.push_back({"tint", CombineVertex(), {combinePixel + kTint + "mad oC0, r1, c0, r9\n", kTintConstants},
                 {NONE, LINEAR}, false});
    // Distortion: the grid's vertices move by three waves, faded out towards the edges.
    std::string distort =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
        "def c30, 2, -2, -1, 1\n"
        "def c31, 0, 1, 0.5, 0.125\n"
        "def c20, 1.414214, -1.414214, 10, 0.001\n"
        "def c21, -0.5, -0.5, 0.33333334, 0\n"
        "add r0, v0.xyxy, c21.xyxy\n"
        "mul r1, r0, r0\n"
        "add r1.x, r1.x, r1.y\n"
        "rsq r1.y, r1.x\n"
        "mul r1.x, r1.x, r1.y\n"
        "mul r2, r0, r1.yyyy\n"
        "mad r3.x, r1.x, c1.y, c1.z\n"
        "add r4.x, r0.x, r0.y\n"
        "mul r4.x, r4.x, c20.x\n"
        "mad r3.y, r4.x, c1.y, c1.z\n"
        "add r4.y, r0.y, -r0.x\n"
        "mul r4.y, r4.y, c20.x\n"
        "mad r3.z, r4.y, c1.y, c1.z\n"
        "sincos r5.y, r3.x\n"
        "sincos r6.y, r3.y\n"
        "sincos r7.y, r3.z\n"
        "mul r5.x, r5.y, c1.x\n"
        "mul r6.x, r6.y, c1.x\n"
        "mul r7.x, r7.y, c1.x\n"
        "mul r8, r2, r5.xxxx\n"
        "mad r8, r6.xxxx, c20.xxxx, r8\n"
        "mad r8, r7.xxxx, c20.yxyx, r8\n"
        "add r9, c31.yyyy, -v0.xyxy\n"
        "min r9, r9, v0.xyxy\n"
        "mul r9, r9, c20.zzzz\n"
        "min r9, r9, c31.yyyy\n"
        "mul r9.x, r9.x, r9.y\n"
        "sge r9.y, r9.x, c20.w\n"
        "mul r9.x, r9.x, r9.y\n"
        "mul r8, r8, r9.xxxx\n"
        "mad r10, r8, c21.zzzz, v0.xyxy\n"
        "mad o0, r10.xyxy, c30.xyxy, c30.zwzw\n"
        "mov o0.zw, c31.xxxy\n"
        "mad o1, c0, c31.zzzz, v0.xyxy\n"
        "mad o2, c0, c31.wwww, v0.xyxy\n";
    e.push_back({"distort", {distort, {{"ScreenDimsInv", 0}, {"DistortAFT", 1}}},
                 {std::string("ps_2_0\n") + kTwoSamples + kTint + "mad oC0, r1, c0, r9\n", kTintConstants},
                 {LINEAR, LINEAR}, false});
    e.push_back(Blur("blur-h", "x"));
    e.push_back(Blur("blur-v", "y"));
    e.push_back({"copy", HalfTexelVertex("ScreenDimsInv", 1),
                 {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n", {}}, {CLAMP}, false});
    {
        std::string v = std::string("vs_2_0\ndcl_position v0\n") + kClip;
        v += "def c20, 1, 3, 0, 0\n"
             "mad oT0, c0, c20.xxxx, v0.xyxy\n"
             "mad oT1, c0, c20.yxyx, v0.xyxy\n"
             "mad oT2, c0, c20.xyxy, v0.xyxy\n"
             "mad oT3, c0, c20.yyyy, v0.xyxy\n";
        std::string p =
            "ps_2_0\n"
            "def c1, 0.25, 0, 0, 0\n"
            "def c2, 0.2125, 0.7154, 0.0721, 0\n"
            "dcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\n"
            "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s2\ntexld r3, t3, s3\n"
            "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmul r0, r0, c1.xxxx\n"
            "dp3 r1, r0, c2\nmul oC0, r0, r1\n";
        Sampling s = CLAMP_LINEAR_POINT_MIP;
        e.push_back({"downsample", {v, {{"ScreenDimsInv", 0}}}, {p, {}}, {s, s, s, s}, false});
    }
    e.push_back(Pyramid("bloom-down-first", "1", "1.5", "1.589754", "1", true));
    e.push_back(Pyramid("bloom-down", "1", "1.5", "1.589754", "1", false));
    e.push_back(Pyramid("bloom-up", "0.25", "1", "1", "0.5", false));
    // FXAA (shader model 2.0, which the translation covers whole): an edge-directed blend (after the published console variant): corners' luma
    // give the edge direction; a pixel whose local contrast is below the thresholds stays.
    std::string fxaa =
        "ps_2_0\n"
        "def c1, 0.299, 0.587, 0.114, 0\n"
        "def c2, -0.5, 0.5, 0.166, 0.0833\n"
        "def c3, 0.03125, 0.0078125, 8, -8\n"
        "def c4, -0.16666667, 0.16666667, 0.25, 1\n"
        "def c5, 1, -1, 0, 0\n"
        "def c6, 0.75, 0, 0, 0\n"
        "dcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\n"
        "mul r1, c0, c2.yyyy\n"
        "mul r2, r1, c5\n"
        "add r3, t0, -r1\ntexld r3, r3, s0\ndp3 r10.x, r3, c1\n"  // NW
        "add r3, t0, r2\ntexld r3, r3, s0\ndp3 r10.y, r3, c1\n"   // NE
        "add r3, t0, -r2\ntexld r3, r3, s0\ndp3 r10.z, r3, c1\n"  // SW
        "add r3, t0, r1\ntexld r3, r3, s0\ndp3 r10.w, r3, c1\n"   // SE
        "dp3 r11.x, r0, c1\n"                                     // M
        "min r12.x, r10.x, r10.y\nmin r12.y, r10.z, r10.w\nmin r12.x, r12.x, r12.y\nmin r12.x, r12.x, r11.x\n"
        "max r12.y, r10.x, r10.y\nmax r12.z, r10.z, r10.w\nmax r12.y, r12.y, r12.z\nmax r12.y, r12.y, r11.x\n"
        // dir = (-((NW + NE) - (SW + SE)), (NW + SW) - (NE + SE))
        "add r13.x, r10.z, r10.w\nadd r13.y, r10.x, r10.y\nadd r13.x, r13.x, -r13.y\n"
        "add r13.z, r10.x, r10.z\nadd r13.w, r10.y, r10.w\nadd r13.y, r13.z, -r13.w\n"
        "add r14.x, r13.z, r13.w\nmul r14.x, r14.x, c3.x\nmax r14.x, r14.x, c3.y\n"
        "abs r14.yz, r13.xxyy\nmin r14.y, r14.y, r14.z\nadd r14.y, r14.y, r14.x\nrcp r14.y, r14.y\n"
        "mul r13.xy, r13.xy, r14.yy\nmin r13.xy, r13.xy, c3.zz\nmax r13.xy, r13.xy, c3.ww\n"
        "mul r13.xy, r13.xy, c0.xy\n"
        "mad r4, r13.xyxy, c4.xxxx, t0\ntexld r4, r4, s0\n"
        "mad r5, r13.xyxy, c4.yyyy, t0\ntexld r5, r5, s0\n"
        "add r4, r4, r5\nmul r4, r4, c2.yyyy\n"  // rgbA
        "mad r5, r13.xyxy, c2.xxxx, t0\ntexld r5, r5, s0\n"
        "mad r6, r13.xyxy, c2.yyyy, t0\ntexld r6, r6, s0\n"
        "add r5, r5, r6\nmul r5, r5, c4.zzzz\nmad r5, r4, c2.yyyy, r5\n"  // rgbB
        "dp3 r15.x, r5, c1\n"
        "add r15.y, r15.x, -r12.x\n"
        "add r15.z, r12.y, -r15.x\n"
        "min r15.y, r15.y, r15.z\n"
        "cmp r6, r15.yyyy, r5, r4\n"
        // sub-pixel: the corners' average pulls the blend in, by the contrast around M
        "add r7.x, r10.x, r10.y\nadd r7.x, r7.x, r10.z\nadd r7.x, r7.x, r10.w\nmul r7.x, r7.x, c4.z\n"
        "add r7.x, r7.x, -r11.x\nabs r7.x, r7.x\n"
        "add r7.y, r12.y, -r12.x\nadd r7.z, r7.y, c3.y\nrcp r7.z, r7.z\nmul_sat r7.x, r7.x, r7.z\n"
        "mul r7.x, r7.x, c6.x\nadd r7.x, r7.x, c2.y\nmin r7.x, r7.x, c4.w\n"
        "lrp r6, r7.xxxx, r6, r0\n"
        // below the edge thresholds the pixel stays
        "mul r8.x, r12.y, c2.z\nmax r8.x, r8.x, c2.w\nadd r8.x, r7.y, -r8.x\n"
        "cmp oC0, r8.xxxx, r6, r0\n";
    e.push_back({"fxaa",
                 HalfTexelVertex("ScreenDimsInv", 1),
                 {fxaa, {{"ScreenDimsInv", 0}}},
                 {CLAMP_LINEAR_POINT_MIP},
                 false});
    {
        std::string v = std::string("vs_2_0\ndcl_position v0\n") + kClip;
        v += "mad r0, c0, c31.zzzz, v0.xyxy\n"
             "mad oT0, r0, c1.yyyy, c1.xxxx\n";
        e.push_back({"motion-blur",
                     {v, {{"ScreenDimsInv", 0}, {"MotionBlur", 1}}},
                     {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov r0.w, c0.w\nmov oC0, r0\n",
                      {{"MotionBlur", 0}}},
                     {CLAMP_LINEAR_POINT_MIP},
                     true});
    }
    e.push_back({"transfer", HalfTexelVertex("ScreenDimsInv", 1),
                 {"ps_2_0\ndef c1, 0, 0, 0, 1\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\n"
                  "mad r1, -c0, r0.xxxx, c1.wwww\nmov r2, c1\nmov r2.w, r1.w\nmov oC0, r2\n",
                  {{"TransferAmount", 0}}},
                 {CLAMP_LINEAR_POINT_MIP},
                 true});
    // SSAO: view depth by the inverse projection at the pixel and at eight rotated samples
    // around it; nearer samples within range occlude. The result is white where open.
    std::string ssao =
        "ps_2_0\n"
        "def c10, 12.9898, 78.233, 43758.546875, 0.15915494\n"
        "def c11, 6.2831855, -3.1415927, 2, -1\n"
        "def c12, 1, 0, 0.125, 0.5\n"
        "def c13, 0.70710678, 0, 0, 0\n"
        "defi i0, 8, 0, 0, 0\n"
        "dcl t0\ndcl_2d s0\n"
        // view depth of the pixel: z = dot(ProjInv2, p) / dot(ProjInv3, p), p = (ndc, depth, 1)
        "texld r0, t0, s0\n"
        "mad r1.xy, t0.xy, c11.zz, c11.ww\n"
        "mov r1.z, r0.x\nmov r1.w, c12.x\n"
        "dp4 r2.x, r1, c4\ndp4 r2.y, r1, c5\nrcp r2.y, r2.y\nmul r2.x, r2.x, r2.y\n"
        // a per-pixel angle from the hash fract(sin(dot(uv, (12.9898, 78.233))) x 43758.546875)
        "mul r3.xy, t0.xy, c10.xy\nadd r3.x, r3.x, r3.y\nsincos r4.y, r3.x\n"
        "mul r3.x, r4.y, c10.z\nfrc r3.x, r3.x\nmad r3.x, r3.x, c11.x, c11.y\n"
        "sincos r4.xy, r3.x\n"
        // the sampling radius shrinks with distance
        "rcp r3.y, r2.x\nmul r3.x, c0.x, c7.x\nmul r3.x, r3.x, r3.y\nmul r3.x, r3.x, c6.x\n"
        "mov r5, c12.yyyy\n"   // occlusion sum
        "mov r6.xy, r4.xy\n"   // sample direction
        "rep i0\n"
        "mad r7.xy, r6.xy, r3.xx, t0.xy\n"
        "texld r8, r7, s0\n"
        "mad r1.xy, r7.xy, c11.zz, c11.ww\n"
        "mov r1.z, r8.x\n"
        "dp4 r9.x, r1, c4\ndp4 r9.y, r1, c5\nrcp r9.y, r9.y\nmul r9.x, r9.x, r9.y\n"
        "add r9.z, r2.x, -r9.x\n"                         // how much nearer
        "slt r9.w, c12.y, r9.z\n"                         // nearer at all
        "slt r9.y, r9.z, c7.x\n"                          // and within range
        "mul r9.w, r9.w, r9.y\nadd r5.x, r5.x, r9.w\n"
        // turn the direction by 45 degrees
        "mul r10.xy, r6.xy, c13.xx\n"
        "add r6.x, r10.x, -r10.y\nadd r6.y, r10.x, r10.y\n"
        "endrep\n"
        "mul r5.x, r5.x, c12.z\nmul r5.x, r5.x, c7.z\n"
        "add r0, c12.xxxx, -r5.xxxx\n"
        "mov oC0, r0\n";
    e.push_back({"ssao",
                 HalfTexelVertex("ScreenDimsInv", 1),
                 {ssao,
                  {{"ScreenDimsInv", 0},
                   {"ProjInv0", 2},
                   {"ProjInv1", 3},
                   {"ProjInv2", 4},
                   {"ProjInv3", 5},
                   {"ProjScale", 6},
                   {"SsaoParams", 7}}},
                 {CLAMP},
                 false});
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: PostShaderGen output.cpp\n");
        return 2;
    }
    std::vector<Effect> effects = Effects();
    std::string out =
        "// Generated by tools/make-post-shaders from tools/postshaders/PostShaderGen.cpp; do not edit.\n"
        "// The post-processing effect materials: AMAT images with a \"GRMT\" and a \"DX9S\" chunk.\n"
        "#include \"Base/Os/Assert.h\"\n#include \"Engine/Gr/GrPost.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < effects.size(); ++i) {
        std::vector<uint8_t> bytes = Material(effects[i]);
        char line[128];
        std::snprintf(line, sizeof line, "// %s\nconstexpr uint8_t EFFECT_%zu[%zu] = {", effects[i].name, i,
                      bytes.size());
        out += line;
        for (size_t b = 0; b < bytes.size(); ++b) {
            std::snprintf(line, sizeof line, "%s0x%02X,", b % 16 ? " " : "\n    ", bytes[b]);
            out += line;
        }
        out += "\n};\n\n";
    }
    out += "struct EffectData {\n    const uint8_t* data;\n    uint32_t bytes;\n};\n";
    out += "constexpr EffectData EFFECTS[POST_FX_COUNT] = {\n";
    for (size_t i = 0; i < effects.size(); ++i)
        out += "    {EFFECT_" + std::to_string(i) + ", sizeof EFFECT_" + std::to_string(i) + "},\n";
    out += "};\n\n}  // namespace\n\n"
           "void PostProcGetEffectData(uint32_t effect, const uint8_t** data, uint32_t* bytes) {\n"
           "    ASSERT(effect < POST_FX_COUNT);\n"
           "    *data = EFFECTS[effect].data;\n"
           "    *bytes = EFFECTS[effect].bytes;\n"
           "}\n";
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

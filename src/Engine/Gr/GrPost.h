// Post-processing: a frame's scene is drawn into off-screen surfaces and a fixed chain of
// full-screen passes (bloom, tint and saturation, wave distortion, zoom motion blur, FXAA,
// ambient occlusion) runs over it before the result reaches the back buffer.
// Two layers: the surfaces, the effect-model cache and one operation per pass (GrPost.cpp),
// and the parameters, the rules that enable the effects and the order of the passes
// (GrPostManager.cpp). Parameters are critically damped springs faded in and out as a
// whole. When the device cannot post-process (no shaders, a debug mode, targets that cannot
// be made) the frame is drawn directly, a brightening quad standing in for bloom.
// Everything works on the default device through the renderer's public operations, on the
// rendering thread, without locks. The effect programs are built-in material data
// (GrPostData.cpp, made by tools/make-post-shaders).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"

#include <cstdint>

// Surfaces: 0 and 1 are the back buffer and its depth; 2 and 3 half size, 4 and 5 quarter
// size, 6 to 8 full size (8 a readable depth).
enum : uint32_t {
    POST_SURFACE_BACK_BUFFER = 0,
    POST_SURFACE_BACK_BUFFER_DEPTH = 1,
    POST_SURFACE_HALF_A = 2,
    POST_SURFACE_HALF_B = 3,
    POST_SURFACE_QUARTER_A = 4,
    POST_SURFACE_QUARTER_B = 5,
    POST_SURFACE_SCENE = 6,
    POST_SURFACE_FULL = 7,
    POST_SURFACE_DEPTH = 8,
    POST_SURFACES = 9,
};

// Effect mask bits (available, enabled and active masks).
enum : uint32_t {
    POST_EFFECT_BLOOM = 0x1,
    POST_EFFECT_BLOOM_HD = 0x2,   // pyramid instead of the quarter-size blur; only with bloom
    POST_EFFECT_OVERLAYS = 0x4,   // set per frame when overlay models are given
    POST_EFFECT_MOTION_BLUR = 0x8,
    POST_EFFECT_TINT = 0x10,
    POST_EFFECT_FXAA = 0x20,
    POST_EFFECT_SSAO = 0x40,
};

// The built-in effect materials.
enum : uint32_t {
    POST_FX_COMBINE = 0,
    POST_FX_ADD_SMOOTH = 1,
    POST_FX_SATURATE = 2,
    POST_FX_TINT = 3,
    POST_FX_DISTORT = 4,
    POST_FX_BLUR_H = 5,
    POST_FX_BLUR_V = 6,
    POST_FX_COPY = 7,
    POST_FX_DOWNSAMPLE = 8,
    POST_FX_BLOOM_DOWN_FIRST = 9,
    POST_FX_BLOOM_DOWN = 10,
    POST_FX_BLOOM_UP = 11,
    POST_FX_FXAA = 12,
    POST_FX_MOTION_BLUR = 13,
    POST_FX_TRANSFER = 14,
    POST_FX_SSAO = 15,
    POST_FX_COUNT = 16,
};
// Material bytes (an AMAT image with a "DX9S" chunk) of an effect.
void PostProcGetEffectData(uint32_t effect, const uint8_t** data, uint32_t* bytes);

// ---- Parameters, enabling and the frame (GrPostManager.cpp) ----
// Limits the requested mask by the device, makes the targets it needs, marks enabled.
void PostProcEnable(uint32_t mask);
// Frees targets and effect models, resets every parameter, clears the masks and the flag.
void PostProcDisable();
bool PostProcIsEnabled();
// Parameters back to their defaults (smoothing times and velocities kept).
void PostProcReset();
// Advances the springs by dt (the unit of the smoothing times) and rebuilds the active mask.
void PostProcUpdate(float dt);
// Renders one frame of scene models (and overlay models, may be null), clearing colour too
// when clearColour is set.
void PostProcRenderScene(TArray<HGrModel>* models, const TArray<HGrModel>* overlays, bool clearColour,
                         const uint32_t* colour);
void PostProcFadeIn(float time);
// Time 0 fades out at once.
void PostProcFadeOut(float time);
void PostProcSetBloom(float amount, uint32_t addSmooth);
void PostProcSetBloomTarget(float amount);
// Distortion targets: amplitude, frequency, phase speed.
void PostProcSetTargetTriple(float amplitude, float frequency, float speed);
// Motion blur targets: amount, zoom.
void PostProcSetTargetPair(float a, float b);
// Colours are ARGB words; alpha is not read.
void PostProcSetTint(float strength, const uint32_t* colour, float saturation);
void PostProcSetTintBase(float strength, const uint32_t* colour, float saturation);
// Appends the brightening quad of the direct path, grey by the current bloom.
void PostProcAppendFadeOverlay(TArray<HGrModel>* models);
// The bloom pyramid over the full size; the surface it ends on.
uint32_t PostProcBloomPyramid(uint32_t width, uint32_t height);

// What the tests and the debug display read.
struct PostProcState {
    float fade, fadeTarget;
    float bloom;          // current
    float pair[2];        // current motion blur amount and zoom
    float tint[2];        // current strength and saturation
    float colour[3];      // current tint colour
    float distortion[3];  // spring values: amplitude, frequency, speed
    float phase;
    uint32_t hasTarget;   // 1 bloom, 2 distortion, 4 motion blur, 8 tint
    uint32_t availableMask, enabledMask, activeMask;
};
void PostProcGetState(PostProcState* state);
// Sets the fade spring's value and target directly (no step is taken).
void IPostProcSetFade(float value, float target);
// Every spring back at rest with its first smoothing time, as in a fresh process: the
// module keeps velocities across resets, so one test's motion would carry into the next.
void IPostProcRestSprings();

// ---- Surfaces, effect models and passes (GrPost.cpp) ----
void PostProcAllocTargets(uint32_t need);
// Releases the surfaces and the effect models; the failed flag stays.
void PostProcFreeTargets();
// Re-checks the surfaces against the device size and refresh count; false when unusable.
bool PostProcTargetsUpdate();
// Binds each existing surface once; false at the first that fails.
bool PostProcTargetsTest();
void PostProcTargetsRelease();
// The surface's texture (null for 0, 1 and surfaces not made).
HGrTexture PostProcGetRenderTarget(uint32_t index);
// Half size for 2 and 3, quarter for 4 and 5, full for the others.
Coord2u PostProcGetDims(uint32_t surface);
// A full-screen model of the slot drawing material data over textures (quad or grid),
// cached while data, grid flag and textures are the same.
HGrModel PostProcGetEffectModel(uint32_t slot, const uint8_t* data, uint32_t bytes, uint32_t texCount,
                                const HGrTexture* textures, bool grid);
void PostProcFreeEffectModels();
// The 40 x 40 vertex grid of the distortion.
HGrGeoset PostProcBuildGrid();
void PostProcClearTarget(uint32_t color, uint32_t depth, uint32_t flags, uint32_t colour);
void PostProcRenderInto(uint32_t color, uint32_t depth, uint32_t count, const HGrModel* models, uint32_t flags);
// Binds the back buffer again when a surface is bound.
void PostProcRestoreBackBuffer();
// 4 x 4 inverse by cofactors; zero when the determinant is not above 1e-8.
void PostProcMatrixInverse(const float matrix[16], float out[16]);

// Passes: source surface(s), destination surface, values.
void PostProcBloomCombine(uint32_t scene, uint32_t bloom, uint32_t dest, float amount);
void PostProcBloomAddSmooth(uint32_t scene, uint32_t bloom, uint32_t dest, float amount);
void PostProcBloomSaturate(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, float saturation);
void PostProcBloomTint(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, const float tint[2],
                       const float colour[3]);
void PostProcDistort(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, const float tint[2],
                     const float colour[3], float amplitude, float frequency, float phase);
void PostProcBlurH(uint32_t source, uint32_t dest, float scale);
void PostProcBlurV(uint32_t source, uint32_t dest, float scale);
void PostProcCopy(uint32_t source, uint32_t dest);
void PostProcTransfer(uint32_t source, uint32_t dest, float amount);
void PostProcDownsample(uint32_t source, uint32_t dest);
// region: the size of the area the pass reads.
void PostProcBloomDown(uint32_t source, uint32_t dest, Coord2u region, bool first);
void PostProcBloomUp(uint32_t source, uint32_t dest, Coord2u region);
void PostProcFxaa(uint32_t source, uint32_t dest);
void PostProcMotionBlur(uint32_t source, uint32_t dest, const float pair[2]);
void PostProcSsao(uint32_t source, uint32_t dest);

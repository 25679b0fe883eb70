// Post-processing parameters, the rules that enable the effects and the pass order of a frame.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns effect settings into smoothed values and draws a frame through the passes those values
// call for. Setters write base values and spring targets, PostProcUpdate mixes the two by the fade
// into current values and an active mask, and PostProcRenderScene picks its passes from that mask
// cut by what PostProcEnable allowed. An update therefore has to run between a setter and the
// frame that should show it. All state is file static and shared by these functions, so there is
// one set of parameters for the whole process.
constexpr float ACTIVE_LIMIT = 1.0f / 512;  // 0.001953125
constexpr float BYTE_SCALE = 0.003921569f;  // 1 / 255
// Saturation rests at 1, so the tint counts as active only once saturation falls clearly below
// that; 0.99 alone costs no pass.
constexpr float SATURATION_LIMIT = 0.98f;

enum : uint32_t {
    HAS_BLOOM = 0x1,
    HAS_DISTORTION = 0x2,
    HAS_MOTION_BLUR = 0x4,
    HAS_TINT = 0x8,
};

// The leading 1 is the smoothing time. In this file only the fade's time is changed later, by
// PostProcFadeIn and PostProcFadeOut.
MathSmoothState s_fade = {1, 0, 0, 0};
MathSmoothState s_bloomSpring = {1, 0, 0, 0};
MathSmoothState3 s_distortion = {1, {}, {}, {}};
MathSmoothState2 s_motionBlur = {1, {}, {}, {}};
MathSmoothState2 s_tint = {1, {}, {}, {}};
MathSmoothState3 s_tintColour = {1, {}, {}, {}};

// Base values are what shows with the fade at 0; the current ones (s_bloom, s_pair, s_tintCurrent,
// s_colour) are recomputed by PostProcUpdate and read by the passes.
float s_bloomBase;
float s_bloom;
uint32_t s_bloomAddSmooth;
Coord2f s_pairBase = {0, 1};
Coord2f s_pair = {0, 1};
Coord2f s_tintBase = {0, 1};
Coord3f s_colourBase = {1, 1, 1};
Coord2f s_tintCurrent = {0, 1};
Coord3f s_colour = {1, 1, 1};
float s_phase;
uint32_t s_hasTarget;
uint32_t s_availableMask, s_enabledMask, s_activeMask;
bool s_enabled;
HGrModel s_fadeOverlay;

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFFFF8000 gives about 1,
// 0.502 and 0. The pointer must not be null.
Coord3f ColourOf(const uint32_t* colour) {
    uint32_t c = *colour;
    return {static_cast<float>((c >> 16) & 0xFF) * BYTE_SCALE, static_cast<float>((c >> 8) & 0xFF) * BYTE_SCALE,
            static_cast<float>(c & 0xFF) * BYTE_SCALE};
}

Coord2f Blend(const Coord2f& base, const Coord2f& value, float t) {
    return {base.x + (value.x - base.x) * t, base.y + (value.y - base.y) * t};
}

// Made on first use and kept in s_fadeOverlay until PostProcDisable closes it; the texture and
// material handles are only needed while building. The projection gets the same 0 to 1 rectangle
// as the quad, so the quad fills the view. The transforms are set before the frustum is captured,
// and they stay set on return.
void BuildFadeOverlay() {
    HGrTexture texture = GrTextureCreateSolid(0xFFFFFFFF);
    const uint32_t op = 14, layerFlags = 0x1A;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 15);
    const float rect[4] = {0, 0, 1, 1};
    s_fadeOverlay = GrBuildModelRect(rect, 0, 1, material);
    HandleClose(texture);
    HandleClose(material);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    GrModelCaptureFrustum(s_fadeOverlay);
    GrModelSetWorldTransform(s_fadeOverlay, 0);
}

void RenderDirect(TArray<HGrModel>* models, uint32_t clearFlags, uint32_t colour) {
    // The quad goes into the caller's own array, which is one entry longer afterwards. It must be
    // appended before Count and Ptr are read below, or it would not be drawn.
    if (s_bloom > 0 && GrDeviceGetDebugMode(nullptr) <= 1)
        PostProcAppendFadeOverlay(models);
    GrDeviceClear(nullptr, clearFlags, colour);
    GrDeviceRenderModels(nullptr, models->Count(), models->Ptr(), 0);
    GrDeviceFlush(nullptr);
}

}  // namespace

void PostProcEnable(uint32_t mask) {
    auto caps = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
    auto memory = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY));
    // Two capability bits must be set, a third (0x200) clear, and the memory metric at least
    // 0x2000000. 0x1D is bloom, overlays, motion blur and tint; a further bit adds 0x62, which is
    // the bloom pyramid, FXAA and ambient occlusion.
    uint32_t available = (caps & 0x104200) == 0x104000 && memory > 0x1FFFFFF ? 0x1D : 0;
    if (available && (caps & 0x40000))
        available |= 0x62;
    if (!(caps & 0x400000))
        available &= ~POST_EFFECT_SSAO;
    s_enabledMask = s_availableMask = available & mask;
    // One bit per surface index: 0x70 asks for surfaces 4, 5 and 6, which any effect may use.
    // Bloom with FXAA gives 0x70 | 0x80 = 0xF0, surfaces 4 to 7. Ambient occlusion adds 2, 3, 7
    // and 8.
    uint32_t need = 0x70;
    if (s_enabledMask & POST_EFFECT_BLOOM_HD)
        need |= 0xC;
    if (s_enabledMask & POST_EFFECT_FXAA)
        need |= 0x80;
    if (s_enabledMask & POST_EFFECT_SSAO)
        need |= 0x18C;
    if (s_enabledMask)
        PostProcAllocTargets(need);
    // Set even when the device left no effect available, so the flag tells that enabling was
    // requested, not that a pass will run.
    s_enabled = true;
}

void PostProcDisable() {
    PostProcFreeTargets();
    // The reset must come before the copies below, because they take the current values from the
    // bases it restores.
    PostProcReset();
    s_bloom = 0;
    s_pair = s_pairBase;
    s_tintCurrent = s_tintBase;
    s_colour = s_colourBase;
    s_availableMask = s_enabledMask = s_activeMask = 0;
    s_enabled = false;
    HandleCloseSafe(s_fadeOverlay);
    s_fadeOverlay = nullptr;
}

bool PostProcIsEnabled() {
    return s_enabled;
}

// Leaves the current values alone: a frame drawn before the next PostProcUpdate still uses the old
// bloom, blur and tint.
void PostProcReset() {
    s_fade.target = s_fade.value = 0;
    s_bloomBase = 0;
    s_pairBase = {0, 1};
    s_bloomAddSmooth = 0;
    s_hasTarget = 0;
    s_tintBase = {0, 1};
    s_colourBase = {1, 1, 1};
}

void PostProcUpdate(float dt) {
    s_activeMask = 0;
    MathSmoothDamp(&s_fade, dt);
    // A damped value only creeps towards 0, so the small limit is what ends a fade-out. A positive
    // target keeps the branch open at the very start of a fade-in, when the value is still below
    // the limit.
    if (s_fade.value > ACTIVE_LIMIT || s_fade.target > 0) {
        MathSmoothDamp(&s_fade, dt);
        float fade = s_fade.value;
        if (s_hasTarget & HAS_DISTORTION) {
            MathSmoothDamp3(&s_distortion, dt);
            s_phase += dt * s_distortion.value.z;
        }
        if (s_hasTarget & HAS_BLOOM) {
            MathSmoothDamp(&s_bloomSpring, dt);
            // With base 0.2, spring 0.8 and fade 0.5 the bloom is 0.2 + 0.6 * 0.5 = 0.5.
            s_bloom = s_bloomBase + (s_bloomSpring.value - s_bloomBase) * fade;
        } else {
            s_bloom = s_bloomBase;
        }
        if (s_hasTarget & HAS_MOTION_BLUR) {
            MathSmoothDamp2(&s_motionBlur, dt);
            s_pair = Blend(s_pairBase, s_motionBlur.value, fade);
        } else {
            s_pair = s_pairBase;
        }
        if (s_hasTarget & HAS_TINT) {
            MathSmoothDamp2(&s_tint, dt);
            MathSmoothDamp3(&s_tintColour, dt);
            s_tintCurrent = Blend(s_tintBase, s_tint.value, fade);
            // The colour moves from where it was, not from the base colour.
            s_colour.x += (s_tintColour.value.x - s_colour.x) * fade;
            s_colour.y += (s_tintColour.value.y - s_colour.y) * fade;
            s_colour.z += (s_tintColour.value.z - s_colour.z) * fade;
        } else {
            s_tintCurrent = s_tintBase;
            s_colour = s_colourBase;
        }
    } else {
        s_bloom = s_bloomBase;
        s_pair = s_pairBase;
        s_tintCurrent = s_tintBase;
        s_colour = s_colourBase;
        // Forgetting the targets makes the next setter start its spring afresh. It also means that
        // targets set while faded out are lost unless PostProcFadeIn is called before the next
        // update.
        s_hasTarget = 0;
    }
    // These bits come from the values alone; PostProcRenderScene drops those not enabled. The
    // pyramid bit is filtered here, since the frame reads it straight from s_activeMask.
    if (s_bloom > ACTIVE_LIMIT) {
        s_activeMask |= POST_EFFECT_BLOOM;
        s_activeMask |= s_enabledMask & POST_EFFECT_BLOOM_HD;
    }
    if (s_pair.x > ACTIVE_LIMIT)
        s_activeMask |= POST_EFFECT_MOTION_BLUR;
    if (s_tintCurrent.x > ACTIVE_LIMIT || s_tintCurrent.y < SATURATION_LIMIT)
        s_activeMask |= POST_EFFECT_TINT;
    // FXAA and ambient occlusion have no strength to test and ignore the fade, so they are active
    // whenever they are enabled.
    s_activeMask |= s_enabledMask & (POST_EFFECT_FXAA | POST_EFFECT_SSAO);
}

void PostProcFadeIn(float time) {
    s_fade.smoothTime = time;
    s_fade.target = 1;
}

void PostProcFadeOut(float time) {
    // The value is dropped to 0 directly, and the old smoothing time is kept rather than set to 0.
    if (time == 0) {
        s_fade.target = s_fade.value = 0;
        return;
    }
    s_fade.smoothTime = time;
    s_fade.target = 0;
}

void PostProcSetBloom(float amount, uint32_t addSmooth) {
    s_bloomBase = amount;
    s_bloomAddSmooth = addSmooth;
}

void PostProcSetBloomTarget(float amount) {
    s_bloomSpring.target = amount;
    // The first target starts the spring at the base value so bloom does not jump; later calls
    // move only the target and the spring carries on from where it is.
    if (!(s_hasTarget & HAS_BLOOM)) {
        s_bloomSpring.value = s_bloomBase;
        s_hasTarget |= HAS_BLOOM;
    }
}

void PostProcSetTargetTriple(float amplitude, float frequency, float speed) {
    s_distortion.target = {amplitude, frequency, speed};
    if (!(s_hasTarget & HAS_DISTORTION)) {
        // Only the amplitude grows from 0. Frequency and speed start at their targets, so the wave
        // swells in place instead of changing shape as it appears.
        s_distortion.value = {0, frequency, speed};
        s_phase = 0;
        s_hasTarget |= HAS_DISTORTION;
    }
}

void PostProcSetTargetPair(float a, float b) {
    s_motionBlur.target = {a, b};
    if (!(s_hasTarget & HAS_MOTION_BLUR)) {
        // Starts at the target: the first appearance is eased by the fade alone, and the spring
        // smooths later changes. PostProcSetTint does the same.
        s_motionBlur.value = {a, b};
        s_hasTarget |= HAS_MOTION_BLUR;
    }
}

void PostProcSetTint(float strength, const uint32_t* colour, float saturation) {
    s_tint.target = {strength, saturation};
    s_tintColour.target = ColourOf(colour);
    if (!(s_hasTarget & HAS_TINT)) {
        s_tint.value = s_tint.target;
        s_tintColour.value = s_tintColour.target;
        s_hasTarget |= HAS_TINT;
    }
}

void PostProcSetTintBase(float strength, const uint32_t* colour, float saturation) {
    s_tintBase = {strength, saturation};
    s_colourBase = ColourOf(colour);
}

// The values are matched to the fields of PostProcState by position, so the two orders must change
// together; many neighbours are floats and a swap would still compile.
void PostProcGetState(PostProcState* state) {
    *state = {s_fade.value,
              s_fade.target,
              s_bloom,
              {s_pair.x, s_pair.y},
              {s_tintCurrent.x, s_tintCurrent.y},
              {s_colour.x, s_colour.y, s_colour.z},
              {s_distortion.value.x, s_distortion.value.y, s_distortion.value.z},
              s_phase,
              s_hasTarget,
              s_availableMask,
              s_enabledMask,
              s_activeMask};
}

void IPostProcSetFade(float value, float target) {
    s_fade.value = value;
    s_fade.target = target;
}

// Base values, target bits and current values are not touched; PostProcReset deals with the first
// two.
void IPostProcRestSprings() {
    s_fade = {1, 0, 0, 0};
    s_bloomSpring = {1, 0, 0, 0};
    s_distortion = {1, {}, {}, {}};
    s_motionBlur = {1, {}, {}, {}};
    s_tint = {1, {}, {}, {}};
    s_tintColour = {1, {}, {}, {}};
    s_phase = 0;
}

void PostProcAppendFadeOverlay(TArray<HGrModel>* models) {
    if (!s_fadeOverlay)
        BuildFadeOverlay();
    float scale = s_bloomAddSmooth ? 0.125f : 0.25f;
    // Bloom 0.5 gives 0.5 * 0.25 * 255 + 128 = 159.875, so grey 159, or 143 with the smooth-add
    // scale. The cap at 255 matters because the multiplication copies grey into all four bytes,
    // and a larger value would carry into the next one.
    uint32_t grey = std::min<uint32_t>(255, MathFloorToUnsigned(s_bloom * scale * 255 + 128));
    GrModelSetColor(s_fadeOverlay, grey * 0x01010101u);
    models->Append(s_fadeOverlay);
}

uint32_t PostProcBloomPyramid(uint32_t width, uint32_t height) {
    auto diagonal = static_cast<float>(width * width + height * height);
    // At 1920 x 1080 the diagonal is about 2203, which gives log2(16.06), rounded to 4 levels.
    float levels = MathRound(std::log2(MathSqrt(diagonal) * 0.021875f / 3.0f));
    // Below a diagonal of about 194 pixels the count would round to 0.
    uint32_t count = std::max<uint32_t>(1, MathTruncSaturate<uint32_t>(levels));
    uint32_t current = POST_SURFACE_HALF_A, other = POST_SURFACE_HALF_B;
    PostProcBloomDown(POST_SURFACE_SCENE, current, {width, height}, true);
    // The two half-size surfaces take turns as source and destination, and each level reads only
    // the corner the previous one filled: 960 x 540, 480 x 270, then 240 x 135 for four levels.
    // After the swap, current is the surface just written.
    for (uint32_t i = 1; i < count; ++i) {
        PostProcBloomDown(current, other, {width >> i, height >> i}, false);
        std::swap(current, other);
    }
    // Climbs back from the smallest area, width >> count, and stops at the half-size level. Going
    // down and up swap count - 1 times each, so the result ends on POST_SURFACE_HALF_A.
    for (uint32_t k = count; k >= 2; --k) {
        PostProcBloomUp(current, other, {width >> k, height >> k});
        std::swap(current, other);
    }
    return current;
}

// Both models and colour are dereferenced on every path, so neither may be null even when
// clearColour is false.
void PostProcRenderScene(TArray<HGrModel>* models, const TArray<HGrModel>* overlays, bool clearColour,
                         const uint32_t* colour) {
    bool hasOverlays = overlays && overlays->Count();
    uint32_t mask = s_activeMask | (hasOverlays ? POST_EFFECT_OVERLAYS : 0u);
    mask &= s_enabledMask;
    uint32_t clearFlags = clearColour ? uint32_t{DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH} : uint32_t{DDI_CLEAR_DEPTH};
    uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    if (!GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) || debugMode > 1 || !mask) {
        RenderDirect(models, clearFlags, *colour);
        return;
    }
    if (!PostProcTargetsUpdate()) {
        RenderDirect(models, clearFlags, *colour);
        return;
    }
    // Ambient occlusion reads depth as a texture, which the back buffer's own depth is not
    // available for, so the scene then uses surface 8.
    uint32_t depth = (mask & POST_EFFECT_SSAO) ? POST_SURFACE_DEPTH : POST_SURFACE_BACK_BUFFER_DEPTH;
    auto width = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    auto height = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    int32_t multisample = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE);
    bool ssao = mask & POST_EFFECT_SSAO;
    uint32_t count = models->Count();
    const HGrModel* scene = models->Ptr();

    // The scene can go straight to surface 6 only if the back buffer is not multisampled and
    // motion blur does not need the old contents of that surface.
    if (!multisample && !(mask & POST_EFFECT_MOTION_BLUR)) {
        PostProcClearTarget(POST_SURFACE_SCENE, depth, clearFlags, *colour);
        if (!ssao) {
            PostProcRenderInto(POST_SURFACE_SCENE, depth, count, scene, 0);
        } else {
            // The scene is drawn in two parts, flags 4 and 8, with the occlusion laid on between
            // them, so whatever the second part draws comes on top of it.
            PostProcRenderInto(POST_SURFACE_SCENE, depth, count, scene, 4);
            PostProcSsao(POST_SURFACE_DEPTH, POST_SURFACE_FULL);
            PostProcBlurH(POST_SURFACE_FULL, POST_SURFACE_HALF_A, 1.0f);
            PostProcBlurV(POST_SURFACE_HALF_A, POST_SURFACE_HALF_B, 1.0f);
            PostProcTransfer(POST_SURFACE_HALF_B, POST_SURFACE_SCENE, 1.0f);
            PostProcRenderInto(POST_SURFACE_SCENE, depth, count, scene, 8);
        }
    } else {
        if (ssao) {
            // An extra scene draw fills the readable depth. Colour is not cleared because the
            // occlusion pass then writes over surface 7.
            PostProcClearTarget(POST_SURFACE_FULL, POST_SURFACE_DEPTH, DDI_CLEAR_DEPTH, *colour);
            PostProcRenderInto(POST_SURFACE_FULL, POST_SURFACE_DEPTH, count, scene, 4);
            PostProcSsao(POST_SURFACE_DEPTH, POST_SURFACE_FULL);
            PostProcBlurH(POST_SURFACE_FULL, POST_SURFACE_HALF_B, 1.0f);
            PostProcBlurV(POST_SURFACE_HALF_B, POST_SURFACE_HALF_A, 1.0f);
        }
        PostProcClearTarget(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, clearFlags, *colour);
        if (ssao) {
            PostProcRenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, count, scene, 4);
            PostProcTransfer(POST_SURFACE_HALF_A, POST_SURFACE_BACK_BUFFER, 1.0f);
            PostProcRenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, count, scene, 8);
        } else {
            PostProcRenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, count, scene, 0);
        }
        // Surface 6 still holds the previous frame's scene.
        if (mask & POST_EFFECT_MOTION_BLUR) {
            // The blur has to run before the copy below replaces surface 6. That copy includes the
            // blur, so trails build up from frame to frame, while bloom and tint, applied later,
            // are not fed back.
            const float pair[2] = {s_pair.x, s_pair.y};
            PostProcMotionBlur(POST_SURFACE_SCENE, POST_SURFACE_BACK_BUFFER, pair);
        }
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
    }

    // FXAA cannot read and write the same surface, so the combined image goes to surface 7 first
    // and FXAA moves it to the back buffer.
    uint32_t final = (mask & POST_EFFECT_FXAA) ? POST_SURFACE_FULL : POST_SURFACE_BACK_BUFFER;
    if (mask & (POST_EFFECT_BLOOM | POST_EFFECT_TINT)) {
        uint32_t bloom = POST_SURFACE_QUARTER_A;
        if (s_activeMask & POST_EFFECT_BLOOM_HD) {
            bloom = PostProcBloomPyramid(width, height);
        } else {
            // Runs for a tint without bloom too, as the combining passes take a bloom source. Each
            // round goes A to B and back, so the result is in A.
            PostProcDownsample(POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A);
            for (int i = 0; i < 2; ++i) {
                PostProcBlurH(POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B, 1.0f);
                PostProcBlurV(POST_SURFACE_QUARTER_B, POST_SURFACE_QUARTER_A, 1.0f);
            }
        }
        const float tint[2] = {s_tintCurrent.x, s_tintCurrent.y};
        const float tintColour[3] = {s_colour.x, s_colour.y, s_colour.z};
        // One pass does all the combining, so the first match wins. Distortion also takes bloom
        // and tint, and runs only when one of them is active. Its amplitude is scaled by the fade
        // here, the other values having been blended already. Tint strength 0 with saturation 0.5
        // picks the saturation pass.
        if (s_hasTarget & HAS_DISTORTION)
            PostProcDistort(POST_SURFACE_SCENE, bloom, final, s_bloom, tint, tintColour,
                            s_distortion.value.x * s_fade.value, s_distortion.value.y, s_phase);
        else if ((mask & POST_EFFECT_TINT) && s_tintCurrent.x <= 0)
            PostProcBloomSaturate(POST_SURFACE_SCENE, bloom, final, s_bloom, s_tintCurrent.y);
        else if (mask & POST_EFFECT_TINT)
            PostProcBloomTint(POST_SURFACE_SCENE, bloom, final, s_bloom, tint, tintColour);
        else if (s_bloomAddSmooth)
            PostProcBloomAddSmooth(POST_SURFACE_SCENE, bloom, final, s_bloom);
        else
            PostProcBloomCombine(POST_SURFACE_SCENE, bloom, final, s_bloom);
    } else if ((mask & POST_EFFECT_OVERLAYS) || final != POST_SURFACE_BACK_BUFFER ||
               (!multisample && !(mask & POST_EFFECT_MOTION_BLUR))) {
        // Without a combine nothing else writes the final target: surface 6 goes there.
        PostProcCopy(POST_SURFACE_SCENE, final);
    }
    if (mask & POST_EFFECT_FXAA) {
        PostProcFxaa(POST_SURFACE_FULL, POST_SURFACE_BACK_BUFFER);
        final = POST_SURFACE_BACK_BUFFER;
    }
    if (hasOverlays) {
        // A multisampled back buffer needs its own depth; otherwise the overlays test against the
        // depth the scene was drawn with. They come last, so no effect alters them.
        uint32_t overlayDepth = multisample ? POST_SURFACE_BACK_BUFFER_DEPTH : depth;
        PostProcRenderInto(final, overlayDepth, overlays->Count(), overlays->Ptr(), 2);
        GrDeviceFlush(nullptr);
    }
    PostProcRestoreBackBuffer();
}

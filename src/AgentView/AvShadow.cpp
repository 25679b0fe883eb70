/*
 * Draws agent shadows as map overlays, showing either a fixed blob picture or a silhouette of the
 * model rendered from the sun's direction. Silhouette textures are few and come in groups set by
 * the quality, so registered shadows compete for them by distance. AvShadowUpdateProximity ranks
 * the shadows and starts a fade for those whose group changes, AvShadowUpdate runs the fades and
 * draws, and AvShadowEndTransitions then swaps the textures. Reassign makes the same change at
 * once, without a fade. A shadow holds its texture index until GiveBack; a negative index means
 * the blob.
 */
#include "AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AgentView/AvCharQuery.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

constexpr uint32_t kShadowKey = FourCC("shdw");
constexpr uint32_t kLayerFlags = MAP_OVERLAY_LAYER_ALT_TEXFLAGS | MAP_OVERLAY_LAYER_OP_BIT;
constexpr uint32_t kBlobTextureFlags = 0x20;
constexpr uint32_t kAnimateFlags = 6;
constexpr uint32_t kRenderToTexture = 0x100000;
constexpr uint32_t kWorkSize = 256;
constexpr float kBlobScale = 0.75f;
constexpr float kSunMin = 0.69813174f, kSunMax = 1.4835298f;  // 40 and 85 degrees
constexpr float kSunDistance = 12500.0f;
// Twice kSunDistance, which puts the look-at point halfway into this depth.
constexpr float kOrthoDepth = 25000.0f;
constexpr float kCopyRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
// 2.6 of the work texture's 256 texels, left free on each side so that the silhouette stops short
// of the edge.
constexpr float kViewportInset = 0.01015625f;

struct GroupConfig {
    uint32_t count, width, height;
};
constexpr GroupConfig kQuality2[] = {{1, 128, 128}};
constexpr GroupConfig kQuality3[] = {{9, 128, 128}};
constexpr GroupConfig kQuality4[] = {{32, 256, 256}};

// Indices run through the one texture array across all groups: a shadow finds its texture by index
// alone and needs its group just to return it. reserved counts, per group, the textures that
// shadows in transition are about to take.
struct Groups {
    const GroupConfig* config = nullptr;
    uint32_t count = 0;
    std::vector<std::vector<int32_t>> freeIndices;
    std::vector<uint32_t> reserved;
    std::vector<HGrTexture> texture;  // every group's, in group order
};

Groups s_groups;
// These lists own nothing. ~CShadow removes itself from both, or they would keep a dangling
// pointer.
std::vector<CShadow*> s_registered;
std::vector<CShadow*> s_transitionArray;
// Shared by all shadows, so it is emptied before each ModelAnimate; otherwise the last model's
// parts would be drawn too.
TArray<HGrModel> s_renderList{16};
// s_sunRatio is the shadow's length on the ground per unit of height: about 1.19 at 40 degrees and
// 0.09 at 85.
float s_sinSun = std::sin(kSunMin), s_cosSun = std::cos(kSunMin), s_sunRatio = s_cosSun / s_sinSun;
HGrTexture s_blobTexture = nullptr;
HGrTexture s_workTexture = nullptr;
HGrModel s_copyModel = nullptr;
uint32_t s_quality = 0;
bool s_initialised = false;

// Qualities 0 and 1 both give a null config. AvShadowSetQuality compares these pointers to tell
// whether the textures must be rebuilt.
void ConfigOf(uint32_t quality, const GroupConfig** config, uint32_t* count) {
    switch (quality) {
        case 2:
            *config = kQuality2, *count = 1;
            return;
        case 3:
            *config = kQuality3, *count = 1;
            return;
        case 4:
            *config = kQuality4, *count = 1;
            return;
        default:
            *config = nullptr, *count = 0;
    }
}

bool RenderToTexture() {
    return GrDeviceIsCreated() && (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & kRenderToTexture);
}

void FreeGroups() {
    for (HGrTexture texture : s_groups.texture)
        HandleClose(texture);
    s_groups = {};
}

void BuildGroups(uint32_t quality) {
    FreeGroups();
    // Without render targets the groups stay empty, and then no shadow can get an index and all
    // use the blob.
    if (!RenderToTexture())
        return;
    ConfigOf(quality, &s_groups.config, &s_groups.count);
    s_groups.freeIndices.resize(s_groups.count);
    s_groups.reserved.assign(s_groups.count, 0);
    for (uint32_t g = 0; g < s_groups.count; ++g) {
        const GroupConfig& c = s_groups.config[g];
        const int32_t first = int32_t(s_groups.texture.size());
        for (uint32_t i = 0; i < c.count; ++i)
            s_groups.texture.push_back(GrTextureCreateRenderTarget({c.width, c.height}, true));
        // Popped from the back: the lowest index goes first.
        for (int32_t i = int32_t(c.count) - 1; i >= 0; --i)
            s_groups.freeIndices[g].push_back(first + i);
    }
    if (!s_groups.texture.empty())
        GrDevicePreloadTextures(nullptr, uint32_t(s_groups.texture.size()), s_groups.texture.data());
}

void CreateWork() {
    // Makes repeated calls harmless: both AvShadowInit and AvShadowSetQuality may ask for the work
    // texture.
    if (s_workTexture)
        return;
    s_workTexture = GrTextureCreateRenderTarget({kWorkSize, kWorkSize}, true);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &s_workTexture, &op, nullptr, nullptr, nullptr, 0, 0);
    s_copyModel = GrBuildModelRect(kCopyRect, 0.0f, 1, material);
    HandleClose(material);
    // The copy rectangle is captured under an identity world matrix, so whatever matrix is current
    // at the call does not shift it. The pop puts that matrix back.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(s_copyModel, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void ReleaseWork() {
    HandleCloseSafe(s_copyModel);
    HandleCloseSafe(s_workTexture);
    s_copyModel = s_workTexture = nullptr;
}

int32_t PopIndex(int32_t group) {
    // Group -1 is the blob, which needs no texture, so callers can pass a shadow's new group
    // without testing it.
    if (group < 0)
        return -1;
    ASSERTMSG(uint32_t(group) < s_groups.freeIndices.size(), "group < m_freeIndices.Count()");
    std::vector<int32_t>& free = s_groups.freeIndices[group];
    ASSERTMSG(!free.empty(), "m_freeIndices[group].Count()");
    const int32_t index = free.back();
    free.pop_back();
    return index;
}

// Returns the index to the list of m_group, so it must run before m_group changes. The index is
// then -1, which makes a second call do nothing.
void GiveBack(CShadow* shadow) {
    if (shadow->m_group >= 0 && shadow->m_textureIndex >= 0) {
        ASSERTMSG(uint32_t(shadow->m_group) < s_groups.freeIndices.size(), "group < m_freeIndices.Count()");
        s_groups.freeIndices[shadow->m_group].push_back(shadow->m_textureIndex);
    }
    shadow->m_textureIndex = -1;
}

HGrTexture TextureOf(int32_t index) {
    if (index < 0)
        return s_blobTexture;
    ASSERTMSG(uint32_t(index) < s_groups.texture.size(), "index < m_texture.Count()");
    return s_groups.texture[index];
}

void ShowTexture(CShadow* shadow) {
    // A shadow may have no overlay yet: SilhouetteOverlay makes none while the measured extent is
    // zero.
    if (shadow->m_overlay)
        MapOverlaySetLayerTexture(shadow->m_overlay, 0, TextureOf(shadow->m_textureIndex));
}

// Radius and height of the model as placed.
void ModelSize(HModel model, float* radius, float* height) {
    float a, b, c;
    ModelGetBounds(model, 1, &a, &b, &c);
    const float scale = ModelGetScale(model);
    *radius = a * scale;
    *height = (b - c) * scale;
}

// Such models keep the blob for good: AvShadowCreate does not register them, so no ranking reaches
// them.
bool TooLarge(HModel model) {
    float radius, height;
    ModelSize(model, &radius, &height);
    return radius >= AV_SHADOW_BLOB_MAX || height >= AV_SHADOW_HEIGHT_MAX;
}

void BlobOverlay(CShadow* shadow, HModel model) {
    float radius, height;
    ModelSize(model, &radius, &height);
    // A model of radius 40 gets a blob of half size 30, unless the maximum is lower.
    const float size = std::min(radius * kBlobScale, AV_SHADOW_BLOB_MAX);
    if (shadow->m_overlay) {
        MapOverlaySetSize(shadow->m_overlay, size);
        return;
    }
    shadow->m_overlay = MapOverlayCreate(size, 1, &s_blobTexture, &kLayerFlags);
}

// Fits the overlay to the model as posed in s_renderList. The box grows at once, with a margin,
// when the pose outgrows it, but shrinks only after a run of frames, so it does not change size
// with each step of an animation. Needs a valid m_textureIndex when it has to create the overlay.
void SilhouetteOverlay(CShadow* shadow, const Coord3f& position) {
    float r = 0.0f, z[2] = {};
    GrModelsGetExtent(s_renderList.Count(), s_renderList.Ptr(), position.x, position.y, &r, z);
    r = std::min(r, AV_SHADOW_BLOB_MAX);
    // Up is towards negative z, so z[0] is the top of the model and the difference its height
    // above the position.
    const float h = std::min(position.z - z[0], AV_SHADOW_HEIGHT_MAX);
    // The shadow has just changed group and its old box no longer counts. Zero makes any positive
    // measurement pass as growth, which sets the rectangle again below.
    if (shadow->m_blobDirty) {
        shadow->m_extent = shadow->m_height = 0.0f;
        shadow->m_blobDirty = 0;
    }
    bool changed = false;
    if (shadow->m_extent < r) {
        shadow->m_extent = r + AV_SHADOW_MARGIN;
        changed = true;
    }
    if (shadow->m_height < h) {
        shadow->m_height = h + AV_SHADOW_MARGIN;
        changed = true;
    }
    if (!changed) {
        // Remembers the largest pose of the window. After AV_SHADOW_WINDOW frames in a row without
        // growth the box becomes exactly that size, with no margin.
        shadow->m_largestExtent = std::max(shadow->m_largestExtent, r);
        shadow->m_largestHeight = std::max(shadow->m_largestHeight, h);
        if (++shadow->m_window < AV_SHADOW_WINDOW)
            return;
        shadow->m_extent = shadow->m_largestExtent;
        shadow->m_height = shadow->m_largestHeight;
    }
    shadow->m_largestExtent = shadow->m_largestHeight = 0.0f;
    shadow->m_window = 0;
    const float e = shadow->m_extent;
    // The sun stands on the -x side, so the shadow stretches towards +x. With extent 20, height 50
    // and the sun at 40 degrees the right edge is 20 + 50 * 1.19 = 79.6, the others 20 from the
    // position.
    const float rect[4] = {-e, -e, e + shadow->m_height * s_sunRatio, e};
    if (shadow->m_overlay)
        MapOverlaySetRect(shadow->m_overlay, rect);
    else if (rect[2] > rect[0] && rect[3] > rect[1] && e > 0.0f)
        shadow->m_overlay = MapOverlayCreateRect(rect, 1, &s_groups.texture[shadow->m_textureIndex], &kLayerFlags);
}

void MoveOverlay(CShadow* shadow, uint32_t plane) {
    const MapPosition at{shadow->m_position.x, shadow->m_position.y, plane, 0};
    MapOverlayMove(shadow->m_overlay, at, {0.0f, 1.0f});
}

// Draws the model from the sun into the shared work texture, then copies that into the shadow's
// own texture. The haze is restored at the end; the projection and view matrices, render target
// and viewport are not, so the caller has to set its own again.
void RenderSilhouette(CShadow* shadow, HModel model, uint32_t plane, float elapsed, float timeScale) {
    if (shadow->m_overlay)
        MoveOverlay(shadow, plane);
    // White haze from the first unit on: the model renders as a flat silhouette.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0xFFFFFFFFu, 1.0f / 1024.0f, 1.0009766f);
    s_renderList.SetCount(s_renderList.Alloc(), 0);
    ModelAnimate(model, elapsed * timeScale, &s_renderList, kAnimateFlags);
    // Must follow ModelAnimate, which fills the list it measures, and precede the matrices, which
    // use the extent and height it sets.
    SilhouetteOverlay(shadow, shadow->m_position);
    if (shadow->m_overlay && s_workTexture) {
        const Coord3f& p = shadow->m_position;
        const float e = shadow->m_extent, half = shadow->m_height * 0.5f;
        // Half the box's height as the sun sees it. With extent 20, height 50 and 40 degrees m is
        // 20 * 0.643 + 25 * 0.766 = 32.0; cast on the ground, 2 * m / 0.643 = 99.6 equals the
        // overlay's length of 40 + 59.6. Change this together with the rectangle in
        // SilhouetteOverlay, or the shadow is stretched.
        const float m = e * s_sinSun + half * s_cosSun;
        const float ortho[4] = {-m, -e, m, e};
        const float eye[3] = {p.x - s_cosSun * kSunDistance, p.y, (p.z - half) - s_sinSun * kSunDistance};
        const float target[3] = {p.x, p.y, p.z - half}, up[3] = {0.0f, 1.0f, 0.0f};
        // Both compose onto the current matrix: start from identity, not from the main camera.
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransOrtho(GR_TRANSFORM_PROJECTION, ortho, kOrthoDepth);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        if (s_renderList.Count())
            GrModelCaptureFrustumArray(s_renderList.Count(), s_renderList.Ptr());
        GrDeviceSetRenderTarget(nullptr, s_workTexture, false, nullptr);
        const float inset[4] = {kViewportInset, kViewportInset, 1.0f - kViewportInset, 1.0f - kViewportInset};
        GrDeviceSetViewport(nullptr, inset);
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR, 0);
        GrDeviceRenderModels(nullptr, s_renderList.Count(), s_renderList.Ptr(), 0);
        // The silhouette has to be finished in the work texture before the copy below reads from
        // it.
        GrDeviceFlush(nullptr);
        // The copy fills the shadow's own texture: its rectangle seen square on (a projection
        // without the orthographic mark would be taken as a perspective one).
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransOrtho(GR_TRANSFORM_PROJECTION, kCopyRect, 1.0f);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrModelCaptureFrustum(s_copyModel);
        GrDeviceSetRenderTarget(nullptr, TextureOf(shadow->m_textureIndex), false, nullptr);
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        GrDeviceSetViewport(nullptr, whole);
        GrDeviceRenderModels(nullptr, 1, &s_copyModel, 0);
        GrDeviceFlush(nullptr);
    }
    GrDevicePopHaze(nullptr);
}

// Only notes the wanted group. The old texture stays in use while AvShadowUpdate lowers m_fade
// from 1, and AvShadowEndTransitions makes the change.
void JoinTransition(CShadow* shadow, int32_t group) {
    ASSERTMSG(!shadow->m_inProximityTransition, "m_inProximityTransition == false");
    s_transitionArray.push_back(shadow);
    shadow->m_fade = 1.0f;
    shadow->m_fadeRate = AV_SHADOW_TRANSITION_RATE;
    shadow->m_pendingGroup = group;
    shadow->m_inProximityTransition = 1;
}

// The shadows keep their present group and texture and return to full strength.
void CancelTransitions() {
    for (CShadow* shadow : s_transitionArray) {
        shadow->m_pendingGroup = -1;
        shadow->m_inProximityTransition = 0;
        shadow->m_fade = 1.0f;
        shadow->m_fadeRate = 0.0f;
    }
    s_transitionArray.clear();
}

// The registered shadows nearest first (priority shadows at 0 first of all).
std::vector<CShadow*> Sorted() {
    // Sorts a copy, leaving s_registered in its own order. Equal distances keep that order, so
    // ties do not swap places from one pass to the next.
    std::vector<CShadow*> sorted = s_registered;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CShadow* a, const CShadow* b) { return a->m_sortDistance < b->m_sortDistance; });
    return sorted;
}

// Every registered shadow takes the group its rank deserves at once.
void Reassign() {
    // Pending groups come from an older ranking and would clash with the one made here. The
    // distances used are those last stored, not measured anew.
    CancelTransitions();
    const std::vector<CShadow*> sorted = Sorted();
    std::vector<CShadow*> changed;
    size_t rank = 0;
    const auto assign = [&](CShadow* shadow, int32_t group) {
        if (shadow->m_group == group)
            return;
        // The index goes back to the old group's list, so this precedes the new m_group.
        GiveBack(shadow);
        shadow->m_group = group;
        shadow->m_blobDirty = 1;
        changed.push_back(shadow);
    };
    for (uint32_t g = 0; g < s_groups.count; ++g) {
        s_groups.reserved[g] = 0;
        for (uint32_t k = 0; k < s_groups.config[g].count && rank < sorted.size(); ++k)
            assign(sorted[rank++], int32_t(g));
    }
    for (; rank < sorted.size(); ++rank)
        assign(sorted[rank], -1);
    // Textures are taken only after all changed shadows have returned theirs. With 9 textures in
    // use, a shadow moving up to rank 8 would otherwise find the list empty.
    for (CShadow* shadow : changed) {
        shadow->m_textureIndex = PopIndex(shadow->m_group);
        ShowTexture(shadow);
    }
}

}  // namespace

CShadow::~CShadow() noexcept(false) {
    HandleCloseSafe(m_overlay);
    // As unsigned, -1 becomes the largest value and fails this test, so a blob shadow, or one left
    // over from AvShadowShutdown, returns nothing.
    if (uint32_t(m_textureIndex) < s_groups.texture.size())
        GiveBack(this);
    std::erase(s_registered, this);
    std::erase(s_transitionArray, this);
}

void AvShadowInit() {
    MapLighting light{};
    // Preset so that the sun stands at 40 degrees if the map supplies no elevation. The clamp
    // keeps the sine well above zero, which bounds the ratio and with it the length of the
    // shadows.
    light.sunElevation = kSunMin;
    MapGetLighting(1, &light);
    const float e = std::clamp(light.sunElevation, kSunMin, kSunMax);
    s_sinSun = std::sin(e);
    s_cosSun = std::cos(e);
    s_sunRatio = s_cosSun / s_sinSun;
    if (s_quality >= 2)
        CreateWork();
    BuildGroups(s_quality);
    s_initialised = true;
}

void AvShadowShutdown() {
    CancelTransitions();
    // Views release their shadows first; any left keep no texture.
    for (CShadow* shadow : s_registered) {
        // Their indices point into groups about to be freed. With -1 the later destructor does not
        // touch the free lists.
        shadow->m_group = shadow->m_textureIndex = -1;
        shadow->m_registered = false;
    }
    s_registered.clear();
    FreeGroups();
    HandleCloseSafe(s_blobTexture);
    s_blobTexture = nullptr;
    ReleaseWork();
    s_renderList.Release();
    s_initialised = false;
}

HShadow AvShadowCreate(HModel model, const Coord3f& position, uint32_t priority) {
    // Read with the first shadow: the views start before a map's content may be at hand.
    if (!s_blobTexture) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(AV_SHADOW_BLOB_FILE, path);
        s_blobTexture = GrTextureCreateFromFile(path, kBlobTextureFlags);
    }
    auto* shadow = new CShadow;
    shadow->m_position = position;
    shadow->m_priority = priority;
    const bool tooLarge = TooLarge(model);
    if (!tooLarge) {
        for (uint32_t g = 0; g < s_groups.count; ++g) {
            // Leaves the textures that running transitions count on. With one free and one
            // reserved, 1 > 1 fails and the new shadow starts as a blob.
            if (s_groups.freeIndices[g].size() > s_groups.reserved[g]) {
                shadow->m_group = int32_t(g);
                shadow->m_textureIndex = PopIndex(int32_t(g));
                break;
            }
        }
    }
    if (shadow->m_group < 0) {
        BlobOverlay(shadow, model);
    } else {
        s_renderList.SetCount(s_renderList.Alloc(), 0);
        // Poses the model without advancing time, just to measure it for the overlay. The picture
        // itself is drawn by AvShadowUpdate.
        ModelAnimate(model, 0.0f, &s_renderList, kAnimateFlags);
        SilhouetteOverlay(shadow, position);
    }
    if (!tooLarge) {
        s_registered.push_back(shadow);
        shadow->m_registered = true;
    }
    HShadow handle = HandleCreate(shadow, "HShadow", kShadowKey, nullptr, nullptr);
    // A priority shadow takes its place at once instead of waiting for the next proximity pass and
    // its fade.
    if (priority && shadow->m_registered)
        Reassign();
    return handle;
}

CShadow* AvShadowGet(HShadow handle) {
    auto* shadow = static_cast<CShadow*>(HandleGetObject(handle, kShadowKey));
    ASSERTMSG(shadow, "shadow");
    return shadow;
}

// Order matters: first the fades, then the colour, then the drawing, which is skipped once the
// strength is zero. Answers true just when RenderSilhouette ran and may have changed the device's
// matrices, target and viewport.
bool AvShadowUpdate(HShadow handle, HModel model, const Coord3f& position, uint32_t plane, float elapsed,
                    float timeScale, float distance) {
    CShadow* shadow = AvShadowGet(handle);
    shadow->m_position = position;
    const float far = AvQueryShadowPreference() == 4 ? AV_SHADOW_FADE_FAR_HIGH : AV_SHADOW_FADE_FAR;
    // Full strength up to the near distance, then a straight line to 0 at the far one: halfway
    // between them f is 0.5.
    float f = distance <= AV_SHADOW_FADE_NEAR
                  ? 1.0f
                  : std::max(0.0f, (far - distance) / (far - AV_SHADOW_FADE_NEAR));
    if (shadow->m_fadeRate != 0.0f) {
        // A positive rate fades out and a negative one fades in. At either end the rate becomes 0,
        // which also clears the transition mark that AvShadowEndTransitions waits for.
        shadow->m_fade = std::clamp(shadow->m_fade - shadow->m_fadeRate * elapsed, 0.0f, 1.0f);
        f = std::min(f, shadow->m_fade);
        if (shadow->m_fade == 0.0f || shadow->m_fade == 1.0f)
            shadow->m_fadeRate = 0.0f;
    }
    if (shadow->m_fadeRate == 0.0f)
        shadow->m_inProximityTransition = 0;

    // Preset to full white, whose luminance is 255, so if the map supplies no light the darkness
    // is just the bias.
    MapLighting light{};
    light.ambientColour[0] = light.ambientColour[1] = light.ambientColour[2] = 0xFF;
    light.ambientIntensity = 1.0f;
    MapGetLighting(0, &light);
    // The weights show the byte order: index 0 is blue, 1 green and 2 red.
    const float lum = (0.71516f * light.ambientColour[1] + 0.212671f * light.ambientColour[2] +
                       0.072169f * light.ambientColour[0]) *
                      light.ambientIntensity;
    const float darkness = std::min(1.0f - lum / 255.0f + light.darknessBias, 0.75f);
    if (shadow->m_overlay) {
        uint32_t colour = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            // With darkness 0.5 and a shadow colour of 128 the channel is 255 - 64 = 191 at full
            // strength and 96 at f = 0.5. A fully faded shadow ends at black.
            const float value = std::lround(f * (255.0f - darkness * float(light.shadowColour[i])));
            colour |= uint32_t(std::clamp(value, 0.0f, 255.0f)) << (8 * i);
        }
        MapOverlaySetColor(shadow->m_overlay, colour);
    }
    if (f <= 0.0f)
        return false;
    if (shadow->m_textureIndex >= 0) {
        RenderSilhouette(shadow, model, plane, elapsed, timeScale);
        return true;
    }
    // Blobs are not measured each frame; a new size is set only after a change of group.
    if (shadow->m_blobDirty) {
        BlobOverlay(shadow, model);
        shadow->m_blobDirty = 0;
    }
    if (shadow->m_overlay)
        MoveOverlay(shadow, plane);
    return false;
}

void AvShadowFadeOut(HShadow handle, float seconds) {
    CShadow* shadow = AvShadowGet(handle);
    shadow->m_fade = 1.0f;
    // 2 seconds give a rate of 0.5 per second. Zero or less gives rate 0, so no fade runs and
    // nothing is divided by zero.
    shadow->m_fadeRate = seconds > 0.0f ? 1.0f / seconds : 0.0f;
}

void AvShadowUpdateProximity(const Coord3f& viewpoint) {
    // One pass at a time: the pending groups and reserved counts of the last one must hold until
    // its textures are swapped.
    if (!s_transitionArray.empty() || s_registered.empty())
        return;
    for (CShadow* shadow : s_registered) {
        const Coord3f d = MathVec3Sub(shadow->m_position, viewpoint);
        // The small addition keeps an ordinary shadow at the viewpoint itself behind the priority
        // ones, which stand at exactly 0.
        shadow->m_sortDistance = shadow->m_priority ? 0.0f : MathVec3Dot(d, d) + 0.0001f;
    }
    const std::vector<CShadow*> sorted = Sorted();
    size_t rank = 0;
    for (uint32_t g = 0; g < s_groups.count; ++g) {
        s_groups.reserved[g] = 0;
        for (uint32_t k = 0; k < s_groups.config[g].count && rank < sorted.size(); ++k) {
            CShadow* shadow = sorted[rank++];
            // With 9 textures and 12 shadows, ranks 0 to 8 belong in group 0 and ranks 9 to 11
            // become blobs. Shadows already in the right group are left alone, so they do not
            // flicker.
            if (shadow->m_group != int32_t(g)) {
                JoinTransition(shadow, int32_t(g));
                ++s_groups.reserved[g];
            }
        }
    }
    for (; rank < sorted.size(); ++rank)
        if (sorted[rank]->m_group >= 0)
            JoinTransition(sorted[rank], -1);
}

void AvShadowEndTransitions() {
    // All in the list joined in one pass at the same rate, so the first one stands for the rest.
    if (s_transitionArray.empty() || s_transitionArray.front()->m_inProximityTransition)
        return;
    // Two loops, as in Reassign: a shadow coming in may need the very texture that another gives
    // back. The reserved counts kept AvShadowCreate from taking it meanwhile.
    for (CShadow* shadow : s_transitionArray) {
        GiveBack(shadow);
        shadow->m_blobDirty = 1;
    }
    for (CShadow* shadow : s_transitionArray) {
        shadow->m_textureIndex = PopIndex(shadow->m_pendingGroup);
        shadow->m_group = shadow->m_pendingGroup;
        shadow->m_pendingGroup = -1;
        shadow->m_fade = 0.0f;
        // The negative rate brings the shadow back from 0 with its new texture.
        shadow->m_fadeRate = -AV_SHADOW_TRANSITION_RATE;
        shadow->m_inProximityTransition = 0;
        ShowTexture(shadow);
    }
    s_transitionArray.clear();
}

uint32_t AvShadowGetQuality() {
    return s_quality;
}

void AvShadowSetQuality(uint32_t quality) {
    ASSERTMSG(quality <= 4, "No valid case for switch variable 'value'");
    if (quality == s_quality)
        return;
    const GroupConfig* before = nullptr;
    const GroupConfig* after = nullptr;
    uint32_t count = 0;
    ConfigOf(s_quality, &before, &count);
    ConfigOf(quality, &after, &count);
    // Stored even before AvShadowInit, which then builds the groups for it.
    s_quality = quality;
    if (quality < 2)
        ReleaseWork();
    else if (s_initialised)
        CreateWork();
    if (!s_initialised || !RenderToTexture() || before == after)
        return;
    // Each overlay is switched to the blob texture before BuildGroups closes the old ones, and the
    // indices go back while their lists still exist. Reassign then hands out the new textures.
    for (CShadow* shadow : s_registered) {
        GiveBack(shadow);
        shadow->m_group = -1;
        shadow->m_blobDirty = 1;
        ShowTexture(shadow);
    }
    CancelTransitions();
    BuildGroups(quality);
    Reassign();
}

HandleRec* AvShadowGetTexture(int32_t index) {
    return TextureOf(index);
}

// Null until the first AvShadowCreate has read the picture, and again after AvShadowShutdown.
HandleRec* AvShadowGetBlobTexture() {
    return s_blobTexture;
}

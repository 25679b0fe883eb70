// Agent shadows: every character view casts one, a ground overlay under the agent. Far
// agents, oversized models and low qualities get a round blob; the agents nearest to the
// viewpoint get a silhouette rendered each frame from the sun into one of a few shadow
// textures. Which shadows own those textures is re-decided every frame by distance; a
// shadow that gains or loses a texture fades out, swaps and fades back in over 0.25 s.
// Policies: agent-view thread only; without render-to-texture on the device everyone has
// a blob; the silhouette overlay only grows until 500 quiet updates have passed.
#pragma once

#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

using HShadow = HandleRec*;
using HModel = HandleRec*;
using HMapOverlay = HandleRec*;

inline constexpr float AV_SHADOW_BLOB_MAX = 150.0f;     // blob radius cap; a model this wide never has a texture
inline constexpr float AV_SHADOW_HEIGHT_MAX = 200.0f;   // a model this tall never has a texture
inline constexpr float AV_SHADOW_MARGIN = 10.0f;
inline constexpr uint32_t AV_SHADOW_WINDOW = 500;       // quiet updates before the rectangle may shrink
inline constexpr float AV_SHADOW_TRANSITION_RATE = 4.0f;  // 0.25 s
inline constexpr float AV_SHADOW_FADE_NEAR = 1000.0f;
inline constexpr float AV_SHADOW_FADE_FAR = 1500.0f;
inline constexpr float AV_SHADOW_FADE_FAR_HIGH = 2500.0f;  // with the shadow preference at 4
inline constexpr uint32_t AV_SHADOW_BLOB_FILE = 0x237F;

class CShadow : public CRefObject {
public:
    ~CShadow() noexcept(false) override;
    float m_extent = 0.0f;  // half size of the silhouette overlay
    float m_height = 0.0f;
    float m_largestExtent = 0.0f, m_largestHeight = 0.0f;
    uint32_t m_window = 0;  // updates since the rectangle last changed
    float m_fade = 1.0f;
    float m_fadeRate = 0.0f;  // per second; 0 steady
    HMapOverlay m_overlay = nullptr;
    Coord3f m_position{};
    float m_sortDistance = 0.0f;
    uint32_t m_blobDirty = 0;
    int32_t m_group = -1;  // -1: blob
    int32_t m_textureIndex = -1;
    int32_t m_pendingGroup = -1;
    uint32_t m_inProximityTransition = 0;
    uint32_t m_priority = 0;
    bool m_registered = false;
};

// Reads the sun, loads the blob texture, makes the work texture and the texture groups.
void AvShadowInit();
// Cancels transitions and frees groups, textures and lists.
void AvShadowShutdown();
// A shadow for the model at the position; a priority shadow reassigns every texture at once.
HShadow AvShadowCreate(HModel model, const Coord3f& position, uint32_t priority);
// The shadow object behind a handle.
CShadow* AvShadowGet(HShadow shadow);
// Places the overlay and draws the blob or the silhouette; true when a silhouette was rendered.
bool AvShadowUpdate(HShadow shadow, HModel model, const Coord3f& position, uint32_t plane, float elapsed,
                    float timeScale, float distance);
// Fades the shadow out over seconds (0: no fade, steady).
void AvShadowFadeOut(HShadow shadow, float seconds);
// Once per frame with the viewpoint agent's position: plans texture transitions.
void AvShadowUpdateProximity(const Coord3f& viewpoint);
// Once per frame: swaps the textures of a transition whose fade-out finished.
void AvShadowEndTransitions();
uint32_t AvShadowGetQuality();
// Quality 0..4 (any other value is fatal).
void AvShadowSetQuality(uint32_t quality);
// The texture a group index holds, and the blob texture (borrowed).
HandleRec* AvShadowGetTexture(int32_t index);
HandleRec* AvShadowGetBlobTexture();

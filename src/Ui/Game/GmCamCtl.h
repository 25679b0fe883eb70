// The camera's behaviours (controllers) and the camera record they share. Only the camera
// module and its controllers include this.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Ui/Game/GmCam.h"

class CGmCamController;

struct GmCamBuffNode {
    uint32_t buffId;  // the key, first in the node
    uint32_t skillId;
    uint32_t value;
    HashLink link;
};

// The one camera record.
struct GmCamRecord {
    uint32_t m_agent = 0;
    GmCamState state;
    CGmCamController* m_controller = nullptr;
    Coord2f stickRate{0.0f, 0.0f};
    uint32_t fadedAgent = 0;
    uint32_t fadedAlpha = 255;
    uint32_t lookAtAgent = 0;
    Coord3f lastGoodPosition{1.0f, 1.0f, 1.0f};
    Coord3f lastGoodTarget{0.0f, 0.0f, 0.0f};
    uint32_t markerId = 0;
    uint32_t reverseView = 0;
    // Shake.
    float shakeRemaining = 0.0f;
    float shakeAmplitude = 0.0f;
    float curvePeriod = 0.0f;
    float curveAmplitude = 0.0f;
    float curvePhase = 0.0f;
    Coord3f curve[3] = {};
    uint32_t kind = GMCAM_KIND_FOLLOW;
    THashTable<GmCamBuffNode> buffs{offsetof(GmCamBuffNode, link), 1024};
    uint32_t firstPerson = 0;
    float zoomOut = 0.0f;
    uint32_t s_mode[GMCAM_REQUESTS] = {};
};

GmCamRecord& GmCamRec();

// Module values the input and the controllers read.
float GmCamDefaultFov();
float GmCamRotationSpeedValue();
// The free-flight key bits held and the speed scale.
uint32_t GmCamFreeFlightKeys();
float GmCamFreeFlightScale();

class CGmCamController {
public:
    virtual ~CGmCamController() = default;
    // One tick; true when the state holds a view to hand out.
    virtual bool Update(GmCamState* state, float elapsed, uint32_t agent) = 0;
    virtual void OnBuffAdded(uint32_t skillId) { (void)skillId; }
    virtual void OnDetach(GmCamState* state) { (void)state; }
    virtual void OnStickDirection(const Coord2f& direction) { (void)direction; }
    virtual void OnRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta);
    virtual void OnZoom(GmCamState* state, float steps);
    virtual void OnBuffRemoved(uint32_t skillId) { (void)skillId; }
};

// Base rotate and base zoom, which most controllers pass input on to.
void GmCamBaseRotate(GmCamState* state, uint32_t buttons, const Coord2f& delta);
void GmCamBaseZoom(GmCamState* state, float steps);

// The controller of a kind, its rebuild state changes made (kinds 7 and 8 need an agent or
// a marker; the caller checks).
CGmCamController* GmCamCreateController(uint32_t kind, GmCamState* state);

// The character doll: a frame control that draws a player composite in 3D inside its
// rectangle, built from an appearance word, dressed with up to nine items, lit by two fixed
// lights of its own and seen through a camera that follows one of fourteen view presets.
// Windows that show a character (creation portraits, the dye and hair windows) talk to it by
// control messages. Policies: the composite and its model come through the character
// previews' operations (UiCharGetOps); what the doll asks of a model (loaded, centre point,
// attachment points, bounds, scale) comes through GmDollOps, so tests can stand a model in.
// A view asked before the model is loaded waits for the first loaded frame; a composite that
// refuses a new word is built again from it.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

struct HandleRec;
using HModel = HandleRec*;

inline constexpr uint32_t DOLL_VIEWS = 14;  // also "no preset"
inline constexpr uint32_t DOLL_SLOTS = 9;
inline constexpr float DOLL_FOV_HOME = 0.90757f;
inline constexpr float DOLL_FOV_FIXED = 0.17453f;  // every preset after GMDOLL_MSG_SHOW_FIXED_FOV
inline constexpr float DOLL_CAMERA_DISTANCE = 110;
inline constexpr float DOLL_FAR = 250;

// Frame styles.
enum : uint32_t {
    DOLL_STYLE_BACKGROUND = 0x1000,
    DOLL_STYLE_COMPOSITE_OPTION = 0x2000,
    DOLL_STYLE_SCALE_72 = 0x4000,
    DOLL_STYLE_BACKDROP_PASS = 0x8000,
    DOLL_STYLE_KIND_7 = 0x10000,
    DOLL_STYLE_NO_ITEMS = 0x20000,
};

// Control messages; data as noted.
enum : uint32_t {
    GMDOLL_MSG_FREEZE = 84,      // const float*: seconds the animation holds still
    GMDOLL_MSG_APPEARANCE = 85,  // the appearance word as the data value
    GMDOLL_MSG_HIDE_PARTS = 87,  // the hidden-parts mask as the data value
    GMDOLL_MSG_SET_ITEM = 90,    // const GmDollItem*
    GMDOLL_MSG_ZOOM = 91,        // const GmDollZoom*
    GMDOLL_MSG_OPACITY = 92,     // const float*
    GMDOLL_MSG_VIEW = 96,        // const GmDollView*
};
struct GmDollItem {
    uint32_t item, slot, dye;
};
struct GmDollZoom {
    uint32_t rotatable, rotateCursor, zoomPreset;
};
struct GmDollView {
    uint32_t preset, snap;
};

// One view preset: the model's attachment point it looks at, the z offset from it, the field
// of view (infinite: from the model's height), the eye's extra height, and whether the doll
// turns to the point's direction.
struct GmDollPreset {
    uint32_t pointId;
    float zOffset, fov, extraHeight;
    bool turn;
};
const GmDollPreset& GmDollGetPreset(uint32_t preset);

// What the doll asks of its model.
struct GmDollOps {
    bool (*loaded)(HModel model);
    // The single centre point and the radius value; false when the model has not exactly one.
    bool (*centre)(HModel model, Coord3f* point, float* radius);
    void (*points)(HModel model, uint32_t id, TArray<Coord3f>* positions, TArray<Coord3f>* directions);
    float (*boundsHeight)(HModel model);  // the second value of bounds entry 1
    float (*scale)(HModel model);
    void (*setScale)(HModel model, float scale);
    void (*setOpacity)(HModel model, uint32_t opacity);
    // Advances the model's animation; render models are appended when the list is given.
    void (*animate)(HModel model, float seconds, TArray<HandleRec*>* renderList);
};
const GmDollOps& GmDollGetOps();
// Null restores the program's own.
void GmDollSetOps(const GmDollOps* ops);

uintptr_t GmDollProc(const FrameMsgHdr* hdr, void* data, void* result);

// The camera of a doll (read for the frame being drawn): the eye, the point looked at and
// the field of view. False for a frame that is not a doll.
bool GmDollGetCamera(FrameId frameId, Coord3f* eye, Coord3f* lookAt, float* fov);
// The current yaw of a doll (0 for a frame that is not one).
float GmDollGetYaw(FrameId frameId);
// The appearance word a doll shows (0 for none or a frame that is not a doll).
uint32_t GmDollGetAppearance(FrameId frameId);

// a + t (b - a) per coordinate.
Coord3f GmMathLerp3(const Coord3f& a, const Coord3f& b, float t);
// The vector turned about the unit axis by angle radians.
Coord3f GmMathRotateAxis(const Coord3f& v, const Coord3f& axis, float angle);
// The eye of a doll looking at lookAt with yaw psi, the preset's extra height and the blend
// between the home view and the preset view.
Coord3f GmDollEye(const Coord3f& lookAt, float psi, float extraHeight, float blend);
// The yaw to turn to: a, or a +- 2 pi, whichever is nearest the current yaw modulo 2 pi
// (*current receives that).
float GmDollTurnTarget(float yaw, float a, float* current);
// The field of view a preset without one gets from a height.
float GmDollFovFromHeight(float height);

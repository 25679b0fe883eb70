// The character doll: a frame control that draws a player composite in 3D inside its
// rectangle, built from an appearance word, dressed with up to nine items, lit by two fixed
// lights of its own and seen through a camera that follows one of fourteen view presets.
// Windows that show a character (creation portraits, the dye and hair windows) talk to it by
// control messages; windows that show a hero or another agent hand it that agent's composite
// instead. The user turns it by dragging (or with the horizontal wheel) and zooms between the
// whole body and a view preset by dragging up and down (or with the wheel). With
// DOLL_STYLE_BACKGROUND a slowly scrolling textured drum stands behind the model.
// Policies: the composite and its model come through the character previews' operations
// (UiCharGetOps); what the doll asks of a model (loaded, centre point, attachment points,
// bounds, scale) comes through GmDollOps, so tests can stand a model in. A view asked before
// the model is loaded waits for the first loaded frame; a composite that refuses a new word
// is built again from it. Guild colours go only to the doll's own composite: a composite
// handed in keeps the colours its owner gave it and shows only its weapon slots' items.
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
// The drum behind the model: segments, radius, height, its camera and textures.
inline constexpr uint32_t DOLL_BACKDROP_SEGMENTS = 32;
inline constexpr float DOLL_BACKDROP_RADIUS = 184.37f;
inline constexpr float DOLL_BACKDROP_HEIGHT = 131.26f;
inline constexpr float DOLL_BACKDROP_EYE_Y = 220.22f;
inline constexpr float DOLL_BACKDROP_FAR = 48000;
inline constexpr uint32_t DOLL_BACKDROP_ART[2] = {122669, 122670};
// The cursor while the doll may be turned (with its hot spot in the middle).
inline constexpr uint32_t DOLL_ROTATE_CURSOR_ART = 122693;
// Radians per unit of horizontal drag and of horizontal wheel; blend per unit of vertical
// drag or wheel.
inline constexpr float DOLL_TURN_PER_DRAG = 0.002f;
inline constexpr float DOLL_TURN_PER_WHEEL = 0.005f;
inline constexpr float DOLL_ZOOM_PER_UNIT = 2 * 0.001f;
// Composite ids below this may be put on the doll's composite (GMDOLL_MSG_COMPOSITE_ITEM).
inline constexpr uint32_t DOLL_COMPOSITE_IDS = 3803;

// Frame styles.
enum : uint32_t {
    DOLL_STYLE_BACKGROUND = 0x1000,
    DOLL_STYLE_COMPOSITE_OPTION = 0x2000,
    DOLL_STYLE_SCALE_72 = 0x4000,
    DOLL_STYLE_BACKDROP_PASS = 0x8000,
    DOLL_STYLE_KIND_7 = 0x10000,
    DOLL_STYLE_NO_ITEMS = 0x20000,
};
// The composite kinds the doll makes its own composite with (DOLL_STYLE_KIND_7: the second).
inline constexpr uint32_t DOLL_COMPOSITE_KIND = 6, DOLL_COMPOSITE_KIND_7 = 7;
// Composite flags (GMDOLL_MSG_COMPOSITE_FLAGS): plain colours whatever the emblem and team,
// and slots 4, 7 and 8 hidden.
enum : uint32_t {
    DOLL_FLAG_PLAIN_COLOURS = 0x1,
    DOLL_FLAG_HIDE_4 = 0x2,
    DOLL_FLAG_HIDE_7 = 0x4,
    DOLL_FLAG_HIDE_8 = 0x8,
};

// Control messages; data as noted.
enum : uint32_t {
    GMDOLL_MSG_FREEZE = 84,      // const float*: seconds the animation holds still
    GMDOLL_MSG_APPEARANCE = 85,  // the appearance word as the data value
    GMDOLL_MSG_BACKDROP_COLOUR = 86,  // const GmDollColour* (DOLL_STYLE_BACKGROUND only)
    GMDOLL_MSG_HIDE_PARTS = 87,  // the hidden-parts mask as the data value
    // A composite (its handle as the data value, duplicated) shown instead of the doll's own;
    // null goes back to the own one. _FIXED_FOV also narrows every preset to DOLL_FOV_FIXED.
    GMDOLL_MSG_SHOW = 88,
    GMDOLL_MSG_SHOW_FIXED_FOV = 89,
    GMDOLL_MSG_SET_ITEM = 90,    // const GmDollItem*
    GMDOLL_MSG_ZOOM = 91,        // const GmDollZoom*
    GMDOLL_MSG_OPACITY = 92,     // const float*
    GMDOLL_MSG_EMBLEM = 93,      // const uint32_t[UI_CHAR_EMBLEM_WORDS] (copied), or null
    GMDOLL_MSG_TEAM_COLOUR = 94,  // the team colour id as the data value (0 none)
    GMDOLL_MSG_COMPOSITE_FLAGS = 95,  // const GmDollFlags*
    GMDOLL_MSG_VIEW = 96,        // const GmDollView*
    GMDOLL_MSG_COMPOSITE_ITEM = 97,  // const GmDollCompositeItem*
};
// Notifications to the parent: a mouse button went down (data: the FrameMouseMsg), the
// hover changed (data: the hover message's data).
enum : uint32_t {
    GMDOLL_NOTIFY_MOUSE_DOWN = 7,
    GMDOLL_NOTIFY_HOVER = 8,
};
struct GmDollColour {
    uint32_t colour;  // ARGB
    uint32_t now;     // non-zero: the colour shows at once instead of blending to it
};
struct GmDollFlags {
    uint32_t clear, set;
};
// An item put on the composite by its composite id: CpsSetItem (id, value, flag).
struct GmDollCompositeItem {
    uint32_t id, flag, value;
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
    // Whether the device draws the material as made (the backdrop falls back to one pass).
    bool (*validateMaterial)(HGrDevice device, HGrMaterial material);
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
// The backdrop colour a doll is blending to (0 without a backdrop or for a frame that is not
// a doll).
uint32_t GmDollGetBackdropColour(FrameId frameId);
// The model a doll shows (null for none or a frame that is not a doll).
HModel GmDollGetModel(FrameId frameId);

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

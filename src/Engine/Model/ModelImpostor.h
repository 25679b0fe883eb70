// Model impostors: far away a model is drawn as one camera-facing quad showing a picture of
// it rendered beforehand into a region of a shared 256 x 256 texture sheet. Pictures are
// shared per target set (geometry, skeleton, creation flag 0x40 and one of eight facing
// octants), one per camera angle; they are rendered only when looked at, re-rendered after
// a device reset, and twice a second the sheet space goes to the pictures used most when
// space ran out. The switch between model and impostor is a crossfade over 1.5 s of model
// time. Without render-to-texture (capability 0x200000) impostors are unavailable and every
// model draws itself.
// Policies: interactive thread only (it owns the device). Ids are 1-based, 0 is "none";
// a bad id is fatal.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Model/ModelKey.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
class CModel;
class CMdlGeometry;
class CMdlSkeleton;
struct ModelView;

inline constexpr uint32_t MODEL_IMPOSTOR_ANGLES = 8;
inline constexpr int32_t IMPOSTOR_FADE_FULL = 150000;
inline constexpr uint32_t IMPOSTOR_SEQUENCE_ID = 0x8985FC36;
// The device capability that allows rendering into textures.
inline constexpr uint32_t IMPOSTOR_RENDER_TO_TEXTURE_CAP = 0x200000;

enum : uint32_t { IMP_STATUS_NOT_AVAILABLE = 0, IMP_STATUS_AVAILABLE = 1 };
// Counters: targets with space of sets of binary-only geometry and of the others, renders
// in the current half second, targets of 32 x 32, of 64 x 64 and of other sizes, all targets
// with space.
enum : uint32_t {
    IMP_COUNTER_BINARY = 0,
    IMP_COUNTER_LAYERED = 1,
    IMP_COUNTER_RENDERS = 2,
    IMP_COUNTER_SMALL = 3,
    IMP_COUNTER_LARGE = 4,
    IMP_COUNTER_OTHER_SIZE = 5,
    IMP_COUNTER_TARGETS = 6,
    IMP_COUNTERS = 7,
};

struct ImpostorTarget {
    Coord3f eye;
    int64_t stamp;  // model clock of the last use
    uint32_t uses;  // at that clock
    uint32_t width, height;
    HGrMaterial mtl;          // shows the picture, null until rendered
    HGrTexture renderTarget;  // the sheet region, null without space
    uint32_t status;
    float window[4];  // left, top, right, bottom in the sheet, 0..1
    int32_t fadeMax;  // largest fade seen at the stamp
};

struct ImpostorTargetSet {
    uint32_t key;
    CMdlGeometry* geometry;
    CMdlSkeleton* skel;
    uint32_t octant;
    uint32_t flags;
    uint32_t binary;  // the geometry has only binary materials
    uint32_t count;   // impostors using it
    uint32_t id;
    uint32_t numAngles;
    Coord3f position;   // of the first model
    Coord3f direction;  // its facing, unit and horizontal
    float window[4];
    float far;
    ImpostorTarget targets[MODEL_IMPOSTOR_ANGLES];
};

struct ImpostorRecord {
    HGrModel quad;
    HGrMaterial material;  // shown by the quad
    uint32_t numAngles;
    uint8_t quadAlpha;
    uint32_t targetId;
    Coord3f position;
    int64_t lastClock;
    int32_t fade;  // 0..IMPOSTOR_FADE_FULL, -1 before the first update
    ModelQuat q1, q0;
    uint32_t index;
};

// ---- System ----
// Creates the 14 sheets when the device renders to textures (the interface, device up).
void ImpostorsCreateGraphics();
// The same with count sheets of width x height.
void ImpostorsCreateGraphicsOf(uint32_t count, uint32_t width, uint32_t height);
// Releases every device resource (the interface, before the device goes).
void ImpostorsReleaseGraphics();
bool ImpostorsAvailable();
// Once per frame before the clock advances: re-renders after a device reset, and every
// half second of model time moves sheets between the lists and rebalances when needed.
void ImpostorsUpdate(int64_t clock);
// Releases the graphics and frees every record (the models' shutdown; no impostor may live).
void ImpostorsShutdown();

// ---- Impostors ----
// A new impostor (never 0) of a model of the records facing forward.
uint32_t ImpostorCreate(CMdlGeometry* geometry, CMdlSkeleton* skeleton, const Coord3f& position,
                        const Coord3f& forward, const Coord3f& up, uint32_t angles, uint32_t flags);
// 0 does nothing.
void ImpostorDestroy(uint32_t id);
// Moves the impostor; turning into another octant changes its target set. 0 does nothing.
void ImpostorSetPosition(uint32_t id, const Coord3f& position, const Coord3f& forward, const Coord3f& up);
// The impostor's fade and use upkeep for one frame; whether its picture can be shown.
// *considered is set when the impostor took part in the decision.
bool ImpostorUpdate(uint32_t id, const ModelView& view, float thresholdSq, int64_t clock, uint32_t flags,
                    uint32_t* considered);
// Places the quad facing the camera (billboard rows of the view).
void ImpostorPlace(uint32_t id, const float billboard[3][4], const Coord2f& direction, float scale);
// Splits opacity between quad and model by the fade; whether the impostor alone is shown.
bool ImpostorSetOpacity(uint32_t id, uint32_t opacity, uint32_t* modelAlpha);
int32_t ImpostorGetFade(uint32_t id);
HGrModel ImpostorGetModel(uint32_t id);
// The status of the target of an angle; whether some free sheet can fit its picture.
bool ImpostorGetTargetStatus(uint32_t id, uint32_t angle, uint32_t* status);

// The octant of a direction from the camera toward a model.
uint32_t ImpostorAngleIndex(const Coord2f& direction);
// The far distance and view window (left, top, right, bottom) that frame a bounding
// cylinder (radius, height, third value) seen from distance.
float ImpostorFitFrustum(const float cylinder[3], float distance, float window[4]);

// The decision of one model for one frame: 1 when the impostor alone stands for it (appended
// to renderList when given), 0 when the model is drawn (crossfading when the quad was
// appended too).
uint32_t ModelUpdateImpostor(CModel* model, TArray<HGrModel>* renderList, uint32_t flags);

// ---- Inspection ----
const ImpostorRecord* ImpostorGetRecord(uint32_t id);
const ImpostorTargetSet* ImpostorGetTargetSet(uint32_t targetId);
uint32_t ImpostorGetCounter(uint32_t counter);
// Sheets on the free and on the full list.
uint32_t ImpostorGetSheetCount(bool full);

/*
 * Runs the 3D scene behind the sign-in, character selection and type choice screens. One frame
 * procedure owns a single Scene from creation to destruction, and the helpers reach it through
 * S(). Child frames report by notifications, which change slots, focus or camera here or are
 * raised to the parent. Camera quantities have a value and a target: screens set targets, the
 * prepare pass moves the values towards them, and the render pass draws from the values. Equipment
 * whose files have not arrived waits in a job list polled by a timer.
 */
#include "Ui/UiPregame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Model/ModelViewStack.h"
#include "Net/Cli/GcApi.h"
#include "Param/Param.h"
#include "Pref/PrIds.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Char/UiChType.h"
#include "Ui/Pregame/PgCamera.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiOps.h"
#include "Ui/UiSignIn.h"
#include "Ui/Login/ActFrLogin.h"

namespace {

// Scene models by role.
enum : uint32_t {
    // These values index sceneModels and UI_PREGAME_MODEL_FILES alike, so the order must match
    // that file table.
    MODEL_MAIN = 0,
    MODEL_FOCUS = 1,
    MODEL_DETAIL = 2,
    MODEL_DETAIL_RICH = 3,
    MODEL_REFLECTIVE = 4,
    MODEL_MARKER = 5,
    MODEL_BACKDROP = 6,
    MODEL_PART_A = 7,
    MODEL_PART_B = 8,
    SCENE_MODELS = 9,
};
// Both timers poll for files: their handlers set them again for another second while something is
// still missing.
constexpr uint32_t TIMER_DRESS = 1, TIMER_MUSIC = 2;
constexpr uint32_t IDLE_SEQUENCE = 0x8985FC38;
constexpr uint32_t HAZE_COLOUR = 0xFF111523;
// The first is the post-processing target fetched in OnRender, the second the blit index under
// which it is bound to the reflective model.
constexpr uint32_t REFLECTION_TARGET = 6, REFLECTION_BLIT = 5;
// Engine keys the scene takes as hot keys while the selection shows.
constexpr uint32_t HOT_KEYS[] = {28, 29, 30, 31};
constexpr uint32_t HOT_KEY_FLAGS = 4;
// Up is negative z in this world, which is why heights are subtracted from the centre's z in
// CreationScreenSpan.
constexpr Coord3f UP{0, 0, -1};
constexpr float TWO_PI = 6.2831855f, PI = 3.1415927f;

// A null model marks an empty slot. Slots are named by index in the focus, the creation fields and
// the dressing jobs, so a single slot is emptied in place, never erased. The struct has no
// destructor: the model reference it holds must be given back through ReleaseSlot.
struct Slot {
    UiChModel* model = nullptr;
    std::u16string name;
};

// Equipment waiting for its files. The summary is a copy, so the job does not depend on the
// notification it came from; the slot is an index, so the job has to be cancelled when that slot
// is emptied.
struct DressJob {
    uint32_t slot;
    UiChSummary summary;
};

// The whole state of the scene. In the slot fields -1 stands for none.
struct Scene {
    FrameId frame = 0;
    HGrLight keyLight = nullptr;
    HGrTexture boundReflection = nullptr;
    HModel sceneModels[SCENE_MODELS] = {};
    MathSmoothState pitch{1, 0, 0, 0};
    MathSmoothState2 targetOffset{1, PG_OFFSET_OVERVIEW, PG_OFFSET_OVERVIEW, {0, 0}};
    MathSmoothState distance{1, 100, 100, 0};
    MathSmoothState fov{1, PG_FOV_WIDE, PG_FOV_WIDE, 0};
    // Height of the framed model, then the two ends of its height range. OnPrepare compares the
    // first with the model's present height to notice that the framing is out of date.
    float heights[3] = {PG_HEIGHT_DEFAULT, PG_HEIGHT_DEFAULT, PG_HEIGHT_DEFAULT};
    MathSmoothState yaw{1, 0, 0, 0};
    uint32_t cameraMode = PREGAME_CAMERA_OVERVIEW;
    Coord3f eye{}, target{};
    // Sum of the frame times, the argument of the two sines that turn the wind.
    float windTime = 0;
    // The slot that holds the model being created. It can differ from createSlot, the slot the
    // player picked, when that one already has a model.
    int32_t charCreation = -1;
    Coord3f center{}, forward{0, 1, 0};
    // savedFocusedSlot keeps the focus while ShowActive has the selection hidden.
    int32_t focusedSlot = -1, savedFocusedSlot = -1;
    std::vector<Slot> charSlots;
    int32_t createSlot = -1;
    std::list<DressJob> listDeferred;
    HGrLight fillLight = nullptr, bounceLight = nullptr;
    HGrLightZone sceneZone = nullptr;
    // Working lists, filled and emptied within one pass. renderList serves the set-up, prepare and
    // render passes in turn, so each must leave it empty for the next.
    TArray<HGrModel> renderList, reflectionList;
    float elapsed = 0;  // of the last prepare pass, for the drawing that follows it
};

// Null before OnCreate and after OnDestroy; the public getters test it, the internal helpers go
// through S().
Scene* s_scene;
// Kept outside the scene, so a line can be stored while no scene exists. OnCreate clears the list.
std::vector<std::u16string> s_statusLines;

// Status lines, top left, one under the other, in frame units.
constexpr float STATUS_MARGIN = 12, STATUS_LINE_HEIGHT = 20;

// Without a scene the line stays in s_statusLines but gets no frame.
void AddStatusFrame(uint32_t index) {
    if (!s_scene || !FrameIsValid(s_scene->frame))
        return;
    // Kept at their distance from the top and the sides whatever the window's size.
    const float top = STATUS_MARGIN + STATUS_LINE_HEIGHT * static_cast<float>(index);
    FrameId line = FrameCreate(s_scene->frame, 0, 100 + static_cast<int32_t>(index), CtlTextProc, nullptr, nullptr);
    FrameSetPosition(line, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, STATUS_MARGIN,
                                         top + STATUS_LINE_HEIGHT, STATUS_MARGIN, top});
    CtlTextSetText(line, s_statusLines[index].c_str());
}

// The login frame's id travels in the callback's pointer parameter, packed by the
// PREGAME_MSG_LOGIN_FORWARD case. The character name is not needed for the form.
void SubmitOnLoginFrame(const char16_t* email, const char16_t* password, const char16_t*, void* param) {
    ActFrLoginForward(static_cast<FrameId>(reinterpret_cast<uintptr_t>(param)), email, password);
}

Scene& S() {
    ASSERTMSG(s_scene, "s_scene");
    return *s_scene;
}

FrameId Child(int32_t code) {
    return FrameGetChild(S().frame, code);
}

// A frame in the course of destruction can still be found by its code; for the screen state it
// counts as gone.
bool Alive(int32_t code) {
    const FrameId child = Child(code);
    return child && !FrameIsDestroying(child);
}

void DestroyChild(int32_t code) {
    if (const FrameId child = Child(code))
        FrameDestroy(child);
}

// The type choice is tested before the selection because StartTypeChoice only hides the selection,
// so both exist at that time. In the same way the selection comes before the login frame, which is
// still fading out when LoginDone has already created the selection.
uint32_t State() {
    if (Alive(UI_PREGAME_CHILD_TYPE))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Alive(UI_PREGAME_CHILD_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (Child(UI_PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME_EMPTY;
}

void Broadcast(uint32_t msgId) {
    UiGetOps()->broadcast(msgId, nullptr);
}

HModel CreateModel(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(path, origin, flags, nullptr);
}

// Projects a direction onto the ground and makes it unit length: {3, 4, 12} gives {0.6, 0.8, 0}. A
// vertical or zero vector has no ground direction and gives the fallback instead of being
// normalised.
Coord3f FlatUnit(const Coord3f& v, const Coord3f& fallback) {
    Coord3f flat{v.x, v.y, 0};
    if (flat.x == 0 && flat.y == 0)
        return fallback;
    MathVec3NormalizeInPlace(&flat);
    return flat;
}

// ---- Slots and dressing ----

Slot* SlotAt(int32_t index) {
    // Takes -1 and indexes past the end and answers null for both; the sign is tested before the
    // cast. The pointer holds only until charSlots grows or is cleared.
    return index >= 0 && static_cast<uint32_t>(index) < S().charSlots.size() ? &S().charSlots[index] : nullptr;
}

// The model the camera is framed for. The focused slot goes before the one in creation, and a
// focused slot without a model gives null rather than falling back to the creation.
UiChModel* FramingModel() {
    Scene& s = S();
    if (const Slot* slot = SlotAt(s.focusedSlot >= 0 ? s.focusedSlot : s.charCreation))
        return slot->model;
    return nullptr;
}

void StopDressTimerWhenIdle() {
    if (S().listDeferred.empty())
        FrameKillTimer(S().frame, TIMER_DRESS);
}

// Has to accompany the emptying of a slot: a job left behind would later put the old character's
// equipment on the next model placed at that index.
void CancelJob(uint32_t slot) {
    S().listDeferred.remove_if([slot](const DressJob& job) { return job.slot == slot; });
    StopDressTimerWhenIdle();
}

void CancelAllJobs() {
    S().listDeferred.clear();
    FrameKillTimer(S().frame, TIMER_DRESS);
}

// Gives back the slot's reference and leaves the empty entry in the vector, so the indexes of the
// other slots stay right.
void ReleaseSlot(Slot& slot) {
    if (slot.model)
        slot.model->Release();
    slot.model = nullptr;
    slot.name.clear();
}

void ReleaseAllSlots() {
    for (Slot& slot : S().charSlots)
        ReleaseSlot(slot);
    S().charSlots.clear();
}

// Whether every file of the equipment is in the archive; request asks for them all first.
bool EquipmentReady(const UiChSummary& summary, bool request) {
    const UiCharOps& ops = UiCharGetOps();
    std::vector<uint32_t> ids;
    for (const UiChSummaryItem& item : summary.items) {
        if (ops.isItem(item.compositeId))
            ids.push_back(item.compositeId);
    }
    TArray<uint32_t> files;
    if (!ids.empty())
        ops.manifestFiles(static_cast<uint32_t>(ids.size()), ids.data(), &files);
    // All files are asked for before the first one is checked, so a missing file does not keep the
    // ones after it from being requested.
    if (request && files.Count())
        PgGetOps().requestFiles(files.Count(), files.Ptr(), 0x10);
    // An equipment without recognised items yields no files and counts as ready.
    for (uint32_t file : files) {
        if (!PgGetOps().fileExists(file))
            return false;
    }
    return true;
}

void PutOnEquipment(UiChModel* model, const UiChSummary& summary, bool skipUnflagged) {
    const UiCharOps& ops = UiCharGetOps();
    for (const UiChSummaryItem& item : summary.items) {
        const uint32_t kind = ops.kind(item.compositeId);
        if (kind < 14)
            continue;
        // With skipUnflagged set, kinds 17 and 19 go on only if the summary carries flag14. The
        // other kinds from 14 up go on either way; lower ones were passed over above.
        if (skipUnflagged && (kind == 17 || kind == 19) && !summary.flag14)
            continue;
        model->SetItem(item.compositeId, item.color, item.extra);
    }
}

// Puts the equipment on at once if its files are there. Otherwise it queues a job for OnDressTimer
// and lets the model wear starter clothing meanwhile.
void DressSlot(uint32_t slot, UiChModel* model, const UiChSummary& summary) {
    Scene& s = S();
    if (EquipmentReady(summary, true)) {
        PutOnEquipment(model, summary, true);
        return;
    }
    // Only the first job starts the timer; later ones are served by the one already running. The
    // test must therefore come before the push.
    if (s.listDeferred.empty())
        FrameSetTimer(s.frame, TIMER_DRESS, 1.0f);
    s.listDeferred.push_back({slot, summary});
    // The chapter for the starter clothing comes from the summary, failing that from the primary
    // profession, and failing both it is 1, so DressStarter never gets 0.
    uint32_t chapter = static_cast<uint32_t>(summary.chapter);
    if (!chapter)
        chapter = ConstCharGetProfessionChapter(summary.GetPrimaryProfession());
    if (!chapter)
        chapter = 1;
    model->DressStarter(chapter, 14);
}

void OnDressTimer() {
    Scene& s = S();
    // Erasing returns the next job, so the iterator is advanced by hand only when the job stays.
    for (auto it = s.listDeferred.begin(); it != s.listDeferred.end();) {
        const Slot* slot = SlotAt(static_cast<int32_t>(it->slot));
        // The files were requested when the job was queued, so this pass only looks for them. A
        // job whose files are incomplete waits for the next tick.
        if (slot && slot->model && EquipmentReady(it->summary, false)) {
            // The starter clothing comes off first, or pieces of it would remain where the
            // equipment has none.
            slot->model->ResetItems();
            PutOnEquipment(slot->model, it->summary, false);
            it = s.listDeferred.erase(it);
        } else {
            ++it;
        }
    }
    if (!s.listDeferred.empty())
        FrameSetTimer(s.frame, TIMER_DRESS, 1.0f);
}

// Models share one spot on the stage. They do not overlap on screen because OnRender collects only
// the focused model or, without one, the model in creation.
void PlaceOnStage(UiChModel* model) {
    model->SetPosition(S().center, S().forward);
    const uint32_t idle = IDLE_SEQUENCE;
    model->SetSequenceList(1, 1, &idle);
    model->RequestRandomStart();
}

void AddSlot(const UiChSelectPrepare* prepare) {
    Scene& s = S();
    // An incomplete entry still takes up a slot, so the indexes keep matching the slot numbers
    // that the selection sends.
    if (!prepare || !prepare->entry || !prepare->model) {
        s.charSlots.emplace_back();
        return;
    }
    const GcCharacterEntry& entry = *prepare->entry;
    UiChModel* model = prepare->model;
    // The slot holds its own reference, given back by ReleaseSlot; the sender's reference is not
    // touched.
    model->AddRef();
    Slot slot;
    slot.model = model;
    // The search for the terminator stops at UI_CH_NAME_CHARS, so a name that fills its array
    // completely is taken whole without reading past it.
    slot.name.assign(entry.name, std::find(entry.name, entry.name + UI_CH_NAME_CHARS, u'\0'));
    s.charSlots.push_back(slot);
    const auto index = static_cast<uint32_t>(s.charSlots.size() - 1);
    PlaceOnStage(model);
    UiChSummary summary;
    bool error = false;
    // The stated size is limited to the array, so a record claiming more bytes than it holds is
    // not read beyond its end.
    summary.Unpack(std::min<uint32_t>(entry.summaryBytes, sizeof(entry.summary)), entry.summary, &error);
    // A broken summary is logged with the character's name and the slot is kept, so the character
    // still appears in the list.
    if (error)
        LogMsg(LOG_TYPE_ERROR,
               u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               s.charSlots[index].name.c_str());
    // Only the races 0 to 2 are accepted; an appearance with another value is replaced by 0 before
    // it reaches the model.
    const bool usable = CharDataAppearanceGet(CHAR_APPEARANCE_RACE, summary.appearance) < 3;
    model->SetAppearance(usable ? summary.appearance : 0);
    DressSlot(index, model, summary);
}

// ---- Camera ----

void PlaceFocusEffect(UiChModel* model) {
    // Puts the focus effect at the model's action point. Without such a point it goes to z -60,
    // which is 60 units above the origin, and without a usable orientation it faces +y.
    TArray<Coord3f> points, orientations;
    model->GetActionPoints(UI_PREGAME_FOCUS_POINT, &points, &orientations);
    const Coord3f position = points.Count() ? points[0] : Coord3f{0, 0, -60};
    const Coord3f facing = FlatUnit(orientations.Count() ? orientations[0] : Coord3f{}, {0, 1, 0});
    if (HModel focus = S().sceneModels[MODEL_FOCUS])
        ModelSetPositionForward(focus, position, facing);
}

// Layout, CreationScreenSpan and OnRender all take the flags from here, so what is measured
// matches the projection that is drawn.
uint32_t ProjectionFlags() {
    return ParamGetFlag(PARAM_FLAG_OLDFOV) ? 0 : 2;
}

void LookAt(const Coord3f& eye, const Coord3f& target) {
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, up[3] = {UP.x, UP.y, UP.z};
    // The look-at multiplies onto the current view: start from none.
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, e, t, up);
}

// Works out how far the camera's aim must be shifted vertically to frame the model. It measures
// the height visible at the stage from the camera's targets, not its present values, so the result
// fits where the camera will come to rest. The projection and view set on the way are scratch
// state, which OnRender sets again before drawing.
void Layout(bool flush) {
    Scene& s = S();
    if (s.cameraMode == PREGAME_CAMERA_OVERVIEW) {
        s.targetOffset.target = PG_OFFSET_OVERVIEW;
        return;
    }
    // A provisional offset, the same each time, so the measurement does not depend on the result
    // of the previous layout.
    s.targetOffset.target = {0, 35};
    const PgCameraPose pose =
        PgCameraComputePose(s.center, s.pitch.target, s.yaw.target, s.distance.target, s.targetOffset.target);
    FrameSetProjection(s.frame, s.fov.target, PG_FAR, ProjectionFlags());
    LookAt(pose.eye, {s.center.x, s.center.y, pose.target.z});
    float a[3], b[3];
    // The two ends of the screen's vertical centre line, turned below into unit directions from
    // the eye.
    GrTransScreenToWorld(a, 0, -1, 0);
    GrTransScreenToWorld(b, 0, 1, 0);
    Coord3f ua{a[0] - pose.eye.x, a[1] - pose.eye.y, a[2] - pose.eye.z};
    Coord3f ub{b[0] - pose.eye.x, b[1] - pose.eye.y, b[2] - pose.eye.z};
    MathVec3NormalizeInPlace(&ua);
    MathVec3NormalizeInPlace(&ub);
    // r is the ground distance from the first point to the stage centre; both rays are followed
    // that far and their z compared. With both points at z 0, r 100 and ua.z and ub.z at 0.3 and
    // -0.3, the span is 30 - (-30) = 60.
    const float r = std::hypot(a[0] - s.center.x, a[1] - s.center.y);
    const float span = (a[2] + r * ua.z) - (b[2] + r * ub.z);
    if (UiChModel* model = FramingModel()) {
        if (flush)
            UiCharGetOps().update();
        // Without a framing model the heights of the last one remain in use.
        float range[2], height;
        model->GetHeightRange(range, &height);
        s.heights[0] = height;
        s.heights[1] = range[0];
        s.heights[2] = range[1];
        // Both ends zero mean that the model has no measured range yet. All three heights then
        // take the default, and OnPrepare lays out again once the model's height is more than 1
        // away from it.
        if (range[0] == 0 && range[1] == 0)
            std::fill(std::begin(s.heights), std::end(s.heights), PG_HEIGHT_DEFAULT);
    }
    s.targetOffset.target = {0, PgCameraFrameHeight(s.cameraMode, span, s.heights)};
}

void Focus(int32_t index) {
    Scene& s = S();
    ASSERTMSG(index == -1 || static_cast<uint32_t>(index) < s.charSlots.size(),
              "index == (unsigned)-1 || index < m_charSlots.Count()");
    // Selecting the same slot again changes nothing, so the effect is not placed anew and no
    // layout is done.
    if (index == s.focusedSlot)
        return;
    s.focusedSlot = index;
    if (const Slot* slot = SlotAt(index); slot && slot->model)
        PlaceFocusEffect(slot->model);
    Layout(false);
}

// Pitch, distance and yaw are reset only when coming from the overview; from another mode the
// player's own angle and distance are kept.
void StandardTargets() {
    Scene& s = S();
    s.fov.target = PG_FOV_WIDE;
    if (s.cameraMode == PREGAME_CAMERA_OVERVIEW) {
        s.pitch.target = PG_PITCH_STANDARD;
        s.distance.target = 100;
        s.yaw.target = 0;
    }
    // Set before the layout, which in overview mode would return early with the fixed offset.
    s.cameraMode = PREGAME_CAMERA_STANDARD;
    Layout(true);
}

// Yaw is left alone: OnPrepare turns it on slowly from wherever it stands.
void OverviewTargets() {
    Scene& s = S();
    s.pitch.target = 0;
    s.distance.target = 100;
    s.fov.target = PG_FOV_WIDE;
    s.targetOffset.target = PG_OFFSET_OVERVIEW;
    s.cameraMode = PREGAME_CAMERA_OVERVIEW;
}

void SetCameraMode(uint32_t mode) {
    Scene& s = S();
    ASSERTMSG(mode < PREGAME_CAMERA_MODES, "mode < PREGAME_CAMERA_MODES");
    switch (mode) {
        case PREGAME_CAMERA_OVERVIEW:
            s.pitch.target = 0;
            s.distance.target = 100;
            s.fov.target = PG_FOV_WIDE;
            break;
        case PREGAME_CAMERA_WIDE:
            s.pitch.target = PG_PITCH_STANDARD;
            // The distance for this mode is computed rather than fixed, and yaw keeps the player's
            // value, unlike in the close mode below.
            s.distance.target = PgCameraWideDistance();
            s.fov.target = PG_FOV_WIDE;
            break;
        case PREGAME_CAMERA_CLOSE:
            s.pitch.target = PG_PITCH_STANDARD;
            s.distance.target = 85;
            s.fov.target = PG_FOV_CLOSE;
            s.yaw.target = 0;
            break;
        default:
            // s.cameraMode still holds the mode being left, which is why it is overwritten only
            // after the switch.
            if (s.cameraMode == PREGAME_CAMERA_OVERVIEW) {
                s.pitch.target = PG_PITCH_STANDARD;
                s.distance.target = 100;
                s.yaw.target = 0;
            }
            s.fov.target = PG_FOV_WIDE;
            break;
    }
    s.cameraMode = mode;
    Layout(true);
}

void Zoom(float z) {
    Scene& s = S();
    if (!PgCameraGetRights(s.cameraMode).zoom)
        return;
    // Value and target move together, so zooming answers at once and the smoothing has nothing
    // left to catch up. The clamp keeps the camera within its distance limits.
    s.distance.value = s.distance.target = std::clamp(s.distance.value + z, PG_DISTANCE_MIN, PG_DISTANCE_MAX);
}

void OnDrag(const FrameMouseMsg& m) {
    Scene& s = S();
    const PgCameraRights& rights = PgCameraGetRights(s.cameraMode);
    // The rotating button wins when both are held. Yaw is wrapped because it may turn without end,
    // whereas pitch is clamped between its limits.
    if (m.buttonState & 4) {
        if (m.x != 0 && rights.yaw)
            s.yaw.value = s.yaw.target = PgCameraWrapYaw(s.yaw.value + m.x * PG_RADIANS_PER_UNIT);
        if (m.y != 0 && rights.pitch)
            s.pitch.value = s.pitch.target =
                std::clamp(s.pitch.value - m.y * PG_RADIANS_PER_UNIT, PG_PITCH_MIN, PG_PITCH_MAX);
    } else if (m.buttonState & 2) {
        // Moving by 0.02 in y gives a change of -0.02 * 750 = -15, so the camera comes nearer.
        Zoom(-m.y * 750);
    }
}

void OnWheel(const FrameMouseMsg& m) {
    if (UiGetOps()->uiState() == UI_STATE_STORE)
        return;
    float delta;
    // The wheel movement arrives as the bits of a float in the integer button field, so it is
    // copied bytewise; a cast would convert the number instead.
    std::memcpy(&delta, &m.button, sizeof(delta));
    // A delta of 120 brings the camera 13.75 nearer, and half of that moves it half as far. The
    // overview ignores the wheel.
    if (delta != 0 && S().cameraMode != PREGAME_CAMERA_OVERVIEW)
        Zoom(-delta / 120 * 13.75f);
}

// ---- Screens ----

void RegisterHotKeys() {
    // Called when the selection is created and when the type choice ends; ReturnToLogin takes the
    // keys away again.
    for (uint32_t key : HOT_KEYS)
        FrameRegisterHotkey(S().frame, key, HOT_KEY_FLAGS);
}

// The sign-in is told last, after the selection frame exists and the camera has its targets, since
// it may go on to play a character from there.
void ShowCharSelect() {
    Broadcast(UI_MSG_PREGAME_CHAR_SELECT_SHOWN);
    RegisterHotKeys();
    FrameCreate(S().frame, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_SELECT, UiChSelectProc, nullptr, u"ChSelect");
    StandardTargets();
    // An unattended sign-in plays its character from here, as a player would.
    UiSignInSelectionShown();
}

void ReturnFromTypeChoice() {
    Scene& s = S();
    DestroyChild(UI_PREGAME_CHILD_TYPE);
    RegisterHotKeys();
    const FrameId select = Child(UI_PREGAME_CHILD_SELECT);
    if (!select)
        return;
    // Starts with all bits set, which reads as -1 below, so a selection that gives no answer leads
    // to no focus.
    uint32_t selected = 0xFFFFFFFF;
    FrameSendMsg(select, CHSELECT_MSG_GET_SLOT, nullptr, &selected);
    const auto index = static_cast<int32_t>(selected);
    s.focusedSlot = SlotAt(index) ? index : -1;
    // BeginCreation made the new model the controlled one; this gives control back to the selected
    // character.
    if (const Slot* slot = SlotAt(s.focusedSlot); slot && slot->model)
        slot->model->MakeControlled();
    FrameShow(select, 1);
    FrameEnable(select, 1);
    StandardTargets();
}

void StartTypeChoice(uint32_t slot) {
    Scene& s = S();
    const FrameId select = Child(UI_PREGAME_CHILD_SELECT);
    FrameEnable(select, 0);
    ASSERTMSG(slot < s.charSlots.size(), "slot < m_charSlots.Count()");
    // Remembered until BeginCreation, which runs later and takes its slot from here. The selection
    // is only hidden and disabled, so ReturnFromTypeChoice can bring it back with its selected
    // slot.
    s.createSlot = static_cast<int32_t>(slot);
    FrameShow(select, 0);
    FrameCreate(s.frame, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_TYPE, UiChTypeProc, nullptr, u"ChType");
    OverviewTargets();
    // Without focus, and with no creation under way, OnRender draws no character behind the type
    // choice.
    s.focusedSlot = -1;
}

void ReturnToLogin(bool flag) {
    Scene& s = S();
    FrameKillTimer(s.frame, TIMER_DRESS);
    // Jobs go before the slots they refer to are released.
    CancelAllJobs();
    FrameUnregisterAllHotkeys(s.frame);
    DestroyChild(UI_PREGAME_CHILD_SELECT);
    // The focus is cleared before the layout, so the camera is not framed for a model that is
    // about to be released.
    if (s.focusedSlot != -1) {
        s.focusedSlot = -1;
        Layout(false);
    }
    s.charCreation = -1;
    ReleaseAllSlots();
    UiGameGetOps()->chatLogClose();
    UiGameGetOps()->resetSession();
    UiPregameCreateLoginFrame(s.frame, flag ? FRAME_STYLE_FILL_PARENT | 1 : FRAME_STYLE_FILL_PARENT, nullptr);
    OverviewTargets();
    Broadcast(UI_MSG_PREGAME_LOGIN_SHOWN);
}

// Hides the type choice and the selection and puts a fresh model on the stage. A repeated call
// while a creation runs only hides the screens again and keeps the existing model.
void BeginCreation() {
    Scene& s = S();
    if (s.createSlot == -1)
        return;
    for (int32_t code : {UI_PREGAME_CHILD_TYPE, UI_PREGAME_CHILD_SELECT}) {
        if (const FrameId child = Child(code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    }
    if (s.charCreation != -1)
        return;
    s.charCreation = s.createSlot;
    // A chosen slot that already has a model is not overwritten; the first empty one is used. With
    // models in slots 0 to 2, slot 3 empty and slot 1 chosen, the creation goes to slot 3. The
    // assertions below require that a free slot exists.
    if (SlotAt(s.charCreation) && SlotAt(s.charCreation)->model) {
        const auto free = std::find_if(s.charSlots.begin(), s.charSlots.end(), [](const Slot& x) { return !x.model; });
        s.charCreation = free == s.charSlots.end() ? -1 : static_cast<int32_t>(free - s.charSlots.begin());
    }
    ASSERTMSG(s.charCreation != -1, "m_charCreation != (unsigned)-1");
    ASSERTMSG(static_cast<uint32_t>(s.charCreation) < s.charSlots.size(), "m_charCreation < m_charSlots.Count()");
    UiChModel* model = UiChModel::Create();
    model->MakeControlled();
    PlaceOnStage(model);
    Slot& slot = s.charSlots[s.charCreation];
    // The slot takes over the reference from Create, so there is no AddRef here as there is in
    // AddSlot. The name stays empty, which keeps FindSlot from finding the new slot.
    slot.model = model;
    slot.name.clear();
    // With no focus, FramingModel and OnRender fall back to the slot in creation.
    s.focusedSlot = -1;
}

void CreationBack() {
    Scene& s = S();
    // One step back: with the type choice still there, it is shown again and the created model is
    // dropped; without it, the selection returns.
    if (const FrameId type = Child(UI_PREGAME_CHILD_TYPE)) {
        FrameShow(type, 1);
        FrameEnable(type, 1);
        if (s.charCreation != -1) {
            // Job, model and index go together, so that the next BeginCreation starts with an
            // empty slot and charCreation at -1.
            CancelJob(static_cast<uint32_t>(s.charCreation));
            ReleaseSlot(s.charSlots[s.charCreation]);
            s.charCreation = -1;
        }
    } else {
        ReturnFromTypeChoice();
    }
    s.focusedSlot = -1;
}

UiChModel* CreationModel() {
    const Slot* slot = SlotAt(S().charCreation);
    return slot ? slot->model : nullptr;
}

void SetCreationAppearance(uint32_t appearance) {
    Scene& s = S();
    UiChModel* model = CreationModel();
    ASSERTMSG(model, "m_charSlots[m_charCreation].model");
    model->SetAppearance(appearance);
    // Both updates run before the height and scale are read below, so those belong to the new
    // appearance.
    UiCharGetOps().update();
    model->Update(0, nullptr);
    // In the wide and close modes the camera is left to OnPrepare, which lays out only when the
    // height has changed by more than 1.
    if (s.cameraMode != PREGAME_CAMERA_WIDE && s.cameraMode != PREGAME_CAMERA_CLOSE)
        Layout(false);
    if (HModel marker = s.sceneModels[MODEL_MARKER])
        ModelSetScale(marker, model->GetScale());
}

void SetCreationAppearancePart(const UiPregameAppearancePart& part) {
    UiChModel* model = CreationModel();
    ASSERTMSG(model, "m_charSlots[m_charCreation].model");
    // Parts are fields of the appearance word.
    const uint32_t mask = CharDataAppearancePack(part.part, 0xFFFFFFFF);
    // Only the part's own bits are replaced. For a field in bits 4 to 7 the mask is 0xF0, so
    // 0x1234 with value 5 becomes 0x1204 | 0x50 = 0x1254.
    model->SetAppearance((model->Appearance() & ~mask) | CharDataAppearancePack(part.part, part.value));
}

bool CreationHeights(float heights[3]) {
    UiChModel* model = CreationModel();
    if (!model)
        return false;
    float range[2], height;
    model->GetHeightRange(range, &height);
    heights[0] = height;
    heights[1] = range[0];
    heights[2] = range[1];
    // False while the model has no measured range. The array is filled even then, but stays
    // untouched when there is no model, so callers go by the return value.
    return range[0] != 0 || range[1] != 0;
}

// Gives the vertical screen positions of the two ends of the model's height range, seen from where
// the camera will come to rest. Both are 0 while there is nothing to measure.
void CreationScreenSpan(float out[2]) {
    Scene& s = S();
    float heights[3];
    out[0] = out[1] = 0;
    if (!CreationHeights(heights))
        return;
    const PgCameraPose pose =
        PgCameraComputePose(s.center, s.pitch.target, s.yaw.target, s.distance.target, s.targetOffset.target);
    FrameSetProjection(s.frame, s.fov.target, PG_FAR, ProjectionFlags());
    LookAt(pose.eye, pose.target);
    for (uint32_t i = 0; i < 2; ++i) {
        const float point[3] = {s.center.x, s.center.y, s.center.z - heights[1 + i]};
        float view[2];
        GrTransPointToView(view, point);
        out[i] = view[1];
    }
}

void ShowActive(uint32_t show) {
    Scene& s = S();
    switch (State()) {
        case UI_STATE_PREGAME_LOGIN: FrameShow(Child(UI_PREGAME_CHILD_LOGIN), show); break;
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE: FrameShow(Child(UI_PREGAME_CHILD_TYPE), show); break;
        case UI_STATE_PREGAME_CHAR_SELECT:
            FrameShow(Child(UI_PREGAME_CHILD_SELECT), show);
            // The focus is put aside while the selection is hidden, so its character disappears
            // with it. Each hide overwrites the saved slot, so a show must follow before the next
            // hide.
            if (show) {
                s.focusedSlot = s.savedFocusedSlot;
            } else {
                s.savedFocusedSlot = s.focusedSlot;
                s.focusedSlot = -1;
            }
            break;
        default: break;
    }
}

void LoginDone() {
    // An old selection goes first, since ShowCharSelect creates the new one under the same child
    // code. The login frame is disabled at once and only fades, so it takes no input beside the
    // new screen.
    DestroyChild(UI_PREGAME_CHILD_SELECT);
    if (const FrameId login = Child(UI_PREGAME_CHILD_LOGIN)) {
        FrameEnable(login, 0);
        FrameFadeOpacity(login, 1, 0, 0.25f, 1);
    }
    ShowCharSelect();
}

// ---- Relay ----

void Raise(uint32_t id, void* data) {
    FrameNotifyParent(S().frame, id, data, nullptr);
}

int32_t FindSlot(const char16_t* name) {
    if (!name)
        return -1;
    // Compared over at most UI_CH_NAME_CHARS characters, the same limit AddSlot uses when it
    // stores a name, so both sides are cut alike.
    const std::u16string wanted(name, std::find(name, name + UI_CH_NAME_CHARS, u'\0'));
    if (wanted.empty())  // the slot being created has no name yet
        return -1;
    const auto& slots = S().charSlots;
    for (uint32_t i = 0; i < slots.size(); ++i) {
        if (slots[i].model && slots[i].name == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The game frame enters the world with the played character's record.
void RaisePlay(const UiChSelectPlay* play) {
    if (!play)
        return;
    UiChSummary summary;
    bool error = false;
    summary.Unpack(std::min<uint32_t>(play->summaryBytes, sizeof(play->summary)), play->summary, &error);
    // The summary is unpacked only for the map id. The name and the raw summary bytes are passed
    // as pointers into the notification, so the receiver can use the record only during the call.
    UiGameCharacterRecord record{};
    std::memcpy(record.characterKey, play->characterId, sizeof(record.characterKey));
    record.name = play->name;
    record.mapId = static_cast<uint32_t>(summary.mapId);
    record.friendStatus = play->statusOverride;
    record.summaryBytes = play->summaryBytes;
    record.summary = play->summary;
    Raise(13, &record);
}

void OnSelectNotify(const FrameNotifyMsg& n) {
    Scene& s = S();
    switch (n.notifyId) {
        case CHSELECT_NOTIFY_EDIT_ACCOUNT: Raise(8, nullptr); break;
        case CHSELECT_NOTIFY_PREPARE_MODEL: AddSlot(static_cast<const UiChSelectPrepare*>(n.data)); break;
        // The slot number is carried in the data pointer itself, not behind it.
        case CHSELECT_NOTIFY_CREATE: StartTypeChoice(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data))); break;
        case CHSELECT_NOTIFY_LIST_CLEARED:
            CancelAllJobs();
            ReleaseAllSlots();
            s.focusedSlot = -1;
            break;
        case CHSELECT_NOTIFY_DELETED:
            if (const int32_t index = FindSlot(static_cast<const char16_t*>(n.data)); index != -1) {
                // The slot is found by name and emptied in place. Its job is cancelled as well, so
                // no equipment arrives for a character that is gone.
                if (s.focusedSlot == index)
                    s.focusedSlot = -1;
                ReleaseSlot(s.charSlots[index]);
                CancelJob(static_cast<uint32_t>(index));
            }
            break;
        case CHSELECT_NOTIFY_LOGOUT:
            // Both preferences are cleared only when the player logs out here; the return to the
            // login after leaving a game keeps them.
            UiGetOps()->prefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
            UiGetOps()->prefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
            ReturnToLogin(false);
            break;
        case CHSELECT_NOTIFY_STORE: Raise(11, n.data); break;
        case CHSELECT_NOTIFY_NAME_CHANGED:
            // The stored name must follow the change, because deletion and selection look slots up
            // by name.
            if (const auto* rename = static_cast<const UiChSelectRename*>(n.data)) {
                if (const int32_t index = FindSlot(rename->oldName); index != -1)
                    s.charSlots[index].name.assign(rename->newName,
                                                   std::find(rename->newName, rename->newName + UI_CH_NAME_CHARS, u'\0'));
            }
            break;
        case CHSELECT_NOTIFY_PLAY: RaisePlay(static_cast<const UiChSelectPlay*>(n.data)); break;
        // A name that belongs to no slot gives -1, which clears the focus.
        case CHSELECT_NOTIFY_SELECTED: Focus(FindSlot(static_cast<const char16_t*>(n.data))); break;
        case CHSELECT_NOTIFY_17: Raise(14, n.data); break;
        default: break;
    }
}

void OnChildNotify(const FrameNotifyMsg& n) {
    switch (n.childCode) {
        case UI_PREGAME_CHILD_LOGIN:
            if (n.notifyId == ACT_FR_LOGIN_NOTIFY_DONE && n.data)
                Raise(12, const_cast<uint8_t*>(static_cast<const ActLoginDone*>(n.data)->reply));
            else if (n.notifyId == ACT_FR_LOGIN_NOTIFY_CREATE)
                Raise(7, n.data);
            else if (n.notifyId == ACT_FR_LOGIN_NOTIFY_PASS)
                Raise(10, nullptr);
            break;
        case UI_PREGAME_CHILD_SELECT: OnSelectNotify(n); break;
        case UI_PREGAME_CHILD_TYPE:
            if (n.notifyId == CHTYPE_NOTIFY_BACK)
                ReturnFromTypeChoice();
            else if (n.notifyId == CHTYPE_NOTIFY_CHOSEN)
                Raise(15, n.data);
            break;
        default: break;
    }
}

// ---- Set-up, frames and drawing ----

void CreateLights(Scene& s) {
    // Key light: azimuth 1 radian, elevation e.
    constexpr float e = 0.2783090f;
    // About (0.52, 0.81, 0.27), already of unit length. Positive z points down here, so the light
    // falls from above.
    const float key[3] = {std::cos(1.0f) * std::cos(e), std::sin(1.0f) * std::cos(e), std::sin(e)};
    constexpr uint8_t keyColour[3] = {70, 73, 80}, keySecond[3] = {99, 77, 52};
    s.keyLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, keyColour, 0.8f);
    GrLightSetDirection(s.keyLight, key, false);
    GrLightSetSecondaryColor(s.keyLight, keySecond, 0.35f);
    // The fill and bounce lights belong to this zone; OnPrepare assigns the character models to
    // it. The key light stands outside it.
    s.sceneZone = GrLightZoneCreate(1);
    constexpr uint8_t fillColour[3] = {87, 146, 183}, fillSecond[3] = {139, 85, 43};
    constexpr float fill[3] = {-0.2632630f, -0.8018020f, -0.1771770f};
    s.fillLight = GrLightCreateInZone(s.sceneZone, GR_LIGHT_DIRECTIONAL, fillColour, 0.5535540f);
    GrLightSetSecondaryColor(s.fillLight, fillSecond, 0.5035040f);
    GrLightSetDirection(s.fillLight, fill, false);
    s.bounceLight = GrLightCreateInZone(s.sceneZone, GR_LIGHT_DIRECTIONAL, keyColour, 0.6182184f);
    GrLightSetDirection(s.bounceLight, key, false);
}

void RefreshKeyLight(Scene& s) {
    constexpr float e = 0.2783090f;
    const float key[3] = {std::cos(1.0f) * std::cos(e), std::sin(1.0f) * std::cos(e), std::sin(e)};
    constexpr uint8_t keyColour[3] = {70, 73, 80}, keySecond[3] = {99, 77, 52};
    // Repeated in each prepare pass with the values of CreateLights; a change there must be made
    // here too, or it is lost after the first pass.
    GrLightSetDirection(s.keyLight, key, false);
    GrLightSetSecondaryColor(s.keyLight, keySecond, 0.35f);
    GrLightSetColor(s.keyLight, keyColour, 0.8f);
}

void EmptyRenderList(TArray<HGrModel>* list) {
    list->SetCount(0, 0);
}

// A login parameter opens the login screen; without one the scene starts directly with the
// character selection.
void OnCreate(FrameId frameId, const char16_t* loginParam) {
    ASSERTMSG(!s_scene, "!s_scene");
    ModelSetShaderVariant(1);
    s_scene = new Scene;
    Scene& s = *s_scene;
    s.frame = frameId;
    s_statusLines.clear();
    PgGetOps().sndStopAll(500);
    FrameSetMouseDisableable(frameId, 0);
    FrameRegisterBroadcast(frameId, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(frameId, 0x26, 0);
    FrameEnableRender3d(frameId, 1);
    ModelViewSet({0, 1, 0}, {0, 0, 0});
    for (uint32_t i = 0; i < SCENE_MODELS; ++i)
        s.sceneModels[i] = CreateModel(UI_PREGAME_MODEL_FILES[i], i == MODEL_BACKDROP ? 0xA2 : 0x22);
    CreateLights(s);
    PostProcReset();
    PostProcSetBloom(0.5f, 1);
    // The stage point gives the centre and the facing; without one the stage faces +y.
    ModelAnimate(s.sceneModels[MODEL_MAIN], 0, &s.renderList, 0);
    TArray<Coord3f> points, orientations;
    ModelGetActionPoints(s.sceneModels[MODEL_MAIN], UI_PREGAME_STAGE_POINT, &points, &orientations);
    s.center = points.Count() ? points[0] : Coord3f{};
    s.forward = FlatUnit(orientations.Count() ? orientations[0] : Coord3f{}, {0, 1, 0});
    ModelSetPositionForward(s.sceneModels[MODEL_MARKER], s.center, s.forward);
    // Animating was needed only to read the stage point, so the collected models are thrown away
    // before the first real pass.
    EmptyRenderList(&s.renderList);
    if (loginParam)
        UiPregameCreateLoginFrame(frameId, FRAME_STYLE_FILL_PARENT, loginParam);
    else
        ShowCharSelect();
    const FrameId indicator = FrameCreate(frameId, 0, UI_PREGAME_CHILD_DNSTAT, UiDnStatProc, nullptr, u"DnStat");
    FrameSetDepth(indicator, 1);
    // The indicator sits from 12 to 28 below the top, 16 high, and 12 from the right edge.
    FrameSetPosition(indicator, FramePosition{FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0, 28, 12, 12});
    FrameApplyForm(frameId, u"UiPregame");
    const uint32_t music = UI_PREGAME_MUSIC_FILE;
    // The file is only requested here. The timer makes its first try at once and then tries again
    // each second until the music is there.
    PgGetOps().requestFiles(1, &music, 0x11);
    PgGetOps().sndPlayFile(UI_PREGAME_AMBIENT_FILE, 0x41);
    FrameSetTimer(frameId, TIMER_MUSIC, 0);
    // The haze belongs to the device; headless runs have none.
    if (GrDevGetDefaultId() != DDI_INVALID_ID) {
        GrDeviceSetHaze(nullptr, HAZE_COLOUR, 1190, 13503);
        GrDeviceSetHazeHeight(nullptr, 4999, 5000);
    }
    FrameRegisterBroadcast(frameId, UI_MSG_TRAVEL_CANCELLED);
    FrameRegisterBroadcast(frameId, UI_MSG_GAME_LEAVE);
}

void OnDestroy() {
    Scene& s = S();
    for (HModel& model : s.sceneModels)
        HandleCloseSafe(model);
    for (HGrLight light : {s.keyLight, s.fillLight, s.bounceLight})
        HandleCloseSafe(light);
    HandleCloseSafe(s.sceneZone);
    // Goes through S(), so it must run before the scene is deleted.
    ReleaseAllSlots();
    s.listDeferred.clear();
    ModelSetShaderVariant(0);
    delete s_scene;
    // Lets the public getters answer without a scene and allows OnCreate to run again.
    s_scene = nullptr;
}

void OnPrepare(float t) {
    Scene& s = S();
    // The render message brings no time, so OnRender reads it from here; prepare has to come first
    // in a frame.
    s.elapsed = t;
    if (UiChModel* model = FramingModel()) {
        float range[2], height;
        model->GetHeightRange(range, &height);
        // Catches a model whose height changed after the last layout, for example from the default
        // to its measured one. Differences up to 1 are ignored, so small movements do not shift
        // the camera.
        if (std::fabs(height - s.heights[0]) > 1.0f) {
            PlaceFocusEffect(model);
            Layout(true);
        }
    }
    RefreshKeyLight(s);
    if (s.cameraMode == PREGAME_CAMERA_OVERVIEW) {
        // The overview turns by 0.01 radian per unit of time, a full circle in about 628. Value
        // and target are set together, or the smoothing would pull against the turn.
        float yaw = s.yaw.value + 0.01f * t;
        // Keeps yaw within half a turn either way: 3.15 becomes about -3.13, the same direction.
        if (yaw > PI)
            yaw -= TWO_PI;
        s.yaw.value = s.yaw.target = yaw;
    }
    MathSmoothDamp(&s.pitch, t);
    MathSmoothDamp2(&s.targetOffset, t);
    MathSmoothDamp(&s.distance, t);
    MathSmoothDamp(&s.fov, t);
    MathSmoothDamp(&s.yaw, t);
    UiCharGetOps().update();
    ModelUpdate(t);
    PostProcSetBloom(0.5f, 1);
    PostProcUpdate(t);
    for (const Slot& slot : s.charSlots) {
        if (!slot.model)
            continue;
        slot.model->UpdateHighlight();
        // Slots are updated even when they are not drawn, so a character that gains the focus is
        // up to date. The list collects their models only to assign the light zone below.
        slot.model->Update(t, &s.renderList);
    }
    if (s.renderList.Count())
        GrModelSetLightZone(s.renderList.Count(), s.renderList.Ptr(), s.sceneZone);
    EmptyRenderList(&s.renderList);
}

void OnRender() {
    Scene& s = S();
    const float t = s.elapsed;
    s.windTime += t;
    // Two sines of different frequency make the direction wander without a short repeat.
    // Normalising keeps only the direction; the strength is the constant 5.6.
    Coord2f wind{std::sin(3.223f * s.windTime + 0.1243123f), std::sin(2.223f * s.windTime)};
    MathVec2NormalizeInPlace(&wind);
    ModelSetWind({5.6f * wind.y, 5.6f * wind.x, 0});
    // Drawing uses the smoothed values, whereas Layout works with the targets.
    const PgCameraPose pose =
        PgCameraComputePose(s.center, s.pitch.value, s.yaw.value, s.distance.value, s.targetOffset.value);
    s.eye = pose.eye;
    s.target = pose.target;
    Coord3f facing{s.target.x - s.eye.x, s.target.y - s.eye.y, s.target.z - s.eye.z};
    MathVec3NormalizeInPlace(&facing);
    PgGetOps().sndSetListener(s.eye, facing);
    GrDeviceFlush(nullptr);
    FrameSetProjection(s.frame, s.fov.value, PG_FAR, ProjectionFlags());
    HGrTexture reflection = PostProcGetRenderTarget(REFLECTION_TARGET);
    // Rebound only when the target has changed. The remembered texture is also what decides below
    // whether the reflective model is drawn at all.
    if (reflection != s.boundReflection) {
        ModelSetBlitTexture(s.sceneModels[MODEL_REFLECTIVE], REFLECTION_BLIT, reflection);
        s.boundReflection = reflection;
    }
    LookAt(s.eye, s.target);
    float point[3], ray[3];
    // The point and ray through the screen centre tell the model code where the viewer stands and
    // looks; this must follow LookAt and the projection they are derived from.
    GrTransScreenToWorld(point, 0, 0, 0);
    GrTransScreenToRay(ray, 0, 0);
    ModelViewSet({ray[0], ray[1], ray[2]}, {point[0], point[1], point[2]});
    ModelAnimate(s.sceneModels[MODEL_MAIN], t, &s.renderList, 0);
    if (s.boundReflection)
        ModelAnimate(s.sceneModels[MODEL_REFLECTIVE], t, &s.reflectionList, 0);
    ModelAnimate(s.sceneModels[MODEL_PART_A], t, &s.renderList, 0);
    ModelAnimate(s.sceneModels[MODEL_PART_B], t, &s.renderList, 0);
    // The richer detail model needs both the capability bit and a shader quality above 1.
    const bool rich = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x10000) &&
                      GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) > 1;
    ModelAnimate(s.sceneModels[rich ? MODEL_DETAIL_RICH : MODEL_DETAIL], t, &s.renderList, 0);
    // The marker and the focus effect appear only with a focused character. One in creation is
    // drawn without them until PREGAME_MSG_FOCUS_CREATION gives it the focus.
    if (const Slot* slot = SlotAt(s.focusedSlot); slot && slot->model) {
        ModelAnimate(s.sceneModels[MODEL_MARKER], t, &s.renderList, 0);
        ModelAnimate(s.sceneModels[MODEL_FOCUS], t, &s.renderList, 0);
        slot->model->CollectModels(&s.renderList);
    } else if (const Slot* created = SlotAt(s.charCreation); created && created->model) {
        created->model->CollectModels(&s.renderList);
    }
    // Ties the models collected so far to the current view, before the view is changed for the
    // backdrop.
    if (s.renderList.Count())
        GrModelCaptureFrustumArray(s.renderList.Count(), s.renderList.Ptr());
    if (s.reflectionList.Count())
        GrModelCaptureFrustumArray(s.reflectionList.Count(), s.reflectionList.Ptr());
    // The backdrop turns with the camera but never comes nearer.
    const uint32_t firstBackdrop = s.renderList.Count();
    ModelAnimate(s.sceneModels[MODEL_BACKDROP], t, &s.renderList, 0);
    // Eye and target move by the same ground offset, so the direction stays. Eye (50, 20, -40) and
    // target (0, 0, -30) become (0, 0, -40) and (-50, -20, -30).
    LookAt({0, 0, s.eye.z}, {s.target.x - s.eye.x, s.target.y - s.eye.y, s.target.z});
    // Only the entries added since firstBackdrop get the shifted view: with 12 models before it,
    // the capture starts at index 12.
    if (s.renderList.Count() > firstBackdrop)
        GrModelCaptureFrustumArray(s.renderList.Count() - firstBackdrop, s.renderList.Ptr() + firstBackdrop);
    const uint32_t clear = HAZE_COLOUR;
    PostProcRenderScene(&s.renderList, &s.reflectionList, true, &clear);
    EmptyRenderList(&s.renderList);
    EmptyRenderList(&s.reflectionList);
}

void OnTimer(const FrameTimerMsg& timer) {
    if (timer.timerId == TIMER_DRESS) {
        OnDressTimer();
    } else if (timer.timerId == TIMER_MUSIC) {
        if (PgGetOps().fileExists(UI_PREGAME_MUSIC_FILE))
            PgGetOps().sndPlayFile(UI_PREGAME_MUSIC_FILE, 0x43);
        else
            FrameSetTimer(S().frame, TIMER_MUSIC, 1.0f);
    }
}

void OnGameLeave(const UiMsgGameLeave* leave) {
    // A message with leave at 0 is ignored; that is the form this scene itself broadcasts when
    // travel is cancelled.
    if (!leave || !leave->leave)
        return;
    // The type choice is taken down here because ReturnToLogin destroys only the selection.
    if (State() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        DestroyChild(UI_PREGAME_CHILD_SELECT);
        ReturnFromTypeChoice();
    }
    ReturnToLogin(false);
}

}  // namespace

FrameId UiPregameCreateLoginFrame(FrameId scene, uint32_t styles, const char16_t* loginParam) {
    // The parameter lives on the stack, so the login frame must take what it needs from it during
    // creation.
    ActLoginParam param{loginParam};
    return FrameCreate(scene, styles, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, loginParam ? &param : nullptr,
                       u"ActFrLogin");
}

// Cases that return keep the message from the base procedure; those that break pass it on after
// their own work. Small values such as flags, modes and the appearance word travel in the data
// pointer itself.
uintptr_t UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED; break;
        case FRAME_MSG_CREATE:
            OnCreate(hdr->frameId, data ? *static_cast<const char16_t* const*>(data) : nullptr);
            break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_ENABLE:
            // Walks the child codes as a range, so those from the login to the download indicator
            // must stay consecutive.
            for (int32_t code = UI_PREGAME_CHILD_LOGIN; code <= UI_PREGAME_CHILD_DNSTAT; ++code) {
                if (const FrameId child = Child(code))
                    FrameEnable(child, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (UiGetOps()->uiState() == UI_STATE_STORE)
                return 0;
            // Button 1 is considered only while bit 4 of the state is clear and button 2 only
            // while bit 2 is clear, the same bits that OnDrag tests.
            if ((m.button == 1 && !(m.buttonState & 4)) || (m.button == 2 && !(m.buttonState & 2)))
                return FrameIsMouseButtonDown(m.button);
            return 0;
        }
        case FRAME_MSG_MOUSE_DRAG_RELATIVE: OnDrag(*static_cast<const FrameMouseMsg*>(data)); return 0;
        case FRAME_MSG_MOUSE_WHEEL: OnWheel(*static_cast<const FrameMouseMsg*>(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); break;
        case FRAME_MSG_RENDER_3D: OnRender(); return 0;
        case FRAME_MSG_LAYOUT: Layout(false); break;
        case FRAME_MSG_TIMER: OnTimer(*static_cast<const FrameTimerMsg*>(data)); return 0;
        case FRAME_MSG_PREPARE: OnPrepare(*static_cast<const float*>(data)); return 0;
        case UI_MSG_GAME_LEAVE: OnGameLeave(static_cast<const UiMsgGameLeave*>(data)); return 0;
        case UI_MSG_TRAVEL_CANCELLED: {
            UiMsgGameLeave leave{0, 0};
            UiGetOps()->broadcast(UI_MSG_GAME_LEAVE, &leave);
            return 0;
        }
        case PREGAME_MSG_CREATION_BACK: CreationBack(); return 0;
        case PREGAME_MSG_CREATION_BEGIN: BeginCreation(); return 0;
        case PREGAME_MSG_GET_CREATION_HEIGHT: {
            float heights[3];
            *static_cast<float*>(result) = CreationHeights(heights) ? heights[0] : 0;
            return 0;
        }
        case PREGAME_MSG_GET_CREATION_SCREEN_SPAN: CreationScreenSpan(static_cast<float*>(result)); return 0;
        case PREGAME_MSG_SET_CREATION_APPEARANCE:
            SetCreationAppearance(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case PREGAME_MSG_SET_CREATION_APPEARANCE_PART:
            SetCreationAppearancePart(*static_cast<const UiPregameAppearancePart*>(data));
            return 0;
        // Sets the index directly instead of calling Focus, so the camera is not laid out again
        // and the focus effect is not moved.
        case PREGAME_MSG_FOCUS_CREATION: S().focusedSlot = data ? S().charCreation : -1; return 0;
        case PREGAME_MSG_GET_CREATION_SLOT:
            *static_cast<uint32_t*>(result) = static_cast<uint32_t>(S().charCreation);
            return 0;
        case PREGAME_MSG_GET_STATE:
            ASSERTMSG(result, "state");
            *static_cast<uint32_t*>(result) = State();
            return 0;
        case PREGAME_MSG_LOGIN_FORWARD:
            ASSERTMSG(!Child(UI_PREGAME_CHILD_SELECT), "IsStateLogin()");
            // The login frame signs in with what the command line gave.
            if (const auto* login = static_cast<const UiPregameLogin*>(data)) {
                const FrameId frame = Child(UI_PREGAME_CHILD_LOGIN);
                // Without a login frame no submit callback is given, since there is no form to
                // forward the credentials to.
                UiSignInBegin(login->email, login->password, login->character, frame ? SubmitOnLoginFrame : nullptr,
                              reinterpret_cast<void*>(uintptr_t{frame}));
            }
            return 0;
        case PREGAME_MSG_LOGIN_DONE: LoginDone(); return 0;
        case PREGAME_MSG_SET_CAMERA_MODE: SetCameraMode(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
        case PREGAME_MSG_REFRESH_CHAR_SELECT:
            if (const FrameId select = Child(UI_PREGAME_CHILD_SELECT))
                FrameSendMsg(select, CHSELECT_MSG_REFRESH, nullptr, nullptr);
            return 0;
        case PREGAME_MSG_SHOW: ShowActive(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiPregameGetView(UiPregameView* view) {
    if (!s_scene)
        return false;
    const Scene& s = *s_scene;
    *view = {s.center,          s.forward,        s.eye,          s.target,         s.pitch.value,
             s.yaw.value,       s.distance.value, s.fov.value,    s.pitch.target,   s.yaw.target,
             s.distance.target, s.fov.target,     s.targetOffset.value, s.targetOffset.target, {},
             s.cameraMode,      s.focusedSlot,    s.charCreation, s.createSlot,     static_cast<uint32_t>(s.charSlots.size()),
             static_cast<uint32_t>(s.listDeferred.size())};
    // The initialiser above follows the field order of UiPregameView and leaves the heights empty,
    // because an array cannot be initialised from another one.
    std::copy(std::begin(s.heights), std::end(s.heights), view->heights);
    return true;
}

// No reference is added for the caller, so the pointer is good only while the slot keeps its
// model.
UiChModel* UiPregameGetSlotModel(uint32_t slot) {
    return s_scene && slot < s_scene->charSlots.size() ? s_scene->charSlots[slot].model : nullptr;
}

const char16_t* UiPregameGetSlotName(uint32_t slot) {
    return s_scene && slot < s_scene->charSlots.size() ? s_scene->charSlots[slot].name.c_str() : u"";
}

// A selection hidden under the type choice does not count. True means that the request was sent,
// not that the character was found or entered the world.
bool UiPregamePlayCharacter(const char16_t* name) {
    if (!s_scene || !Alive(UI_PREGAME_CHILD_SELECT) || Alive(UI_PREGAME_CHILD_TYPE))
        return false;
    FrameSendMsg(Child(UI_PREGAME_CHILD_SELECT), CHSELECT_MSG_SELECT_AND_PLAY, const_cast<char16_t*>(name), nullptr);
    return true;
}

void UiAddStatusLine(const char16_t* text) {
    s_statusLines.emplace_back(text);
    LogMsg(LOG_TYPE_DEBUG, u"Status: %s", text);
    // Also for whoever started the program from a terminal.
    char line[1024];
    StrToUtf8(line, text, sizeof(line));
    printf("%s\n", line);
    // Flushed line by line, so the text appears at once even when the output goes to a pipe or
    // file, where it would otherwise stay in the buffer.
    fflush(stdout);
    AddStatusFrame(static_cast<uint32_t>(s_statusLines.size() - 1));
}

// Null past the last line. The pointer is good until lines are next added or cleared, since
// growing the vector may move the strings.
const char16_t* UiGetStatusLine(uint32_t index) {
    return index < s_statusLines.size() ? s_statusLines[index].c_str() : nullptr;
}

uint32_t UiGetStatusLineCount() {
    return static_cast<uint32_t>(s_statusLines.size());
}

// The cinematic client: its slot and messages, beginning, stopping and skipping a
// cinematic, and the camera the game view takes from the script every frame.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Mission/Cinematic/CiCliScript.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/CliRecord.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"

namespace {

// The agent definition this client claims in CiCliContextCreate: an agent made with it arrives at
// AgentFactory below.
constexpr uint32_t CINE_AGENT_DEF = 5;
constexpr uint32_t CINE_REQUEST_SKIP = 99;
// The data of one script: a cut scene's statements, not a stream without end.
constexpr uint32_t CINE_DATA_MAX = 1u << 20;
// Bounds for the field of view handed to the game view. A value outside them is replaced by
// CINE_BASE_FOV, not clamped: 0.4 radians gives the base value, not 30 degrees.
constexpr float kFovLow = 0.5235988f;   // 30 degrees
constexpr float kFovHigh = 2.3561945f;  // 135 degrees

// The state kept in the client's slot. data gathers script chunks until an empty chunk turns them
// into script. script being set is the one test of whether a cinematic exists, begun or not.
struct CiCliContext {
    uint32_t agentId = 0;
    std::unique_ptr<CiCliScript> script;
    std::vector<uint8_t> data;
};

// ---- The program's own operations ---------------------------------------------------

float OpAltitude(float x, float y) {
    return MapGetTerrainAltitude(x, y, 0.0f);
}
void OpRegisterCallback(void (*fn)(void*), uint32_t key) {
    SndRegisterCallback(fn, key, nullptr);
}
void OpSetValue(uint32_t key, int32_t value) {
    SndSetValue(key, value);
}
// The file id is turned into a path first, because the sound calls take paths. A null position
// selects the plain call, any other the 3D one.
void* OpPlay(uint32_t fileId, uint32_t flags, const float* position) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return position ? SndPlay3d(path, flags, Coord3f{position[0], position[1], position[2]}, 0.0f)
                    : SndPlay(path, flags);
}
void OpSetVolume(void* sound, float volume) {
    SndSetSoundVolume(static_cast<HSound>(sound), volume);
}
// Stopping also gives up the handle, so a caller must drop its pointer after this.
void OpStop(void* sound, uint32_t fadeMs) {
    SndStop(static_cast<HSound>(sound), fadeMs);
    HandleClose(static_cast<HSound>(sound));
}
void OpViewPosition(uint32_t agentId, float out[3]) {
    AvGetPosition(out, agentId);
}
bool OpViewValid(uint32_t agentId) {
    return AvValidate(agentId) != 0;
}
void OpCharLipSync(uint32_t agentId, void* sound) {
    AvCharSetLipSync(agentId, static_cast<HSound>(sound));
}
void OpPostSetTint(float strength, uint32_t colour, float saturation) {
    PostProcSetTint(strength, &colour, saturation);
}

const CiCliOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .send = CliModuleSend,
    .registerAgentDef = AgentRegisterDef,
    .mapId = MapGetId,
    .mapBeginCinematic = MapBeginCinematic,
    .mapEndCinematic = MapEndCinematic,
    .terrainAltitude = OpAltitude,
    .mapFadeEnvironment = MapFadeEnvironment,
    .mapTerrainSetCinematic = MapTerrainSetCinematic,
    .viewsBeginCinematic = AvCinematicBegin,
    .viewsEndCinematic = AvCinematicEnd,
    .downloadsPause = DownloadSuspend,
    .soundTypeVolume = SndGetVolume,
    .soundSetTypeVolume = SndSetVolume,
    .soundFadeType = SndFadeTypeVolume,
    .soundSetValue = OpSetValue,
    .soundRegisterCallback = OpRegisterCallback,
    .soundUnregisterCallback = SndUnregisterCallback,
    .soundPlay = OpPlay,
    .soundSetVolume = OpSetVolume,
    .soundStop = OpStop,
    .viewValid = OpViewValid,
    .viewPosition = OpViewPosition,
    .viewHeight = AvGetHeight,
    .charSetOpacity = AvCharSetFade,
    .charAttachLipSync = OpCharLipSync,
    .charStopLipSync = AvCharStopLipSync,
    .charSetHeldProps = AvCharEquipHands,
    .charAnimate = AvCharPlayCinematic,
    .charEndAnimation = AvCharEndCinematic,
    .charStartDeformer = AvCharStartDeformer,
    .charStopDeformer = AvCharStopDeformer,
    .charSetDeformerValue = AvCharSetDeformerWeight,
    .postFadeIn = PostProcFadeIn,
    .postFadeOut = PostProcFadeOut,
    .postSetTarget = PostProcSetBloomTarget,
    .postSetTargetPair = PostProcSetTargetPair,
    .postSetTint = OpPostSetTint,
};
// Never null: CiCliSetOps puts the default table back when given null, so only the entries need
// testing.
const CiCliOps* s_ops = &kDefaultOps;

bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_CINEMATIC, CiCliContextCreate);
    PropRegisterDestroy(PROP_ID_CINEMATIC, CiCliContextDestroy);
    // Leaving a game ends a cinematic.
    CliModuleSetReset(CLI_MODULE_CINEMATIC, CiCliReset);
    return true;
}

// Initialising this constant runs the registration at program start; the value itself is not read.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

// Does not create the context. The slot must be filled before any function here that needs it is
// called.
CiCliContext* Ctx() {
    auto* context = static_cast<CiCliContext*>(PropGet(PROP_ID_CINEMATIC));
    ASSERTMSG(context, "s_context");
    return context;
}

void Broadcast(uint32_t msgId, void* data = nullptr) {
    s_ops->broadcast(msgId, data);
}

// Each path that runs End calls this with false afterwards, so downloads resume however the
// cinematic finishes.
void Pause(bool pause) {
    if (s_ops->downloadsPause)
        s_ops->downloadsPause(pause);
}

// Code 0 switches to the notified target agent and code 1 forgets the agent; other codes leave
// agentId alone.
void OnAgentNotify(const AgentNotify* notify) {
    if (notify->code == 0)
        Ctx()->agentId = notify->targetAgent;
    else if (notify->code == 1)
        Ctx()->agentId = 0;
}

void AgentFactory(uint32_t agentId, uint32_t, uint32_t, AgentNotifyFunc* notifyFunc, void**, float*, uint32_t*) {
    Ctx()->agentId = agentId;
    *notifyFunc = OnAgentNotify;
}

// Does nothing unless the script's flag says volumes were changed. Otherwise each type gets its
// volume saved by Begin, and its fade scale returns to 1 with no fade time.
void RestoreVolumes(CiCliScript* s) {
    if (!(s->flags & CINE_FLAG_VOLUMES_CHANGED))
        return;
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        if (s_ops->soundSetTypeVolume)
            s_ops->soundSetTypeVolume(type, s->savedVolumes[type]);
        if (s_ops->soundFadeType)
            s_ops->soundFadeType(type, 1.0f, 0);
    }
}

// Restores the volumes, leaves cinematic mode and destroys the script.
void End(CiCliContext* c) {
    // Needs a script, and must come before the destroy below because the saved volumes live in the
    // script.
    RestoreVolumes(c->script.get());
    if (s_ops->mapEndCinematic)
        s_ops->mapEndCinematic();
    if (s_ops->viewsEndCinematic)
        s_ops->viewsEndCinematic();
    CiCliScriptDestroy(std::move(c->script));
}

// Ends an existing script so that a new one can take its place, and does nothing without one.
// Unlike CiCliReset, it skips the script first and tells the UI.
void StopRunning(CiCliContext* c) {
    if (!c->script)
        return;
    LogMsgAnsi(LOG_TYPE_DEBUG, "Cinematic already running (map #%d)", static_cast<int>(s_ops->mapId ? s_ops->mapId() : 0));
    CiCliScriptSkip(c->script.get());
    End(c);
    Broadcast(UI_MSG_CINEMATIC_END);
    Pause(false);
}

// Takes the game camera as the script's base; false when the game view gives none.
bool CaptureCamera(CiCliScript* s) {
    // Infinity marks a value nobody filled in. The receivers write through the pointers in msg
    // during the broadcast, so the locals are checked right after it.
    const float unset = std::numeric_limits<float>::infinity();
    float position[3] = {unset, unset, unset};
    float lookAt[3] = {unset, unset, unset};
    float fov = unset;
    UiMsgCinematicCamera msg{position, lookAt, &fov};
    Broadcast(UI_MSG_CINEMATIC_GET_CAMERA, &msg);
    const float v[3] = {position[0] - lookAt[0], position[1] - lookAt[1], position[2] - lookAt[2]};
    // An unanswered field makes the difference infinite or NaN, which the finite test catches. A
    // camera straight above or below its look-at point is refused because no yaw can be derived
    // from it.
    if (position[0] == unset || !std::isfinite(v[0] + v[1] + v[2]) || (v[0] == 0 && v[1] == 0)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cinematic: the game view gave no camera to start from");
        return false;
    }
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Turns the offset into distance, yaw and pitch, with pitch taken from the negated z. An
    // offset of (3, 0, -4) gives distance 5, yaw 0 and pitch asin(0.8), about 0.927.
    // CiCliCameraUpdate does the reverse.
    s->baseAngle = {distance, CiCliWrapAngle(std::atan2(v[1] / distance, v[0] / distance)),
                    CiCliWrapAngle(std::asin(-v[2] / distance)), 0};
    s->angle = s->baseAngle;
    memcpy(s->baseLookAt, lookAt, sizeof(s->baseLookAt));
    memcpy(s->lookAt, lookAt, sizeof(s->lookAt));
    s->baseFov = s->fov = CINE_BASE_FOV;
    return true;
}

// Needs a built script. On false the script has been destroyed and the map and view modes were not
// entered, so the caller must neither use the script nor call End.
bool Begin(CiCliContext* c) {
    CiCliScript* s = c->script.get();
    s->flags |= CINE_FLAG_BEGUN;
    // Volumes are saved before any statement of the script can change them; 1.0 stands in when the
    // table cannot tell.
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        s->savedVolumes[type] = s_ops->soundTypeVolume ? s_ops->soundTypeVolume(type) : 1.0f;
        if (s_ops->soundFadeType)
            s_ops->soundFadeType(type, 1.0f, 0);
    }
    if (!CaptureCamera(s)) {
        CiCliScriptDestroy(std::move(c->script));
        return false;
    }
    if (s_ops->mapBeginCinematic)
        s_ops->mapBeginCinematic();
    if (s_ops->viewsBeginCinematic)
        s_ops->viewsBeginCinematic();
    return true;
}

void Refuse(uint32_t id) {
    LogMsgAnsi(LOG_TYPE_ERROR, "CinematicCli: message %u dropped: no script", id);
}

// The usual order is 259 with data, 259 empty to build, 257 to name agents, 258 to begin, 255 for
// tracks and 260 to finish. Fields must be read in the order they stand in the record.
void Handle(uint32_t id, const void* record) {
    CiCliContext* c = Ctx();
    CRecord r(record);
    // These messages use the script without testing it again. 253 tests for itself, while 256 and
    // 259 can arrive without one.
    if (!c->script && (id == 254 || id == 255 || id == 257 || id == 258 || id == 260))
        return Refuse(id);
    switch (id) {
        case 253:
            if (c->script)
                CiCliScriptSkip(c->script.get());
            break;
        case 254: {
            UiMsgCinematicSignal msg{r.U32(), 0};
            msg.value2 = r.U32();
            // A signal before the begin is dropped without a log line.
            if (c->script->flags & CINE_FLAG_BEGUN)
                Broadcast(UI_MSG_CINEMATIC_SIGNAL, &msg);
            break;
        }
        // CaptureCamera is passed as a function, so the script code can ask the game view for its
        // camera itself.
        case 255: CiCliScriptPlayTrack(c->script.get(), r.U32(), CaptureCamera); break;
        // A cinematic without script data: it builds an empty script and begins at once, with no
        // 258 needed. Chunks gathered so far are thrown away so they cannot end up in a later
        // script.
        case 256: {
            const uint32_t flag = r.U32();
            StopRunning(c);
            c->script = CiCliScriptBuild(nullptr, 0);
            c->data.clear();
            if (!Begin(c))
                break;
            // The data pointer carries a number, not an address: 0 here, 1 for a begin by message
            // 258. Receivers must not follow it.
            Broadcast(UI_MSG_CINEMATIC_START, reinterpret_cast<void*>(uintptr_t{0}));
            Pause(true);
            if (flag)
                Broadcast(UI_MSG_CINEMATIC_FLAG);
            break;
        }
        case 257: {
            const uint32_t token = r.U32();
            const uint32_t agent = r.U32();
            char16_t name[80];
            r.Text(name, 80);
            CiCliScriptDefineToken(c->script.get(), token, agent, name);
            break;
        }
        case 258:
            // A failed begin has already destroyed the script, so neither the start message nor
            // the download pause may follow.
            if (!Begin(c))
                break;
            Broadcast(UI_MSG_CINEMATIC_START, reinterpret_cast<void*>(uintptr_t{1}));
            Pause(true);
            break;
        // The count decides the meaning: chunks of 400 and 300 bytes followed by a count of 0
        // build one script from 700 bytes. Any script that exists is stopped first, even by the
        // first chunk.
        case 259: {
            const uint32_t count = r.U32();
            const uint8_t* bytes = r.Bytes(count);
            StopRunning(c);
            if (count) {
                // A chunk that would cross the limit is dropped whole and the bytes gathered
                // before it stay. With 1048000 bytes held, 600 more make 1048600, past 1048576.
                if (c->data.size() + count > CINE_DATA_MAX) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "CinematicCli: script data past %u bytes dropped", CINE_DATA_MAX);
                    break;
                }
                c->data.insert(c->data.end(), bytes, bytes + count);
            } else {
                // The script is built from a buffer that is emptied on the next line, so it must
                // not depend on these bytes afterwards.
                c->script = CiCliScriptBuild(c->data.data(), static_cast<uint32_t>(c->data.size()));
                c->data.clear();
            }
            break;
        }
        // Only marks the script. CiCliCameraUpdate ends it once no actions are left, so statements
        // still waiting can run.
        case 260: c->script->flags |= CINE_FLAG_END; break;
        default: LogMsgAnsi(LOG_TYPE_ERROR, "CinematicCli: message %u dropped", id); break;
    }
}

// One handler serves every message, since the id is read again from the record. It returns true
// for dropped messages too.
bool Dispatch(const void* record, void*) {
    CiCliMsgHandle(record);
    return true;
}

}  // namespace

const CiCliOps& CiCliOpsNow() {
    return *s_ops;
}

const CiCliOps* CiCliGetOps() {
    return s_ops;
}

// Only the pointer is kept, so the table must outlive its use. broadcast and send are called
// without a null test and must be filled in.
void CiCliSetOps(const CiCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

// The agent definition is registered through the table in use at this moment; a table set later
// does not repeat it.
void* CiCliContextCreate() {
    if (s_ops->registerAgentDef)
        s_ops->registerAgentDef(CINE_AGENT_DEF, AgentFactory);
    return new CiCliContext();
}

// Accepts null. It only frees: volumes, map and view modes are put back by End, not here.
void CiCliContextDestroy(void* context) {
    auto* c = static_cast<CiCliContext*>(context);
    if (c && c->script)
        CiCliScriptDestroy(std::move(c->script));
    delete c;
}

// The record must hold at least the four bytes of its id, copied out so that no alignment is
// needed.
void CiCliMsgHandle(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    Handle(id, record);
}

void CiCliMsgRegister() {
    if (GameMsgIsRegistered(GAME_MSG_CINEMATIC))
        return;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CINEMATIC];
    GameMsgHandler handlers[GAME_MSG_CINEMATIC_RECV_COUNT];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        handlers[i] = {defs.recv[i].cmds[0], Dispatch};
    GameMsgRegister(GAME_MSG_CINEMATIC, handlers, defs.recvCount);
}

// Also drops half-received script data and asks for its memory back, so the next game starts with
// an empty buffer.
void CiCliReset() {
    CiCliContext* c = Ctx();
    if (c->script) {
        End(c);
        Pause(false);
    }
    c->data.clear();
    c->data.shrink_to_fit();
    c->agentId = 0;
}

// True from the moment a script is built, which can be before message 258 begins it.
bool CiCliIsRunning() {
    return Ctx()->script != nullptr;
}

uint32_t CiCliGetAgent() {
    return Ctx()->agentId;
}

// Sends a record holding nothing but the id. The cinematic runs on here until the server answers.
void CiCliRequestSkip() {
    if (!Ctx()->script)
        return;
    const uint32_t id = CINE_REQUEST_SKIP;
    s_ops->send(4, &id);
}

void CiCliCameraUpdate(float seconds, float position[3], float lookAt[3], float* fieldOfView, uint32_t* flags) {
    CiCliContext* c = Ctx();
    // The server may end the cinematic before the game view leaves its camera: that frame
    // keeps the camera as it was.
    if (!c->script)
        return;
    CiCliScript* s = c->script.get();
    // Advancing comes first, so the look-at point, angle and field of view read below belong to
    // this frame.
    CiCliScriptAdvance(s, seconds);
    memcpy(lookAt, s->lookAt, 3 * sizeof(float));
    if (s->angle.distance == 0)
        LogMsgAnsi(LOG_TYPE_ERROR,
                   "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), "
                   "flags=%x",
                   static_cast<int>(s_ops->mapId ? s_ops->mapId() : 0), s->clock, s->lookAt[0], s->lookAt[1],
                   s->lookAt[2], s->angle.yaw, s->angle.pitch, static_cast<int>(s->angle.word), s->baseLookAt[0],
                   s->baseLookAt[1], s->baseLookAt[2], s->flags);
    const float d = s->angle.distance;
    // Places the camera around the look-at point. Distance 5, yaw 0 and pitch 0.927 give an offset
    // of about (3, 0, -4), before heightOffset is taken from z. A distance of 0 puts it on the
    // look-at point, apart from that offset.
    position[0] = lookAt[0] + std::cos(s->angle.yaw) * std::cos(s->angle.pitch) * d;
    position[1] = lookAt[1] + std::sin(s->angle.yaw) * std::cos(s->angle.pitch) * d;
    position[2] = lookAt[2] - d * std::sin(s->angle.pitch) - s->heightOffset;
    *fieldOfView = s->fov < kFovLow || s->fov > kFovHigh ? CINE_BASE_FOV : s->fov;
    *flags = (s->flags & CINE_FLAG_LOOKAT_MOVING) ? CINE_CAMERA_LOOKAT_MOVING : 0;
    if ((s->flags & CINE_FLAG_END) && s->actions.empty()) {
        *flags |= CINE_CAMERA_ENDED;
        // Destroys the script, so s must not be used from here on; the camera and flags were
        // written above for that reason.
        End(c);
        Broadcast(UI_MSG_CINEMATIC_END);
        Pause(false);
    }
}

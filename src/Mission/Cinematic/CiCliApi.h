// The cinematic client: the client module (slot PROP_ID_CINEMATIC) that plays the cut
// scenes the server sends as scripts. The server sends the script in chunks, names the
// agents taking part, begins the cinematic and plays tracks of the script; while it runs,
// the game camera takes its position, look-at point and field of view from the script
// every frame, the map and the agent views are in their cinematic modes, and the script's
// statements fire sounds, animations, captions and screen effects on time.
//
// Policies:
// - A new cinematic while one runs stops the old one first (logged).
// - Server messages that need a script while none exists, and a begin whose camera answer
//   is missing or stands over its look-at point, are dropped with one log line.
// - Downloads pause while a cinematic runs.
#pragma once

#include <cstdint>

#include "Engine/Agent/AgApi.h"

// A camera angle around the look-at point: distance, yaw and pitch in radians.
struct CiCliAngle {
    float distance;
    float yaw;
    float pitch;
    uint32_t word;
};

// Flags of the camera update's answer.
inline constexpr uint32_t CINE_CAMERA_ENDED = 0x1;
inline constexpr uint32_t CINE_CAMERA_LOOKAT_MOVING = 0x2;

// The sound value scripts read while a cinematic runs, and the caption callback's key.
inline constexpr uint32_t CINE_SOUND_VALUE_KEY = 0x302fd00d;
inline constexpr uint32_t CINE_CAPTION_CALLBACK_KEY = 0x9f04894d;

// ---- UI message records ------------------------------------------------------------

// UI_MSG_CINEMATIC_GET_CAMERA: the game view fills the three with its camera.
struct UiMsgCinematicCamera {
    float* position;
    float* lookAt;
    float* fieldOfView;
};
struct UiMsgCinematicSignal {
    uint32_t value1;
    uint32_t value2;
};
struct UiMsgCinematicCaption {
    const char16_t* text;
    uint32_t ms;
};
struct UiMsgCinematicTextPair {
    const char16_t* first;
    const char16_t* second;
    uint32_t value;
};
struct UiMsgCinematicFadeColor {
    float seconds;
    uint32_t color;
    uint32_t mode;
};

// ---- Operations: the neighbours a cinematic drives (a null entry is skipped) ---------

struct CiCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    void (*send)(uint32_t bytes, const void* record);
    void (*registerAgentDef)(uint32_t agentDef, AgentClassFactoryFunc factory);
    uint32_t (*mapId)();
    void (*mapBeginCinematic)();
    void (*mapEndCinematic)();
    float (*terrainAltitude)(float x, float y);
    void (*mapFadeEnvironment)(uint32_t a, uint32_t b, float seconds);
    void (*mapTerrainSetCinematic)(uint32_t value);
    void (*viewsBeginCinematic)();
    void (*viewsEndCinematic)();
    void (*downloadsPause)(bool pause);
    // Sound types, values and callbacks.
    float (*soundTypeVolume)(uint32_t type);
    void (*soundSetTypeVolume)(uint32_t type, float volume);
    void (*soundFadeType)(uint32_t type, float scale, uint32_t ms);
    void (*soundSetValue)(uint32_t key, int32_t value);
    void (*soundRegisterCallback)(void (*fn)(void*), uint32_t key);
    void (*soundUnregisterCallback)(uint32_t key);
    // Sounds: a handle (null when nothing plays); position null plays without one.
    void* (*soundPlay)(uint32_t fileId, uint32_t flags, const float* position);
    void (*soundSetVolume)(void* sound, float volume);
    void (*soundStop)(void* sound, uint32_t fadeMs);  // stops and releases the handle
    // The agent views of the characters taking part.
    bool (*viewValid)(uint32_t agentId);
    void (*viewPosition)(uint32_t agentId, float out[3]);
    float (*viewHeight)(uint32_t agentId);
    void (*charSetOpacity)(uint32_t agentId, float opacity, uint32_t ms);
    void (*charAttachLipSync)(uint32_t agentId, void* sound);
    void (*charStopLipSync)(uint32_t agentId);
    void (*charSetHeldProps)(uint32_t agentId, uint32_t hide);
    void (*charAnimate)(uint32_t agentId, uint32_t animation, uint32_t loop, uint32_t offset);
    void (*charEndAnimation)(uint32_t agentId);
    void (*charStartDeformer)(uint32_t agentId, uint32_t deformer, uint32_t loop);
    void (*charStopDeformer)(uint32_t agentId, uint32_t deformer);
    void (*charSetDeformerValue)(uint32_t agentId, uint32_t deformer, float value);
    // Post-processing.
    void (*postFadeIn)(float seconds);
    void (*postFadeOut)(float seconds);
    void (*postSetTarget)(float value);
    void (*postSetTargetPair)(float a, float b);
    void (*postSetTint)(float strength, uint32_t color, float saturation);
};
const CiCliOps* CiCliGetOps();
// Replaces the table (null restores the default).
void CiCliSetOps(const CiCliOps* ops);

// ---- Slot, messages, lifecycle ------------------------------------------------------

void* CiCliContextCreate();
void CiCliContextDestroy(void* context);
// Registers the cinematic messages (253-260) once.
void CiCliMsgRegister();
// One decoded server record.
void CiCliMsgHandle(const void* record);
// The leave step's reset: a running cinematic ends without a UI message.
void CiCliReset();

bool CiCliIsRunning();
// The agent of definition 5 the server made for the cinematic (0 when none).
uint32_t CiCliGetAgent();
// The player asks to skip (request 99), while a script exists.
void CiCliRequestSkip();
// Once per frame while a script exists: advances it and answers the camera.
void CiCliCameraUpdate(float seconds, float position[3], float lookAt[3], float* fieldOfView, uint32_t* flags);

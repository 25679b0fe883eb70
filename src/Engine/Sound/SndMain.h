// The sound system: the front of the game sound. It starts, re-initialises and stops
// sound on one output device, keeps the sound options, the volumes of the five sound
// types with their fades, the listener and the 3D settings, a table of named values and
// one of named callbacks, and runs the per-frame update that drives the sounds, the
// cache, the scripts, the decode thread and the music.
// Policies: everything runs on the interactive thread, except the few readers the
// decode thread uses (the current device, the clock, the decode steps), which are
// atomics. The null device is current from program start and whenever sound is off;
// sound switches itself off after a device failure. Out-of-range types, volumes, fade
// scales and rolloffs are programming errors.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Sound/SndDevice.h"

#include <cstdint>

inline constexpr uint32_t SND_NUM_TYPES = 5;
inline constexpr uint32_t SND_NUM_QUALITIES = 5;

// The seven values of one quality preset.
struct SndQualitySettings {
    uint32_t decodeLimit;        // whole-file decode tasks at which one-shots are dropped
    uint32_t typeStepMs;         // type fades and envelopes step at this interval
    uint32_t commitSoftwareMs;   // 3D commit interval without hardware 3D
    uint32_t commitHardwareMs;   // 3D commit interval with hardware 3D
    uint32_t decodeSteps;        // MP3 frames a whole-file decode decodes per pass
    float moveThresholdSq;       // listener and moving sounds
    float turnThreshold;         // cosine, listener
};

// Kinds of SndGetCount.
inline constexpr uint32_t SND_COUNT_VOICES = 0;
inline constexpr uint32_t SND_COUNT_STREAMS = 1;
inline constexpr uint32_t SND_COUNT_SCRIPTS = 2;
inline constexpr uint32_t SND_COUNT_DECODES = 4;

// Start and stop.
void SndInitialize(uint32_t seed);
void SndReinitialize();
void SndShutdown();
// The per-frame update.
void SndUpdate();
// The device preference (an id of SndDeviceFromPreference), read at the next start.
void SndSetDevice(uint32_t id);
uint32_t SndGetDevice();
// The window handed to devices that need one.
void SndSetWindow(void* window);
void* SndGetWindow();
// The device in use.
CSndDevice* SndCurrentDevice();

// Options; those that change the device re-initialise a running sound system.
void SndSetHardware3d(bool on);
bool SndGetHardware3d();
void SndSetSoftware3d(bool on);
bool SndGetSoftware3d();
void SndSetEax(bool on);
bool SndGetEax();
void SndSetOptimizeStereo(bool on);
bool SndGetOptimizeStereo();
void SndSetGlobalFocus(bool on);
bool SndGetGlobalFocus();
void SndSetQuality(uint32_t quality);
uint32_t SndGetQuality();
// The sound options' defaults: no global focus, hardware 3D or stereo optimisation, EAX on
// OpenAL only, the default quality and every type's default volume.
void SndResetDefaults();
// The game window was restored (true) or minimised or deactivated (false).
void SndSetActive(bool active);
bool SndIsActive();
// The live quality settings; the decode steps alone are safe on the decode thread.
const SndQualitySettings& SndGetLiveSettings();
uint32_t SndGetDecodeSteps();

// Volumes of the sound types.
void SndSetVolume(uint32_t type, float volume);
float SndGetVolume(uint32_t type);
void SndSetMasterVolume(float volume);
float SndGetMasterVolume();
void SndFadeTypeVolume(uint32_t type, float scale, uint32_t ms);
// A linear fade with a master scale, kept in millibels: each sound type's, and the
// occlusion cap of the environments.
struct SndFadeRecord {
    float master = 1.0f;
    float startValue = 1.0f;
    float target = 1.0f;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    int32_t millibels = 0;
    bool active = false;
};
// Starts a fade from the present level to scale over ms.
void SndFadeStart(SndFadeRecord* record, float scale, uint32_t ms);
// One step at now: interpolates, or ends at the target once the time is over.
void SndFadeStep(SndFadeRecord* record, uint32_t now);
// The attenuation of a type: its fade record's millibels plus its volume.
int32_t SndGetTypeMillibels(uint32_t type);

// 3D and the listener.
void SndSet3dSettings(float rolloff, float minimumFactor, float maximumFactor, float defaultRange);
void SndSetListener(const Coord3f& position, const Coord3f& forward);
Coord3f SndGetListenerPosition();
uint32_t SndGet3dMode();
float SndGetMaxAudibleDistanceSq();
float SndGetFreeVoiceLevel();
void SndMarkCommitDue();

// Named values shared with scripts and music; SndSetValue returns the value.
int32_t SndSetValue(uint32_t key, int32_t value);
int32_t SndGetValue(uint32_t key);
// Named callbacks: the first record of a key is the one invoked and unregistered.
using SndCallback = void (*)(void* userData);
void SndRegisterCallback(SndCallback fn, uint32_t key, void* userData);
void SndUnregisterCallback(uint32_t key);
void SndInvokeCallback(uint32_t key);

// Queries.
bool SndIsOff();
uint32_t SndGetTime();
float SndGetTimeSeconds();
uint32_t SndGetElapsed();
float SndGetElapsedSeconds();
uint32_t SndGetSpeakerConfig();
uint32_t SndGetMusicPluginState();
uint32_t SndGetCount(uint32_t kind);
// Figures of the performance display: SND_PERF_* (other kinds 0).
enum : uint32_t {
    SND_PERF_SOUNDS = 0,
    SND_PERF_STREAMS = 1,
    SND_PERF_SCRIPTS = 2,
    SND_PERF_MEMORY = 3,  // bytes the cache holds
    SND_PERF_CACHE_MISSES = 4,
};
uint32_t SndGetPerfValue(uint32_t kind);

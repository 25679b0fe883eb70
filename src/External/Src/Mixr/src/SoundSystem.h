// The sound engine's root object: the output plug-in, the speaker layout, the 3D
// settings and listeners, the plug-in factory and the software mixer's DSP graph.
// Set-up operations run on the caller's thread before init and take no lock; init
// (later) builds the mixer through SoundSystemInitMixer. Lock order of the mixer: the
// DSP command-list lock, then the graph lock, for a whole block; graph edits from
// other threads are queued under the connection lock and run at the next block.
#pragma once

#include "External/Src/Mixr/src/SoundConnectionPool.h"
#include "External/Src/Mixr/src/SoundCpuMeter.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundResult.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include <atomic>
#include <cstdint>

struct SoundChannel;
struct SoundGeometryTree;
class SoundClip;
struct SoundCrit;
struct SoundPluginFactory;
struct SoundDspDescription;
struct SoundGuid;
class SoundOutput;
class SoundOutputSoftware;
class SoundOutputEmulated;
struct SoundChannelGroup;
struct SoundGroup;
class SoundDspUnit;
class SoundDspSoundCard;
class SoundDspConnection;

// Output types.
enum SoundOutputType : int32_t {
    SOUND_OUTPUT_AUTO = 0,
    SOUND_OUTPUT_NOSOUND = 2,
    SOUND_OUTPUT_NOSOUND_NRT = 4,
    SOUND_OUTPUT_WAVWRITER_NRT = 5,
    SOUND_OUTPUT_DSOUND = 6,
    SOUND_OUTPUT_WINMM = 7,
    SOUND_OUTPUT_OPENAL = 8,
    SOUND_OUTPUT_WASAPI = 9,
    SOUND_OUTPUT_ASIO = 10,
};

// Speakers, in the order of level-matrix rows.
enum SoundSpeaker : int32_t {
    SOUND_SPEAKER_FRONT_LEFT = 0,
    SOUND_SPEAKER_FRONT_RIGHT = 1,
    SOUND_SPEAKER_FRONT_CENTER = 2,
    SOUND_SPEAKER_LOW_FREQUENCY = 3,
    SOUND_SPEAKER_BACK_LEFT = 4,
    SOUND_SPEAKER_BACK_RIGHT = 5,
    SOUND_SPEAKER_SIDE_LEFT = 6,
    SOUND_SPEAKER_SIDE_RIGHT = 7,
};
inline constexpr int32_t SOUND_MAX_SPEAKERS = 8;

// Init flags (the second argument of SoundSystemInit).
inline constexpr uint32_t SOUND_INIT_NO_STREAM_THREAD = 0x1;
inline constexpr uint32_t SOUND_INIT_RIGHT_HANDED = 0x2;
inline constexpr uint32_t SOUND_INIT_NO_SOFTWARE_MIXER = 0x4;
inline constexpr uint32_t SOUND_INIT_SOFTWARE_LOWPASS = 0x8;     // software voices get a low-pass unit
inline constexpr uint32_t SOUND_INIT_SOFTWARE_OCCLUSION = 0x10;  // likewise
inline constexpr uint32_t SOUND_INIT_PROFILER = 0x20;
inline constexpr uint32_t SOUND_INIT_REVERB_FROM_HEAD = 0x40;    // reverb sends leave after the voice's levels
inline constexpr uint32_t SOUND_INIT_QUIET_GO_VIRTUAL = 0x80;
inline constexpr uint32_t SOUND_INIT_WASAPI_EXCLUSIVE = 0x100;   // the WASAPI output opens its device exclusively
inline constexpr uint32_t SOUND_INIT_UPDATE_WAKES_MIXER = 0x400000;

struct SoundVector {
    float x, y, z;
};

struct SoundSpeakerRecord {
    int32_t speaker;  // SoundSpeaker
    float x, y, z;    // y is always 0
    int32_t angle;    // whole degrees clockwise from straight ahead
    bool active;
};

struct SoundListener {
    SoundVector position, lastPosition;
    SoundVector velocity, lastVelocity;
    SoundVector up, lastUp;
    SoundVector forward, lastForward;
    SoundVector right;
    bool moved;
    bool turned;
};
inline constexpr int32_t SOUND_MAX_LISTENERS = 4;

// A deferred graph edit; see SoundDsp.h.
struct SoundDspCommand {
    SoundListNode node;  // in the free or the pending list
    SoundDspUnit* target = nullptr;
    SoundDspUnit* second = nullptr;
    SoundDspConnection* connection = nullptr;
    int32_t inputIndex = 0;
    int32_t code = 0;
};
inline constexpr int32_t SOUND_DSP_COMMANDS = 1024;
inline constexpr int32_t SOUND_DSP_DEPTHS = 129;  // shared buffers per graph depth; 0 unused

class SoundSystem {
public:
    SoundSystem();
    virtual ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    SoundListNode m_node;          // in the global system list, owner = this
    int32_t m_index = 0;           // 1..15, unique among live systems
    bool m_initialised = false;
    bool m_pluginsRegistered = false;
    int32_t m_wavCodecIndex = -1;  // the WAV codec's place in the codec list
    uint32_t m_initFlags = 0;
    uint16_t m_profilePort = 0;  // advanced setting: the profiler's port (0: the default)
    bool m_profiling = false;    // this system started the profiler and has not released it
    SoundChannel* m_channel = nullptr;  // the virtual channel array; none before init
    int32_t m_numChannels = 0;

    // Output.
    SoundOutput* m_output = nullptr;
    int32_t m_outputType = SOUND_OUTPUT_AUTO;
    int32_t m_outputIndex = 0;
    int32_t m_driver = 0;
    SoundPluginFactory* m_plugins = nullptr;
    // The mix channel each ASIO output channel plays, in order (8: none), and the names
    // of the device's output channels as an output reports them.
    int32_t m_asioChannelMap[SOUND_MAX_SPEAKERS] = {0, 1, 2, 3, 4, 5, 6, 7};
    char** m_outputChannelNames = nullptr;
    int32_t m_outputChannelNameCount = 0;

    // Software format.
    int32_t m_outputRate = 48000;
    int32_t m_outputFormat = SOUND_FORMAT_PCM16;
    int32_t m_outputChannels = 2;
    int32_t m_maxInputChannels = 6;
    int32_t m_resampleMethod = 1;
    int32_t m_numSoftwareChannels = 64;
    uint32_t m_dspBlockLength = 1024;
    uint32_t m_dspBufferTotal = 4096;

    // Speaker layout.
    int32_t m_speakerMode = SOUND_SPEAKERMODE_STEREO;
    SoundSpeakerRecord m_speakers[SOUND_MAX_SPEAKERS] = {};
    SoundSpeakerRecord* m_panOrder[SOUND_MAX_SPEAKERS] = {};  // the panning order; null entries stay empty

    // 3D.
    float m_dopplerScale = 1.0f;
    float m_distanceFactor = 1.0f;
    float m_rolloffScale = 1.0f;
    int32_t m_numListeners = 1;
    SoundListener m_listeners[SOUND_MAX_LISTENERS] = {};

    // Streams and tuning read by later modules.
    uint32_t m_streamBufferSize = 16384;
    uint32_t m_streamBufferUnit = SOUND_TIMEUNIT_RAWBYTES;
    uint32_t m_decodeBufferMs = 400;
    float m_virtualVolumeThreshold = 0.0f;
    float m_softwareChannelValues[3] = {180.0f, 360.0f, 4000.0f};
    int32_t m_outputValues[4] = {0, 1000, 0, 1000};

    // Software mixer: the graph and what it pulls through.
    SoundListNode m_idleUnits;   // plug-in units whose idle callback the update calls
    SoundListNode m_listedUnits;  // pool nodes of the units of DSP type 14 (owner = the unit)
    SoundListNode m_dspUnits;    // every live unit (owner = the unit)
    SoundListNode m_dspCommandFree;
    SoundListNode m_dspCommandPending;
    SoundDspCommand* m_dspCommands = nullptr;  // SOUND_DSP_COMMANDS records
    bool m_dspFlushRunning = false;
    SoundCrit* m_dspGraphCrit = nullptr;
    SoundCrit* m_dspCommandCrit = nullptr;
    SoundCrit* m_dspConnectionCrit = nullptr;
    SoundCrit* m_sampleCrit = nullptr;  // held from a sample set's lock to its unlock
    void* m_mixBufferRaw[2] = {};
    float* m_mixBuffer[2] = {};  // the pull read's two scratch buffers, 16-byte aligned
    int32_t m_scratchIndex = 0;
    void* m_dspBufferRaw[SOUND_DSP_DEPTHS] = {};
    float* m_dspBuffer[SOUND_DSP_DEPTHS] = {};  // shared buffer per graph depth
    SoundConnectionPool m_connectionPool;
    SoundLevelPool m_levelPool;
    SoundDspSoundCard* m_soundCard = nullptr;
    SoundDspUnit* m_channelGroupTarget = nullptr;
    std::atomic<uint64_t> m_mixClock{0};  // frames mixed (the mixer counts, players read)
    SoundFileCallbacks m_fileCallbacks;  // user-callback files without their own
    SoundFileCallbacks m_fileAttached;   // told of every file's open, close, read and seek
    bool m_mixing = false;    // the output's mix is pulling the graph
    SoundCpuMeter m_dspMeter;
    SoundCpuMeter m_streamMeter;
    SoundCpuMeter m_updateMeter;

    // Reverb.
    SoundReverbProperties m_ambientRecord;  // starts as the reverb-off record
    bool m_ambientOverride = false;         // the ambient reverb's unit runs even with environment -1
    SoundReverb m_globalReverb;
    SoundReverb m_ambientReverb;
    SoundListNode m_reverbs3d;  // owners: SoundReverb

    // Occlusion geometry (SoundGeometry.h): the manager's tree of geometry world boxes,
    // made with the first geometry; without geometry the occlusion query reports none.
    SoundGeometryTree* m_geometryTree = nullptr;
    SoundListNode m_geometries;           // owners: SoundGeometry
    SoundListNode m_geometryChangedList;  // owners: SoundGeometry (m_changedNode)
    float m_geometryWorldSize = 1000.0f;  // width of the trees' space
    bool m_geometryChanged = true;  // cleared by the update
    // Sounds: a sound's reads made off the system's own thread hold the read lock.
    uint32_t m_threadId = 0;  // the thread init ran on; 0 before init
    SoundCrit* m_readCrit = nullptr;

    // Built by init, removed by close.
    SoundOutputSoftware* m_softwareOutput = nullptr;
    SoundOutputEmulated* m_emulatedOutput = nullptr;
    SoundChannelGroup* m_masterChannelGroup = nullptr;
    SoundListNode m_channelGroups;  // top-level channel groups, newest first (owners: groups)
    SoundGroup* m_masterSoundGroup = nullptr;
    SoundListNode m_soundGroups;        // sound groups none of whose sounds play (engine-wide lock)
    SoundListNode m_activeSoundGroups;  // sound groups the fade pass walks (engine-wide lock)
    SoundListNode m_freeChannels;       // owners: SoundChannel (m_freeNode)
    SoundCrit* m_systemCrit = nullptr;  // with m_readCrit, the system's two locks
    SoundThread m_streamThread;
    SoundCrit* m_streamCrit[3] = {};
    SoundListNode m_streamChannels;  // stream channels the stream pass refills
    SoundListNode m_streamSounds;    // stream sounds (owners: SoundClip, m_streamLink)
    SoundListNode* m_streamCursor = nullptr;
    uint32_t m_lastUpdateMs = 0;
    bool m_lastUpdateSet = false;

    // Virtual channels in play (SoundChannel.cpp, SoundChannelPlay.cpp).
    SoundListNode m_usedChannels;  // channels taken by play (owners: SoundChannel, m_freeNode)
    SoundListNode m_priorityList;  // by sort key, most important first (owners: SoundChannel, m_sortNode)

    // Sounds made by creation, newest first (engine-wide lock; owners: SoundClip, m_node),
    // and the 16 KB buffer multi-channel sample sets interleave in.
    SoundListNode m_sounds;
    SoundSharedBuffer m_sharedBuffer;
};

// The engine-wide lock shared by every system (the sound and sound-group lists); null
// until the first init makes it.
SoundCrit* SoundSystemEngineCrit();
void SoundSystemSetEngineCrit(SoundCrit* crit);

// The reverb-off record: the ambient record's start value.
SoundReverbProperties SoundSystemReverbOffProperties();

// ---- Set-up before init ------------------------------------------------------------

// Chooses the output type (0 = auto) and builds its object; the same type again keeps
// the object. PLUGIN_MISSING leaves the system without an output.
SoundResult SoundSystemSetOutput(SoundSystem* system, int32_t type);
SoundResult SoundSystemGetOutput(SoundSystem* system, int32_t* type);
SoundResult SoundSystemGetNumDrivers(SoundSystem* system, int32_t* count);
SoundResult SoundSystemGetDriverInfo(SoundSystem* system, int32_t index, char* name, int32_t capacity,
                                     SoundGuid* guid);
SoundResult SoundSystemGetDriverCaps(SoundSystem* system, int32_t index, uint32_t* caps, int32_t* minRate,
                                     int32_t* maxRate, int32_t* speakerMode);
SoundResult SoundSystemGetDriver(SoundSystem* system, int32_t* driver);
SoundResult SoundSystemGetHardwareChannels(SoundSystem* system, int32_t* count2d, int32_t* count3d,
                                           int32_t* total);
SoundResult SoundSystemSetSoftwareChannels(SoundSystem* system, int32_t count);
// length frames per block and count blocks (at least 2).
SoundResult SoundSystemSetDspBufferSize(SoundSystem* system, uint32_t length, int32_t count);
SoundResult SoundSystemGetDspBufferSize(SoundSystem* system, uint32_t* length, int32_t* count);
SoundResult SoundSystemSetSpeakerMode(SoundSystem* system, int32_t mode);
SoundResult SoundSystemSetSpeakerPosition(SoundSystem* system, int32_t speaker, float x, float z, bool active);
// Each out optional.
SoundResult SoundSystemGetSoftwareFormat(SoundSystem* system, int32_t* rate, int32_t* format,
                                         int32_t* outputChannels, int32_t* maxInputChannels,
                                         int32_t* resampleMethod, uint32_t* bits);
SoundResult SoundSystemSet3dSettings(SoundSystem* system, float doppler, float distanceFactor, float rolloff);
SoundResult SoundSystemGet3dSettings(SoundSystem* system, float* doppler, float* distanceFactor, float* rolloff);
// Each vector optional; changes set the listener's moved or turned flag.
SoundResult SoundSystemSet3dListenerAttributes(SoundSystem* system, int32_t listener, const SoundVector* position,
                                               const SoundVector* velocity, const SoundVector* forward,
                                               const SoundVector* up);
SoundResult SoundSystemGet3dListenerAttributes(SoundSystem* system, int32_t listener, SoundVector* position,
                                               SoundVector* velocity, SoundVector* forward, SoundVector* up);
SoundResult SoundSystemGetNumListeners(SoundSystem* system, int32_t* count);
SoundResult SoundSystemGetListener(SoundSystem* system, int32_t index, SoundListener** listener);

// Bearing of (x, z) (in 1/256 units) in whole degrees clockwise from ahead, 0..359.
int32_t SoundSpeakerAngle(int32_t x, int32_t z);

// The operating system's major version that auto output selection reads (default 10).
void SoundSystemSetOsMajorVersion(int32_t major);

// ---- The software mixer and graph objects -------------------------------------------

// Builds the mixer as init does: the DSP locks, the command records, the mix buffers,
// the connection pool, the sound-card unit and the channel-group target unit under it.
SoundResult SoundSystemInitMixer(SoundSystem* system);
// Releases all of it again (safe on a partly built mixer).
SoundResult SoundSystemCloseMixer(SoundSystem* system);

// A unit from a caller's description (name and version..user data taken).
SoundResult SoundSystemCreateDspShort(SoundSystem* system, const SoundDspDescription* description,
                                      SoundDspUnit** unit);
// As above taking also size, category, format, plug-in data, resampler block length and
// type; with clear unset *unit may name memory to set up in place.
SoundResult SoundSystemCreateDsp(SoundSystem* system, const SoundDspDescription* description, SoundDspUnit** unit,
                                 bool clear);
// Type 1 is the mixer unit; others the first registered DSP record of that type.
SoundResult SoundSystemCreateDspByType(SoundSystem* system, int32_t type, SoundDspUnit** unit);
SoundResult SoundSystemGetSoundCardUnit(SoundSystem* system, SoundDspUnit** unit);
// Enter and leave the DSP command-list lock.
SoundResult SoundSystemLockDsp(SoundSystem* system);
SoundResult SoundSystemUnlockDsp(SoundSystem* system);

// ---- Init, close and the update -------------------------------------------------------

// maxChannels 0..4095 virtual channels; flags SOUND_INIT_...; extra is handed to the
// output unchanged. Any failure after the output is up leaves the system closed. An
// initialised system is closed first and starts again with the new settings.
SoundResult SoundSystemInit(SoundSystem* system, int32_t maxChannels, uint32_t flags, void* extraDriverData);
// full: everything init made (the user's close); otherwise the partial close that init
// runs first, which keeps the output, the reverbs and the graph objects.
SoundResult SoundSystemClose(SoundSystem* system, bool full);
// The engine's per-frame work on the caller's thread.
SoundResult SoundSystemUpdate(SoundSystem* system);
// True on the thread init ran on, and while there is no such thread (no system, not
// initialised).
bool SoundSystemOnOwnThread(const SoundSystem* system);
// Each out optional: the DSP, stream and update meters' percentages and their sum (a
// meter that cannot report is left out).
SoundResult SoundSystemGetCpuUsage(SoundSystem* system, float* dsp, float* stream, float* update, float* total);
// Refills every stream's ring (the stream thread's pass).
SoundResult SoundSystemStreamPass(SoundSystem* system);
SoundResult SoundSystemStopRecording(SoundSystem* system);
// name may be null.
SoundResult SoundSystemCreateChannelGroup(SoundSystem* system, const char* name, SoundChannelGroup** group);
SoundResult SoundSystemCreateSoundGroup(SoundSystem* system, const char* name, SoundGroup** group);
SoundResult SoundSystemGetMasterChannelGroup(SoundSystem* system, SoundChannelGroup** group);
SoundResult SoundSystemGetMasterSoundGroup(SoundSystem* system, SoundGroup** group);
// Reverb instance properties->instance (0..3): makes its unit on first use.
SoundResult SoundSystemSetReverbProperties(SoundSystem* system, const SoundReverbProperties* properties, bool force);
SoundResult SoundSystemSetAmbientReverbProperties(SoundSystem* system, const SoundReverbProperties* properties,
                                                  bool force);
SoundResult SoundSystemSetAmbientOverride(SoundSystem* system, bool on);
SoundResult SoundSystemGetAmbientOverride(SoundSystem* system, bool* on);
SoundResult SoundSystemSetAmbientRecord(SoundSystem* system, const SoundReverbProperties* record);
SoundResult SoundSystemGetAmbientRecord(SoundSystem* system, SoundReverbProperties* record);
// How many 3D reverb objects of kind 1 or 2 the system holds.
int32_t SoundSystemCount3dReverbs(const SoundSystem* system, int32_t kind);

// ---- Play and channel allocation (SoundChannelPlay.cpp) ------------------------------

// index 0..count-1 that channel, -1 any free (else the least important) one, -2 the
// channel *handle names (reused in place; its handle value stays). *handle receives the
// channel's handle; failures clear it except the refused sound type, the audible limit
// and a failing count of the group's playing sounds, which leave it.
SoundResult SoundSystemPlaySound(SoundSystem* system, int32_t index, SoundClip* sound, bool paused, uint32_t* handle);
// The allocation step alone: *channel in (for -2) and out, with its voices attached.
SoundResult SoundSystemGetFreeChannel(SoundSystem* system, int32_t index, SoundClip* sound, SoundChannel** channel);
// Stops every channel that plays sound / whose DSP unit is unit.
SoundResult SoundSystemStopSoundChannels(SoundSystem* system, SoundClip* sound);
SoundResult SoundSystemStopDspChannels(SoundSystem* system, SoundDspUnit* unit);

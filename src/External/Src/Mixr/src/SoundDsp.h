// The nodes of the mixing graph. A unit keeps lists of input and output connections;
// the root (the sound-card unit) is pulled once per block and asks each active input
// for a block, mixes the answers through the connections' levels and then runs its own
// read callback. A unit feeding several outputs runs once per block (processed flag)
// and owns a private buffer; every other unit at depth d mixes into the system's
// shared buffer of depth d + 1. The read path never allocates.
// Graph edits made outside the mixer are queued as commands and run by
// SoundDspFlushCommands at the start of the next block, so the mixer never sees a
// half-linked connection. Operations with a lock argument flush first and then hold
// the connection lock.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <atomic>
#include <cstdint>

class SoundSystem;
class SoundDspConnection;

enum SoundDspFlag : uint32_t {
    SOUND_DSP_FLAG_PROCESSED = 0x1,
    SOUND_DSP_FLAG_ACTIVE = 0x2,
    SOUND_DSP_FLAG_BYPASS = 0x4,
    SOUND_DSP_FLAG_FINISHED = 0x8,
    SOUND_DSP_FLAG_SILENT = 0x10,
    SOUND_DSP_FLAG_INSERTED = 0x20,
    SOUND_DSP_FLAG_REMOVE_PENDING = 0x100,
};

enum SoundDspCommandCode : int32_t {
    SOUND_DSP_CMD_ADD_INPUT = 0,
    SOUND_DSP_CMD_ADD_INPUT_CHECKED = 1,
    SOUND_DSP_CMD_DISCONNECT_FROM = 2,
    SOUND_DSP_CMD_DISCONNECT_INPUTS = 3,
    SOUND_DSP_CMD_DISCONNECT_OUTPUTS = 4,
    SOUND_DSP_CMD_DISCONNECT_ALL = 5,
    SOUND_DSP_CMD_INSERT = 6,
};

// Plug-in units of this DSP type number are kept in the system's listed-unit list
// (nodes owned by the unit) and leave it at release.
inline constexpr int32_t SOUND_DSP_TYPE_LISTED = 14;

// The deepest level below the sound-card unit a unit may sit at.
inline constexpr int32_t SOUND_DSP_MAX_LEVEL = 127;

class SoundDspUnit {
public:
    SoundDspUnit();
    virtual ~SoundDspUnit();
    SoundDspUnit(const SoundDspUnit&) = delete;
    SoundDspUnit& operator=(const SoundDspUnit&) = delete;

    // Destroys the object and gives its memory back to the pool.
    virtual void Free();
    // Produces up to *length frames (clamped to the block length): *out receives the
    // result buffer (scratch or a unit's own), *outChannels its channel count.
    virtual SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                             int32_t speakerMode);
    virtual SoundResult Execute(float* scratch, float** out, uint32_t* length, int32_t channels,
                                int32_t* outChannels, int32_t speakerMode);
    // Validates and copies a description; the unit starts inactive.
    virtual SoundResult Setup(const SoundDspDescription* description);
    virtual SoundResult SetPosition(uint32_t position, bool recurse);
    // Stops what plays through it, unlinks it, calls release; frees it when asked.
    virtual SoundResult Release(bool freeMemory);
    SoundResult GetSystem(SoundSystem** system);
    // Queues a checked connection of input below this unit.
    virtual SoundResult AddInput(SoundDspUnit* input, SoundDspConnection** connection);
    SoundResult Remove();
    SoundResult Reset();
    SoundResult SetParameter(int32_t index, float value);
    // text receives at most 16 characters and a terminator (capacity textLength).
    SoundResult GetParameter(int32_t index, float* value, char* text, int32_t textLength);
    SoundResult GetNumParameters(int32_t* count);
    SoundResult GetParameterInfo(int32_t index, char* name, char* label, char* description, int32_t descriptionLength,
                                 float* min, float* max);
    SoundResult ShowConfigDialog(void* window, int32_t show);
    SoundResult GetInfo(char* name, uint32_t* version, int32_t* channels, int32_t* configWidth, int32_t* configHeight);
    SoundResult GetType(int32_t* type);
    SoundResult SetDefaults(float frequency, float volume, float pan, int32_t priority);
    SoundResult GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority);
    SoundResult SetUserData(void* data);
    SoundResult GetUserData(void** data);
    SoundResult GetInput(int32_t index, SoundDspUnit** unit, SoundDspConnection** connection, bool lock);
    SoundResult GetOutput(int32_t index, SoundDspUnit** unit, SoundDspConnection** connection, bool lock);
    SoundResult GetNumInputs(int32_t* count, bool lock);
    SoundResult GetNumOutputs(int32_t* count, bool lock);

    SoundListNode m_systemNode;  // in the system's unit list
    SoundSystem* m_system = nullptr;
    uint32_t m_serial = 0;  // the unit's number for its life, unique in the process (the profiler's unit id)
    SoundDspState m_state;
    SoundListNode m_inputs;   // owners: connections
    SoundListNode m_outputs;  // owners: connections
    int32_t m_numInputs = 0;
    int32_t m_numOutputs = 0;
    void* m_privateBufferRaw = nullptr;
    float* m_privateBuffer = nullptr;  // while the unit has several outputs
    void* m_userData = nullptr;
    int32_t m_treeLevel = -1;
    int32_t m_lastChannels = 0;
    SoundDspDescription m_description = {};
    float m_defaultVolume = 1.0f;
    float m_defaultFrequency = 44100.0f;
    float m_defaultPan = 0.0f;
    int32_t m_defaultPriority = 128;
    float* m_buffer = nullptr;  // the mix buffer; null when none exists
    int32_t m_bufferChannels = 0;
    // Changed by the mixer (processed, silent, finished) under the graph lock and by graph
    // edits (active, inserted, remove pending) under the connection lock: each change is
    // one atomic read-modify-write, so neither loses the other's bits.
    std::atomic<uint32_t> m_flags{0};
    uint8_t* m_finishedRequest = &m_ownRequest;
    uint8_t m_ownRequest = 0;
    float* m_history = nullptr;
    uint32_t m_historyPosition = 0;
    uint32_t m_historyLength = 0;
    bool m_mixer = false;  // built as the mixer unit (DSP type 1)
    SoundListNode* m_idleNode = nullptr;  // in the system's idle list, for marked plug-in data

protected:
    SoundResult PullRead(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                         int32_t speakerMode);
    SoundResult ReleaseBase(bool freeMemory);
};

// The effect and plain mixing unit: the pull read; frees its history at release.
class SoundDspFilter : public SoundDspUnit {
public:
    SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                     int32_t speakerMode) override;
    SoundResult Release(bool freeMemory) override;
};

// ---- Graph operations ------------------------------------------------------------

// Takes a pool connection (levels copied from templ or cleared) and queues the link;
// the connection may be set at once although the link comes at the next flush.
SoundResult SoundDspAddInput(SoundDspUnit* unit, SoundDspUnit* input, bool checkLoops,
                             SoundDspConnection* templ, SoundDspConnection** connection, bool lock);
// Links now (from the flush or under the connection lock). connection may be given.
SoundResult SoundDspAddInputNow(SoundDspUnit* unit, SoundDspUnit* input, bool checkLoops,
                                SoundDspConnection* connection, SoundDspConnection** connectionOut, bool lock);
// Unlinks the input from (all inputs and outputs when from is null).
SoundResult SoundDspDisconnectFrom(SoundDspUnit* unit, SoundDspUnit* from, SoundDspConnection* connection, bool lock);
SoundResult SoundDspDisconnectAll(SoundDspUnit* unit, bool inputs, bool outputs, bool lock);
// Puts other into this unit's chain at input index.
SoundResult SoundDspInsert(SoundDspUnit* unit, SoundDspUnit* other, int32_t inputIndex,
                           SoundDspConnection** connection, bool lock);
// Takes the unit out of its chain, joining its input to its output when it has one each.
SoundResult SoundDspRemove(SoundDspUnit* unit, bool lock);
SoundResult SoundDspQueueDisconnect(SoundDspUnit* unit, SoundDspUnit* from);
SoundResult SoundDspQueueDisconnectAll(SoundDspUnit* unit, bool inputs, bool outputs);
// Queues SOUND_DSP_CMD_INSERT of other at input index.
SoundResult SoundDspQueueInsert(SoundDspUnit* unit, SoundDspUnit* other, int32_t inputIndex);
// Sets the depth of a unit and its inputs and picks their mix buffers.
SoundResult SoundDspSetTreeLevel(SoundDspUnit* unit, int32_t level);
// Whether to is from or reached through from's inputs.
bool SoundDspWouldLoop(SoundDspUnit* from, SoundDspUnit* to);
// Clears the processed flags of the tree below unit; applies finished requests.
void SoundDspClearProcessed(SoundDspUnit* unit);
// Finished now under the graph lock, else at the next block (clearing is immediate).
SoundResult SoundDspSetFinished(SoundDspUnit* unit, bool finished, bool underLock);
SoundResult SoundDspEnableHistory(SoundDspUnit* unit, uint32_t length);
SoundResult SoundDspGetHistory(SoundDspUnit* unit, float** buffer, uint32_t* position, uint32_t* length);

// Runs the queued graph commands under the connection lock (and the graph lock when
// asked); a nested flush does nothing.
SoundResult SoundDspFlushCommands(SoundSystem* system, bool lockGraph);

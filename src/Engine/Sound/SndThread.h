// The decode thread ("DsDecodeThread") and its tasks: whole-file MP3 decodes into
// device sounds, MP3 and music plug-in streams kept flowing into a device sound's ring
// buffer, and fades of device sounds. Owners hold a task through an HDecodeTask handle;
// tasks run on the thread until done and are destroyed, with their completion
// callbacks, on the interactive thread by the per-frame reap.
// Policies:
// - One lock guards the pending and finished lists only; a task's Process runs
//   outside it. The owner reference, the completion callback and the ready flag are
//   atomics shared by the two threads: the thread publishes the device sound, buffer
//   bytes and format before the ready flag (release), owners read them after it
//   (acquire).
// - A pass (SndThreadRunTasks) is the only scheduler; tests call it directly after
//   starting the module without its thread.
// - Tasks talk to the current device only through the device interface.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndDevice.h"

#include <atomic>
#include <cstdint>

class CSndFilter;
class CSndTaskRef;
class CSndTask;

// An owner's hold on a task ('sdec'); closed with HandleClose.
using HDecodeTask = HandleRec*;
using SndTaskCallback = void (*)(void* arg);

// Sound data longer than this streams.
inline constexpr uint32_t SND_STREAM_MIN_BYTES = 262144;
// Periods of the task kinds, ms.
inline constexpr uint32_t SND_PERIOD_DECODE = 1;
inline constexpr uint32_t SND_PERIOD_FADE = 50;
inline constexpr uint32_t SND_PERIOD_STREAM = 166;
// The reap runs at most this often, ms.
inline constexpr uint32_t SND_REAP_INTERVAL = 166;
// The "AMP" trim header: "AMP", start trim, end trim (little-endian u32 each).
inline constexpr uint32_t SND_AMP_HEADER_BYTES = 11;

// A task's place in a list: tasks are polymorphic, so the lists link this record.
struct SndTaskNode {
    TLink link;
    CSndTask* task = nullptr;
};

// The base of every task.
class CSndTask {
public:
    CSndTask();
    CSndTask(const CSndTask&) = delete;
    CSndTask& operator=(const CSndTask&) = delete;
    // The class's own part first, then this: releases the filter and the device sound,
    // detaches the owner, runs the completion callback while the module runs, unlinks.
    virtual ~CSndTask();
    // One step on the decode thread; true keeps the task pending.
    virtual bool Process() = 0;
    // Milliseconds until the task wants to run again.
    virtual uint32_t GetPeriod() = 0;

    SndTaskNode m_node;
    std::atomic<CSndTaskRef*> m_owner{nullptr};
    uint32_t m_flags = 0;
    HSndBuffer m_sound = nullptr;
    std::atomic<bool> m_ready{false};
    uint32_t m_bufferBytes = 0;
    SndWaveFormat m_format{};
    CSndFilter* m_filter = nullptr;  // the task holds a reference on the chain
    std::atomic<SndTaskCallback> m_callback{nullptr};
    void* m_callbackArg = nullptr;
};

// A stream into a device sound's ring buffer: Open makes and fills the sound, each
// later Process refills the part already played.
class CSndStreamTask : public CSndTask {
public:
    bool Process() override;
    uint32_t GetPeriod() override { return SND_PERIOD_STREAM; }
    // Refills whole blocks behind the play position; false ends the stream.
    virtual bool Refill();
    // Sets format, buffer and block bytes and opens the source; false when it cannot.
    virtual bool OpenSource() = 0;
    // Fills bytes at dst and sets *got; false once no more data follows.
    virtual bool Read(void* dst, uint32_t bytes, uint32_t* got) = 0;
    // Called once when the stream has played out.
    virtual void OnEnd() {}

    uint32_t m_writePos = 0;
    uint32_t m_blockBytes = 0;

private:
    bool Open();
};

// A whole-file decode into PCM, made into a device sound when the data ends.
class CSndPcmDecodeTask : public CSndTask {
public:
    bool Process() override;
    uint32_t GetPeriod() override { return SND_PERIOD_DECODE; }
    // Decodes one more frame onto m_pcm; false at the end of the data.
    virtual bool DecodeFrame() = 0;

    TArray<uint8_t> m_pcm{256};
};

// Starts the module: the MP3 decoder, the music plug-in, the running flag and the
// thread. Always true.
bool SndThreadStart();
// Stops the thread and destroys every task without callbacks; unloads the plug-in.
void SndThreadStop();
// Appends a task to the pending list and wakes the thread.
void SndThreadQueueTask(CSndTask* task);
// One pass over the pending tasks; the milliseconds to the next pass (0xFFFFFFFF: idle).
uint32_t SndThreadRunTasks();
// Destroys finished tasks that no owner holds or that have a callback; at most every
// 166 ms of the sound clock.
void SndThreadReapTasks();
// Starts the module without its thread: the caller runs the passes (tests).
void SndThreadSetManualForTest(bool manual);
// Tasks alive in either list (diagnostics and tests).
uint32_t SndThreadCountTasks();

// A new handle on a task and its owner record; the task is not queued yet.
HDecodeTask SndDecodeTaskAttach(CSndTask* task);
// A whole-file decode or (with SND_FLAG_STREAMING) an MP3 stream of locked file data;
// the task keeps a duplicate of the file handle while it reads the data.
HDecodeTask SndDecodeTaskCreate(HFile file, const void* data, uint32_t bytes, uint32_t flags, CSndFilter* filter);
// A stream of the music plug-in's stream.
HDecodeTask SndDecodeTaskCreatePlugin(uint32_t streamId);
// Whether the task is done; when it made a sound, the caller gets a reference on it,
// its buffer bytes and format. Closes and clears the handle once nothing more comes.
bool SndDecodeTaskGetResult(HDecodeTask* handle, HSndBuffer* sound, uint32_t* bufferBytes, SndWaveFormat* wfx);
// Sets the completion callback (ends a stream); runs fn at once when the task is gone.
void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskCallback fn, void* arg);
// Whether data of these bytes and flags should stream rather than decode whole.
bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags);
// Fades a device sound from baseVolume to silence over durationMs (holds a reference).
void SndThreadFadeOut(HSndBuffer sound, uint32_t durationMs, int32_t baseVolume);
// Whole-file decode tasks alive.
uint32_t SndThreadCountDecodes();
// Reads the trims of an "AMP" header; false (trims 0) without one.
bool SndReadAmpHeader(const void* data, uint32_t bytes, uint32_t* startTrim, uint32_t* endTrim);
// Cuts the trims off decoded PCM of bitsPerSample; trims that reach the length leave
// it empty (logged). The new byte count.
uint32_t SndApplyTrims(uint8_t* pcm, uint32_t count, uint32_t startTrim, uint32_t endTrim, uint32_t bitsPerSample);

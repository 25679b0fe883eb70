/*
 * Plays the software mix on one waveform device and records from another, offered to the sound
 * system as a table of callbacks. For playback, Init opens the device and prepares a ring as long
 * as the DSP buffer, Start hands it over to loop, and mixed data is then written into the same
 * memory through Lock while GetPosition tells how far the device has got. For recording, the
 * device fills a ring of blocks: its callback counts finished blocks and wakes a thread, whose
 * pass queues older blocks again. The callback and the pass share only two counters, the thread
 * and the m_recordOn flag.
 */
#include "Platform/Mixr/SoundOutputWinMm.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t PROBE_RATE = 44100;
// The frame count is cut to a whole number: 5 ms is 240 frames at 48000 Hz and 220 at 44100.
constexpr uint32_t RECORD_BLOCK_MS = 5;
// With both flags on the same header, that single buffer is the start and the end of the loop.
constexpr uint32_t LOOP_FLAGS = WINMM_HEADER_BEGIN_LOOP | WINMM_HEADER_END_LOOP;

// The cast is unchecked, so a callback may only be given a state whose output is a
// SoundOutputWinMm.
SoundOutputWinMm* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputWinMm*>(state->output);
}

// The product name of a device into the caller's text: at most capacity - 1
// characters, always terminated.
SoundResult CopyName(uint32_t (*caps)(uint32_t, WinMmCaps*), int32_t index, char* name, int32_t capacity) {
    WinMmCaps c = {};
    // A negative index is refused before the cast, which would turn -1 into device number
    // 0xFFFFFFFF.
    if (index < 0 || caps(static_cast<uint32_t>(index), &c) != WINMM_OK)
        return SOUND_ERR_INVALID_PARAM;
    // Without room for a name the call still succeeds, so it can serve to test an index. A
    // capacity of 1 gives an empty text.
    if (name && capacity > 0) {
        SoundStrCopyN(name, c.productName, static_cast<uint32_t>(capacity - 1));
        name[capacity - 1] = 0;
    }
    return SOUND_OK;
}

SoundResult GetNumDrivers(SoundOutputState*, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = static_cast<int32_t>(WinMmOutGetNumDevs());
    return SOUND_OK;
}

SoundResult GetDriverName(SoundOutputState*, int32_t index, char* name, int32_t capacity) {
    return CopyName(WinMmOutGetDevCaps, index, name, capacity);
}

// Finds the formats by opening the device in each one and closing it again. An open that fails for
// whatever reason, a busy device included, leaves that bit as it was; bits already in *caps are
// kept.
SoundResult GetDriverCaps(SoundOutputState*, int32_t index, uint32_t* caps) {
    struct Probe {
        int32_t format;
        int32_t channels;
        uint32_t bit;
    };
    static constexpr Probe PROBES[] = {{SOUND_FORMAT_PCM16, 8, 0x4},  {SOUND_FORMAT_PCM8, 2, 0x8},
                                       {SOUND_FORMAT_PCM16, 2, 0x10}, {SOUND_FORMAT_PCM24, 2, 0x20},
                                       {SOUND_FORMAT_PCM32, 2, 0x40}, {SOUND_FORMAT_PCMFLOAT, 2, 0x80}};
    for (const Probe& probe : PROBES) {
        WaveFormat f = {};
        WinMmOut* out = nullptr;
        if (SoundWaveFormatBuild(&f, probe.format, probe.channels, PROBE_RATE, false) == SOUND_OK &&
            WinMmOutOpen(&out, static_cast<uint32_t>(index), &f) == WINMM_OK) {
            // Closed before the next probe, which may need the device to itself.
            WinMmOutClose(out);
            *caps |= probe.bit;
        }
    }
    return SOUND_OK;
}

// Undoes InitDevice from whatever stage it reached, and serves Close, a failed Init and the
// destructor alike. Fields are reset as it goes, so a second call finds nothing to release. The
// headers are unprepared while the device is still open and the ring still exists.
void ReleasePlayback(SoundOutputWinMm* o) {
    // A device still playing gives its buffer back before the ring is freed.
    if (o->m_playing && o->m_waveOut)
        WinMmOutReset(o->m_waveOut);
    o->m_playing = false;
    for (int32_t i = 0; i < o->m_headerCount; ++i) {
        WinMmHeader& h = o->m_headers[i];
        if (o->m_waveOut)
            WinMmOutUnprepareHeader(o->m_waveOut, &h);
        h.flags &= ~WINMM_HEADER_PREPARED;
        h.dataWord = nullptr;
    }
    o->m_headerCount = 0;
    if (o->m_ring)
        SOUND_FREE(o->m_ring);
    o->m_ring = nullptr;
    o->m_ringBytes = 0;
    if (o->m_waveOut)
        WinMmOutClose(o->m_waveOut);
    o->m_waveOut = nullptr;
}

SoundResult Close(SoundOutputState* state) {
    ReleasePlayback(OutputOf(state));
    return SOUND_OK;
}

// On failure this leaves what it has built so far in the output; Init calls ReleasePlayback to
// clear it.
SoundResult InitDevice(SoundOutputWinMm* o, int32_t driver, int32_t rate, int32_t channels, int32_t format) {
    // COM is not needed by this interface's stand-in; the first init only notes it.
    o->m_comInitialised = true;
    WaveFormat f = {};
    SoundResult result = SoundWaveFormatBuild(&f, format, channels, rate, false);
    if (result != SOUND_OK)
        return result;
    switch (WinMmOutOpen(&o->m_waveOut, static_cast<uint32_t>(driver), &f)) {
    case WINMM_OK:
        break;
    case WINMM_ERR_BAD_FORMAT:
        return SOUND_ERR_FORMAT;
    case WINMM_ERR_ALLOCATED:
        return SOUND_ERR_OUTPUT_BUSY;
    default:
        return SOUND_ERR_OUTPUT_INIT;
    }
    uint32_t length = 0;
    int32_t count = 0;
    // The ring holds every DSP block at once: 4 blocks of 1024 samples in 16-bit stereo make 4096
    // * 4 = 16384 bytes.
    SoundSystemGetDspBufferSize(o->m_system, &length, &count);
    if ((result = SoundSamplesToBytes(length * static_cast<uint32_t>(count), &o->m_ringBytes,
                                      static_cast<uint32_t>(channels), format)) != SOUND_OK)
        return result;
    // A single header spans the ring. The loops here and in Start and ReleasePlayback go by this
    // count, and the ring is split evenly by it.
    o->m_headerCount = 1;
    o->m_ring = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(o->m_ringBytes));
    if (!o->m_ring)
        return SOUND_ERR_MEMORY;
    for (int32_t i = 0; i < o->m_headerCount; ++i) {
        const uint32_t bytes = o->m_ringBytes / static_cast<uint32_t>(o->m_headerCount);
        WinMmHeader& h = o->m_headers[i];
        h = {};
        h.data = h.dataWord = o->m_ring + bytes * static_cast<uint32_t>(i);
        h.bufferLength = bytes;
        h.user = static_cast<uintptr_t>(i);
        h.flags = LOOP_FLAGS;
        // The highest loop count the field can hold, so the buffer keeps repeating without being
        // written to the device again.
        h.loops = 0xFFFFFFFF;
        if (WinMmOutPrepareHeader(o->m_waveOut, &h) != WINMM_OK) {
            o->m_playing = false;
            return SOUND_ERR_OUTPUT_ALLOCATED;
        }
    }
    return SOUND_OK;
}

// The rate and format are only read through their pointers: the device opens with exactly what was
// asked for or Init fails.
SoundResult Init(SoundOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t channels,
                 int32_t* format, int32_t, int32_t, void*) {
    SoundOutputWinMm* o = OutputOf(state);
    SoundResult result = InitDevice(o, driver, *rate, channels, *format);
    if (result != SOUND_OK)
        ReleasePlayback(o);
    return result;
}

SoundResult Start(SoundOutputState* state) {
    SoundOutputWinMm* o = OutputOf(state);
    SoundResult result = SoundOutputPolledStart(o);
    if (result != SOUND_OK)
        return result;
    // Set before the buffer is queued, because ReleasePlayback resets the device only when this is
    // true.
    o->m_playing = true;
    for (int32_t i = 0; i < o->m_headerCount; ++i) {
        if (WinMmOutWrite(o->m_waveOut, &o->m_headers[i]) != WINMM_OK) {
            o->m_playing = false;
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        }
    }
    return SOUND_OK;
}

// The polled side stops first; if that fails, the device plays on and m_playing stays true, so a
// later Close still resets it. The device stays open and its header prepared, ready for another
// Start.
SoundResult Stop(SoundOutputState* state) {
    SoundOutputWinMm* o = OutputOf(state);
    SoundResult result = SoundOutputPolledStop(o);
    if (result != SOUND_OK)
        return result;
    o->m_playing = false;
    if (o->m_waveOut)
        WinMmOutReset(o->m_waveOut);
    return SOUND_OK;
}

// Turns the device's byte position into samples per channel: 17640 bytes in 16-bit stereo are
// 17640 * 8 / 16 / 2 = 4410. The product is taken in 64 bits because bytes * 8 would overflow 32
// bits from 512 MB on. The result is not wrapped to the ring's length.
SoundResult GetPosition(SoundOutputState* state, uint32_t* samples) {
    SoundOutputWinMm* o = OutputOf(state);
    uint32_t bytes = 0;
    if (!o->m_waveOut || WinMmOutGetPosition(o->m_waveOut, &bytes) != WINMM_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    int32_t channels = 0;
    uint32_t bits = 0;
    SoundSystemGetSoftwareFormat(o->m_system, nullptr, nullptr, &channels, nullptr, nullptr, &bits);
    // Both values are divisors below.
    if (bits == 0 || channels <= 0)
        return SOUND_ERR_INTERNAL;
    *samples = static_cast<uint32_t>(uint64_t{bytes} * 8 / bits / static_cast<uint32_t>(channels));
    return SOUND_OK;
}

SoundResult Lock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                 uint32_t* len2) {
    SoundOutputWinMm* o = OutputOf(state);
    if (!o->m_ring)
        return SOUND_ERR_INVALID_PARAM;
    // The offset may run past the end and is wrapped here: in a ring of 16384 bytes, 20000 becomes
    // 3616. The pointers lead into the memory the device plays from, so data written there needs
    // no further submission.
    SoundRingLock(o->m_ring, o->m_ringBytes, offset % o->m_ringBytes, length, ptr1, ptr2, len1, len2);
    return SOUND_OK;
}

// Lends the open device, or null before Init and after Close; the output still owns it.
SoundResult GetHandle(SoundOutputState* state, void** handle) {
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    *handle = OutputOf(state)->m_waveOut;
    return SOUND_OK;
}

// ---- Recording ---------------------------------------------------------------------------

void InputCallback(WinMmIn*, uint32_t message, void* instance) {
    auto* o = static_cast<SoundOutputWinMm*>(instance);
    // The reset in StopRecording hands back the queued blocks as if finished. The flag is already
    // off by then, so they are neither counted nor passed to the thread.
    if (!o->m_recordOn.load(std::memory_order_acquire) || message != WINMM_MSG_INPUT_DATA)
        return;
    // Counted before the wake, so the pass has a block to find. Requeuing is left to the thread,
    // since the platform restricts which calls a device callback may make.
    o->m_blocksCompleted.fetch_add(1, std::memory_order_relaxed);
    SoundThreadWake(&o->m_recordThread);
}

SoundResult RecordGetNumDrivers(SoundOutputState*, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = static_cast<int32_t>(WinMmInGetNumDevs());
    return SOUND_OK;
}

// The GUID argument is left unwritten.
SoundResult RecordGetDriverInfo(SoundOutputState*, int32_t index, char* name, int32_t capacity, SoundGuid*) {
    return CopyName(WinMmInGetDevCaps, index, name, capacity);
}

// Also used by the destructor, so it must cope with a recording that never started or was already
// stopped. Clearing the flag first ends the pass's loop and silences the callback.
void StopRecording(SoundOutputWinMm* o) {
    o->m_recordOn.store(false, std::memory_order_release);
    // The reset comes before the thread stops: it waits for a callback in progress, which
    // may still be waking the thread.
    if (o->m_waveIn)
        WinMmInReset(o->m_waveIn);
    SoundThreadStop(&o->m_recordThread);
    // Only after the thread has stopped, because its pass uses both the device and these headers.
    if (o->m_waveIn) {
        for (WinMmHeader& h : o->m_recordHeaders)
            WinMmInUnprepareHeader(o->m_waveIn, &h);
        WinMmInClose(o->m_waveIn);
    }
    o->m_waveIn = nullptr;
    for (WinMmHeader& h : o->m_recordHeaders)
        h = {};
    if (o->m_recordBlocks)
        SOUND_FREE(o->m_recordBlocks);
    o->m_recordBlocks = nullptr;
}

SoundResult RecordStop(SoundOutputState* state) {
    StopRecording(OutputOf(state));
    return SOUND_OK;
}

// Opens the device in the clip's own format and rate, queues the blocks, then starts the thread
// and the device. After a failure past the open, the device and blocks stay with the output until
// RecordStop or the destructor releases them.
SoundResult RecordStart(SoundOutputState* state, int32_t driver, SoundClip* sound, int32_t) {
    SoundOutputWinMm* o = OutputOf(state);
    if (!sound || sound->m_length == 0)
        return SOUND_ERR_INVALID_PARAM;
    const int32_t rate = static_cast<int32_t>(sound->m_defaultFrequency);
    uint32_t bits = 0;
    SoundResult result = SoundFormatGetBits(sound->m_format, &bits);
    if (result != SOUND_OK)
        return result;
    WaveFormat f = {};
    if ((result = SoundWaveFormatBuild(&f, sound->m_format, sound->m_channels, rate, true)) != SOUND_OK)
        return result;
    o->m_recordFormat = sound->m_format;
    o->m_recordRate = rate;
    // For 16-bit stereo at 48000 Hz a frame is 16 * 2 / 8 = 4 bytes and a block 240 * 4 = 960
    // bytes. m_recordLength counts frames, not bytes.
    o->m_recordBlockAlign = bits * static_cast<uint32_t>(sound->m_channels) / 8;
    const uint32_t blockFrames = static_cast<uint32_t>(rate) * RECORD_BLOCK_MS / 1000;
    o->m_recordBlockBytes = blockFrames * o->m_recordBlockAlign;
    o->m_recordLength = blockFrames * SOUND_WINMM_RECORD_BLOCKS;
    switch (WinMmInOpen(&o->m_waveIn, static_cast<uint32_t>(driver), &f, InputCallback, o)) {
    case WINMM_OK:
        break;
    case WINMM_ERR_ALLOCATED:
        return SOUND_ERR_OUTPUT_BUSY;
    case WINMM_ERR_BAD_FORMAT:
        return SOUND_ERR_OUTPUT_FORMAT;
    default:
        return SOUND_ERR_OUTPUT_ALLOCATED;
    }
    // One allocation for all blocks, so RecordLock can treat them as a continuous ring.
    o->m_recordBlocks = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(SOUND_WINMM_RECORD_BLOCKS * o->m_recordBlockBytes));
    if (!o->m_recordBlocks)
        return SOUND_ERR_MEMORY;
    for (int32_t i = 0; i < SOUND_WINMM_RECORD_BLOCKS; ++i) {
        WinMmHeader& h = o->m_recordHeaders[i];
        h = {};
        h.data = h.dataWord = o->m_recordBlocks + static_cast<size_t>(i) * o->m_recordBlockBytes;
        h.bufferLength = h.bytesRecorded = o->m_recordBlockBytes;
        h.user = static_cast<uintptr_t>(i);
    }
    // The last block is held back. The pass queues it when block 0 finishes, and from then on one
    // block is always out of the device's hands.
    for (int32_t i = 0; i < SOUND_WINMM_RECORD_BLOCKS - 1; ++i) {
        if (WinMmInPrepareHeader(o->m_waveIn, &o->m_recordHeaders[i]) != WINMM_OK ||
            WinMmInAddBuffer(o->m_waveIn, &o->m_recordHeaders[i]) != WINMM_OK) {
            o->m_recordOn = false;
            return SOUND_ERR_OUTPUT_ALLOCATED;
        }
    }
    // The order matters: counters are zeroed before the flag goes up, and the flag is up before
    // the device starts. Otherwise the callback could drop the first finished block and the pass
    // would run one behind.
    o->m_blocksRecycled.store(0, std::memory_order_relaxed);
    o->m_blocksCompleted.store(0, std::memory_order_relaxed);
    o->m_recordOn.store(true, std::memory_order_release);
    if ((result = SoundThreadStart(&o->m_recordThread, "Mixr Record thread", SoundOutputWinMmRecordPass, o,
                                   SOUND_THREAD_PRIORITY_TIME_CRITICAL, 0, 0, true, 0)) != SOUND_OK) {
        o->m_recordOn = false;
        return result;
    }
    if (WinMmInStart(o->m_waveIn) != WINMM_OK) {
        o->m_recordOn = false;
        return SOUND_ERR_RECORD;
    }
    return SOUND_OK;
}

// Gives the position in frames, moving a whole block at a time and wrapping with the ring. It
// follows the recycled count, so a finished block shows only once the pass has dealt with it: at
// 240 frames a block, two recycled blocks give 480.
SoundResult RecordGetPosition(SoundOutputState* state, uint32_t* position) {
    SoundOutputWinMm* o = OutputOf(state);
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    // Zero until a first RecordStart has set the frame size.
    if (o->m_recordBlockAlign == 0)
        return SOUND_ERR_INTERNAL;
    const uint32_t block = o->m_blocksRecycled.load(std::memory_order_relaxed) % SOUND_WINMM_RECORD_BLOCKS;
    *position = block * o->m_recordBlockBytes / o->m_recordBlockAlign;
    return SOUND_OK;
}

// Unlike Lock, an offset beyond the ring is refused rather than wrapped, with null pointers and
// zero lengths. A length greater than the ring is cut to its size.
SoundResult RecordLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                       uint32_t* len1, uint32_t* len2) {
    SoundOutputWinMm* o = OutputOf(state);
    const uint32_t size = SOUND_WINMM_RECORD_BLOCKS * o->m_recordBlockBytes;
    if (!o->m_recordBlocks || offset >= size) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return SOUND_ERR_INVALID_PARAM;
    }
    SoundRingLock(o->m_recordBlocks, size, offset, length < size ? length : size, ptr1, ptr2, len1, len2);
    return SOUND_OK;
}

}  // namespace

SoundOutputWinMm::~SoundOutputWinMm() {
    // The record thread and the device's callback reach this object's fields.
    StopRecording(this);
    ReleasePlayback(this);
}

// The record thread's work: catches up with all blocks finished since the last pass, so several
// completions behind one wake are all handled. It ends when the counters meet or recording is
// switched off.
SoundResult SoundOutputWinMmRecordPass(void* output) {
    auto* o = static_cast<SoundOutputWinMm*>(output);
    while (o->m_recordOn.load(std::memory_order_acquire) &&
           o->m_blocksRecycled.load(std::memory_order_relaxed) < o->m_blocksCompleted.load(std::memory_order_relaxed)) {
        const uint32_t recycled = o->m_blocksRecycled.load(std::memory_order_relaxed);
        const int32_t i = static_cast<int32_t>(recycled % SOUND_WINMM_RECORD_BLOCKS);
        // The block queued again is the one before the block just finished. On the first round i
        // is 0 and the held-back last block goes in; on the next, block 1 has finished and block 0
        // follows. The newest data thus stays untouched for one more block.
        const int32_t before = i == 0 ? SOUND_WINMM_RECORD_BLOCKS - 1 : i - 1;
        WinMmInUnprepareHeader(o->m_waveIn, &o->m_recordHeaders[i]);
        WinMmInPrepareHeader(o->m_waveIn, &o->m_recordHeaders[before]);
        WinMmInAddBuffer(o->m_waveIn, &o->m_recordHeaders[before]);
        // A plain store will do, as nothing else changes this counter while recording runs. It
        // comes last, so the position moves only after the requeue.
        o->m_blocksRecycled.store(recycled + 1, std::memory_order_relaxed);
    }
    return SOUND_OK;
}

// Fills the wave header for playback, probing and recording. For 16-bit stereo at 48000 Hz the
// frame is 4 bytes and the rate 192000 bytes per second. On failure *f is left untouched.
SoundResult SoundWaveFormatBuild(WaveFormat* f, int32_t format, int32_t channels, int32_t rate, bool extensible) {
    uint32_t bits = 0;
    SoundResult result = SoundFormatGetBits(format, &bits);
    if (result != SOUND_OK)
        return result;
    // A format without a fixed sample size has no frame size to describe.
    if (bits == 0 || channels <= 0 || rate <= 0)
        return SOUND_ERR_FORMAT;
    *f = {};
    f->channels = static_cast<uint16_t>(channels);
    f->rate = static_cast<uint32_t>(rate);
    f->bits = static_cast<uint16_t>(bits);
    f->blockAlign = static_cast<uint16_t>(bits * static_cast<uint32_t>(channels) / 8);
    f->bytesPerSecond = f->blockAlign * f->rate;
    // The plain header serves up to 16 bits and two channels; deeper or wider formats need the
    // extensible one, which recording requests in every case.
    if (!extensible && bits <= 16 && channels <= 2) {
        f->tag = WAVE_TAG_PCM;
        return SOUND_OK;
    }
    f->tag = WAVE_TAG_EXTENSIBLE;
    // The extensible part adds 22 bytes to the basic header: 2 for the valid bits, 4 for the
    // channel mask and 16 for the subformat.
    f->extraSize = 22;
    f->validBits = static_cast<uint16_t>(bits);
    // Only float has a subformat of its own; every other format goes out as integer PCM.
    memcpy(f->subFormat, format == SOUND_FORMAT_PCMFLOAT ? WAVE_SUBFORMAT_FLOAT : WAVE_SUBFORMAT_PCM, 16);
    return SOUND_OK;
}

const SoundOutputDescription* SoundOutputWinMmDescription() {
    // Built once, on the first call; later calls return the same table. Callbacks not assigned
    // below stay null.
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr WinMM Output";
        d.version = 0x10100;
        d.polling = 1;
        d.type = SOUND_OUTPUT_WINMM;
        d.size = static_cast<uint32_t>(sizeof(SoundOutputWinMm));
        d.getNumDrivers = GetNumDrivers;
        d.getDriverName = GetDriverName;
        d.getDriverCaps = GetDriverCaps;
        d.init = Init;
        d.close = Close;
        d.getHandle = GetHandle;
        d.getPosition = GetPosition;
        d.lock = Lock;
        d.start = Start;
        d.stop = Stop;
        d.recordGetNumDrivers = RecordGetNumDrivers;
        d.recordGetDriverInfo = RecordGetDriverInfo;
        d.recordStart = RecordStart;
        d.recordStop = RecordStop;
        d.recordGetPosition = RecordGetPosition;
        d.recordLock = RecordLock;
        return d;
    }();
    return &s_description;
}

uint32_t SoundOutputWinMmObjectBytes() {
    return static_cast<uint32_t>(sizeof(SoundOutputWinMm));
}

// Builds the object in the caller's memory, which must hold SoundOutputWinMmObjectBytes() bytes
// and be suitably aligned. The memory stays the caller's, so the object is ended by calling its
// destructor, not by delete.
SoundOutput* SoundOutputWinMmConstruct(void* block) {
    return new (block) SoundOutputWinMm;
}

/*
 * Provides two output devices that make no sound. The null device holds no state and refuses every
 * request. The silent device derives from it and imitates playback: it keeps buffer records in a
 * linked list, hands out scratch memory for sample data that is never read, and moves play
 * positions on with the game clock. That clock runs in UpdateListener, so without those calls a
 * playing buffer would never finish. One mutex guards the list, the scratch array and the lock
 * flag.
 */
#include "Engine/Sound/SndMute.h"

#include "Base/Os/Assert.h"
#include "Engine/Sound/SndMain.h"

#include <memory>
#include <mutex>

// A silent buffer. Duplicates are the same record, so they share position and state.
struct SndDeviceBuffer {
    // Starts at 1 for the creator; DuplicateSound and AddRefSound raise it, and the record is
    // deleted when ReleaseSound brings it to 0.
    uint32_t refCount;
    SndDeviceBuffer* prev;
    SndDeviceBuffer* next;
    SndWaveFormat format;
    uint32_t flags;
    bool playing;
    bool looping;
    uint32_t bytes;
    // Byte offset of the play position, below bytes unless the buffer is empty, when it stays 0.
    uint32_t position;
};

namespace {

// The scratch array LockSound hands out is reserved to this many bytes by Init.
constexpr uint32_t SCRATCH_RESERVE = 4410000;
// Room added when a lock asks for as much as the scratch array holds.
constexpr uint32_t SCRATCH_SLACK = 4096;

// Also the base of the silent device, which answers the same to every query.
class CNullDevice : public CSndDevice {
public:
    uint32_t AddRefSound(HSndBuffer) override { return 0; }
    HSndBuffer CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override { return nullptr; }
    void Shutdown() override {}
    HSndBuffer DuplicateSound(HSndBuffer) override { return nullptr; }
    uint32_t GetErrorFlag() override { return 0; }
    uint32_t GetNumHardwareBuffers() override { return 0; }
    const char* GetDeviceName() override { return SND_DEVICE_NAME_UNKNOWN; }
    uint32_t GetEaxVersion() override { return 0; }
    uint32_t GetNum2dChannels() override { return 0; }
    uint32_t GetNum3dChannels() override { return 0; }
    // Leaves the position unwritten, so a caller must look at the result before using it.
    bool GetPosition(HSndBuffer, uint32_t*) override { return false; }
    uint32_t GetSpeakerConfig() override { return 0; }
    const char* GetVendorName() override { return SND_VENDOR_NAME_UNKNOWN; }
    bool Init() override { return false; }
    // Fails without touching the out pointers; they hold nothing usable after a false return.
    bool LockSound(HSndBuffer, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return false; }
    int32_t PlaySound(const SndInfo&, const SndWaveFormat*, HSndBuffer) override { return 0; }
    bool IsPlaying(HSndBuffer) override { return false; }
    uint32_t ReleaseSound(HSndBuffer) override { return 0; }
    void SetEaxLimit(uint32_t) override {}
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetOptimizeStereo(bool) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearErrorFlag() override {}
    void StopLooping(HSndBuffer) override {}
    void Update() override {}
    void SetFrequency(HSndBuffer, uint32_t) override {}
    void UpdateListener(const Coord3f&, const Coord3f&) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetPan(HSndBuffer, float) override {}
    void Set3dPosition(HSndBuffer, const Coord3f&) override {}
    void SetSoundEnvironment(HSndBuffer, const SndSoundEnvironment*) override {}
    int32_t SetVolume(HSndBuffer, int32_t) override { return 0; }
    bool UnlockSound(HSndBuffer, void*, uint32_t, void*, uint32_t, uint32_t) override { return false; }
};

}  // namespace

// The silent device's state: the buffer list (holding no reference), the scratch
// array and the lock flag, all under one mutex.
static std::mutex s_muteLock;
static SndDeviceBuffer* s_bufferHead = nullptr;
static SndDeviceBuffer* s_bufferTail = nullptr;
static std::unique_ptr<uint8_t[]> s_scratch;
static uint32_t s_scratchBytes = 0;
// Set from LockSound to UnlockSound. The mutex is free again in between, so this flag is what
// marks the scratch array as in use.
static bool s_bufferLocked = false;

namespace {

// Overrides only what playback needs; volume, pan, 3D and the capability queries keep the null
// device's answers.
class CMuteDevice final : public CNullDevice {
public:
    uint32_t AddRefSound(HSndBuffer buffer) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        return ++buffer->refCount;
    }

    // The sample data is ignored, but format must not be null because it is copied. The record is
    // filled before the mutex is taken, as no other thread can see it until it is linked.
    HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void*) override {
        auto* buffer = new SndDeviceBuffer{};
        buffer->refCount = 1;
        buffer->format = *format;
        buffer->flags = flags;
        buffer->looping = (flags & SND_FLAG_LOOP_ANY) != 0;
        buffer->bytes = bytes;
        std::lock_guard<std::mutex> guard(s_muteLock);
        buffer->prev = s_bufferTail;
        (s_bufferTail ? s_bufferTail->next : s_bufferHead) = buffer;
        s_bufferTail = buffer;
        return buffer;
    }

    // Frees the scratch array only; buffers stay in the list until their references are released.
    // The zero size makes the next Init or LockSound allocate again.
    void Shutdown() override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        s_scratch.reset();
        s_scratchBytes = 0;
    }

    // Takes no lock itself: AddRefSound locks the mutex, which is not recursive. Since the same
    // record comes back, playing the duplicate also restarts the original.
    HSndBuffer DuplicateSound(HSndBuffer buffer) override {
        AddRefSound(buffer);
        return buffer;
    }

    bool GetPosition(HSndBuffer buffer, uint32_t* position) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        *position = buffer->position;
        return true;
    }

    bool Init() override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        if (s_scratchBytes < SCRATCH_RESERVE) {
            // The contents are left uninitialised, which avoids clearing over 4 MB that each lock
            // overwrites anyway.
            s_scratch = std::make_unique_for_overwrite<uint8_t[]>(SCRATCH_RESERVE);
            s_scratchBytes = SCRATCH_RESERVE;
        }
        return true;
    }

    // Offers the whole request as one region, so the second is null with 0 bytes. The buffer and
    // offset play no part, and only one lock may be open at a time across all buffers.
    bool LockSound(HSndBuffer, uint32_t, uint32_t bytes, void** pointer1, uint32_t* bytes1, void** pointer2,
                   uint32_t* bytes2) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        ASSERT(!s_bufferLocked);
        s_bufferLocked = true;
        // A request equal to the size also grows the array: 4410000 bytes gives 4414096.
        if (bytes >= s_scratchBytes) {
            // What was written before is not kept: every lock fills its region anew.
            s_scratchBytes = bytes + SCRATCH_SLACK;
            s_scratch = std::make_unique_for_overwrite<uint8_t[]>(s_scratchBytes);
        }
        *pointer1 = s_scratch.get();
        *bytes1 = bytes;
        if (pointer2)
            *pointer2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }

    // Rewinds even a buffer that is already playing. The loop state is left as it was, so a buffer
    // that went through StopLooping plays once.
    int32_t PlaySound(const SndInfo&, const SndWaveFormat*, HSndBuffer buffer) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        buffer->position = 0;
        buffer->playing = true;
        return 0;
    }

    bool IsPlaying(HSndBuffer buffer) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        return buffer->playing;
    }

    uint32_t ReleaseSound(HSndBuffer buffer) override {
        // The mutex is held through the unlink and delete so that UpdateListener cannot be
        // standing on the record.
        std::lock_guard<std::mutex> guard(s_muteLock);
        uint32_t prevCount = buffer->refCount;
        ASSERT(prevCount);
        uint32_t count = --buffer->refCount;
        if (!count) {
            (buffer->prev ? buffer->prev->next : s_bufferHead) = buffer->next;
            (buffer->next ? buffer->next->prev : s_bufferTail) = buffer->prev;
            delete buffer;
        }
        return count;
    }

    // Playback is not cut: the buffer runs on to its end, where UpdateListener stops it.
    void StopLooping(HSndBuffer buffer) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        buffer->looping = false;
    }

    // The silent device's clock: every playing buffer moves on by the update's elapsed
    // time at its format's byte rate.
    void UpdateListener(const Coord3f&, const Coord3f&) override {
        // Held in 64 bits so that the product with the byte rate cannot overflow.
        uint64_t elapsed = SndGetElapsed();
        std::lock_guard<std::mutex> guard(s_muteLock);
        for (SndDeviceBuffer* buffer = s_bufferHead; buffer; buffer = buffer->next) {
            if (!buffer->playing)
                continue;
            // At 176400 bytes per second, 16 ms adds 2822 bytes, the fraction being dropped. From
            // 9000 in a buffer of 10000 that makes 11822: a looping buffer wraps to 1822, any
            // other stops at 9999.
            uint64_t position = buffer->position + buffer->format.avgBytesPerSec * elapsed / 1000;
            if (position < buffer->bytes) {
                buffer->position = static_cast<uint32_t>(position);
            } else if (buffer->looping && buffer->bytes) {
                buffer->position = static_cast<uint32_t>(position % buffer->bytes);
            } else {
                // An empty buffer stops at 0 rather than before its start.
                buffer->playing = false;
                buffer->position = buffer->bytes ? buffer->bytes - 1 : 0;
            }
        }
    }

    // Discards what was written and only clears the flag, so the next LockSound may reuse the
    // array.
    bool UnlockSound(HSndBuffer, void*, uint32_t, void*, uint32_t, uint32_t) override {
        std::lock_guard<std::mutex> guard(s_muteLock);
        ASSERT(s_bufferLocked);
        s_bufferLocked = false;
        return true;
    }
};

}  // namespace

// Built on the first call and shared by all callers, who must not delete it.
CSndDevice* NullDevice() {
    static CNullDevice device;
    return &device;
}

// One shared object like the null device; its data lives in the statics above, not in the object.
CSndDevice* MuteDevice() {
    static CMuteDevice device;
    return &device;
}

/*
 * Maps sound handles to OpenAL sources: a handle is a CSource pointer, and its reference count
 * decides when the source and its samples go. Samples given at creation are uploaded once and can
 * be shared. Without them the caller locks part of a memory ring and writes to it; unlocking
 * copies the written bytes into pooled buffers and queues them, after taking back those already
 * played. Methods that change a source first go through CSource::Duplicate(), which makes it on
 * demand. Sounds live between a successful Init() and Shutdown(), because their OpenAL calls go
 * through s_api, which is null outside that span.
 */
#include "Engine/Sound/OpenAL/SndDevOpenAL.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndEnv.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Includes the terminating zero, so a device or vendor name keeps at most 47 characters.
constexpr uint32_t NAME_CHARS = 48;
constexpr uint32_t HARDWARE_CHANNELS = 28;
constexpr uint32_t EAX_LIMIT_DEFAULT = 5;
// The lowest version GetEaxVersion() reports once effects are bound: a limit of 5 gives 5, a limit
// of 1 gives 3. With a limit of 0 at start Init() binds no effects and the answer is 0.
constexpr uint32_t EAX_VERSION_EFX = 3;
constexpr ALuint NO_SOURCE = AL_INVALID_NAME;

// The nine EFX functions looked up in this order. A driver with EAXSetDirect (the last)
// takes the EAX blocks; without it (OpenAL Soft) the others carry the reverb.
constexpr const char* EFX_FUNCTIONS[] = {
    "alAuxiliaryEffectSloti", "alDeleteAuxiliaryEffectSlots", "alDeleteEffects",
    "alEffectf",              "alEffectfv",                   "alEffecti",
    "alGenAuxiliaryEffectSlots", "alGenEffects",              "EAXSetDirect",
};

// Read at Init(), so a change during a run leaves the table in s_api alone. Null selects the
// library.
const SndAlApi* s_swappedApi = nullptr;

// ---- Device state -----------------------------------------------------------------------

struct CStream;

// A pooled streaming buffer: free while it has no owner.
struct CPoolEntry {
    // Generated once and refilled for whichever stream takes the entry next; the OpenAL name lives
    // until Shutdown().
    ALuint m_buffer = AL_NONE;
    // The size added to the statistics when the buffer was filled. It is kept here so that exactly
    // the same amount is subtracted when the entry is returned.
    uint32_t bytes = 0;
    // Changed under s_poolMutex. It is compared as an address and not followed.
    CStream* m_owner = nullptr;
};

// A static buffer shared by a source and its duplicates.
struct CBufferObject {
    // Counts the sources that use the buffer, not the handles: AddRefSound() on one source leaves
    // it unchanged, DuplicateSound() raises it.
    std::atomic<uint32_t> refs{1};
    ALuint name = AL_NONE;
};

const SndAlApi* s_api = nullptr;
// Whether s_api came from the library (and so is given back at shutdown).
bool s_apiLoaded = false;
ALCdevice* s_device = nullptr;
ALCcontext* s_context = nullptr;
// Init() tests it for zero to decide whether effects are bound at all, so a zero limit has to be
// set before the device starts.
uint32_t s_eaxLimit = EAX_LIMIT_DEFAULT;
// Set once one of the two reverb paths is ready. Both environment methods do nothing while it is
// false.
bool s_efxBound = false;
void* s_efx[std::size(EFX_FUNCTIONS)] = {};
SndEaxSetDirectFn s_eaxSetDirect = nullptr;

// The reverb through EFX: one EAX reverb effect in one auxiliary slot that every 3D
// source sends to, and one low-pass filter whose settings a source copies when it is
// attached (direct path and send).
struct EfxReverb {
    // Bound before any of the names below is made. A name of zero means that object does not
    // exist, which is how StopEfxReverb() knows what to delete.
    SndEfxApi api;
    ALuint slot;
    ALuint effect;
    ALuint filter;
};
EfxReverb s_efxReverb = {};
// Chooses the path once s_efxBound is set: true sends environments to the effect slot, false to
// s_eaxSetDirect, which is then not null.
bool s_efxReverbOn = false;

bool StartEfxReverb();
void StopEfxReverb();
void SetEfxReverb(const SndEfxReverb& r);
void SetEfxSource(ALuint source, const SndEfxSource& f);
char s_deviceName[NAME_CHARS] = "Unknown Device";
char s_vendorName[NAME_CHARS] = "Unknown Vendor";
// Counts CSource objects, duplicates included, whether or not their OpenAL source has been made
// yet.
std::atomic<uint32_t> s_liveBuffers{0};
std::atomic<bool> s_errorFlag{false};
Snd3dSettings s_settings = {1.0f, 0.15f, 15.0f, 600.0f};

// The pool, its index by OpenAL name and the statistics, under one lock.
std::mutex s_poolMutex;
// The entries are held by pointer because s_poolIndex and UnlockSound() keep raw addresses, which
// must survive growth of the vector.
std::vector<std::unique_ptr<CPoolEntry>> s_pool;
std::unordered_map<ALuint, CPoolEntry*> s_poolIndex;
// Kept for the log line written when a source cannot be generated. A buffer or source has to be
// added and removed exactly once for the totals to hold.
struct Statistics {
    int32_t staticBuffers = 0;
    int64_t staticBytes = 0;
    int32_t streamingBuffers = 0;
    int64_t streamingBytes = 0;
    int32_t sources = 0;
};
Statistics s_stats;

// Reads the error state after a call that must not fail: a failure is logged and
// raises the error flag, which turns sound off at the next update.
bool Checked() {
    ALenum result = s_api->alGetError();
    if (result == AL_NO_ERROR)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "result != AL_NO_ERROR, result = 0x%04x", result);
    s_errorFlag = true;
    return false;
}

void CopyName(char* out, const char* name) {
    std::snprintf(out, NAME_CHARS, "%s", name ? name : "");
}

// Takes any channel count but 1 as stereo and any width but 8 bits as 16, so it relies on
// CreateSound() having refused other formats.
ALenum FormatOf(const SndWaveFormat* format) {
    if (format->channels == 1)
        return format->bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return format->bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

}  // namespace

// ---- Sources ------------------------------------------------------------------------------

namespace {

enum BufferType : uint32_t { BUFFER_TYPE_STATIC = 0, BUFFER_TYPE_STREAMING = 1 };

class CSource;

// A streaming source's ring and the OpenAL format its parts are queued in.
struct CStream {
    CSource* owner = nullptr;
    // Length of the ring in bytes: the bound for locks and the modulus for the play position.
    uint32_t m_bufferSize = 0;
    ALenum format = 0;
    ALsizei frequency = 0;
    // Bytes of the pieces already taken off the queue. OpenAL counts its offset from the start of
    // the current queue, so this supplies the part that unqueueing removes.
    uint64_t bytesPlayed = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    // Start of the locked part between LockSound() and UnlockSound(), otherwise null. One lock at
    // a time is allowed.
    uint8_t* m_lock = nullptr;
    // Played and not told to stop looping: a ring that ran dry starts again when data
    // arrives.
    std::atomic<bool> started{false};
};

class CSource {
public:
    std::atomic<uint32_t> refs{1};
    // Made on first use by either thread.
    std::atomic<ALuint> m_alSource{NO_SOURCE};
    BufferType m_bufferType = BUFFER_TYPE_STATIC;
    // CreateSound() sets either this or the stream, in step with m_bufferType; code that branches
    // on one relies on the other.
    CBufferObject* object = nullptr;
    std::unique_ptr<CStream> stream;
    std::mutex sourceMutex;  // the lazy creation may come from either thread

    ~CSource();
    // Makes sure the OpenAL source exists; false when it cannot be made.
    bool Duplicate();
};

// Drops one source's share. fetch_sub() returns the count before the subtraction, so 1 means this
// was the last user and the OpenAL buffer goes too.
void ReleaseObject(CBufferObject* object) {
    if (object->refs.fetch_sub(1) != 1)
        return;
    // The size is not stored in the object, so it has to be asked for while the buffer name still
    // exists.
    ALint size = 0;
    s_api->alGetBufferi(object->name, AL_SIZE, &size);
    Checked();
    {
        std::lock_guard<std::mutex> lock(s_poolMutex);
        s_stats.staticBuffers -= 1;
        s_stats.staticBytes -= size;
    }
    s_api->alDeleteBuffers(1, &object->name);
    Checked();
    delete object;
}

// The order matters: OpenAL refuses to delete a buffer that is attached to a source, so the source
// goes first and the shared buffer after it. Deleting the source also frees its queued pieces,
// which can then return to the pool.
CSource::~CSource() {
    if (ALuint name = m_alSource; name != NO_SOURCE) {
        s_api->alSourceStop(name);
        s_api->alDeleteSources(1, &name);
        Checked();
        // This lock ends with the block. ReleaseObject() below takes the same mutex, which is not
        // recursive, so holding it longer would deadlock.
        std::lock_guard<std::mutex> lock(s_poolMutex);
        s_stats.sources -= 1;
    }
    if (object)
        ReleaseObject(object);
    if (stream) {
        std::lock_guard<std::mutex> lock(s_poolMutex);
        // Finds queued and played pieces alike by their owner. The OpenAL buffers stay in the
        // pool, ready for another stream to fill.
        for (const auto& entry : s_pool) {
            if (entry->m_owner != stream.get())
                continue;
            s_stats.streamingBuffers -= 1;
            s_stats.streamingBytes -= entry->bytes;
            entry->m_owner = nullptr;
            entry->bytes = 0;
        }
    }
}

// On failure m_alSource stays unset, so the next call tries again. The error is logged here but
// does not raise the error flag, and callers give up their own operation.
bool CSource::Duplicate() {
    // Held over both the test and the creation. Otherwise two threads could each see no source and
    // generate one, and the first name would be lost.
    std::lock_guard<std::mutex> guard(sourceMutex);
    if (m_alSource != NO_SOURCE)
        return true;
    ALuint name = NO_SOURCE;
    s_api->alGenSources(1, &name);
    ALenum result = s_api->alGetError();
    if (result != AL_NO_ERROR) {
        Statistics stats;
        {
            // Copies the numbers under the lock so that the logging runs outside it.
            std::lock_guard<std::mutex> lock(s_poolMutex);
            stats = s_stats;
        }
        LogMsgAnsi(LOG_TYPE_ERROR,
                   "COpenALDevice::CSource::Duplicate() alGenSources failed %#x; static buffers: %d (%dk), "
                   "streaming buffers: %d (%dk), total sources: %d",
                   result, stats.staticBuffers, static_cast<int32_t>(stats.staticBytes / 1024), stats.streamingBuffers,
                   static_cast<int32_t>(stats.streamingBytes / 1024), stats.sources);
        return false;
    }
    ASSERT(name != AL_INVALID_NAME);
    {
        std::lock_guard<std::mutex> lock(s_poolMutex);
        s_stats.sources += 1;
    }
    // A static sound gets its samples once, here. A stream must start with no buffer attached,
    // because OpenAL will not queue onto a source that was given a static one.
    if (m_bufferType == BUFFER_TYPE_STATIC) {
        s_api->alSourcei(name, AL_BUFFER, static_cast<ALint>(object->name));
        Checked();
    }
    // Stored last: other methods read this field without the mutex, and by then the source has its
    // buffer.
    m_alSource = name;
    return true;
}

CSource* SourceOf(HSndBuffer buffer) {
    return reinterpret_cast<CSource*>(buffer);
}

HSndBuffer BufferOf(CSource* source) {
    return reinterpret_cast<HSndBuffer>(source);
}

// Queued pieces that have played go back to the pool.
void ReclaimProcessed(CStream* stream, ALuint source) {
    ALint processed = 0;
    s_api->alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    if (!Checked() || processed <= 0)
        return;
    std::vector<ALuint> names(static_cast<size_t>(processed));
    s_api->alSourceUnqueueBuffers(source, processed, names.data());
    if (!Checked())
        return;
    for (ALuint name : names) {
        ALint size = 0;
        s_api->alGetBufferi(name, AL_SIZE, &size);
        Checked();
        std::lock_guard<std::mutex> lock(s_poolMutex);
        // OpenAL hands back bare names; the index leads from a name to its pool entry without a
        // search through the pool.
        auto found = s_poolIndex.find(name);
        CPoolEntry* buffer = found == s_poolIndex.end() ? nullptr : found->second;
        ASSERT(buffer && buffer->m_buffer == name && buffer->m_owner == stream);
        stream->bytesPlayed += static_cast<uint32_t>(size);
        s_stats.streamingBuffers -= 1;
        s_stats.streamingBytes -= buffer->bytes;
        buffer->m_owner = nullptr;
        buffer->bytes = 0;
    }
}

// Takes count free pool entries for stream, generating OpenAL buffers for the missing.
bool TakeEntries(CStream* stream, uint32_t count, CPoolEntry** out) {
    // Held from the search to the marking of owners, so two streams cannot pick the same free
    // entry.
    std::lock_guard<std::mutex> lock(s_poolMutex);
    uint32_t taken = 0;
    for (const auto& entry : s_pool) {
        if (taken == count)
            break;
        if (!entry->m_owner)
            out[taken++] = entry.get();
    }
    while (taken < count) {
        ALuint name = AL_NONE;
        s_api->alGenBuffers(1, &name);
        if (!Checked())
            break;
        auto entry = std::make_unique<CPoolEntry>();
        entry->m_buffer = name;
        // The address is recorded before the entry is moved into the pool, since the local pointer
        // is empty after the move.
        s_poolIndex[name] = entry.get();
        out[taken++] = entry.get();
        s_pool.push_back(std::move(entry));
    }
    // Only the buffer count rises here. The bytes are added by UnlockSound(), which knows the size
    // of each piece.
    for (uint32_t i = 0; i < taken; ++i) {
        out[i]->m_owner = stream;
        s_stats.streamingBuffers += 1;
    }
    if (taken == count)
        return true;
    for (uint32_t i = 0; i < taken; ++i) {
        out[i]->m_owner = nullptr;
        s_stats.streamingBuffers -= 1;
    }
    return false;
}

// ---- The device -------------------------------------------------------------------------------

class COpenALDevice final : public CSndDevice {
public:
    uint32_t AddRefSound(HSndBuffer buffer) override { return SourceOf(buffer)->refs.fetch_add(1) + 1; }

    HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override;

    // Also cleans up after a failed Init(), so it copes with a missing device or context. Teardown
    // runs backwards: buffers and reverb objects while the context is still current, then the
    // context, the device, and last the library, whose functions all the steps before it use.
    void Shutdown() override {
        if (!s_api)
            return;
        {
            std::lock_guard<std::mutex> lock(s_poolMutex);
            for (const auto& entry : s_pool)
                s_api->alDeleteBuffers(1, &entry->m_buffer);
            s_pool.clear();
            s_poolIndex.clear();
            s_stats = Statistics();
        }
        StopEfxReverb();
        // Discards an error left by the deletions, so that it does not raise the error flag.
        s_api->alGetError();
        if (s_context) {
            // A context must not be current when it is destroyed.
            s_api->alcMakeContextCurrent(nullptr);
            s_api->alcDestroyContext(s_context);
        }
        if (s_device)
            s_api->alcCloseDevice(s_device);
        s_context = nullptr;
        s_device = nullptr;
        s_efxBound = false;
        s_eaxSetDirect = nullptr;
        if (s_apiLoaded)
            OpenALApiUnload();
        s_apiLoaded = false;
        s_api = nullptr;
    }

    // The new sound shares the samples but has its own reference count, volume, position and play
    // state, none of which are copied. Its OpenAL source is made on first use. Streams cannot be
    // duplicated, since each owns its ring.
    HSndBuffer DuplicateSound(HSndBuffer buffer) override {
        CSource* old = SourceOf(buffer);
        ASSERT(old->m_bufferType == BUFFER_TYPE_STATIC);
        auto* source = new CSource;
        source->object = old->object;
        source->object->refs.fetch_add(1);
        s_liveBuffers += 1;
        return BufferOf(source);
    }

    uint32_t GetErrorFlag() override { return s_errorFlag ? 1 : 0; }
    void ClearErrorFlag() override { s_errorFlag = false; }
    uint32_t GetNumHardwareBuffers() override { return s_liveBuffers; }
    const char* GetDeviceName() override { return s_deviceName; }
    const char* GetVendorName() override { return s_vendorName; }
    uint32_t GetEaxVersion() override { return s_efxBound ? std::max(s_eaxLimit, EAX_VERSION_EFX) : 0; }
    uint32_t GetNum2dChannels() override { return HARDWARE_CHANNELS; }
    uint32_t GetNum3dChannels() override { return HARDWARE_CHANNELS; }
    uint32_t GetSpeakerConfig() override { return 0; }
    void Update() override {}

    // A static sound reports the offset in its buffer, a stream the place in its ring. With a ring
    // of 16384 bytes, 40960 bytes played and an offset of 1000, the sum 41960 leaves 9192.
    bool GetPosition(HSndBuffer buffer, uint32_t* position) override {
        CSource* source = SourceOf(buffer);
        *position = 0;
        // Nothing has been queued or played without a source, so zero is a valid answer and no
        // source is made just to ask.
        if (source->m_alSource == NO_SOURCE)
            return true;
        ALint offset = 0;
        s_api->alGetSourcei(source->m_alSource, AL_BYTE_OFFSET, &offset);
        Checked();
        if (source->m_bufferType == BUFFER_TYPE_STATIC) {
            *position = static_cast<uint32_t>(offset);
        } else {
            CStream* stream = source->stream.get();
            *position = static_cast<uint32_t>((stream->bytesPlayed + static_cast<uint32_t>(offset)) %
                                              stream->m_bufferSize);
        }
        return true;
    }

    bool Init() override;

    bool LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                   void** pointer2, uint32_t* bytes2) override {
        CSource* source = SourceOf(buffer);
        ASSERT(source->m_bufferType == BUFFER_TYPE_STREAMING);
        CStream* stream = source->stream.get();
        ASSERT(!stream->m_lock);
        ASSERT(bytes <= stream->m_bufferSize);
        ASSERT(offset < stream->m_bufferSize);
        stream->m_lock = stream->m_buffer.get() + offset;
        // A range that passes the end of the ring is split in two. In a ring of 1000 bytes,
        // locking 300 at offset 900 gives 100 bytes there and 200 at the start.
        uint32_t first = std::min(bytes, stream->m_bufferSize - offset);
        *pointer1 = stream->m_lock;
        *bytes1 = first;
        if (pointer2)
            *pointer2 = bytes > first ? stream->m_buffer.get() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return true;
    }

    bool UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2,
                     uint32_t written) override;

    int32_t PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) override;

    // Asks without creating a source: a sound that has none cannot be playing.
    bool IsPlaying(HSndBuffer buffer) override {
        CSource* source = SourceOf(buffer);
        if (source->m_alSource == NO_SOURCE)
            return false;
        ALint state = 0;
        s_api->alGetSourcei(source->m_alSource, AL_SOURCE_STATE, &state);
        Checked();
        if (state == AL_PLAYING)
            return true;
        // A ring that ran dry is still playing while its stream goes on.
        return source->stream && source->stream->started;
    }

    uint32_t ReleaseSound(HSndBuffer buffer) override {
        CSource* source = SourceOf(buffer);
        // fetch_sub() gives the old count, so one is subtracted again to return what is left. At
        // zero the handle is invalid.
        uint32_t left = source->refs.fetch_sub(1) - 1;
        if (left == 0) {
            s_liveBuffers -= 1;
            delete source;
        }
        return left;
    }

    void SetEaxLimit(uint32_t version) override { s_eaxLimit = version; }
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetOptimizeStereo(bool) override {}

    void Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor, float defaultRange) override {
        s_settings = {rolloff, minDistanceFactor, maxDistanceFactor, defaultRange};
    }

    // A static sound stops at once. For a stream, clearing started keeps UnlockSound() from
    // starting it again, and IsPlaying() turns false when the queue has run out.
    void StopLooping(HSndBuffer buffer) override {
        CSource* source = SourceOf(buffer);
        if (source->stream) {
            // The queued tail plays out; nothing is queued after it.
            source->stream->started = false;
            return;
        }
        if (!source->Duplicate())
            return;
        s_api->alSourceStop(source->m_alSource);
        Checked();
    }

    // OpenAL has no playback rate on a source, so the rate becomes a pitch factor against the
    // samples' own rate: 44100 asked of a 22050 Hz sound gives 2.0.
    void SetFrequency(HSndBuffer buffer, uint32_t samplesPerSec) override {
        CSource* source = SourceOf(buffer);
        if (!source->Duplicate())
            return;
        ALint base = 0;
        if (source->stream) {
            base = source->stream->frequency;
        } else {
            s_api->alGetBufferi(source->object->name, AL_FREQUENCY, &base);
            Checked();
        }
        if (base <= 0)
            return;
        s_api->alSourcef(source->m_alSource, AL_PITCH, static_cast<float>(samplesPerSec) / static_cast<float>(base));
        Checked();
    }

    void UpdateListener(const Coord3f& position, const Coord3f& forward) override {
        s_api->alListener3f(AL_POSITION, position.x, position.y, position.z);
        // The first three values are the direction of view, the last three the up direction, which
        // is fixed at +z.
        const ALfloat orientation[6] = {forward.x, forward.y, forward.z, 0.0f, 0.0f, 1.0f};
        s_api->alListenerfv(AL_ORIENTATION, orientation);
        Checked();
    }

    void SetEnvironment(const SndEnvironment* environment) override {
        if (!s_efxBound)
            return;
        // Clamps a copy, so the caller's environment stays as it was given.
        SndEnvironment clamped = *environment;
        SndEnvClamp(&clamped);
        SndEaxListener3 block = SndEaxListener3From(clamped);
        if (s_efxReverbOn) {
            SetEfxReverb(SndEfxReverbFrom(block));
            return;
        }
        s_eaxSetDirect(s_context, &SND_EAX_LISTENER_SET, SND_EAX_ALL_PARAMETERS, 0, &block, sizeof block);
        s_api->alcProcessContext(s_context);
    }

    void SetSoundEnvironment(HSndBuffer buffer, const SndSoundEnvironment* environment) override {
        if (!s_efxBound)
            return;
        SndSoundEnvironment clamped = *environment;
        SndSoundEnvClamp(&clamped);
        CSource* source = SourceOf(buffer);
        if (!source->Duplicate())
            return;
        ALint relative = 0;
        s_api->alGetSourcei(source->m_alSource, AL_SOURCE_RELATIVE, &relative);
        Checked();
        // PlaySound() makes sounds without SND_FLAG_3D relative to the listener; these get no room
        // effects.
        if (relative)
            return;
        SndEaxSource3 block = SndEaxSource3From(clamped, 1.0f, 0.0f);
        if (s_efxReverbOn) {
            SetEfxSource(source->m_alSource, SndEfxSourceFrom(block));
            return;
        }
        s_eaxSetDirect(s_context, &SND_EAX_SOURCE_SET, SND_EAX_ALL_PARAMETERS, source->m_alSource, &block,
                       sizeof block);
        s_api->alcProcessContext(s_context);
    }

    void SetPan(HSndBuffer buffer, float pan) override {
        CSource* source = SourceOf(buffer);
        if (!source->Duplicate())
            return;
        // From -30 to +30 degrees on the unit circle in front of the listener.
        float t = pan * 0.5f + 0.5f;
        // Maps t from 0 to 1 onto 60 degrees less 30, in radians. Pan -1 gives s = -0.5 and the
        // position (-0.5, 0, 0.866), pan 0 gives (0, 0, 1). The distance stays 1, so panning
        // changes the direction alone. A pan outside -1 to 1 would leave this arc.
        float theta = t * 1.0471976f - 0.5235988f;
        float s = std::sin(theta);
        s_api->alSource3f(source->m_alSource, AL_POSITION, s, 0.0f, std::sqrt(1.0f - s * s));
        Checked();
    }

    void Set3dPosition(HSndBuffer buffer, const Coord3f& position) override {
        CSource* source = SourceOf(buffer);
        if (!source->Duplicate())
            return;
        s_api->alSource3f(source->m_alSource, AL_POSITION, position.x, position.y, position.z);
        Checked();
    }

    int32_t SetVolume(HSndBuffer buffer, int32_t millibels) override {
        CSource* source = SourceOf(buffer);
        if (!source->Duplicate())
            return 0;
        // Hundredths of a decibel become decibels and then an amplitude factor: 0 gives 1.0, -2000
        // is -20 dB and gives 0.1.
        float gain = std::pow(10.0f, (static_cast<float>(millibels) / 100.0f) / 20.0f);
        s_api->alSourcef(source->m_alSource, AL_GAIN, gain);
        Checked();
        return 0;
    }
};

// Null data asks for a stream with a ring of the given size, other data for a static sound of that
// many bytes. Failures are logged and return null without raising the error flag, so one bad sound
// does not turn the device off.
HSndBuffer COpenALDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                      const void* data) {
    if (format->channels != 1 && format->channels != 2) {
        LogMsgAnsi(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed (unsupported channel count %d)",
                   static_cast<int32_t>(format->channels));
        return nullptr;
    }
    if (format->bitsPerSample != 8 && format->bitsPerSample != 16) {
        LogMsgAnsi(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed (unsupported bitrate %d)",
                   static_cast<int32_t>(format->bitsPerSample));
        return nullptr;
    }
    auto source = std::make_unique<CSource>();
    if (!data) {
        source->m_bufferType = BUFFER_TYPE_STREAMING;
        source->stream = std::make_unique<CStream>();
        CStream* stream = source->stream.get();
        stream->owner = source.get();
        stream->m_bufferSize = bytes;
        stream->format = FormatOf(format);
        stream->frequency = static_cast<ALsizei>(format->samplesPerSec);
        stream->m_buffer = std::make_unique<uint8_t[]>(bytes);
    } else {
        (void)flags;
        ALuint name = AL_NONE;
        s_api->alGenBuffers(1, &name);
        if (ALenum result = s_api->alGetError(); result != AL_NO_ERROR) {
            LogMsgAnsi(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() failed %#x", result);
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(s_poolMutex);
            s_stats.staticBuffers += 1;
            s_stats.staticBytes += bytes;
        }
        // OpenAL copies the samples during this call, so the caller's data is not needed
        // afterwards.
        s_api->alBufferData(name, FormatOf(format), data, static_cast<ALsizei>(bytes),
                            static_cast<ALsizei>(format->samplesPerSec));
        if (ALenum result = s_api->alGetError(); result != AL_NO_ERROR) {
            LogMsgAnsi(LOG_TYPE_ERROR, "COpenALDevice::CreateSound() alBufferData failed %#x", result);
            s_api->alDeleteBuffers(1, &name);
            // Clears any error from the deletion, which the next Checked() would otherwise blame
            // on an unrelated call.
            s_api->alGetError();
            std::lock_guard<std::mutex> lock(s_poolMutex);
            s_stats.staticBuffers -= 1;
            s_stats.staticBytes -= bytes;
            return nullptr;
        }
        source->object = new CBufferObject;
        source->object->name = name;
    }
    s_liveBuffers += 1;
    // Ownership passes to the handle's reference count; ReleaseSound() deletes the object when
    // that reaches zero.
    return BufferOf(source.release());
}

// Queues the first written bytes of the locked range, which may be fewer than were locked. The
// pointers and sizes must be those LockSound() returned. Bytes are queued in the order of the
// calls, so the caller has to write the ring in sequence for GetPosition() to match it.
bool COpenALDevice::UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2,
                                uint32_t written) {
    CSource* source = SourceOf(buffer);
    ASSERT(source->m_bufferType == BUFFER_TYPE_STREAMING);
    CStream* stream = source->stream.get();
    ASSERT(stream->m_lock);
    ASSERT(pointer1 == stream->m_lock);
    ASSERT(!pointer2 || pointer2 == stream->m_buffer.get());
    uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(pointer1) - stream->m_buffer.get());
    ASSERT(offset + bytes1 <= stream->m_bufferSize);
    ASSERT(bytes2 <= stream->m_bufferSize);
    ASSERT(written <= bytes1 + bytes2);
    // Cleared before the early returns, so the ring can be locked again even when nothing was
    // queued.
    stream->m_lock = nullptr;
    if (written == 0)
        return true;

    // One buffer per stretch of the ring that holds data. With parts of 100 and 200 bytes and 150
    // written, two buffers take 100 and 50; with 80 written, one takes 80.
    uint32_t bufferCount = written > bytes1 ? 2 : 1;
    ASSERT(bufferCount == 1 || written - bytes1 <= bytes2);
    CPoolEntry* buffers[2] = {};
    if (!TakeEntries(stream, bufferCount, buffers))
        return false;
    const uint8_t* from[2] = {static_cast<const uint8_t*>(pointer1), static_cast<const uint8_t*>(pointer2)};
    uint32_t sizes[2] = {std::min(bytes1, written), written > bytes1 ? written - bytes1 : 0};
    ALuint names[2] = {};
    for (uint32_t i = 0; i < bufferCount; ++i) {
        ASSERT(buffers[i] && buffers[i]->m_buffer != AL_NONE && buffers[i]->m_owner == stream);
        // The entries were free and so are in no queue, which OpenAL requires before a buffer may
        // be refilled. The data is copied, so this part of the ring can be overwritten.
        s_api->alBufferData(buffers[i]->m_buffer, stream->format, from[i], static_cast<ALsizei>(sizes[i]),
                            stream->frequency);
        Checked();
        names[i] = buffers[i]->m_buffer;
        std::lock_guard<std::mutex> lock(s_poolMutex);
        buffers[i]->bytes = sizes[i];
        s_stats.streamingBytes += sizes[i];
    }
    if (!source->Duplicate())
        return false;
    // Played pieces go back first: a source that ran dry counts every queued piece as
    // played, the new ones too once they are queued.
    ReclaimProcessed(stream, source->m_alSource);
    s_api->alSourceQueueBuffers(source->m_alSource, static_cast<ALsizei>(bufferCount), names);
    Checked();
    // A source that PlaySound() has not yet started is in its initial state and not AL_STOPPED,
    // and started is false, so data can be queued ahead without making it sound.
    if (stream->started) {
        ALint state = 0;
        s_api->alGetSourcei(source->m_alSource, AL_SOURCE_STATE, &state);
        if (Checked() && state == AL_STOPPED) {
            s_api->alSourcePlay(source->m_alSource);
            Checked();
        }
    }
    return true;
}

// Settings are made before alSourcePlay() so that the first samples already use them. The return
// value is an OpenAL error code, with 0 for none.
int32_t COpenALDevice::PlaySound(const SndInfo& info, const SndWaveFormat*, HSndBuffer buffer) {
    CSource* source = SourceOf(buffer);
    if (!source->Duplicate())
        return 0;
    ALuint name = source->m_alSource;
    SetVolume(buffer, info.effectiveVolume);
    if (info.flags & SND_FLAG_PAN)
        SetPan(buffer, info.pan);
    if (info.flags & SND_FLAG_FREQUENCY) {
        // The value is used as a pitch factor directly, where SetFrequency() takes samples per
        // second and divides by the sound's own rate.
        s_api->alSourcef(name, AL_PITCH, info.frequency);
        Checked();
    }
    if (info.flags & SND_FLAG_3D) {
        // The 3D settings are read at each start, so Set3dSettings() does not change sounds
        // already playing.
        Snd3dDistances distances = SndDevice3dDistances(info, s_settings);
        s_api->alSourcef(name, AL_REFERENCE_DISTANCE, distances.minDistance);
        s_api->alSourcef(name, AL_MAX_DISTANCE, distances.maxDistance);
        s_api->alSourcef(name, AL_ROLLOFF_FACTOR, s_settings.rolloff);
        s_api->alSource3f(name, AL_POSITION, info.position.x, info.position.y, info.position.z);
    } else {
        // The position then counts from the listener, so a panned sound keeps its side when the
        // listener moves or turns.
        s_api->alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    // A stream must not loop in OpenAL: a looping queue reports no buffers as processed, and
    // ReclaimProcessed() would get nothing back. Static sounds with either flag repeat until
    // StopLooping().
    bool loops = !source->stream && (info.flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED));
    s_api->alSourcei(name, AL_LOOPING, loops ? AL_TRUE : AL_FALSE);
    if (!Checked())
        return AL_INVALID_OPERATION;
    s_api->alSourcePlay(name);
    ALenum result = s_api->alGetError();
    // Set only when the start succeeded. From then on UnlockSound() revives a ring that ran dry
    // and IsPlaying() bridges the gap.
    if (source->stream)
        source->stream->started = result == AL_NO_ERROR;
    return result;
}

// OpenAL Soft has no EAXSetDirect: its EFX EAX reverb takes the same parameters.
// False, with nothing left behind, when an entry point or an object is missing.
bool StartEfxReverb() {
    EfxReverb& e = s_efxReverb;
    e = {};
    if (!SndEfxBind(s_api->alGetProcAddress, &e.api))
        return false;
    // Drops older errors, so that the single test below judges these calls alone.
    s_api->alGetError();
    e.api.genEffects(1, &e.effect);
    e.api.effectI(e.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    e.api.genSlots(1, &e.slot);
    e.api.genFilters(1, &e.filter);
    e.api.filterI(e.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    if (s_api->alGetError() != AL_NO_ERROR) {
        StopEfxReverb();
        return false;
    }
    s_efxReverbOn = true;
    return true;
}

// Does nothing for names that are zero, so it can be called when the reverb never started. The
// function table is cleared last because the deletions use it.
void StopEfxReverb() {
    EfxReverb& e = s_efxReverb;
    if (e.filter)
        e.api.deleteFilters(1, &e.filter);
    if (e.slot)
        e.api.deleteSlots(1, &e.slot);
    if (e.effect)
        e.api.deleteEffects(1, &e.effect);
    e = {};
    s_efxReverbOn = false;
}

void SetEfxReverb(const SndEfxReverb& r) {
    const EfxReverb& e = s_efxReverb;
    SndEfxWriteReverb(e.api, e.effect, r);
    // The slot copies the effect's settings when it is loaded.
    e.api.slotI(e.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e.effect));
    Checked();
}

void SetEfxSource(ALuint source, const SndEfxSource& f) {
    const EfxReverb& e = s_efxReverb;
    e.api.filterF(e.filter, AL_LOWPASS_GAIN, f.direct.gain);
    e.api.filterF(e.filter, AL_LOWPASS_GAINHF, f.direct.gainHf);
    // The direct path must be attached before the same filter is loaded with the values for the
    // send, or both would get the send's values.
    s_api->alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(e.filter));
    e.api.filterF(e.filter, AL_LOWPASS_GAIN, f.send.gain);
    e.api.filterF(e.filter, AL_LOWPASS_GAINHF, f.send.gainHf);
    // The arguments after the property are the slot, the number of the source's send (the first)
    // and the filter for that send.
    e.api.source3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(e.slot), 0, static_cast<ALint>(e.filter));
    Checked();
}

// A device without the effects plays without room environments: worth a line in the
// log, not an error.
void BindEfx() {
    if (!s_api->alcIsExtensionPresent(s_device, "ALC_EXT_EFX")) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: EFX not supported on this device");
        return;
    }
    // Collected locally, so s_efx stays unchanged when a required function is missing.
    void* found[std::size(EFX_FUNCTIONS)] = {};
    for (size_t i = 0; i < std::size(EFX_FUNCTIONS); ++i) {
        found[i] = s_api->alGetProcAddress(EFX_FUNCTIONS[i]);
        // The index test excuses the last entry alone: a missing EAXSetDirect is not a failure but
        // leads to the EFX reverb below.
        if (!found[i] && i + 1 < std::size(EFX_FUNCTIONS)) {
            LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: failed to bind EFX function %s", EFX_FUNCTIONS[i]);
            LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: EFX not supported on this device");
            return;
        }
    }
    std::memcpy(s_efx, found, sizeof s_efx);
    s_eaxSetDirect = reinterpret_cast<SndEaxSetDirectFn>(s_efx[std::size(EFX_FUNCTIONS) - 1]);
    if (!s_eaxSetDirect) {
        if (!StartEfxReverb()) {
            LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: failed to set up the EFX reverb");
            LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: EFX not supported on this device");
            return;
        }
        LogMsgAnsi(LOG_TYPE_DEBUG, "OpenAL: environments through the EFX EAX reverb");
    }
    // Reached only when EAXSetDirect was found or the reverb objects were made, which the
    // environment methods rely on.
    s_efxBound = true;
}

// Each step needs the one before it: table, device, current context, then effects. When the device
// or context fails, Shutdown() takes down what exists; missing effects do not fail the start.
bool COpenALDevice::Init() {
    s_api = s_swappedApi ? s_swappedApi : OpenALApiLoad();
    // Records that the library must be given back. It is set before the first failure path, since
    // Shutdown() reads it.
    s_apiLoaded = s_api && !s_swappedApi;
    s_errorFlag = false;
    s_efxBound = false;
    if (!s_api || !(s_device = s_api->alcOpenDevice(nullptr))) {
        LogMsgAnsi(LOG_TYPE_ERROR, "OpenAL: failed to open default device");
        Shutdown();
        return false;
    }
    s_context = s_api->alcCreateContext(s_device, nullptr);
    if (!s_context || !s_api->alcMakeContextCurrent(s_context)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "OpenAL: failed to create and select a context");
        Shutdown();
        return false;
    }
    if (s_eaxLimit)
        BindEfx();
    // Within the reference distance a sound keeps full gain, and beyond the maximum distance it
    // gets no quieter. With a reference of 2 and a rolloff of 1, a sound 4 units away has gain 2 /
    // (2 + 1 * (4 - 2)) = 0.5.
    s_api->alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    CopyName(s_deviceName, s_api->alcGetString(s_device, ALC_DEVICE_SPECIFIER));
    CopyName(s_vendorName, s_api->alGetString(AL_VENDOR));
    // Leftover errors from the optional steps are dropped, so the first checked call does not
    // raise the flag for them.
    s_api->alGetError();
    return true;
}

COpenALDevice s_openAL;

// Registers the device while static objects are set up. It stands after s_openAL so that the
// object exists by then; the comma expression only supplies a value to initialize.
[[maybe_unused]] const bool s_registered = (SndDeviceRegister(SND_DEVICE_OPENAL, &s_openAL), true);

}  // namespace

CSndDevice* OpenALDevice() {
    return &s_openAL;
}

// Keeps the pointer and not a copy, so the table must stay alive until the device that uses it has
// been shut down.
void OpenALSetApi(const SndAlApi* api) {
    s_swappedApi = api;
}

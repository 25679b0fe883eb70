/*
 * Plays the engine's software mix through an ASIO driver and copies the driver's input into a
 * recording ring. Init loads a driver from the list by name, asks it for its buffer size, rate and
 * channels, and has MakeBuffers create the double buffers. After Start, the driver calls a switch
 * callback for each half it wants filled; the callback finds the output through an atomic pointer,
 * records, mixes one buffer and converts it per channel. RecordStart and Record share the ring
 * under m_recordCrit. Close and the destructor both end in Release, which clears the pointer
 * before it frees anything.
 */
#include "Platform/Mixr/SoundOutputAsio.h"

#include "Base/Rtl/RtlMath.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t NAME_CHARS = 256;
// A channel map entry with this value is handed to Play as source -1, which plays silence on that
// driver output.
constexpr int32_t UNMAPPED = 8;
// Record and Play handle this value themselves, before SoundConvertFormat is reached.
constexpr int32_t FORMAT_DOUBLE = 1000;  // 64-bit float, converted sample by sample

// Message selectors.
enum : int32_t {
    SELECTOR_SUPPORTED = 1,
    ENGINE_VERSION = 2,
    RESET_REQUEST = 3,
    RESYNC_REQUEST = 5,
    LATENCIES_CHANGED = 6,
    SUPPORTS_TIME_INFO = 7,
    SUPPORTS_TIME_CODE = 8,
    MMC_COMMAND = 9,
};

// Atomic because the driver's thread loads the pointer while another thread may set or clear it.
// The function-local static is made on the first call, so no start-up order matters.
std::atomic<SoundOutputAsio*>& Receiver() {
    static std::atomic<SoundOutputAsio*> s_receiver{nullptr};
    return s_receiver;
}

SoundOutputAsio* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputAsio*>(state->output);
}

// The driver list, made on first use.
SoundAsioList* List(SoundOutputAsio* o) {
    // If creation gives null, the field stays null and the next call tries again.
    if (!o->m_driverList)
        o->m_driverList = SoundAsioListCreate();
    return o->m_driverList;
}

// Init reads the rate once; a change the driver announces later is not passed on to the mixer.
void SampleRateDidChange(double) {}

// The engine format of a sample type's path (big-endian types take the little-endian
// paths); 0 for the 32-bit containers of fewer bits (silence), -1 for a type that is
// skipped.
int32_t FormatOf(int32_t type) {
    switch (type) {
    case ASIO_ST_INT16_LSB:
    case ASIO_ST_INT16_MSB:
        return SOUND_FORMAT_PCM16;
    case ASIO_ST_INT24_LSB:
    case ASIO_ST_INT24_MSB:
        return SOUND_FORMAT_PCM24;
    case ASIO_ST_INT32_LSB:
    case ASIO_ST_INT32_MSB:
        return SOUND_FORMAT_PCM32;
    case ASIO_ST_FLOAT32_LSB:
    case ASIO_ST_FLOAT32_MSB:
        return SOUND_FORMAT_PCMFLOAT;
    case ASIO_ST_FLOAT64_LSB:
    case ASIO_ST_FLOAT64_MSB:
        return FORMAT_DOUBLE;
    default:
        // Reached by types without a case above: 9 and 26 give 0 and are played as silence, while
        // 30 gives -1 and is left alone.
        return (type >= 24 && type <= 27) || (type >= 8 && type <= 11) ? 0 : -1;
    }
}

// Undoes a MakeBuffers that failed before the driver had buffers. The null m_bufferInfos it leaves
// tells Release that there is nothing to dispose of and makes a buffer switch return at once.
void FreeBuffers(SoundOutputAsio* o) {
    if (o->m_bufferInfos)
        SOUND_FREE(o->m_bufferInfos);
    if (o->m_channelInfos)
        SOUND_FREE(o->m_channelInfos);
    if (o->m_mixBuffer)
        SOUND_FREE(o->m_mixBuffer);
    o->m_bufferInfos = nullptr;
    o->m_channelInfos = nullptr;
    o->m_mixBuffer = nullptr;
}

// Frees the pointer table alone, not the strings: the entries point at names inside the
// m_channelInfos records. The count is reset with the table so that nobody indexes a freed one.
void FreeNames(SoundSystem* s) {
    if (s && s->m_outputChannelNames)
        SOUND_FREE(s->m_outputChannelNames);
    if (s) {
        s->m_outputChannelNames = nullptr;
        s->m_outputChannelNameCount = 0;
    }
}

// Runs from Close and again from the destructor. Each pointer is cleared once released, so the
// second pass does not free it again.
void Release(SoundOutputAsio* o) {
    SoundOutputAsio* self = o;
    // The exchange clears the receiver only if it still names this output, so closing an old
    // output does not cut off a newer one. It needs the local copy because a failed exchange
    // overwrites its first argument with the value it found.
    Receiver().compare_exchange_strong(self, nullptr);
    // Outside MakeBuffers, non-null records mean that SoundAsioCreateBuffers succeeded, since its
    // failure path frees them. The driver's buffers go first, while the driver is still loaded.
    if (o->m_bufferInfos) {
        SoundAsioDisposeBuffers();
        SOUND_FREE(o->m_bufferInfos);
        o->m_bufferInfos = nullptr;
    }
    if (o->m_channelInfos)
        SOUND_FREE(o->m_channelInfos);
    o->m_channelInfos = nullptr;
    // The exit call takes the driver list, so the list is destroyed after it.
    SoundAsioExit(o->m_driverList);
    if (o->m_mixBuffer)
        SOUND_FREE(o->m_mixBuffer);
    o->m_mixBuffer = nullptr;
    SoundAsioListDestroy(o->m_driverList);
    o->m_driverList = nullptr;
    FreeNames(o->m_system);
    if (o->m_recordRing)
        SOUND_FREE(o->m_recordRing);
    o->m_recordRing = nullptr;
    o->m_recordTarget = nullptr;
    if (o->m_recordCrit)
        SoundCritDelete(o->m_recordCrit);
    o->m_recordCrit = nullptr;
}

SoundResult GetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    SoundAsioList* list = List(OutputOf(state));
    *count = list ? list->count : 0;
    return SOUND_OK;
}

// The answer is OK even for a null name or a capacity of zero, in which case nothing is written.
SoundResult GetDriverName(SoundOutputState* state, int32_t index, char* name, int32_t capacity) {
    if (!name || capacity <= 0)
        return SOUND_OK;
    SoundAsioListGetDriverName(List(OutputOf(state)), index, name, capacity);
    return SOUND_OK;
}

// The index is ignored and the caps are always 0; what the caller learns is whether the list holds
// at least one driver.
SoundResult GetDriverCaps(SoundOutputState* state, int32_t, uint32_t* caps) {
    if (caps)
        *caps = 0;
    SoundAsioList* list = List(OutputOf(state));
    return list && list->count > 0 ? SOUND_OK : SOUND_ERR_OUTPUT_NO_DRIVERS;
}

// Allocation of the buffer and channel records, the mix buffer and the channel-name table,
// the callbacks and the driver's buffers; the driver is loaded and initialised.
SoundResult MakeBuffers(SoundOutputAsio* o, int32_t channels) {
    const int32_t total = o->m_inputCount + o->m_outputCount;
    // The sizes below are products of these values, so zero or negative counts are refused before
    // they are cast to unsigned.
    if (total <= 0 || channels <= 0 || o->m_bufferPreferred <= 0)
        return SOUND_ERR_OUTPUT_INIT;
    o->m_bufferInfos = static_cast<AsioBufferInfo*>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(AsioBufferInfo) * total)));
    o->m_channelInfos = static_cast<AsioChannelInfo*>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(AsioChannelInfo) * total)));
    // One buffer of interleaved floats: 512 frames of 6 channels take 512 * 6 * 4 = 12288 bytes.
    o->m_mixBuffer = static_cast<float*>(
        SOUND_ALLOC_ZERO(static_cast<uint32_t>(o->m_bufferPreferred) * static_cast<uint32_t>(channels) * 4u));
    if (!o->m_bufferInfos || !o->m_channelInfos || !o->m_mixBuffer) {
        FreeBuffers(o);
        return SOUND_ERR_MEMORY;
    }
    // Channels are numbered from 0 in each direction. With 2 inputs and 4 outputs, records 0 and 1
    // are inputs 0 and 1, and records 2 to 5 are outputs 0 to 3. Record and the buffer switch walk
    // the records in this order.
    for (int32_t k = 0; k < total; ++k) {
        const bool input = k < o->m_inputCount;
        o->m_bufferInfos[k].isInput = input ? 1 : 0;
        o->m_bufferInfos[k].channel = input ? k : k - o->m_inputCount;
    }
    o->m_callbacks.bufferSwitch = SoundOutputAsioBufferSwitch;
    o->m_callbacks.sampleRateDidChange = SampleRateDidChange;
    o->m_callbacks.message = SoundOutputAsioMessage;
    o->m_callbacks.bufferSwitchTimeInfo = SoundOutputAsioBufferSwitchTimeInfo;
    // Set before the driver is given the callbacks, so a switch does not find the receiver empty.
    Receiver() = o;
    if (SoundAsioCreateBuffers(o->m_bufferInfos, total, o->m_bufferPreferred, &o->m_callbacks) != ASIO_OK) {
        // The receiver still names this output after a failure, but with m_bufferInfos null a
        // switch returns before it touches anything.
        FreeBuffers(o);
        return SOUND_ERR_OUTPUT_ALLOCATED;
    }
    SoundSystem* s = o->m_system;
    FreeNames(s);
    // One slot more than there are outputs, so the request is not empty when the driver has none.
    // The loop below stops at m_outputCount, which leaves the last zeroed slot null.
    s->m_outputChannelNames =
        static_cast<char**>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(char*)) * static_cast<uint32_t>(o->m_outputCount + 1)));
    // The driver already has its buffers here. They stay recorded in m_bufferInfos, and Release
    // disposes of them.
    if (!s->m_outputChannelNames)
        return SOUND_ERR_MEMORY;
    for (int32_t k = 0; k < total; ++k) {
        AsioChannelInfo& info = o->m_channelInfos[k];
        // Channel number and direction are the inputs of the query; the driver fills in the rest
        // of the record, including the sample type that Record and Play convert by.
        info.channel = o->m_bufferInfos[k].channel;
        info.isInput = o->m_bufferInfos[k].isInput;
        // A refused query ends the walk but not the initialisation: the records after it stay
        // zeroed and the name count stays short.
        if (SoundAsioGetChannelInfo(&info) != ASIO_OK)
            break;
        // The table borrows the name from the record, so it is valid only as long as
        // m_channelInfos is.
        if (!info.isInput && s->m_outputChannelNameCount < o->m_outputCount)
            s->m_outputChannelNames[s->m_outputChannelNameCount++] = info.name;
    }
    return SOUND_OK;
}

// The driver dictates the format: the caller's rate is overwritten with the driver's and the mix
// is always float. A failure returns without undoing earlier steps; what was made by then is left
// for Release.
SoundResult Init(SoundOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t, int32_t* format,
                 int32_t, int32_t, void* extraDriverData) {
    SoundOutputAsio* o = OutputOf(state);
    SoundAsioList* list = List(o);
    if (!list || list->count == 0)
        return SOUND_ERR_OUTPUT_INIT;
    // A negative index, meaning no particular driver, picks the first in the list.
    if (driver < 0)
        driver = 0;
    char name[NAME_CHARS] = {};
    // Loading goes by name, so the index is turned into a name first.
    SoundAsioListGetDriverName(list, driver, name, NAME_CHARS);
    o->m_driverInfo = {};
    o->m_driverInfo.sysRef = extraDriverData;
    if (!SoundAsioListLoadDriver(list, name))
        return SOUND_ERR_OUTPUT_INIT;
    *format = SOUND_FORMAT_PCMFLOAT;
    double driverRate = 0.0;
    // The order counts: the driver must be initialised before it can answer the other queries, and
    // the first failure skips the rest.
    if (SoundAsioInit(&o->m_driverInfo) != ASIO_OK ||
        SoundAsioGetBufferSize(&o->m_bufferMin, &o->m_bufferMax, &o->m_bufferPreferred, &o->m_bufferGranularity) !=
            ASIO_OK ||
        SoundAsioGetSampleRate(&driverRate) != ASIO_OK)
        return SOUND_ERR_OUTPUT_INIT;
    *rate = MathTruncSaturate<int32_t>(driverRate);
    // This first call is a probe. The buffer switch makes the call again after each filled half
    // only if the driver accepted it here.
    o->m_outputReadySupported = SoundAsioOutputReady() == ASIO_OK;
    if (SoundAsioGetChannels(&o->m_inputCount, &o->m_outputCount) != ASIO_OK)
        return SOUND_ERR_OUTPUT_INIT;
    // Record enters this section on each switch, recording or not, so it must exist before the
    // driver gets its callbacks.
    if (!o->m_recordCrit && SoundCritCreate(&o->m_recordCrit, false) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    // These are the mixer's channels, not the driver's. If the query fails the count stays 0 and
    // MakeBuffers refuses it.
    int32_t channels = 0;
    SoundSystemGetSoftwareFormat(o->m_system, nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    return MakeBuffers(o, channels);
}

SoundResult Close(SoundOutputState* state) {
    Release(OutputOf(state));
    return SOUND_OK;
}

// The handle is the driver list, which stays null until a call has needed it.
SoundResult GetHandle(SoundOutputState* state, void** handle) {
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    *handle = OutputOf(state)->m_driverList;
    return SOUND_OK;
}

SoundResult Start(SoundOutputState*) {
    return SoundAsioStart() == ASIO_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult Stop(SoundOutputState*) {
    return SoundAsioStop() == ASIO_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// ---- Recording ---------------------------------------------------------------------------

SoundResult RecordGetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    // Called only so that the list gets made; the count does not depend on it, because recording
    // uses the inputs of the one loaded driver.
    List(OutputOf(state));
    *count = 1;
    return SOUND_OK;
}

// The single recording entry takes the name of the list's first driver. The GUID is not written.
SoundResult RecordGetDriverInfo(SoundOutputState* state, int32_t index, char* name, int32_t capacity, SoundGuid*) {
    if (index != 0)
        return SOUND_ERR_INVALID_PARAM;
    SoundAsioListGetDriverName(List(OutputOf(state)), 0, name, capacity);
    return SOUND_OK;
}

// Prepares the ring but does not set m_recording; until that flag is set, Record leaves the ring
// alone.
SoundResult RecordStart(SoundOutputState* state, int32_t, SoundClip* sound, int32_t loop) {
    SoundOutputAsio* o = OutputOf(state);
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    if (!o->m_recordCrit && SoundCritCreate(&o->m_recordCrit, false) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    // Keeps the driver's thread out of Record while the ring is freed and replaced.
    CSoundCritLock lock(o->m_recordCrit);
    o->m_recordLoop.store(loop != 0, std::memory_order_relaxed);
    // Two driver buffers: 512 preferred frames give a ring of 1024, or 8192 bytes for a stereo
    // clip.
    const uint32_t length = 2u * static_cast<uint32_t>(o->m_bufferPreferred);
    o->m_recordFormat = SOUND_FORMAT_PCMFLOAT;
    o->m_recordLength = length;
    if (o->m_recordRing)
        SOUND_FREE(o->m_recordRing);
    // Cleared until the new ring exists, so a failed allocation leaves Record without a target and
    // it returns early.
    o->m_recordTarget = nullptr;
    o->m_recordRing =
        static_cast<float*>(SOUND_ALLOC_ZERO(length * static_cast<uint32_t>(sound->m_channels) * 4u));
    if (!o->m_recordRing)
        return SOUND_ERR_MEMORY;
    o->m_recordTarget = sound;
    o->m_recordPosition.store(0, std::memory_order_relaxed);
    return SOUND_OK;
}

// Serves as the stop entry. Ring and target stay until the next RecordStart or Release, so what
// was recorded can still be locked and read.
SoundResult RecordNothing(SoundOutputState*) {
    return SOUND_OK;
}

// RecordLock hands out pointers into the output's own ring, so there is nothing to give back.
SoundResult RecordUnlock(SoundOutputState*, void*, void*, uint32_t, uint32_t) {
    return SOUND_OK;
}

// Counted in frames. After a ring that does not loop has filled up, this is the ring length, for
// example 1024, and not 0.
SoundResult RecordGetPosition(SoundOutputState* state, uint32_t* position) {
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    *position = OutputOf(state)->m_recordPosition.load(std::memory_order_relaxed);
    return SOUND_OK;
}

SoundResult RecordLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                       uint32_t* len1, uint32_t* len2) {
    SoundOutputAsio* o = OutputOf(state);
    if (!o->m_recordTarget || !o->m_recordRing)
        return SOUND_ERR_INTERNAL;
    // Offsets and lengths are in bytes here, while m_recordLength is in frames: 1024 frames of 2
    // float channels make 8192.
    const uint32_t ring = o->m_recordLength *
                          static_cast<uint32_t>(o->m_recordTarget->m_channels) * 4u;
    if (offset >= ring) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return SOUND_ERR_INVALID_PARAM;
    }
    // A request longer than the ring is cut to the ring's size, so no byte is handed out twice.
    SoundRingLock(reinterpret_cast<uint8_t*>(o->m_recordRing), ring, offset, length < ring ? length : ring, ptr1,
                  ptr2, len1, len2);
    return SOUND_OK;
}

// ---- The buffer switch -------------------------------------------------------------------

// Input half index of every input channel below the target's channel count into the ring.
void Record(SoundOutputAsio* o, int32_t index) {
    // Held for the whole copy, because RecordStart may free the ring from another thread.
    CSoundCritLock lock(o->m_recordCrit);
    SoundClip* target = o->m_recordTarget;
    if (!target || !o->m_recordRing || !o->m_recording.load(std::memory_order_relaxed))
        return;
    const uint32_t length = o->m_recordLength;
    uint32_t position = o->m_recordPosition.load(std::memory_order_relaxed);
    if (position >= length)
        position = 0;  // a ring that ran to its end starts over when recording is asked again
    const int32_t stride = target->m_channels;
    const uint32_t n = static_cast<uint32_t>(o->m_bufferPreferred);
    for (int32_t k = 0; k < o->m_inputCount; ++k) {
        const AsioBufferInfo& info = o->m_bufferInfos[k];
        // Inputs the clip has no channel for are dropped. Clip channels without an input keep the
        // zeros the ring was allocated with.
        if (info.channel >= stride)
            continue;
        // The ring is interleaved: at position 512 with 2 channels, input 1 starts at float 512 *
        // 2 + 1 = 1025.
        float* dest = o->m_recordRing + static_cast<size_t>(position) * static_cast<uint32_t>(stride) +
                      static_cast<uint32_t>(info.channel);
        const void* source = info.buffers[index];
        const int32_t type = o->m_channelInfos[k].type;
        // A type that gives -1 matches no branch below, so that channel's part of the ring keeps
        // its earlier contents.
        const int32_t format = FormatOf(type);
        if (format == FORMAT_DOUBLE) {
            const auto* in = static_cast<const double*>(source);
            for (uint32_t i = 0; i < n; ++i)
                dest[static_cast<size_t>(i) * static_cast<uint32_t>(stride)] = static_cast<float>(in[i]);
        } else if (format == 0) {
            for (uint32_t i = 0; i < n; ++i)
                dest[static_cast<size_t>(i) * static_cast<uint32_t>(stride)] = 0.0f;
        } else if (format > 0) {
            // The destination advances by the clip's channel count and the source by one sample,
            // since ASIO buffers hold one channel each. Play passes the two steps the other way
            // round.
            SoundConvertFormat(dest, source, SOUND_FORMAT_PCMFLOAT, format, n, stride, 1, 1.0f);
        }
    }
    // The ring is two buffers long, so with 512 frames the position goes 0, 512, 1024 and a copy
    // does not have to be split at the end.
    position += n;
    if (position >= length) {
        if (o->m_recordLoop.load(std::memory_order_relaxed))
            position = 0;
        else
            o->m_recording.store(false, std::memory_order_relaxed);
    }
    o->m_recordPosition.store(position, std::memory_order_relaxed);
}

// Mix channel source (or silence) into one output half of a sample type.
void Play(const float* mix, int32_t source, int32_t channels, int32_t type, void* dest, uint32_t n) {
    // A type of -1 leaves the driver's buffer as it is, because its sample width is not known
    // here.
    const int32_t format = FormatOf(type);
    if (format < 0)
        return;
    if (source < 0 || source >= channels || format == 0) {
        // Unmapped (or a container of fewer bits): silence of the type's width.
        memset(dest, 0, static_cast<size_t>(n) * AsioSampleBytes(type));
        return;
    }
    // Picks one channel out of the interleaved mix: source 2 of 6 channels reads floats 2, 8, 14
    // and so on.
    const float* in = mix + source;
    if (format == FORMAT_DOUBLE) {
        auto* out = static_cast<double*>(dest);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(in[static_cast<size_t>(i) * static_cast<uint32_t>(channels)]);
        return;
    }
    SoundConvertFormat(dest, in, format, SOUND_FORMAT_PCMFLOAT, n, 1, channels, 1.0f);
}

}  // namespace

SoundOutputAsio::~SoundOutputAsio() {
    // The driver's thread reaches this object through the receiver.
    Release(this);
}

SoundOutputAsio* SoundOutputAsioReceiver() {
    return Receiver();
}

// Releases nothing; switches that come later find no output and return.
void SoundOutputAsioResetReceiver() {
    Receiver() = nullptr;
}

int32_t SoundOutputAsioMessage(int32_t selector, int32_t value, void*, double*) {
    switch (selector) {
    case SELECTOR_SUPPORTED:
        // Says which selectors are understood, not which are granted: time code is listed here,
        // yet asking for it gets 0 below.
        return value == ENGINE_VERSION || value == RESET_REQUEST || value == RESYNC_REQUEST ||
                       value == LATENCIES_CHANGED || value == SUPPORTS_TIME_INFO || value == SUPPORTS_TIME_CODE ||
                       value == MMC_COMMAND
                   ? 1
                   : 0;
    case ENGINE_VERSION:
        // The host speaks version 2 of ASIO.
        return 2;
    // Requests are acknowledged without further action here. The 1 for time info tells the driver
    // that it may call bufferSwitchTimeInfo in place of the plain switch.
    case RESET_REQUEST:
    case RESYNC_REQUEST:
    case LATENCIES_CHANGED:
    case SUPPORTS_TIME_INFO:
        return 1;
    default:
        return 0;
    }
}

// The entry for drivers without time info. It builds the time record itself and forwards, so both
// callbacks share one path; the flags stay 0 if the driver cannot give a position.
void SoundOutputAsioBufferSwitch(int32_t index, int32_t directProcess) {
    AsioTime time = {};
    if (SoundAsioGetSamplePosition(&time.samplePosition, &time.systemTime) == ASIO_OK)
        time.flags = ASIO_TIME_SAMPLE_POSITION_VALID | ASIO_TIME_SYSTEM_TIME_VALID;
    SoundOutputAsioBufferSwitchTimeInfo(&time, index, directProcess);
}

// Runs on the driver's thread and has to finish within one buffer's time. The time record is not
// used, and each path returns null.
AsioTime* SoundOutputAsioBufferSwitchTimeInfo(AsioTime*, int32_t index, int32_t) {
    SoundOutputAsio* o = Receiver();
    if (!o || !o->m_bufferInfos || (index != 0 && index != 1))
        return nullptr;
    int32_t channels = 0;
    if (SoundSystemGetSoftwareFormat(o->m_system, nullptr, nullptr, &channels, nullptr, nullptr, nullptr) !=
        SOUND_OK)
        return nullptr;
    // Recording comes before mixing, so input is kept even when the mix fails.
    Record(o, index);
    const uint32_t n = static_cast<uint32_t>(o->m_bufferPreferred);
    if (SoundOutputMix(o, o->m_mixBuffer, n) != SOUND_OK)
        return nullptr;
    const int32_t* map = o->m_system->m_asioChannelMap;
    // Counts the outputs actually played, and thus the map entries used. With a map starting 1, 0
    // the first driver output gets mix channel 1 and the second gets channel 0.
    int32_t j = 0;
    for (int32_t k = o->m_inputCount; k < o->m_inputCount + o->m_outputCount; ++k) {
        const AsioBufferInfo& info = o->m_bufferInfos[k];
        if (info.channel >= channels || j >= SOUND_MAX_SPEAKERS)
            continue;
        const int32_t source = map[j++];
        Play(o->m_mixBuffer, source == UNMAPPED ? -1 : source, channels, o->m_channelInfos[k].type,
             info.buffers[index], n);
    }
    // Tells the driver that the half is filled, so it need not wait for the callback to return.
    if (o->m_outputReadySupported)
        SoundAsioOutputReady();
    return nullptr;
}

// Built once, on the first call, and shared by all callers afterwards.
const SoundOutputDescription* SoundOutputAsioDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr ASIO Output";
        d.version = 0x10100;
        // No polling: the driver's switch asks for each block itself.
        d.polling = 0;
        d.type = SOUND_OUTPUT_ASIO;
        d.size = static_cast<uint32_t>(sizeof(SoundOutputAsio));
        d.getNumDrivers = GetNumDrivers;
        d.getDriverName = GetDriverName;
        d.getDriverCaps = GetDriverCaps;
        d.init = Init;
        d.close = Close;
        d.getHandle = GetHandle;
        d.start = Start;
        d.stop = Stop;
        d.recordGetNumDrivers = RecordGetNumDrivers;
        d.recordGetDriverInfo = RecordGetDriverInfo;
        d.recordStart = RecordStart;
        d.recordStop = RecordNothing;
        d.recordGetPosition = RecordGetPosition;
        d.recordLock = RecordLock;
        d.recordUnlock = RecordUnlock;
        return d;
    }();
    return &s_description;
}

// The size the block given to SoundOutputAsioConstruct must have.
uint32_t SoundOutputAsioObjectBytes() {
    return static_cast<uint32_t>(sizeof(SoundOutputAsio));
}

// Builds the object in the caller's memory, which must be large enough and suitably aligned. The
// memory stays the caller's, so the object is ended by its destructor and not by a plain delete.
SoundOutput* SoundOutputAsioConstruct(void* block) {
    return new (block) SoundOutputAsio;
}

#include "Platform/DirectSound/DsApi.h"

#include "Base/Rtl/Time.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The silent object: buffers in memory whose play cursor follows the tick clock at
// the buffer's byte rate.
struct DsObject {
    uint32_t speakerConfig = DSSPEAKER_STEREO;
};

struct DsBuffer {
    std::atomic<uint32_t> refs{1};
    uint32_t flags = 0;
    uint32_t bytes = 0;
    DsWaveFormat format{};
    uint32_t frequency = 0;
    std::shared_ptr<std::vector<uint8_t>> data;  // shared by duplicates
    std::mutex mutex;
    bool playing = false;
    bool looping = false;
    uint32_t startMs = 0;
    uint32_t startPosition = 0;
};

struct DsListener {};

namespace {

constexpr DsGuid DEVICE_ID = {0x4B53444E, 0x0001, 0x0001, {0x4B, 0x45, 0x53, 0x54, 0x45, 0x52, 0x55, 0x4E}};

// Bytes the buffer has played since it started; a buffer without a rate stands still.
uint64_t PlayedBytes(const DsBuffer* b) {
    uint32_t rate = b->frequency ? b->frequency * b->format.blockAlign : b->format.avgBytesPerSec;
    return uint64_t{TimeGetMs() - b->startMs} * rate / 1000;
}

// Ends a one-shot buffer that has reached its end; the cursor.
uint32_t Advance(DsBuffer* b) {
    if (!b->playing || b->bytes == 0)
        return b->startPosition;
    uint64_t at = b->startPosition + PlayedBytes(b);
    if (!b->looping && at >= b->bytes) {
        b->playing = false;
        b->startPosition = 0;
        return 0;
    }
    return static_cast<uint32_t>(at % b->bytes);
}

DsResult CreateBuffer(DsObject*, const DsBufferDesc* desc, DsBuffer** out) {
    *out = nullptr;
    // No hardware voices here.
    if (desc->flags & DSBCAPS_LOCHARDWARE)
        return DSERR_UNSUPPORTED;
    auto b = std::make_unique<DsBuffer>();
    b->flags = desc->flags | ((desc->flags & DSBCAPS_PRIMARYBUFFER) ? 0 : DSBCAPS_LOCSOFTWARE);
    b->bytes = desc->bytes;
    if (desc->format)
        b->format = *desc->format;
    b->data = std::make_shared<std::vector<uint8_t>>(desc->bytes);
    *out = b.release();
    return DS_OK;
}

DsResult DuplicateBuffer(DsObject*, DsBuffer* original, DsBuffer** out) {
    if (original->flags & DSBCAPS_PRIMARYBUFFER)
        return DSERR_GENERIC;
    auto b = std::make_unique<DsBuffer>();
    b->flags = original->flags;
    b->bytes = original->bytes;
    b->format = original->format;
    b->data = original->data;
    *out = b.release();
    return DS_OK;
}

DsResult Lock(DsBuffer* b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
              uint32_t) {
    if (offset >= b->bytes || bytes > b->bytes)
        return DSERR_GENERIC;
    uint32_t first = std::min(bytes, b->bytes - offset);
    *p1 = b->data->data() + offset;
    *b1 = first;
    if (p2)
        *p2 = bytes > first ? b->data->data() : nullptr;
    if (b2)
        *b2 = bytes - first;
    return DS_OK;
}

DsResult Play(DsBuffer* b, uint32_t flags) {
    std::lock_guard<std::mutex> lock(b->mutex);
    uint32_t at = Advance(b);
    // Play on a playing buffer changes only its looping, as DirectSound's does.
    b->startPosition = at;
    b->startMs = TimeGetMs();
    b->playing = true;
    b->looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

DsResult GetStatus(DsBuffer* b, uint32_t* status) {
    std::lock_guard<std::mutex> lock(b->mutex);
    Advance(b);
    *status = (b->playing ? DSBSTATUS_PLAYING : 0) | (b->playing && b->looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

DsResult GetPosition(DsBuffer* b, uint32_t* play, uint32_t* write) {
    std::lock_guard<std::mutex> lock(b->mutex);
    uint32_t at = Advance(b);
    if (play)
        *play = at;
    if (write)
        *write = at;
    return DS_OK;
}

DsResult Fails3d(DsBuffer* b) {
    return (b->flags & DSBCAPS_CTRL3D) ? DS_OK : DSERR_GENERIC;
}

bool Enumerate(DsEnumCallback callback, void* context) {
    return callback(&DEVICE_ID, "Silent output", "none", context);
}

constexpr DsApi STAND_IN = {
    [](DsObject** ds) -> DsResult { return *ds = new DsObject, DS_OK; },
    [](DsObject* ds) -> uint32_t { return delete ds, 0u; },
    [](DsObject* ds, uint32_t* config) -> DsResult { return *config = ds->speakerConfig, DS_OK; },
    [](DsObject* ds, uint32_t config) -> DsResult { return ds->speakerConfig = config, DS_OK; },
    [](DsObject*, void*, uint32_t) -> DsResult { return DS_OK; },
    CreateBuffer,
    DuplicateBuffer,
    [](DsBuffer* b) -> uint32_t { return b->refs.fetch_add(1) + 1; },
    [](DsBuffer* b) -> uint32_t {
        uint32_t left = b->refs.fetch_sub(1) - 1;
        if (left == 0)
            delete b;
        return left;
    },
    [](DsBuffer* b, uint32_t* flags, uint32_t* bytes) -> DsResult {
        if (flags)
            *flags = b->flags;
        if (bytes)
            *bytes = b->bytes;
        return DS_OK;
    },
    [](DsBuffer* b, DsWaveFormat* format) -> DsResult { return *format = b->format, DS_OK; },
    [](DsBuffer* b, const DsWaveFormat* format) -> DsResult { return b->format = *format, DS_OK; },
    Lock,
    [](DsBuffer*, void*, uint32_t, void*, uint32_t) -> DsResult { return DS_OK; },
    [](DsBuffer*) -> DsResult { return DS_OK; },
    Play,
    GetStatus,
    GetPosition,
    [](DsBuffer*, int32_t volume) -> DsResult {
        return volume > DSBVOLUME_MAX || volume < DSBVOLUME_MIN ? DSERR_GENERIC : DS_OK;
    },
    [](DsBuffer* b, int32_t) -> DsResult { return (b->flags & DSBCAPS_CTRLPAN) ? DS_OK : DSERR_GENERIC; },
    [](DsBuffer* b, uint32_t frequency) -> DsResult {
        std::lock_guard<std::mutex> lock(b->mutex);
        b->startPosition = Advance(b);
        b->startMs = TimeGetMs();
        b->frequency = frequency;
        return DS_OK;
    },
    [](DsBuffer* b, float, float, float, uint32_t) -> DsResult { return Fails3d(b); },
    [](DsBuffer* b, float, uint32_t) -> DsResult { return Fails3d(b); },
    [](DsBuffer* b, float, uint32_t) -> DsResult { return Fails3d(b); },
    [](DsBuffer* primary, DsListener** listener) -> DsResult {
        *listener = nullptr;
        if (!(primary->flags & DSBCAPS_CTRL3D))
            return DSERR_GENERIC;
        *listener = new DsListener;
        return DS_OK;
    },
    [](DsListener* listener) -> uint32_t { return delete listener, 0u; },
    [](DsListener*, float, float, float, uint32_t) -> DsResult { return DS_OK; },
    [](DsListener*, float, float, float, float, float, float, uint32_t) -> DsResult { return DS_OK; },
    [](DsListener*, float, uint32_t) -> DsResult { return DS_OK; },
    [](DsListener*, float, uint32_t) -> DsResult { return DS_OK; },
    [](DsListener*) -> DsResult { return DS_OK; },
    // No EAX.
    [](DsBuffer*, DsPropertySet** set) -> DsResult { return *set = nullptr, DSERR_UNSUPPORTED; },
    [](DsPropertySet*) -> uint32_t { return 0; },
    [](DsPropertySet*, const DsGuid*, uint32_t, uint32_t* support) -> DsResult {
        return *support = 0, DSERR_UNSUPPORTED;
    },
    [](DsPropertySet*, const DsGuid*, uint32_t, const void*, uint32_t) -> DsResult { return DSERR_UNSUPPORTED; },
    [](DsEnumCallback callback, void* context) -> DsResult { return Enumerate(callback, context), DS_OK; },
    [](DsGuid* id) -> DsResult { return *id = DEVICE_ID, DS_OK; },
    [](const char*, uint32_t*, uint32_t*, char*, size_t) -> bool { return false; },
};

}  // namespace

const DsApi* DsStandIn() {
    return &STAND_IN;
}

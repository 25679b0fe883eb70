/*
 * Implements the DirectSound function table in memory, with no sound device behind it, so that a
 * program can play, capture and set card properties while its calls are watched and made to fail
 * on demand. A table entry typically takes the lock, counts the call, fails if the configuration
 * says so, and then acts on plain structs. No thread moves the cursors: each is worked out from
 * the time since its mark whenever a call needs it, and its state must be settled before anything
 * that affects its speed or place changes. The functions at the end configure, step and inspect
 * this state.
 */
#include "Platform/DirectSound/DsApi.h"

#include "Base/Rtl/Time.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// One lock guards the whole stand-in: the configuration, the clock and every object.
// Callers write through the pointers a lock hands out without it, as with the real
// interface.
namespace {

// The mutex is not recursive, so helpers such as Fails, Advance, Current3d and Support take no
// lock and rely on the caller holding it. An entry that locks must not be called from one that
// already has.
std::mutex s_mutex;

// Where a cursor's time starts: the tick clock, or the manual clock.
struct ClockMark {
    // Both fields are filled at each mark, and ElapsedUs reads the one that belongs to the
    // configured clock.
    uint32_t ms = 0;
    uint64_t us = 0;
};

}  // namespace

// Holds its own copy of the device configuration, so a later DsConfigure does not alter the
// devices already created.
struct DsObject {
    DsDeviceConfig device;
    uint32_t speakerConfig = DSSPEAKER_STEREO;
    std::vector<DsPropertyValue> values;  // what the card's properties hold
};

// The owner is borrowed and not counted, so the device must outlive its property sets, buffers and
// listeners.
struct DsPropertySet {
    DsObject* owner = nullptr;
};

// A sound buffer and its 3D interface in one: the 3D query hands out this same object with one
// more reference. The creator holds the first.
struct DsBuffer {
    uint32_t refs = 1;
    DsObject* owner = nullptr;
    uint32_t flags = 0;
    uint32_t bytes = 0;
    WaveFormat format{};
    DsGuid algorithm{};
    // Zero stands for the rate of the format; see ByteRate.
    uint32_t frequency = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    std::shared_ptr<std::vector<uint8_t>> data;  // shared by duplicates
    bool playing = false;
    bool looping = false;
    uint32_t playFlags = 0;
    bool lost = false;
    uint32_t restores = 0;
    uint32_t position = 0;  // the play cursor when the mark was set
    ClockMark mark;
    // Advance subtracts this from the total due since the mark to learn how far to move, so it
    // must return to zero whenever the mark is renewed.
    uint64_t counted = 0;  // bytes played since the mark
    Ds3dBufferParams applied{};
    // The working copy of the 3D parameters. It differs from the applied ones in a meaningful way
    // only while pending is set.
    Ds3dBufferParams deferred{};
    bool pending = false;
    uint32_t immediateSets = 0;
    uint32_t deferredSets = 0;
    // Filled on the manual clock only, in the order the cursor passed the bytes; nothing empties
    // it during the buffer's life.
    std::vector<uint8_t> played;
};

struct DsListener {
    DsObject* owner = nullptr;
    DsListenerParams applied{};
    DsListenerParams deferred{};
    bool pending = false;
    uint32_t commits = 0;
};

struct DsCapture {
    DsDeviceConfig device;
};

// Has no reference count: its release frees it at once.
struct DsCaptureBuffer {
    WaveFormat format{};
    uint32_t bytes = 0;
    std::vector<uint8_t> data;
    bool started = false;
    bool looping = false;
    uint32_t position = 0;
    ClockMark mark;
    uint64_t counted = 0;
    // Goes on across stops, restarts and DsConfigure, so the recorded stream has no gap in its
    // pattern.
    uint64_t sourceAt = 0;  // bytes of the source received so far
};

namespace {

constexpr DsGuid DEVICE_ID = {0x4B53444E, 0x0001, 0x0001, {0x4B, 0x45, 0x53, 0x54, 0x45, 0x52, 0x55, 0x4E}};
constexpr DsGuid CAPTURE_ID = {0x4B53444E, 0x0002, 0x0001, {0x4B, 0x45, 0x53, 0x54, 0x45, 0x52, 0x55, 0x4E}};
// Filled by position, so the values must follow the order of the fields in Ds3dBufferParams.
constexpr Ds3dBufferParams DEFAULT_3D = {{0, 0, 0}, {0, 0, 0}, 360, 360, {0, 0, 1}, 0, 1.0f, 1e9f, DS3DMODE_NORMAL};
constexpr DsListenerParams DEFAULT_LISTENER = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f};

DsConfig DefaultConfig() {
    DsConfig c;
    DsDeviceConfig out;
    out.id = DEVICE_ID;
    out.description = "Silent output";
    c.devices.push_back(out);
    DsDeviceConfig in;
    in.id = CAPTURE_ID;
    in.description = "Silent input";
    c.captureDevices.push_back(in);
    return c;
}

DsConfig s_config = DefaultConfig();
// Moves only in DsStep and returns to zero in DsConfigure.
uint64_t s_clockUs = 0;
std::array<uint32_t, static_cast<size_t>(DsCall::COUNT)> s_calls = {};
// These lists own nothing. A release must take the object off its list before deleting it, because
// DsStep, DsConfigure and Commit follow the pointers.
std::vector<DsBuffer*> s_buffers;
std::vector<DsCaptureBuffer*> s_captures;
std::vector<DsListener*> s_listeners;
// Holds refused attempts as well; their done flag stays false.
std::vector<DsPropertyCall> s_propertyWrites;
int s_desktop = 0;  // its address is the desktop window's handle

// Counts the call; true when it is to fail, with the configured result.
bool Fails(DsCall call, DsResult* result) {
    uint32_t n = ++s_calls[static_cast<size_t>(call)];
    // The count is raised before the test, so failed calls count too. With failSkip 2, calls 1 and
    // 2 pass, and call 3 and those after it fail. A negative failSkip acts as 0.
    if (s_config.failCall != call || n <= static_cast<uint32_t>(std::max(0, s_config.failSkip)))
        return false;
    *result = s_config.failResult;
    return true;
}

// Returns from the function that uses it, which must give a DsResult and hold the lock. Entries
// clear their output pointers before it, so that a forced failure still leaves them null.
#define DS_FAULT(call)                    \
    do {                                  \
        DsResult failed_ = DS_OK;         \
        if (Fails(call, &failed_))        \
            return failed_;               \
    } while (0)

ClockMark Now() {
    return {TimeGetMs(), s_clockUs};
}

uint64_t ElapsedUs(const ClockMark& mark) {
    if (s_config.manualClock)
        return s_clockUs - mark.us;
    // The subtraction is done in 32 bits so that it survives the tick counter's wrap: from
    // 0xFFFFFFF0 to 0x10 is 32 ms, giving 32000. Widening before the multiplication keeps the
    // product from overflowing.
    return uint64_t{static_cast<uint32_t>(TimeGetMs() - mark.ms)} * 1000;
}

uint32_t ByteRate(const DsBuffer* b) {
    // For example, 22050 Hz with 4-byte blocks gives 88200 bytes a second.
    return b->frequency ? b->frequency * b->format.blockAlign : b->format.bytesPerSecond;
}

// Moves the play cursor to the time now, keeping what it passes on the manual clock;
// a one-shot buffer that reaches its end stops.
void Advance(DsBuffer* b) {
    // Without the size test, a looping buffer of zero bytes would spin forever below, as each run
    // would be 0. A primary buffer may have that size.
    if (!b->playing || b->bytes == 0)
        return;
    // The total is taken from the mark each time, so rounding down does not add up. At 176400
    // bytes a second, steps of 10 us give totals of 1, 3, 5 and so on to 17 after ten steps, where
    // rounding each step alone would give 10.
    const uint64_t due = ElapsedUs(b->mark) * ByteRate(b) / 1000000;
    uint64_t move = due - b->counted;
    b->counted = due;
    const uint8_t* data = b->data->data();
    // With 1000 bytes, the cursor at 900 and 250 to move, the first run is 100. A looping buffer
    // then goes on to 150; a one-shot buffer stops at 0 and the other 150 are dropped. This needs
    // the position to stay below the size, which SetCurrentPosition ensures.
    while (move > 0 && b->playing) {
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(move, b->bytes - b->position));
        // The bytes are copied as the cursor passes, so what is written there afterwards does not
        // change the record.
        if (s_config.manualClock)
            b->played.insert(b->played.end(), data + b->position, data + b->position + run);
        b->position += run;
        move -= run;
        if (b->position == b->bytes) {
            b->position = 0;
            if (!b->looping)
                b->playing = false;
        }
    }
}

// Restarts the time of a cursor that has been brought up to now.
void Remark(DsBuffer* b) {
    b->mark = Now();
    // With an old count left in place, the new and smaller total would make the unsigned
    // difference in Advance wrap to a huge move.
    b->counted = 0;
}

// The counterpart of Advance for recording: it writes generated source bytes at the cursor, by the
// same total-since-mark arithmetic. A one-shot buffer stops once full, with its cursor back at 0,
// and takes no further source bytes.
void AdvanceCapture(DsCaptureBuffer* c) {
    if (!c->started || c->bytes == 0)
        return;
    const uint64_t due = ElapsedUs(c->mark) * c->format.bytesPerSecond / 1000000;
    uint64_t move = due - c->counted;
    c->counted = due;
    while (move > 0 && c->started) {
        c->data[c->position] = DsSourceByte(c->sourceAt++);
        move -= 1;
        if (++c->position == c->bytes) {
            c->position = 0;
            if (!c->looping)
                c->started = false;
        }
    }
}

// Takes the pointer off the list without deleting the object; a pointer that is not listed changes
// nothing.
template <class T>
void Forget(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// A null id picks the first device; an empty list or an unknown id gives null. The result points
// into s_config, so callers copy what they need while they still hold the lock.
const DsDeviceConfig* FindDevice(const std::vector<DsDeviceConfig>& list, const DsGuid* id) {
    if (!id)
        return list.empty() ? nullptr : &list[0];
    for (const DsDeviceConfig& d : list)
        if (memcmp(&d.id, id, sizeof(DsGuid)) == 0)
            return &d;
    return nullptr;
}

DsResult CreateDevice(const DsGuid* id, DsObject** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CREATE_DEVICE);
    const DsDeviceConfig* device = FindDevice(s_config.devices, id);
    if (!device)
        return DSERR_NODRIVER;
    auto* ds = new DsObject;
    ds->device = *device;
    // The speaker setup and the property values are kept apart from the device copy because calls
    // change them, while the copy stays as configured.
    ds->speakerConfig = device->speakerConfig;
    ds->values = device->values;
    *out = ds;
    return DS_OK;
}

DsResult CreateBuffer(DsObject* ds, const DsBufferDesc* desc, DsBuffer** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CREATE_BUFFER);
    const bool primary = (desc->flags & DSBCAPS_PRIMARYBUFFER) != 0;
    const DsCaps& caps = ds->device.caps;
    // A hardware buffer is refused only when both counts are zero: 0 mixing and 8 3D streaming
    // buffers are enough to accept it.
    if ((desc->flags & DSBCAPS_LOCHARDWARE) && caps.freeHwMixingStreamingBuffers == 0 &&
        caps.freeHw3dStreamingBuffers == 0)
        return DSERR_UNSUPPORTED;
    // A primary buffer may come without a format or a size; the others need both.
    if (!primary && (!desc->format || desc->bytes == 0))
        return DSERR_INVALIDPARAM;
    auto b = std::make_unique<DsBuffer>();
    b->owner = ds;
    // A buffer that did not ask for hardware and is not primary reports itself as a software one.
    b->flags = desc->flags | ((primary || (desc->flags & DSBCAPS_LOCHARDWARE)) ? 0 : DSBCAPS_LOCSOFTWARE);
    b->bytes = desc->bytes;
    if (desc->format) {
        // The basic header is copied first because the caller's block may be no longer than that.
        // The full structure is read only when the tag and the extra size show that it is there.
        memcpy(&b->format, desc->format, sizeof(DsWaveFormat));
        if (b->format.tag == WAVE_TAG_EXTENSIBLE && b->format.extraSize >= 22)
            memcpy(&b->format, desc->format, sizeof(WaveFormat));
    }
    // The caller's size field tells whether the descriptor reaches as far as the algorithm; a
    // shorter one leaves it zero.
    if (desc->size >= 36)
        b->algorithm = desc->algorithm;
    // Zero-filled and never resized afterwards, so the pointers from Lock stay valid while a
    // buffer sharing this memory lives.
    b->data = std::make_shared<std::vector<uint8_t>>(desc->bytes);
    b->applied = b->deferred = DEFAULT_3D;
    // Listed while the unique_ptr still owns it, so the buffer is freed if the list cannot grow.
    s_buffers.push_back(b.get());
    *out = b.release();
    return DS_OK;
}

DsResult DuplicateBuffer(DsObject*, DsBuffer* original, DsBuffer** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::DUPLICATE);
    if (original->flags & DSBCAPS_PRIMARYBUFFER)
        return DSERR_GENERIC;
    auto b = std::make_unique<DsBuffer>();
    b->owner = original->owner;
    b->flags = original->flags;
    b->bytes = original->bytes;
    b->format = original->format;
    b->algorithm = original->algorithm;
    // Only the sample memory is shared: a write through one buffer is seen by the other, even
    // after either is released. The cursor, volume, pan, frequency and 3D state start afresh.
    b->data = original->data;
    b->applied = b->deferred = DEFAULT_3D;
    s_buffers.push_back(b.get());
    *out = b.release();
    return DS_OK;
}

uint32_t BufferRelease(DsBuffer* b) {
    std::lock_guard lock(s_mutex);
    uint32_t left = --b->refs;
    if (left == 0) {
        Forget(s_buffers, b);
        delete b;
    }
    return left;
}

DsResult Lock(DsBuffer* b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
              uint32_t) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::LOCK);
    if (b->lost)
        return DSERR_BUFFERLOST;
    // The offset must lie inside the buffer, and the length may be as much as the whole of it,
    // wherever it starts.
    if (offset >= b->bytes || bytes > b->bytes)
        return DSERR_INVALIDPARAM;
    // A range past the end comes back in two parts: in 1000 bytes, 300 from offset 900 give 100
    // there and 200 at the start. Without a wrap the second part is null and 0.
    uint32_t first = std::min(bytes, b->bytes - offset);
    *p1 = b->data->data() + offset;
    *b1 = first;
    if (p2)
        *p2 = bytes > first ? b->data->data() : nullptr;
    if (b2)
        *b2 = bytes - first;
    return DS_OK;
}

// Locked pointers lead straight into the sample memory, so there is nothing to copy back here.
DsResult Unlock(DsBuffer*, void*, uint32_t, void*, uint32_t) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::UNLOCK);
    return DS_OK;
}

DsResult Play(DsBuffer* b, uint32_t flags) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::PLAY);
    if (b->lost)
        return DSERR_BUFFERLOST;
    // Time played so far is settled under the old looping state before that changes. The mark is
    // then renewed even for a stopped buffer, or its idle time would count as played.
    Advance(b);
    // Play on a playing buffer changes only its looping, as DirectSound's does.
    Remark(b);
    b->playing = true;
    b->looping = (flags & DSBPLAY_LOOPING) != 0;
    b->playFlags = flags;
    return DS_OK;
}

DsResult Stop(DsBuffer* b) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::STOP);
    // The cursor keeps the place it has reached, and the next Play goes on from there.
    Advance(b);
    b->playing = false;
    return DS_OK;
}

DsResult GetStatus(DsBuffer* b, uint32_t* status) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::GET_STATUS);
    // A one-shot buffer stops only when it is advanced, so this must come before the flags are
    // read.
    Advance(b);
    *status = (b->playing ? DSBSTATUS_PLAYING : 0) | (b->playing && b->looping ? DSBSTATUS_LOOPING : 0) |
              (b->lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

DsResult GetPosition(DsBuffer* b, uint32_t* play, uint32_t* write) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::GET_POSITION);
    Advance(b);
    // The write cursor stands at the play cursor: nothing is ahead in a driver's hands.
    if (play)
        *play = b->position;
    if (write)
        *write = b->position;
    return DS_OK;
}

DsResult SetCurrentPosition(DsBuffer* b, uint32_t position) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_POSITION);
    if (position >= b->bytes && b->bytes)
        return DSERR_INVALIDPARAM;
    // The bytes passed before the jump are settled first, and the new mark makes time count from
    // the new place. A buffer that is playing goes on playing.
    Advance(b);
    b->position = position;
    Remark(b);
    return DS_OK;
}

DsResult SetVolume(DsBuffer* b, int32_t volume) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_VOLUME);
    if (volume > DSBVOLUME_MAX || volume < DSBVOLUME_MIN)
        return DSERR_INVALIDPARAM;
    // Volume and pan are only stored for inspection; the recorded bytes are not scaled by them.
    b->volume = volume;
    return DS_OK;
}

DsResult SetPan(DsBuffer* b, int32_t pan) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_PAN);
    if (!(b->flags & DSBCAPS_CTRLPAN))
        return DSERR_GENERIC;
    if (pan < -10000 || pan > 10000)
        return DSERR_INVALIDPARAM;
    b->pan = pan;
    return DS_OK;
}

DsResult SetFrequency(DsBuffer* b, uint32_t frequency) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_FREQUENCY);
    // The old rate must be settled first. After one second at 176400 bytes a second, halving the
    // rate without a new mark would make the total 88200, below the count already taken, and the
    // difference would wrap.
    Advance(b);
    Remark(b);
    b->frequency = frequency;
    return DS_OK;
}

// The 3D parameters a change starts from: those waiting for a commit, else those in effect.
Ds3dBufferParams& Current3d(DsBuffer* b) {
    // While a change is waiting the copy is skipped, so that several deferred changes build on one
    // another.
    if (!b->pending)
        b->deferred = b->applied;
    return b->deferred;
}

// An immediate change puts the whole working copy in effect, so deferred changes made earlier take
// hold with it and no longer wait for Commit.
DsResult Apply3d(DsBuffer* b, uint32_t apply) {
    if (apply == DS3D_DEFERRED) {
        b->pending = true;
        b->deferredSets += 1;
    } else {
        b->applied = b->deferred;
        b->pending = false;
        b->immediateSets += 1;
    }
    return DS_OK;
}

// The common path of the 3D setters: the change edits the working copy under the lock, then
// Apply3d decides whether it takes effect now. The call given is the one counted, and the change
// itself must not lock.
template <class Change>
DsResult Change3d(DsBuffer* b, uint32_t apply, DsCall call, Change change) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(call);
    if (!(b->flags & DSBCAPS_CTRL3D))
        return DSERR_GENERIC;
    change(Current3d(b));
    return Apply3d(b, apply);
}

// Works as Change3d does, but for the listener; whatever the parameter, the call is counted as
// LISTENER_SET_ALL.
template <class Change>
DsResult ChangeListener(DsListener* l, uint32_t apply, Change change) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::LISTENER_SET_ALL);
    if (!l->pending)
        l->deferred = l->applied;
    change(l->deferred);
    if (apply == DS3D_DEFERRED) {
        l->pending = true;
    } else {
        l->applied = l->deferred;
        l->pending = false;
    }
    return DS_OK;
}

DsResult Commit(DsListener* l) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::COMMIT);
    // Counted even when nothing is waiting.
    l->commits += 1;
    if (l->pending)
        l->applied = l->deferred;
    l->pending = false;
    for (DsBuffer* b : s_buffers) {
        // Only buffers of the listener's own device are committed; those of other devices keep
        // waiting.
        if (b->owner == l->owner && b->pending) {
            b->applied = b->deferred;
            b->pending = false;
        }
    }
    return DS_OK;
}

DsResult GetListener(DsBuffer* primary, DsListener** listener) {
    std::lock_guard lock(s_mutex);
    *listener = nullptr;
    DS_FAULT(DsCall::GET_LISTENER);
    if (!(primary->flags & DSBCAPS_CTRL3D))
        return DSERR_GENERIC;
    // Each successful call makes a separate listener with default settings, freed by its own
    // release.
    auto* l = new DsListener;
    l->owner = primary->owner;
    l->applied = l->deferred = DEFAULT_LISTENER;
    s_listeners.push_back(l);
    *listener = l;
    return DS_OK;
}

uint32_t ListenerRelease(DsListener* l) {
    std::lock_guard lock(s_mutex);
    Forget(s_listeners, l);
    delete l;
    return 0;
}

DsResult Enumerate(const std::vector<DsDeviceConfig>& devices, DsEnumCallback callback, void* context) {
    // The list is read first: the callback runs without the lock.
    std::vector<DsDeviceConfig> list;
    bool primary = false;
    {
        std::lock_guard lock(s_mutex);
        list = devices;
        primary = s_config.listPrimary;
    }
    // The primary entry has a null id, which CreateDevice takes as the first device. A callback
    // that returns false ends the listing, and the result is still DS_OK.
    if (primary && !callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    for (const DsDeviceConfig& d : list)
        if (!callback(&d.id, d.description.c_str(), d.module.c_str(), context))
            break;
    return DS_OK;
}

// Answers whether the library is to appear to export a function, so that callers can be led down
// their fallback paths. Names not listed here are absent.
bool HasEntry(const char* name) {
    std::lock_guard lock(s_mutex);
    const std::string n = name;
    if (n == "DirectSoundCreate8")
        return s_config.hasCreate8;
    if (n == "DirectSoundCreate")
        return s_config.hasCreate;
    if (n == "DirectSoundEnumerateA")
        return true;
    if (n == "DirectSoundCaptureCreate8" || n == "DirectSoundCaptureCreate")
        return s_config.hasCaptureCreate8;
    if (n == "DirectSoundCaptureEnumerateA")
        return s_config.hasCaptureEnumerate;
    return false;
}

const char* SystemDirectory() {
    std::lock_guard lock(s_mutex);
    // Points into s_config, so it holds only until the next DsConfigure or DsReset.
    return s_config.systemDirectory.c_str();
}

DsResult CaptureCreate(const DsGuid* id, DsCapture** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CAPTURE_CREATE);
    const DsDeviceConfig* device = FindDevice(s_config.captureDevices, id);
    if (!device)
        return DSERR_NODRIVER;
    *out = new DsCapture{*device};
    return DS_OK;
}

DsResult CaptureCreateBuffer(DsCapture*, const DsCaptureBufferDesc* desc, DsCaptureBuffer** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CAPTURE_CREATE_BUFFER);
    if (!desc->format || desc->bytes == 0)
        return DSERR_INVALIDPARAM;
    auto c = std::make_unique<DsCaptureBuffer>();
    memcpy(&c->format, desc->format, sizeof(DsWaveFormat));
    if (c->format.tag == WAVE_TAG_EXTENSIBLE && c->format.extraSize >= 22)
        c->format = *desc->format;
    // The size must be a whole number of blocks: 1000 bytes with 16-byte blocks leave 8 over and
    // are refused. Testing for zero first avoids a division by zero.
    if (c->format.blockAlign == 0 || desc->bytes % c->format.blockAlign != 0)
        return DSERR_BADFORMAT;
    c->bytes = desc->bytes;
    c->data.assign(desc->bytes, 0);
    s_captures.push_back(c.get());
    *out = c.release();
    return DS_OK;
}

uint32_t CaptureBufferRelease(DsCaptureBuffer* c) {
    std::lock_guard lock(s_mutex);
    Forget(s_captures, c);
    delete c;
    return 0;
}

DsResult CaptureStart(DsCaptureBuffer* c, uint32_t flags) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::CAPTURE_START);
    // A running buffer is filled up to now before its mark is renewed. The cursor is not moved
    // back, so recording goes on where it stood.
    AdvanceCapture(c);
    c->started = true;
    c->looping = (flags & DSCBSTART_LOOPING) != 0;
    c->mark = Now();
    c->counted = 0;
    return DS_OK;
}

DsResult CaptureStop(DsCaptureBuffer* c) {
    std::lock_guard lock(s_mutex);
    AdvanceCapture(c);
    c->started = false;
    return DS_OK;
}

DsResult CapturePosition(DsCaptureBuffer* c, uint32_t* capture, uint32_t* read) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::CAPTURE_POSITION);
    AdvanceCapture(c);
    if (capture)
        *capture = c->position;
    if (read)
        *read = c->position;
    return DS_OK;
}

DsResult CaptureLock(DsCaptureBuffer* c, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
                     uint32_t* b2, uint32_t) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::CAPTURE_LOCK);
    if (offset >= c->bytes || bytes > c->bytes)
        return DSERR_INVALIDPARAM;
    // Fills in what is due before the pointers are handed out. They lead into the live buffer,
    // which later calls go on filling.
    AdvanceCapture(c);
    uint32_t first = std::min(bytes, c->bytes - offset);
    *p1 = c->data.data() + offset;
    *b1 = first;
    if (p2)
        *p2 = bytes > first ? c->data.data() : nullptr;
    if (b2)
        *b2 = bytes - first;
    return DS_OK;
}

bool SameGuid(const DsGuid& a, const DsGuid& b) {
    return memcmp(&a, &b, sizeof(DsGuid)) == 0;
}

// Zero means that the property can be neither read nor written; the first matching entry decides.
uint32_t Support(const DsObject* ds, const DsGuid* set, uint32_t id) {
    for (const DsPropertySupport& p : ds->device.properties)
        if (SameGuid(p.set, *set) && p.id == id)
            return p.support;
    return 0;
}

DsResult GetPropertySet(DsBuffer* b, DsPropertySet** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::GET_PROPERTY_SET);
    if (!b->owner || b->owner->device.properties.empty())
        return DSERR_UNSUPPORTED;
    *out = new DsPropertySet{b->owner};
    return DS_OK;
}

DsResult QuerySupport(DsPropertySet* set, const DsGuid* property, uint32_t id, uint32_t* support) {
    std::lock_guard lock(s_mutex);
    *support = 0;
    DS_FAULT(DsCall::QUERY_SUPPORT);
    *support = Support(set->owner, property, id);
    return DS_OK;
}

DsResult PropertySet(DsPropertySet* set, const DsGuid* property, uint32_t id, const void* data, uint32_t bytes) {
    std::lock_guard lock(s_mutex);
    const auto* at = static_cast<const uint8_t*>(data);
    // Logged before the failure and support checks, so that refused writes can be seen too; the
    // data must be readable for the full length given.
    s_propertyWrites.push_back({*property, id, std::vector<uint8_t>(at, at + bytes), false});
    DS_FAULT(DsCall::PROPERTY_SET);
    if (!(Support(set->owner, property, id) & DS_PROPERTY_SUPPORT_SET))
        return DSERR_UNSUPPORTED;
    s_propertyWrites.back().done = true;
    // An existing value is replaced and a new one added only if none matches, so writing does not
    // create duplicates.
    for (DsPropertyValue& v : set->owner->values) {
        if (SameGuid(v.set, *property) && v.id == id) {
            v.data = s_propertyWrites.back().data;
            return DS_OK;
        }
    }
    set->owner->values.push_back({*property, id, s_propertyWrites.back().data});
    return DS_OK;
}

DsResult PropertyGet(DsPropertySet* set, const DsGuid* property, uint32_t id, void* data, uint32_t bytes,
                     uint32_t* returned) {
    std::lock_guard lock(s_mutex);
    if (returned)
        *returned = 0;
    DS_FAULT(DsCall::PROPERTY_GET);
    if (!(Support(set->owner, property, id) & DS_PROPERTY_SUPPORT_GET))
        return DSERR_UNSUPPORTED;
    for (const DsPropertyValue& v : set->owner->values) {
        if (SameGuid(v.set, *property) && v.id == id) {
            // Copies no more than the value holds or the caller has room for: a 4-byte value read
            // into 16 bytes fills 4, reports 4 and leaves the rest untouched.
            const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(v.data.size()));
            memcpy(data, v.data.data(), n);
            if (returned)
                *returned = n;
            return DS_OK;
        }
    }
    // Never written: the card's own start value, zero here.
    memset(data, 0, bytes);
    if (returned)
        *returned = bytes;
    return DS_OK;
}

// Filled by position, so the order must match the fields of DsApi. Neighbours with the same
// signature, such as SetVolume and SetPan, could be swapped without a compile error.
constexpr DsApi STAND_IN = {
    [](DsObject** ds) -> DsResult { return CreateDevice(nullptr, ds); },
    [](DsObject* ds) -> uint32_t { return delete ds, 0u; },
    [](DsObject* ds, uint32_t* config) -> DsResult {
        std::lock_guard lock(s_mutex);
        return *config = ds->speakerConfig, DS_OK;
    },
    [](DsObject* ds, uint32_t config) -> DsResult {
        std::lock_guard lock(s_mutex);
        return ds->speakerConfig = config, DS_OK;
    },
    [](DsObject*, void*, uint32_t) -> DsResult {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::COOPERATIVE_LEVEL);
        return s_config.refuseCooperativeLevel ? DSERR_ALLOCATED : DS_OK;
    },
    CreateBuffer,
    DuplicateBuffer,
    [](DsBuffer* b) -> uint32_t {
        std::lock_guard lock(s_mutex);
        return ++b->refs;
    },
    BufferRelease,
    [](DsBuffer* b, uint32_t* flags, uint32_t* bytes) -> DsResult {
        std::lock_guard lock(s_mutex);
        if (flags)
            *flags = b->flags;
        if (bytes)
            *bytes = b->bytes;
        return DS_OK;
    },
    [](DsBuffer* b, DsWaveFormat* format) -> DsResult {
        std::lock_guard lock(s_mutex);
        memcpy(format, &b->format, sizeof(DsWaveFormat));
        return DS_OK;
    },
    [](DsBuffer* b, const DsWaveFormat* format) -> DsResult {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::SET_FORMAT);
        if (s_config.refusePrimaryFormat)
            return DSERR_BADFORMAT;
        // Only the basic header is replaced; the extended part of the stored format stays as it
        // was.
        memcpy(&b->format, format, sizeof(DsWaveFormat));
        return DS_OK;
    },
    Lock,
    Unlock,
    [](DsBuffer* b) -> DsResult {
        std::lock_guard lock(s_mutex);
        // Restoring makes Lock and Play work again but does not resume playing; the samples are
        // still those from before the loss.
        b->lost = false;
        b->restores += 1;
        return DS_OK;
    },
    Play,
    GetStatus,
    GetPosition,
    SetVolume,
    SetPan,
    SetFrequency,
    [](DsBuffer* b, float x, float y, float z, uint32_t apply) -> DsResult {
        // The setters for position and distances count under the same call as the one that sets
        // all parameters, so a failure configured for it reaches them too.
        return Change3d(b, apply, DsCall::SET_ALL_3D, [&](Ds3dBufferParams& p) { p.position = {x, y, z}; });
    },
    [](DsBuffer* b, float distance, uint32_t apply) -> DsResult {
        return Change3d(b, apply, DsCall::SET_ALL_3D, [&](Ds3dBufferParams& p) { p.minDistance = distance; });
    },
    [](DsBuffer* b, float distance, uint32_t apply) -> DsResult {
        return Change3d(b, apply, DsCall::SET_ALL_3D, [&](Ds3dBufferParams& p) { p.maxDistance = distance; });
    },
    GetListener,
    ListenerRelease,
    [](DsListener* l, float x, float y, float z, uint32_t apply) -> DsResult {
        return ChangeListener(l, apply, [&](DsListenerParams& p) { p.position = {x, y, z}; });
    },
    [](DsListener* l, float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) -> DsResult {
        return ChangeListener(l, apply, [&](DsListenerParams& p) {
            p.forward = {fx, fy, fz};
            p.top = {tx, ty, tz};
        });
    },
    [](DsListener* l, float factor, uint32_t apply) -> DsResult {
        return ChangeListener(l, apply, [&](DsListenerParams& p) { p.distanceFactor = factor; });
    },
    [](DsListener* l, float factor, uint32_t apply) -> DsResult {
        return ChangeListener(l, apply, [&](DsListenerParams& p) { p.rolloffFactor = factor; });
    },
    Commit,
    GetPropertySet,
    [](DsPropertySet* set) -> uint32_t { return delete set, 0u; },
    QuerySupport,
    PropertySet,
    [](DsEnumCallback callback, void* context) -> DsResult { return Enumerate(s_config.devices, callback, context); },
    [](DsGuid* id) -> DsResult {
        std::lock_guard lock(s_mutex);
        if (s_config.devices.empty())
            return DSERR_NODRIVER;
        return *id = s_config.devices[0].id, DS_OK;
    },
    [](const char*, uint32_t*, uint32_t*, char*, size_t) -> bool { return false; },
    HasEntry,
    SystemDirectory,
    []() -> void* { return &s_desktop; },
    CreateDevice,
    [](DsObject* ds, DsCaps* caps) -> DsResult {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::GET_CAPS);
        return *caps = ds->device.caps, DS_OK;
    },
    Stop,
    SetCurrentPosition,
    [](DsBuffer* b, DsBuffer** out) -> DsResult {
        std::lock_guard lock(s_mutex);
        *out = nullptr;
        DS_FAULT(DsCall::QUERY_3D);
        if (!(b->flags & DSBCAPS_CTRL3D))
            return DSERR_GENERIC;
        // The caller gets the same object and owes one more release for it.
        b->refs += 1;
        return *out = b, DS_OK;
    },
    [](DsBuffer* b, Ds3dBufferParams* params) -> DsResult {
        std::lock_guard lock(s_mutex);
        if (!(b->flags & DSBCAPS_CTRL3D))
            return DSERR_GENERIC;
        // Gives the waiting parameters when a deferred change is pending, not those in effect.
        return *params = Current3d(b), DS_OK;
    },
    [](DsBuffer* b, const Ds3dBufferParams* params, uint32_t apply) -> DsResult {
        return Change3d(b, apply, DsCall::SET_ALL_3D, [&](Ds3dBufferParams& p) { p = *params; });
    },
    [](DsBuffer* b, uint32_t mode, uint32_t apply) -> DsResult {
        return Change3d(b, apply, DsCall::SET_MODE_3D, [&](Ds3dBufferParams& p) { p.mode = mode; });
    },
    [](DsListener* l, const DsListenerParams* params, uint32_t apply) -> DsResult {
        return ChangeListener(l, apply, [&](DsListenerParams& p) { p = *params; });
    },
    [](DsEnumCallback callback, void* context) -> DsResult {
        return Enumerate(s_config.captureDevices, callback, context);
    },
    CaptureCreate,
    [](DsCapture* capture) -> uint32_t { return delete capture, 0u; },
    CaptureCreateBuffer,
    CaptureBufferRelease,
    CaptureStart,
    CaptureStop,
    CapturePosition,
    CaptureLock,
    [](DsCaptureBuffer*, void*, uint32_t, void*, uint32_t) -> DsResult { return DS_OK; },
    PropertyGet,
    [](DsBuffer*, uint32_t) -> DsResult {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::ACQUIRE);
        return DS_OK;
    },
};

}  // namespace

const DsApi* DsStandIn() {
    return &STAND_IN;
}

// Swaps in a new configuration and clears the counts, the property log and the clock, so failSkip
// counts from here. Objects already made live on.
void DsConfigure(const DsConfig& config) {
    std::lock_guard lock(s_mutex);
    s_config = config;
    s_calls = {};
    s_propertyWrites.clear();
    // Marks taken on the old clock would lie ahead of zero and make the elapsed time wrap, so the
    // loops below must renew them. Time not yet settled is dropped.
    s_clockUs = 0;
    // Cursors restart on the new clock.
    for (DsBuffer* b : s_buffers)
        Remark(b);
    for (DsCaptureBuffer* c : s_captures) {
        c->mark = Now();
        c->counted = 0;
    }
}

// Takes no lock itself, because DsConfigure does.
void DsReset() {
    DsConfigure(DefaultConfig());
}

void DsStep(uint64_t microseconds) {
    std::lock_guard lock(s_mutex);
    s_clockUs += microseconds;
    // Moving the cursors at each step records the samples as they stand at that moment. On the
    // manual clock, 10000 us at 176400 bytes a second moves a cursor 1764 bytes.
    for (DsBuffer* b : s_buffers)
        Advance(b);
    for (DsCaptureBuffer* c : s_captures)
        AdvanceCapture(c);
}

void DsLoseBuffers() {
    std::lock_guard lock(s_mutex);
    for (DsBuffer* b : s_buffers) {
        // What played up to the loss is settled first, because Advance ignores a stopped buffer.
        Advance(b);
        b->lost = true;
        b->playing = false;
    }
}

uint32_t DsCallCount(DsCall call) {
    std::lock_guard lock(s_mutex);
    return s_calls[static_cast<size_t>(call)];
}

std::vector<DsPropertyCall> DsPropertyWrites() {
    std::lock_guard lock(s_mutex);
    return s_propertyWrites;
}

DsBufferView DsInspectBuffer(DsBuffer* b) {
    std::lock_guard lock(s_mutex);
    // Brings the playing state and the recorded bytes up to now before they are read; the view
    // below is filled by position.
    Advance(b);
    return {b->flags,    b->bytes,    b->format,         b->algorithm, b->volume,      b->pan,
            b->frequency, b->playing, b->playFlags,      b->restores,  b->applied,     b->pending,
            b->immediateSets, b->deferredSets, *b->data, b->played};
}

DsListenerView DsInspectListener(DsListener* l) {
    std::lock_guard lock(s_mutex);
    return {l->applied, l->pending, l->commits};
}

WaveFormat DsCaptureFormat(DsCaptureBuffer* c) {
    std::lock_guard lock(s_mutex);
    return c->format;
}

// Gives the same byte for the same index, so a recording can be checked by recomputing it. The
// shifted term keeps the pattern from repeating every 256 bytes: index 0 gives 3 and index 256
// gives 4.
uint8_t DsSourceByte(uint64_t i) {
    return static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
}

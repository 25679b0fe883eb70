#include "Platform/DirectSound/DsApi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Platform/Alsa/AlsaPcm.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One lock guards the whole library: the configuration, the clock and every object.
// Callers write through the pointers a lock hands out without it, as with the real
// interface; an ALSA device's mix takes the lock for one period at a time, never while
// it waits on its PCM.
namespace {

std::mutex s_mutex;

// Where a cursor's time starts: the tick clock, or the manual clock.
struct ClockMark {
    uint32_t ms = 0;
    uint64_t us = 0;
};

}  // namespace

struct DsObject {
    DsDeviceConfig device;
    uint32_t speakerConfig = DSSPEAKER_STEREO;
    std::vector<DsPropertyValue> values;  // what the card's properties hold
    // An ALSA device: its PCM (16-bit stereo at rate), moved by the pump thread or, on
    // the manual clock, by DsStep.
    snd_pcm_t* pcm = nullptr;
    uint32_t rate = 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t ring = 0;
    snd_pcm_uframes_t queued = 0;  // frames handed to the PCM beyond its hardware pointer
    ClockMark mark;
    uint64_t counted = 0;  // manual clock: frames due since the mark
    std::thread pump;
    std::atomic<bool> stopping{false};
    std::vector<float> mix;
};

struct DsPropertySet {
    DsObject* owner = nullptr;
};

struct DsBuffer {
    uint32_t refs = 1;
    DsObject* owner = nullptr;
    uint32_t flags = 0;
    uint32_t bytes = 0;
    WaveFormat format{};
    DsGuid algorithm{};
    uint32_t frequency = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    std::shared_ptr<std::vector<uint8_t>> data;  // shared by duplicates
    bool playing = false;
    bool looping = false;
    uint32_t playFlags = 0;
    bool lost = false;
    uint32_t restores = 0;
    uint32_t position = 0;  // a silent device's play cursor when the mark was set; an ALSA device's write cursor
    ClockMark mark;
    uint64_t counted = 0;  // bytes played since the mark
    Ds3dBufferParams applied{};
    Ds3dBufferParams deferred{};
    bool pending = false;
    uint32_t immediateSets = 0;
    uint32_t deferredSets = 0;
    std::vector<uint8_t> played;
    // On an ALSA device: the position between two frames, and the bytes the mix has
    // taken since the buffer started (the play cursor never lies before its start).
    bool alsa = false;
    double phase = 0.0;
    uint64_t consumed = 0;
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
    snd_pcm_t* pcm = nullptr;  // an ALSA device's PCM, set up by its one buffer
    bool taken = false;        // a buffer has been made on it
};

struct DsCaptureBuffer {
    WaveFormat format{};
    uint32_t bytes = 0;
    std::vector<uint8_t> data;
    bool started = false;
    bool looping = false;
    uint32_t position = 0;
    ClockMark mark;
    uint64_t counted = 0;
    uint64_t sourceAt = 0;  // bytes of the source received so far
    // From an ALSA device: read by the pump thread while started, or by DsStep.
    DsCapture* capture = nullptr;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    std::thread pump;
    std::atomic<bool> stopping{false};
};

namespace {

constexpr DsGuid DEVICE_ID = {0x4B53444E, 0x0001, 0x0001, {0x4B, 0x45, 0x53, 0x54, 0x45, 0x52, 0x55, 0x4E}};
constexpr DsGuid CAPTURE_ID = {0x4B53444E, 0x0002, 0x0001, {0x4B, 0x45, 0x53, 0x54, 0x45, 0x52, 0x55, 0x4E}};
constexpr Ds3dBufferParams DEFAULT_3D = {{0, 0, 0}, {0, 0, 0}, 360, 360, {0, 0, 1}, 0, 1.0f, 1e9f, DS3DMODE_NORMAL};
constexpr DsListenerParams DEFAULT_LISTENER = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f};

// ALSA's PCMs for a direction as devices, the n-th with the id's third word 0x100 + n;
// else the silent one.
std::vector<DsDeviceConfig> DefaultDevices(snd_pcm_stream_t stream, const DsGuid& id, const char* silent) {
    std::vector<DsDeviceConfig> devices;
    for (const AlsaPcmName& pcm : AlsaPcms(stream)) {
        DsDeviceConfig d;
        d.id = id;
        d.id.data3 = static_cast<uint16_t>(0x100 + devices.size());
        d.description = pcm.description;
        d.module = pcm.name;
        d.alsaName = pcm.name;
        devices.push_back(d);
    }
    if (devices.empty()) {
        DsDeviceConfig d;
        d.id = id;
        d.description = silent;
        devices.push_back(d);
    }
    return devices;
}

DsConfig DefaultConfig() {
    DsConfig c;
    c.devices = DefaultDevices(SND_PCM_STREAM_PLAYBACK, DEVICE_ID, "Silent output");
    c.captureDevices = DefaultDevices(SND_PCM_STREAM_CAPTURE, CAPTURE_ID, "Silent input");
    return c;
}

// Made on first use: ALSA is not asked at static initialisation.
DsConfig s_config;
bool s_configured = false;

DsConfig& Config() {
    if (!s_configured) {
        s_config = DefaultConfig();
        s_configured = true;
    }
    return s_config;
}

uint64_t s_clockUs = 0;
std::array<uint32_t, static_cast<size_t>(DsCall::COUNT)> s_calls = {};
std::vector<DsBuffer*> s_buffers;
std::vector<DsCaptureBuffer*> s_captures;
std::vector<DsListener*> s_listeners;
std::vector<DsPropertyCall> s_propertyWrites;
int s_desktop = 0;  // its address is the desktop window's handle

// Counts the call; true when it is to fail, with the configured result.
bool Fails(DsCall call, DsResult* result) {
    uint32_t n = ++s_calls[static_cast<size_t>(call)];
    if (Config().failCall != call || n <= static_cast<uint32_t>(std::max(0, Config().failSkip)))
        return false;
    *result = Config().failResult;
    return true;
}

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
    if (Config().manualClock)
        return s_clockUs - mark.us;
    return uint64_t{static_cast<uint32_t>(TimeGetMs() - mark.ms)} * 1000;
}

uint32_t ByteRate(const DsBuffer* b) {
    return b->frequency ? b->frequency * b->format.blockAlign : b->format.bytesPerSecond;
}

// Moves the play cursor to the time now, keeping what it passes on the manual clock;
// a one-shot buffer that reaches its end stops.
void Advance(DsBuffer* b) {
    if (!b->playing || b->bytes == 0 || b->alsa)
        return;
    const uint64_t due = ElapsedUs(b->mark) * ByteRate(b) / 1000000;
    uint64_t move = due - b->counted;
    b->counted = due;
    const uint8_t* data = b->data->data();
    while (move > 0 && b->playing) {
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(move, b->bytes - b->position));
        if (Config().manualClock)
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
    b->counted = 0;
}

void AdvanceCapture(DsCaptureBuffer* c) {
    if (!c->started || c->bytes == 0 || c->pcm)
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

template <class T>
void Forget(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

const DsDeviceConfig* FindDevice(const std::vector<DsDeviceConfig>& list, const DsGuid* id) {
    if (!id)
        return list.empty() ? nullptr : &list[0];
    for (const DsDeviceConfig& d : list)
        if (memcmp(&d.id, id, sizeof(DsGuid)) == 0)
            return &d;
    return nullptr;
}

// ---- ALSA ------------------------------------------------------------------------------

std::vector<DsObject*> s_devices;  // the ALSA devices

// Opens a PCM and sets it up for mmap access in a format, with periods of about 10 ms
// and a ring of four; a refusal is logged once and answered as DirectSound would.
DsResult AlsaOpen(const std::string& name, snd_pcm_stream_t stream, snd_pcm_t** pcm) {
    AlsaQuiet();
    const int error = snd_pcm_open(pcm, name.c_str(), stream, 0);
    if (error >= 0)
        return DS_OK;
    *pcm = nullptr;
    LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA device '%s' does not open: %s", name.c_str(), snd_strerror(error));
    return error == -EBUSY ? DSERR_ALLOCATED : DSERR_NODRIVER;
}

int AlsaSetUp(snd_pcm_t* pcm, snd_pcm_format_t format, uint32_t channels, uint32_t* rate, snd_pcm_uframes_t* period,
              snd_pcm_uframes_t* ring) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error >= 0)
        error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED);
    if (error >= 0)
        error = snd_pcm_hw_params_set_format(pcm, hw, format);
    if (error >= 0)
        error = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate_near(pcm, hw, rate, nullptr);
    *period = std::max<snd_pcm_uframes_t>(*rate / 100, 1);
    if (error >= 0)
        error = snd_pcm_hw_params_set_period_size_near(pcm, hw, period, nullptr);
    *ring = *period * 4;
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, ring);
    if (error >= 0)
        error = snd_pcm_hw_params(pcm, hw);
    return error;
}

// The mmap area of a PCM at a frame offset.
uint8_t* AlsaArea(const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset) {
    return static_cast<uint8_t*>(areas[0].addr) + areas[0].first / 8 + offset * areas[0].step / 8;
}

// One sample of a buffer, on the scale of 16-bit samples.
float SampleAt(const uint8_t* p, uint32_t kind) {
    switch (kind) {
    case WAVE_KIND_PCM8:
        return (static_cast<float>(p[0]) - 128.0f) * 256.0f;
    case WAVE_KIND_PCM16: {
        int16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    case WAVE_KIND_PCM24: {
        const int32_t v = ((p[0] | p[1] << 8 | p[2] << 16) ^ 0x800000) - 0x800000;
        return static_cast<float>(v) / 256.0f;
    }
    case WAVE_KIND_PCM32: {
        int32_t v;
        memcpy(&v, p, 4);
        return static_cast<float>(v) / 65536.0f;
    }
    default: {
        float v;
        memcpy(&v, p, 4);
        return v * 32768.0f;
    }
    }
}

// The amplitude of an attenuation in hundredths of a decibel (exactly 1 at none).
float Gain(int32_t millibels) {
    return millibels >= 0 ? 1.0f : static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

// How many of the buffer's frames pass per frame of the device.
double Step(const DsBuffer* b, uint32_t rate) {
    return static_cast<double>(b->frequency ? b->frequency : b->format.rate) / rate;
}

struct StereoGain {
    float left;
    float right;
};

float Dot(const DsVector& a, const DsVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

DsVector Scaled(const DsVector& v, float k) {
    return {v.x * k, v.y * k, v.z * k};
}

DsVector Minus(const DsVector& a, const DsVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Where a listener's right hand points, from its front and top (left-handed, as the
// interface's coordinates are: front +z and top +y put the right at +x). A degenerate
// orientation keeps the default.
DsVector RightOf(const DsListenerParams& l) {
    const float front = std::sqrt(Dot(l.forward, l.forward));
    if (front <= 0.0f)
        return {1, 0, 0};
    const DsVector f = Scaled(l.forward, 1.0f / front);
    const DsVector up = Minus(l.top, Scaled(f, Dot(l.top, f)));
    const DsVector right = {up.y * f.z - up.z * f.y, up.z * f.x - up.x * f.z, up.x * f.y - up.y * f.x};
    const float length = std::sqrt(Dot(right, right));
    return length > 0.0f ? Scaled(right, 1.0f / length) : DsVector{1, 0, 0};
}

// A 3D buffer's gains from where it stands to the device's listener. Within its minimum
// distance it plays at full level; farther out each doubling of the distance halves the
// amplitude (-6 dB) at roll-off 1, the roll-off factor scaling that attenuation in
// decibels (2: twice as steep, 0: none), until the maximum distance, beyond which the
// level stays, or is silent for a buffer made to mute there. The side away from the
// buffer is attenuated by its direction (a source straight to one side is heard on that
// side only); a buffer in front, behind, above or below is heard on both at full level.
StereoGain Gain3d(const DsBuffer* b, const DsListenerParams& l) {
    const Ds3dBufferParams& p = b->applied;
    if (p.mode == DS3DMODE_DISABLE)
        return {1.0f, 1.0f};
    const bool relative = p.mode == DS3DMODE_HEADRELATIVE;
    const DsVector at = relative ? p.position : Minus(p.position, l.position);
    const float distance = std::sqrt(Dot(at, at));
    const float lateral = relative ? at.x : Dot(at, RightOf(l));
    if (distance > p.maxDistance && (b->flags & DSBCAPS_MUTE3DATMAXDISTANCE))
        return {0.0f, 0.0f};
    float level = 1.0f;
    const float near = std::max(p.minDistance, 0.0f);
    const float heard = std::min(distance, std::max(p.maxDistance, near));
    if (near > 0.0f && heard > near)
        level = std::pow(near / heard, std::max(l.rolloffFactor, 0.0f));
    const float side = distance > 0.0f ? std::clamp(lateral / distance, -1.0f, 1.0f) : 0.0f;
    const float far =
        std::max(0.0f, std::sqrt(2.0f) * std::cos((std::fabs(side) + 1.0f) * static_cast<float>(M_PI) / 4.0f));
    return side >= 0.0f ? StereoGain{level * far, level} : StereoGain{level, level * far};
}

// The listener a device's 3D buffers are heard by: its first, else one standing at the
// origin in the default orientation.
const DsListenerParams& ListenerOf(const DsObject* ds) {
    for (const DsListener* l : s_listeners)
        if (l->owner == ds)
            return l->applied;
    return DEFAULT_LISTENER;
}

// Adds frames of a playing buffer, from its write cursor on, to a stereo mix at the
// device's rate (linear between frames), and moves the cursor past them; a one-shot
// buffer that reaches its end stops. Past two channels, the first two are heard. A 3D
// buffer is placed by its position against the listener instead of its pan.
void MixBuffer(DsBuffer* b, float* mix, snd_pcm_uframes_t frames, uint32_t rate) {
    const uint32_t kind = WaveFormatKind(b->format);
    const uint32_t align = b->format.blockAlign;
    const uint32_t channels = b->format.channels;
    if (kind == 0 || channels == 0 || align < channels || b->bytes < align)
        return;
    const uint32_t width = align / channels;
    const uint32_t end = b->bytes - b->bytes % align;
    const double step = Step(b, rate);
    StereoGain place = {Gain(std::min(0, -b->pan)), Gain(std::min(0, b->pan))};
    if (b->flags & DSBCAPS_CTRL3D)
        place = Gain3d(b, ListenerOf(b->owner));
    const float left = Gain(b->volume) * place.left;
    const float right = Gain(b->volume) * place.right;
    const uint8_t* data = b->data->data();
    for (snd_pcm_uframes_t i = 0; i < frames && b->playing; ++i) {
        const uint8_t* at = data + b->position;
        float l = SampleAt(at, kind);
        float r = channels > 1 ? SampleAt(at + width, kind) : l;
        if (b->phase > 0.0) {
            uint32_t next = b->position + align;
            if (next >= end)
                next = b->looping ? 0 : b->position;
            const float t = static_cast<float>(b->phase);
            const float nl = SampleAt(data + next, kind);
            const float nr = channels > 1 ? SampleAt(data + next + width, kind) : nl;
            l += (nl - l) * t;
            r += (nr - r) * t;
        }
        mix[2 * i] += l * left;
        mix[2 * i + 1] += r * right;
        b->phase += step;
        while (b->phase >= 1.0 && b->playing) {
            b->phase -= 1.0;
            b->position += align;
            b->consumed += align;
            if (b->position >= end) {
                b->position = 0;
                if (!b->looping) {
                    b->playing = false;
                    b->phase = 0.0;
                }
            }
        }
    }
}

// The device's next frames (lock held): every playing secondary buffer it owns, mixed.
void MixDevice(DsObject* ds, int16_t* out, snd_pcm_uframes_t frames) {
    ds->mix.assign(frames * 2, 0.0f);
    for (DsBuffer* b : s_buffers)
        if (b->owner == ds && b->playing && !b->lost && !(b->flags & DSBCAPS_PRIMARYBUFFER))
            MixBuffer(b, ds->mix.data(), frames, ds->rate);
    for (size_t i = 0; i < ds->mix.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(ds->mix[i]), -32768L, 32767L));
}

// Brings a stream back after an overrun or underrun; the error when it cannot be.
snd_pcm_sframes_t Recover(snd_pcm_t* pcm, snd_pcm_sframes_t error) {
    const int result = snd_pcm_recover(pcm, static_cast<int>(error), 1);
    return result < 0 ? result : 0;
}

// The part of a PCM's mmap ring that is free to write (playback) or holds what was
// captured, up to frames, for one pass; a pass asking for a period or more waits (20 ms
// at most) until a period is ready. Answers the frames ready before the pass (0: none
// yet, nothing begun), or a negative error when the PCM failed beyond recovery.
struct AlsaPass {
    const snd_pcm_channel_area_t* areas = nullptr;
    snd_pcm_uframes_t offset = 0;
    snd_pcm_uframes_t frames = 0;
};
snd_pcm_sframes_t AlsaBegin(snd_pcm_t* pcm, snd_pcm_uframes_t period, snd_pcm_uframes_t frames, AlsaPass* pass) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0)
        return Recover(pcm, avail);
    if (avail == 0 || (static_cast<snd_pcm_uframes_t>(avail) < period && frames >= period)) {
        snd_pcm_wait(pcm, 20);
        return 0;
    }
    pass->frames = std::min<snd_pcm_uframes_t>(frames, static_cast<snd_pcm_uframes_t>(avail));
    const int begun = snd_pcm_mmap_begin(pcm, &pass->areas, &pass->offset, &pass->frames);
    return begun < 0 ? Recover(pcm, begun) : avail;
}

// Hands a pass back to the PCM; the frames it moved.
snd_pcm_sframes_t AlsaCommit(snd_pcm_t* pcm, const AlsaPass& pass) {
    const snd_pcm_sframes_t done = snd_pcm_mmap_commit(pcm, pass.offset, pass.frames);
    return done < 0 ? Recover(pcm, done) : done;
}

// Mixes up to frames into the free part of the device's ring (as AlsaBegin waits); the
// frames written. The PCM starts once its ring is full.
snd_pcm_sframes_t PumpOut(DsObject* ds, snd_pcm_uframes_t frames) {
    AlsaPass pass;
    const snd_pcm_sframes_t avail = AlsaBegin(ds->pcm, ds->period, frames, &pass);
    if (avail <= 0)
        return avail;
    const snd_pcm_uframes_t n = pass.frames;
    {
        std::lock_guard lock(s_mutex);
        ds->queued = ds->ring - (static_cast<snd_pcm_uframes_t>(avail) - n);
        MixDevice(ds, reinterpret_cast<int16_t*>(AlsaArea(pass.areas, pass.offset)), n);
    }
    const snd_pcm_sframes_t done = AlsaCommit(ds->pcm, pass);
    if (done > 0 && snd_pcm_state(ds->pcm) == SND_PCM_STATE_PREPARED && static_cast<snd_pcm_uframes_t>(avail) == n)
        snd_pcm_start(ds->pcm);
    return done;
}

void PumpOutRun(DsObject* ds) {
    pthread_setname_np(pthread_self(), "DirectSound mix");
    while (!ds->stopping.load()) {
        if (PumpOut(ds, ds->ring) < 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA stream failed; the device stops");
            return;
        }
    }
}

// Reads up to frames of the capture PCM into the looping buffer, as PumpOut writes.
snd_pcm_sframes_t PumpIn(DsCaptureBuffer* c, snd_pcm_uframes_t frames) {
    AlsaPass pass;
    const snd_pcm_sframes_t avail = AlsaBegin(c->pcm, c->period, frames, &pass);
    if (avail <= 0)
        return avail;
    {
        std::lock_guard lock(s_mutex);
        const uint8_t* in = AlsaArea(pass.areas, pass.offset);
        uint64_t bytes = uint64_t{pass.frames} * c->format.blockAlign;
        while (bytes > 0 && c->started) {
            const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(bytes, c->bytes - c->position));
            memcpy(c->data.data() + c->position, in, run);
            in += run;
            bytes -= run;
            c->position += run;
            if (c->position == c->bytes) {
                c->position = 0;
                c->started = c->looping;
            }
        }
    }
    return AlsaCommit(c->pcm, pass);
}

void PumpInRun(DsCaptureBuffer* c) {
    pthread_setname_np(pthread_self(), "DirectSound rec");
    while (!c->stopping.load()) {
        if (PumpIn(c, c->period) < 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA capture failed; the buffer stops");
            return;
        }
    }
}

DsResult CreateDevice(const DsGuid* id, DsObject** out) {
    *out = nullptr;
    DsDeviceConfig device;
    bool manual = false;
    {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::CREATE_DEVICE);
        const DsDeviceConfig* found = FindDevice(Config().devices, id);
        if (!found)
            return DSERR_NODRIVER;
        device = *found;
        manual = Config().manualClock;
    }
    auto ds = std::make_unique<DsObject>();
    if (!device.alsaName.empty()) {
        // The device's mix is 16-bit stereo at the rate the primary buffer is given.
        const DsResult result = AlsaOpen(device.alsaName, SND_PCM_STREAM_PLAYBACK, &ds->pcm);
        if (result != DS_OK)
            return result;
        ds->rate = 44100;
        const int error = AlsaSetUp(ds->pcm, SND_PCM_FORMAT_S16_LE, 2, &ds->rate, &ds->period, &ds->ring);
        if (error < 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA device '%s' does not open: %s", device.alsaName.c_str(),
                       snd_strerror(error));
            snd_pcm_close(ds->pcm);
            return DSERR_NODRIVER;
        }
    }
    std::lock_guard lock(s_mutex);
    ds->device = device;
    ds->speakerConfig = device.speakerConfig;
    ds->values = device.values;
    if (ds->pcm) {
        ds->mark = Now();
        s_devices.push_back(ds.get());
        if (!manual)
            ds->pump = std::thread(PumpOutRun, ds.get());
    }
    *out = ds.release();
    return DS_OK;
}

uint32_t ReleaseDevice(DsObject* ds) {
    {
        std::lock_guard lock(s_mutex);
        Forget(s_devices, ds);
        // Buffers that outlive their device play nowhere.
        for (DsBuffer* b : s_buffers)
            if (b->owner == ds)
                b->owner = nullptr;
    }
    if (ds->pump.joinable()) {
        ds->stopping = true;  // a pass waits 20 ms at most
        ds->pump.join();
    }
    if (ds->pcm)
        snd_pcm_close(ds->pcm);
    delete ds;
    return 0;
}

DsResult CreateBuffer(DsObject* ds, const DsBufferDesc* desc, DsBuffer** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CREATE_BUFFER);
    const bool primary = (desc->flags & DSBCAPS_PRIMARYBUFFER) != 0;
    const DsCaps& caps = ds->device.caps;
    if ((desc->flags & DSBCAPS_LOCHARDWARE) && caps.freeHwMixingStreamingBuffers == 0 &&
        caps.freeHw3dStreamingBuffers == 0)
        return DSERR_UNSUPPORTED;
    if (!primary && (!desc->format || desc->bytes == 0))
        return DSERR_INVALIDPARAM;
    auto b = std::make_unique<DsBuffer>();
    b->owner = ds;
    b->flags = desc->flags | ((primary || (desc->flags & DSBCAPS_LOCHARDWARE)) ? 0 : DSBCAPS_LOCSOFTWARE);
    b->bytes = desc->bytes;
    if (desc->format) {
        memcpy(&b->format, desc->format, sizeof(DsWaveFormat));
        if (b->format.tag == WAVE_TAG_EXTENSIBLE && b->format.extraSize >= 22)
            memcpy(&b->format, desc->format, sizeof(WaveFormat));
    }
    if (desc->size >= 36)
        b->algorithm = desc->algorithm;
    b->alsa = ds->pcm != nullptr;
    b->data = std::make_shared<std::vector<uint8_t>>(desc->bytes);
    b->applied = b->deferred = DEFAULT_3D;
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
    b->alsa = original->alsa;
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
    if (offset >= b->bytes || bytes > b->bytes)
        return DSERR_INVALIDPARAM;
    uint32_t first = std::min(bytes, b->bytes - offset);
    *p1 = b->data->data() + offset;
    *b1 = first;
    if (p2)
        *p2 = bytes > first ? b->data->data() : nullptr;
    if (b2)
        *b2 = bytes - first;
    return DS_OK;
}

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
    Advance(b);
    // Play on a playing buffer changes only its looping, as DirectSound's does.
    Remark(b);
    if (!b->playing)
        b->consumed = 0;
    b->playing = true;
    b->looping = (flags & DSBPLAY_LOOPING) != 0;
    b->playFlags = flags;
    return DS_OK;
}

DsResult Stop(DsBuffer* b) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::STOP);
    Advance(b);
    b->playing = false;
    return DS_OK;
}

DsResult GetStatus(DsBuffer* b, uint32_t* status) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::GET_STATUS);
    Advance(b);
    *status = (b->playing ? DSBSTATUS_PLAYING : 0) | (b->playing && b->looping ? DSBSTATUS_LOOPING : 0) |
              (b->lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

DsResult GetPosition(DsBuffer* b, uint32_t* play, uint32_t* write) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::GET_POSITION);
    Advance(b);
    // A silent device's write cursor stands at its play cursor: nothing is ahead in a
    // driver's hands. An ALSA device has mixed the buffer up to the write cursor; what
    // its PCM still holds of that lies between the play cursor and the write cursor.
    uint32_t back = 0;
    if (b->alsa && b->owner && b->bytes) {
        const uint64_t held = static_cast<uint64_t>(static_cast<double>(b->owner->queued) * Step(b, b->owner->rate));
        back = static_cast<uint32_t>(std::min<uint64_t>(b->consumed, held * b->format.blockAlign) % b->bytes);
    }
    if (play)
        *play = (b->position + b->bytes - back) % std::max<uint32_t>(b->bytes, 1);
    if (write)
        *write = b->position;
    return DS_OK;
}

DsResult SetCurrentPosition(DsBuffer* b, uint32_t position) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_POSITION);
    if (position >= b->bytes && b->bytes)
        return DSERR_INVALIDPARAM;
    Advance(b);
    b->position = position;
    b->phase = 0.0;
    b->consumed = 0;
    Remark(b);
    return DS_OK;
}

DsResult SetVolume(DsBuffer* b, int32_t volume) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(DsCall::SET_VOLUME);
    if (volume > DSBVOLUME_MAX || volume < DSBVOLUME_MIN)
        return DSERR_INVALIDPARAM;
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
    Advance(b);
    Remark(b);
    b->frequency = frequency;
    return DS_OK;
}

// The 3D parameters a change starts from: those waiting for a commit, else those in effect.
Ds3dBufferParams& Current3d(DsBuffer* b) {
    if (!b->pending)
        b->deferred = b->applied;
    return b->deferred;
}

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

template <class Change>
DsResult Change3d(DsBuffer* b, uint32_t apply, DsCall call, Change change) {
    std::lock_guard lock(s_mutex);
    DS_FAULT(call);
    if (!(b->flags & DSBCAPS_CTRL3D))
        return DSERR_GENERIC;
    change(Current3d(b));
    return Apply3d(b, apply);
}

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
    l->commits += 1;
    if (l->pending)
        l->applied = l->deferred;
    l->pending = false;
    for (DsBuffer* b : s_buffers) {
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

DsResult Enumerate(bool capture, DsEnumCallback callback, void* context) {
    // The list is read first: the callback runs without the lock.
    std::vector<DsDeviceConfig> list;
    bool primary = false;
    {
        std::lock_guard lock(s_mutex);
        list = capture ? Config().captureDevices : Config().devices;
        primary = Config().listPrimary;
    }
    if (primary && !callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    for (const DsDeviceConfig& d : list)
        if (!callback(&d.id, d.description.c_str(), d.module.c_str(), context))
            break;
    return DS_OK;
}

bool HasEntry(const char* name) {
    std::lock_guard lock(s_mutex);
    const std::string n = name;
    if (n == "DirectSoundCreate8")
        return Config().hasCreate8;
    if (n == "DirectSoundCreate")
        return Config().hasCreate;
    if (n == "DirectSoundEnumerateA")
        return true;
    if (n == "DirectSoundCaptureCreate8" || n == "DirectSoundCaptureCreate")
        return Config().hasCaptureCreate8;
    if (n == "DirectSoundCaptureEnumerateA")
        return Config().hasCaptureEnumerate;
    return false;
}

const char* SystemDirectory() {
    std::lock_guard lock(s_mutex);
    return Config().systemDirectory.c_str();
}

DsResult CaptureCreate(const DsGuid* id, DsCapture** out) {
    *out = nullptr;
    DsDeviceConfig device;
    {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::CAPTURE_CREATE);
        const DsDeviceConfig* found = FindDevice(Config().captureDevices, id);
        if (!found)
            return DSERR_NODRIVER;
        device = *found;
    }
    auto capture = std::make_unique<DsCapture>();
    capture->device = device;
    if (!device.alsaName.empty()) {
        const DsResult result = AlsaOpen(device.alsaName, SND_PCM_STREAM_CAPTURE, &capture->pcm);
        if (result != DS_OK)
            return result;
    }
    *out = capture.release();
    return DS_OK;
}

uint32_t CaptureRelease(DsCapture* capture) {
    if (capture->pcm)
        snd_pcm_close(capture->pcm);
    delete capture;
    return 0;
}

DsResult CaptureCreateBuffer(DsCapture* capture, const DsCaptureBufferDesc* desc, DsCaptureBuffer** out) {
    std::lock_guard lock(s_mutex);
    *out = nullptr;
    DS_FAULT(DsCall::CAPTURE_CREATE_BUFFER);
    if (!desc->format || desc->bytes == 0)
        return DSERR_INVALIDPARAM;
    auto c = std::make_unique<DsCaptureBuffer>();
    memcpy(&c->format, desc->format, sizeof(DsWaveFormat));
    if (c->format.tag == WAVE_TAG_EXTENSIBLE && c->format.extraSize >= 22)
        c->format = *desc->format;
    if (c->format.blockAlign == 0 || desc->bytes % c->format.blockAlign != 0)
        return DSERR_BADFORMAT;
    if (capture->pcm) {
        // One buffer per device, whose format the PCM takes exactly.
        if (capture->taken)
            return DSERR_ALLOCATED;
        uint32_t rate = c->format.rate;
        snd_pcm_uframes_t ring = 0;
        const int error = AlsaSetUp(capture->pcm, AlsaFormat(c->format), c->format.channels, &rate, &c->period, &ring);
        if (error < 0 || rate != c->format.rate) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA device '%s' refuses the capture format: %s",
                       capture->device.alsaName.c_str(), error < 0 ? snd_strerror(error) : "rate");
            return DSERR_BADFORMAT;
        }
        capture->taken = true;
        c->capture = capture;
        c->pcm = capture->pcm;
    }
    c->bytes = desc->bytes;
    c->data.assign(desc->bytes, 0);
    s_captures.push_back(c.get());
    *out = c.release();
    return DS_OK;
}

// Ends an ALSA capture buffer's reading (lock not held): its thread, then its PCM.
void StopPumpIn(DsCaptureBuffer* c) {
    if (c->pump.joinable()) {
        c->stopping = true;  // a pass waits 20 ms at most
        c->pump.join();
        c->stopping = false;
    }
    if (c->pcm)
        snd_pcm_drop(c->pcm);
}

uint32_t CaptureBufferRelease(DsCaptureBuffer* c) {
    {
        std::lock_guard lock(s_mutex);
        Forget(s_captures, c);
        c->started = false;
    }
    StopPumpIn(c);
    if (c->capture)
        c->capture->taken = false;
    delete c;
    return 0;
}

DsResult CaptureStart(DsCaptureBuffer* c, uint32_t flags) {
    bool manual = false;
    {
        std::lock_guard lock(s_mutex);
        DS_FAULT(DsCall::CAPTURE_START);
        AdvanceCapture(c);
        c->started = true;
        c->looping = (flags & DSCBSTART_LOOPING) != 0;
        c->mark = Now();
        c->counted = 0;
        manual = Config().manualClock;
    }
    // An ALSA buffer records from its start on.
    if (c->pcm && !c->pump.joinable()) {
        int error = snd_pcm_prepare(c->pcm);
        if (error >= 0)
            error = snd_pcm_start(c->pcm);
        if (error < 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound: ALSA capture does not start: %s", snd_strerror(error));
            std::lock_guard lock(s_mutex);
            c->started = false;
            return DSERR_NODRIVER;
        }
        if (!manual)
            c->pump = std::thread(PumpInRun, c);
    }
    return DS_OK;
}

DsResult CaptureStop(DsCaptureBuffer* c) {
    {
        std::lock_guard lock(s_mutex);
        AdvanceCapture(c);
        c->started = false;
    }
    StopPumpIn(c);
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
    s_propertyWrites.push_back({*property, id, std::vector<uint8_t>(at, at + bytes), false});
    DS_FAULT(DsCall::PROPERTY_SET);
    if (!(Support(set->owner, property, id) & DS_PROPERTY_SUPPORT_SET))
        return DSERR_UNSUPPORTED;
    s_propertyWrites.back().done = true;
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

constexpr DsApi STAND_IN = {
    [](DsObject** ds) -> DsResult { return CreateDevice(nullptr, ds); },
    ReleaseDevice,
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
        return Config().refuseCooperativeLevel ? DSERR_ALLOCATED : DS_OK;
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
        if (Config().refusePrimaryFormat)
            return DSERR_BADFORMAT;
        memcpy(&b->format, format, sizeof(DsWaveFormat));
        return DS_OK;
    },
    Lock,
    Unlock,
    [](DsBuffer* b) -> DsResult {
        std::lock_guard lock(s_mutex);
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
    [](DsEnumCallback callback, void* context) -> DsResult { return Enumerate(false, callback, context); },
    [](DsGuid* id) -> DsResult {
        std::lock_guard lock(s_mutex);
        if (Config().devices.empty())
            return DSERR_NODRIVER;
        return *id = Config().devices[0].id, DS_OK;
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
        b->refs += 1;
        return *out = b, DS_OK;
    },
    [](DsBuffer* b, Ds3dBufferParams* params) -> DsResult {
        std::lock_guard lock(s_mutex);
        if (!(b->flags & DSBCAPS_CTRL3D))
            return DSERR_GENERIC;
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
        return Enumerate(true, callback, context);
    },
    CaptureCreate,
    CaptureRelease,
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

const DsApi* DsLibrary() {
    return &STAND_IN;
}

void DsConfigure(const DsConfig& config) {
    std::lock_guard lock(s_mutex);
    s_config = config;
    s_configured = true;
    s_calls = {};
    s_propertyWrites.clear();
    s_clockUs = 0;
    // Cursors restart on the new clock.
    for (DsBuffer* b : s_buffers)
        Remark(b);
    for (DsCaptureBuffer* c : s_captures) {
        c->mark = Now();
        c->counted = 0;
    }
    for (DsObject* ds : s_devices) {
        ds->mark = Now();
        ds->counted = 0;
    }
}

void DsReset() {
    DsConfigure(DsConfig{});
    // ALSA is asked again when the devices are next wanted.
    std::lock_guard lock(s_mutex);
    s_configured = false;
}

void DsStep(uint64_t microseconds) {
    // The frames due of each ALSA device and capture buffer that no thread moves; they
    // are moved after the lock is left, as their threads do.
    std::vector<std::pair<DsObject*, uint64_t>> outs;
    std::vector<std::pair<DsCaptureBuffer*, uint64_t>> ins;
    {
        std::lock_guard lock(s_mutex);
        s_clockUs += microseconds;
        for (DsBuffer* b : s_buffers)
            Advance(b);
        for (DsCaptureBuffer* c : s_captures)
            AdvanceCapture(c);
        for (DsObject* ds : s_devices) {
            if (ds->pump.joinable())
                continue;
            const uint64_t due = ElapsedUs(ds->mark) * ds->rate / 1000000;
            outs.emplace_back(ds, due - ds->counted);
            ds->counted = due;
        }
        for (DsCaptureBuffer* c : s_captures) {
            if (!c->pcm || !c->started || c->pump.joinable())
                continue;
            const uint64_t due = ElapsedUs(c->mark) * c->format.rate / 1000000;
            ins.emplace_back(c, due - c->counted);
            c->counted = due;
        }
    }
    for (auto [ds, left] : outs) {
        while (left > 0) {
            const snd_pcm_sframes_t n = PumpOut(ds, static_cast<snd_pcm_uframes_t>(left));
            if (n < 0)
                break;
            left -= static_cast<uint64_t>(n);
        }
    }
    for (auto [c, left] : ins) {
        while (left > 0) {
            const snd_pcm_sframes_t n = PumpIn(c, static_cast<snd_pcm_uframes_t>(left));
            if (n < 0)
                break;
            left -= static_cast<uint64_t>(n);
        }
    }
}

void DsLoseBuffers() {
    std::lock_guard lock(s_mutex);
    for (DsBuffer* b : s_buffers) {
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

uint8_t DsSourceByte(uint64_t i) {
    return static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
}

#undef DS_FAULT

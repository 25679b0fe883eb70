#include "Platform/WinMm/WinMm.h"

#include "Base/Rtl/Log.h"
#include "Platform/Alsa/AlsaPcm.h"
#include "Platform/WinMm/WaveClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One open device; its address is the handle given to the caller. The queue, the offsets and the
// started flag are touched under s_mutex.
struct Device {
    bool input = false;
    uint32_t index = 0;
    WaveFormat format = {};
    // The headers and their data belong to the caller and must stay valid until they are marked
    // done.
    std::deque<WinMmHeader*> queue;
    uint32_t playOffset = 0;  // into the first queued output header
    uint32_t position = 0;    // bytes played since open or reset
    bool started = false;     // inputs capture only once started
    uint64_t sourceAt = 0;    // the input's next byte of the source
    WinMmInCallback callback = nullptr;
    void* instance = nullptr;
    Clock::time_point since;  // real clock: when the device opened
    uint64_t framesCounted = 0;
    snd_pcm_t* pcm = nullptr;  // an ALSA device's stream, moved by its own thread
    std::thread worker;
    // Atomic because the worker reads it between passes without holding a lock.
    std::atomic<bool> stopping{false};
};

// Where both mutexes are needed, s_callbackMutex is taken first; the opposite order could deadlock
// with a step in progress.
std::mutex s_mutex;          // the devices and the configuration
// An input callback may prepare and queue headers, which need only s_mutex. It must not close or
// reset a device or call WinMmStep, since these take this mutex again on the same thread.
std::mutex s_callbackMutex;  // held while a step runs input callbacks; close waits for it
WinMmConfig s_config;
bool s_configured = false;
std::vector<Device*> s_open;
// Filled only by manual steps, so playing on the real clock does not make it grow.
std::vector<uint8_t> s_played;
WaveFormat s_lastFormat = {};

void Tick();
CWaveClock s_clock("WinMM device", Tick);

// ALSA's default PCM and the PCMs its hints name for a direction, as devices.
std::vector<WinMmDeviceConfig> AlsaDevices(snd_pcm_stream_t stream) {
    std::vector<WinMmDeviceConfig> devices;
    for (const AlsaPcmName& pcm : AlsaPcms(stream))
        devices.push_back({pcm.description, WAVE_KIND_ALL, 8, WINMM_OK, pcm.name});
    return devices;
}

const WinMmConfig& Config() {
    // Built on first need and then kept until it is configured or reset, so device numbers stay
    // stable. Callers hold s_mutex. The silent fallback devices have no ALSA name and therefore
    // run on the clock.
    if (!s_configured) {
        s_config = {};
        s_config.outputs = AlsaDevices(SND_PCM_STREAM_PLAYBACK);
        s_config.inputs = AlsaDevices(SND_PCM_STREAM_CAPTURE);
        if (s_config.outputs.empty())
            s_config.outputs = {{"Silent Wave Out", WAVE_KIND_ALL, 2, WINMM_OK, ""}};
        if (s_config.inputs.empty())
            s_config.inputs = {{"Silent Wave In", WAVE_KIND_ALL, 2, WINMM_OK, ""}};
        s_configured = true;
    }
    return s_config;
}

bool Fails(WinMmCall call, uint32_t* result) {
    // Lets the configuration make one chosen call fail; the result is written only when this is
    // that call.
    if (Config().failCall != call)
        return false;
    *result = s_config.failResult;
    return true;
}

bool Accepted(const WinMmDeviceConfig& device, const WaveFormat& f) {
    // A block must match its parts: 2 channels of 16 bits need a blockAlign of 4. The later frame
    // arithmetic relies on it.
    const uint32_t kind = WaveFormatKind(f);
    return kind && (device.accepts & kind) && f.channels >= 1 && f.channels <= device.maxChannels &&
           f.blockAlign == f.channels * f.bits / 8 && f.rate >= 100 && f.rate <= 384000;
}

// Plays or captures frames on one device (lock held); full input blocks are added to done.
// An ALSA device's output goes to out (silence where nothing is queued) and its input
// comes from in; a stand-in's input is the synthetic source.
void StepDevice(Device* d, uint64_t frames, bool keep, std::vector<std::pair<Device*, WinMmHeader*>>* done,
                uint8_t* out = nullptr, const uint8_t* in = nullptr) {
    uint64_t bytes = frames * d->format.blockAlign;
    // Eight-bit samples are unsigned with their midpoint at 0x80, so zero bytes would not be
    // silence there. Filling first leaves silence wherever the queue runs short.
    if (out)
        memset(out, d->format.bits == 8 ? 0x80 : 0, bytes);
    if (!d->input) {
        while (bytes > 0 && !d->queue.empty()) {
            WinMmHeader* h = d->queue.front();
            // Only a header with both flags loops. It starts over without leaving the queue, so
            // headers behind it wait until the device is reset.
            const bool looping = (h->flags & (WINMM_HEADER_BEGIN_LOOP | WINMM_HEADER_END_LOOP)) ==
                                 (WINMM_HEADER_BEGIN_LOOP | WINMM_HEADER_END_LOOP);
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(bytes, h->bufferLength - d->playOffset));
            if (keep)
                s_played.insert(s_played.end(), h->data + d->playOffset, h->data + d->playOffset + take);
            if (out) {
                memcpy(out, h->data + d->playOffset, take);
                out += take;
            }
            d->playOffset += take;
            // Counts bytes across headers and loop rounds alike, and wraps at 32 bits.
            d->position += take;
            bytes -= take;
            if (d->playOffset >= h->bufferLength) {
                d->playOffset = 0;
                if (!looping) {
                    h->flags = (h->flags & ~WINMM_HEADER_IN_QUEUE) | WINMM_HEADER_DONE;
                    d->queue.pop_front();
                }
            }
            // An empty looping header takes no bytes and is not removed, so without this the loop
            // would never end.
            if (h->bufferLength == 0)
                break;
        }
        // With nothing queued the device plays silence; its position stands still.
        return;
    }
    // Before the start nothing is captured, and the source position does not move either.
    if (!d->started)
        return;
    while (bytes > 0) {
        if (d->queue.empty()) {
            // The source moves on without a block to fill, so the next block shows a gap, as a
            // late reader would find on a real device.
            d->sourceAt += bytes;  // captured with nowhere to go
            return;
        }
        WinMmHeader* h = d->queue.front();
        // Fills on from bytesRecorded, so one block may take several steps and one step may fill
        // several blocks.
        const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(bytes, h->bufferLength - h->bytesRecorded));
        if (in) {
            memcpy(h->data + h->bytesRecorded, in, take);
            in += take;
        } else {
            for (uint32_t i = 0; i < take; ++i)
                h->data[h->bytesRecorded + i] = WinMmSourceByte(d->sourceAt + i);
        }
        d->sourceAt += take;
        h->bytesRecorded += take;
        bytes -= take;
        if (h->bytesRecorded >= h->bufferLength) {
            h->flags = (h->flags & ~WINMM_HEADER_IN_QUEUE) | WINMM_HEADER_DONE;
            d->queue.pop_front();
            // Only noted here: the callback has to wait until s_mutex is free, because it may
            // queue the next block.
            done->emplace_back(d, h);
        }
    }
}

void RunCallbacks(const std::vector<std::pair<Device*, WinMmHeader*>>& done) {
    // Needs s_callbackMutex held and s_mutex free. Close takes the former before removing a
    // device, so the devices listed here still exist. The callback runs once for each filled
    // block.
    for (const auto& [device, header] : done)
        if (device->callback)
            device->callback(reinterpret_cast<WinMmIn*>(device), WINMM_MSG_INPUT_DATA, device->instance);
}

// The real clock: each open device moves by the frames its rate gives for the time passed.
void Tick() {
    // Held from before the step until the callbacks are over, so no device can be closed in
    // between.
    std::lock_guard callbacks(s_callbackMutex);
    std::vector<std::pair<Device*, WinMmHeader*>> done;
    {
        std::lock_guard lock(s_mutex);
        for (Device* d : s_open)
            if (!d->pcm)
                StepDevice(d, WaveClockFramesDue(d->since, d->format.rate, &d->framesCounted), false, &done);
    }
    RunCallbacks(done);
}

// Runs the real clock while a device is open and the clock is not manual (lock held).
std::thread UpdateThread() {
    // The thread handed back must be joined only after both mutexes are left, since its last tick
    // may be waiting for them.
    return s_clock.Update(!s_open.empty() && !Config().manualClock);
}

// Opens the ALSA PCM of a device in the format, blocking, with about 50 ms of buffer;
// a refusal is logged and mapped to the interface's result.
uint32_t AlsaOpen(Device* d, const std::string& name) {
    AlsaQuiet();
    const snd_pcm_stream_t stream = d->input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int error = snd_pcm_open(&d->pcm, name.c_str(), stream, 0);
    // The 1 allows ALSA to resample when the hardware lacks the rate; the last number is the
    // latency in microseconds.
    if (error >= 0)
        error = snd_pcm_set_params(d->pcm, AlsaFormat(d->format), SND_PCM_ACCESS_RW_INTERLEAVED, d->format.channels,
                                   d->format.rate, 1, 50000);
    if (error >= 0)
        return WINMM_OK;
    LogMsgAnsi(LOG_TYPE_ERROR, "WinMM: ALSA device '%s' does not open: %s", name.c_str(), snd_strerror(error));
    // The PCM may have opened and only its parameters been refused, in which case it still has to
    // be closed.
    if (d->pcm)
        snd_pcm_close(d->pcm);
    d->pcm = nullptr;
    // ALSA returns negated errno values: a busy device and an unsupported format have results of
    // their own, and the rest become a bad device.
    if (error == -EBUSY)
        return WINMM_ERR_ALLOCATED;
    return error == -EINVAL ? WINMM_ERR_BAD_FORMAT : WINMM_ERR_BAD_DEVICE;
}

// One pass of an ALSA device's thread: a period of 10 ms from the queued headers
// written, or read into them, blocking on the PCM without the lock. False when the
// stream failed beyond recovery.
bool AlsaPass(Device* d, std::vector<uint8_t>& period) {
    // A hundredth of a second: 44100 gives 441 frames, or 1764 bytes in 16-bit stereo.
    const uint32_t frames = std::max<uint32_t>(d->format.rate / 100, 1);
    period.resize(static_cast<size_t>(frames) * d->format.blockAlign);
    std::vector<std::pair<Device*, WinMmHeader*>> done;
    if (!d->input) {
        {
            // Held only while the period is filled; the blocking write below would otherwise stall
            // every other call.
            std::lock_guard lock(s_mutex);
            StepDevice(d, frames, false, &done, period.data());
        }
        // A write may take fewer frames than offered. After an underrun or an interruption,
        // snd_pcm_recover readies the stream and the remaining frames are offered again.
        for (uint32_t at = 0; at < frames;) {
            snd_pcm_sframes_t wrote = snd_pcm_writei(d->pcm, period.data() + at * d->format.blockAlign, frames - at);
            if (wrote < 0 && snd_pcm_recover(d->pcm, static_cast<int>(wrote), 1) < 0)
                return false;
            at += wrote > 0 ? static_cast<uint32_t>(wrote) : 0;
        }
        return true;
    }
    bool started;
    {
        std::lock_guard lock(s_mutex);
        started = d->started;
    }
    if (!started) {
        // Capture starts with the device's start: the PCM is read from then on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    for (uint32_t at = 0; at < frames;) {
        snd_pcm_sframes_t read = snd_pcm_readi(d->pcm, period.data() + at * d->format.blockAlign, frames - at);
        if (read < 0 && snd_pcm_recover(d->pcm, static_cast<int>(read), 1) < 0)
            return false;
        at += read > 0 ? static_cast<uint32_t>(read) : 0;
    }
    // Taken only after the blocking read. If the device was reset meanwhile, StepDevice finds it
    // not started and drops the period.
    std::lock_guard callbacks(s_callbackMutex);
    {
        std::lock_guard lock(s_mutex);
        StepDevice(d, frames, false, &done, nullptr, period.data());
    }
    RunCallbacks(done);
    return true;
}

void AlsaRun(Device* d) {
    std::vector<uint8_t> period;
    while (!d->stopping.load() && AlsaPass(d, period)) {
    }
    // Reached without a stop request only when a pass failed. The device then stays open, and its
    // queued headers stay queued until a reset.
    if (!d->stopping.load())
        LogMsgAnsi(LOG_TYPE_ERROR, "WinMM: ALSA stream failed; the device stops");
}

uint32_t Open(bool input, Device** out, uint32_t device, const WaveFormat* format, WinMmInCallback callback,
              void* instance) {
    if (!out || !format)
        return WINMM_ERR_INVALID_PARAM;
    *out = nullptr;
    std::unique_lock lock(s_mutex);
    const std::vector<WinMmDeviceConfig>& list = input ? Config().inputs : Config().outputs;
    // Recorded before the checks, so a refused format can be read back too.
    s_lastFormat = *format;
    if (device >= list.size())
        return WINMM_ERR_BAD_DEVICE;
    if (list[device].openResult != WINMM_OK)
        return list[device].openResult;
    if (!Accepted(list[device], *format))
        return WINMM_ERR_BAD_FORMAT;
    auto* d = new Device;
    d->input = input;
    d->index = device;
    d->format = *format;
    d->callback = callback;
    d->instance = instance;
    d->since = Clock::now();
    if (!list[device].alsaName.empty()) {
        const uint32_t result = AlsaOpen(d, list[device].alsaName);
        if (result != WINMM_OK) {
            delete d;
            return result;
        }
        // Started with s_mutex held: the worker's first pass waits for it until the device is in
        // the open list.
        d->worker = std::thread(AlsaRun, d);
    }
    s_open.push_back(d);
    *out = d;
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
    return WINMM_OK;
}

uint32_t Close(Device* d) {
    if (!d)
        return WINMM_ERR_INVALID_HANDLE;
    std::thread ending;
    {
        std::lock_guard callbacks(s_callbackMutex);
        std::lock_guard lock(s_mutex);
        // The handle is looked up before it is dereferenced, so one that is not open gets an error
        // instead of an access to freed memory.
        auto at = std::find(s_open.begin(), s_open.end(), d);
        if (at == s_open.end())
            return WINMM_ERR_INVALID_HANDLE;
        if (!d->queue.empty())
            return WINMM_ERR_STILL_PLAYING;
        // Removed under both mutexes: from here on, neither the clock nor a manual step can reach
        // the device, and none of its callbacks is running.
        s_open.erase(at);
        ending = UpdateThread();
    }
    // An ALSA device's thread takes both locks on its passes: it ends outside them.
    if (d->pcm) {
        d->stopping = true;  // a pass blocks for one period at most
        d->worker.join();
        snd_pcm_close(d->pcm);
    }
    // Comes after the worker's join, as the worker uses the device until it ends.
    delete d;
    WaveClockJoin(std::move(ending));
    return WINMM_OK;
}

uint32_t Prepare(Device* d, WinMmHeader* h, WinMmCall call) {
    uint32_t result = WINMM_OK;
    if (!d || !h)
        return WINMM_ERR_INVALID_PARAM;
    std::lock_guard lock(s_mutex);
    if (Fails(call, &result))
        return result;
    h->flags |= WINMM_HEADER_PREPARED;
    return WINMM_OK;
}

uint32_t Unprepare(Device* d, WinMmHeader* h) {
    if (!d || !h)
        return WINMM_ERR_INVALID_PARAM;
    std::lock_guard lock(s_mutex);
    // A queued header is still read or written by a step, so it has to be finished or reset before
    // it can be unprepared.
    if (h->flags & WINMM_HEADER_IN_QUEUE)
        return WINMM_ERR_STILL_PLAYING;
    h->flags &= ~WINMM_HEADER_PREPARED;
    return WINMM_OK;
}

uint32_t Enqueue(Device* d, WinMmHeader* h, WinMmCall call) {
    uint32_t result = WINMM_OK;
    if (!d || !h)
        return WINMM_ERR_INVALID_PARAM;
    std::lock_guard lock(s_mutex);
    if (Fails(call, &result))
        return result;
    if (!(h->flags & WINMM_HEADER_PREPARED))
        return WINMM_ERR_UNPREPARED;
    // Clears the done mark, so a finished header can be queued again without being prepared anew;
    // an input block is then filled from its start.
    h->flags = (h->flags & ~WINMM_HEADER_DONE) | WINMM_HEADER_IN_QUEUE;
    if (d->input)
        h->bytesRecorded = 0;
    d->queue.push_back(h);
    return WINMM_OK;
}

uint32_t ResetDevice(Device* d) {
    if (!d)
        return WINMM_ERR_INVALID_HANDLE;
    // Waits for running callbacks, so none is in progress when the headers go back.
    std::lock_guard callbacks(s_callbackMutex);
    std::lock_guard lock(s_mutex);
    // Headers are returned as done without a callback, and a partly filled input block keeps its
    // bytesRecorded.
    for (WinMmHeader* h : d->queue)
        h->flags = (h->flags & ~WINMM_HEADER_IN_QUEUE) | WINMM_HEADER_DONE;
    d->queue.clear();
    d->playOffset = 0;
    d->position = 0;
    // An input must be started again after a reset; its source position carries on where it was.
    d->started = false;
    return WINMM_OK;
}

uint32_t Caps(const std::vector<WinMmDeviceConfig>& list, uint32_t device, WinMmCaps* caps) {
    if (!caps)
        return WINMM_ERR_INVALID_PARAM;
    if (device >= list.size())
        return WINMM_ERR_BAD_DEVICE;
    memset(caps, 0, sizeof(*caps));
    // The record was zeroed, so copying one byte less than the field keeps the name terminated,
    // cut if it is too long.
    strncpy(caps->productName, list[device].productName.c_str(), sizeof(caps->productName) - 1);
    caps->channels = list[device].maxChannels;
    return WINMM_OK;
}

Device* AsDevice(void* handle) {
    return static_cast<Device*>(handle);
}

}  // namespace

void WinMmConfigure(const WinMmConfig& config) {
    std::unique_lock lock(s_mutex);
    s_config = config;
    s_configured = true;
    s_played.clear();
    s_lastFormat = {};
    // Devices already open stay open; the clock thread starts or stops to suit the new manualClock
    // setting.
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
}

void WinMmReset() {
    WinMmConfigure(WinMmConfig{});
    std::lock_guard lock(s_mutex);
    // The next use builds the default configuration afresh, asking ALSA for its devices again.
    s_configured = false;
}

void WinMmStep(uint32_t frames) {
    std::lock_guard callbacks(s_callbackMutex);
    std::vector<std::pair<Device*, WinMmHeader*>> done;
    {
        std::lock_guard lock(s_mutex);
        if (!Config().manualClock)
            return;
        for (Device* d : s_open)
            if (!d->pcm)
                StepDevice(d, frames, true, &done);
    }
    RunCallbacks(done);
}

std::vector<uint8_t> WinMmPlayed() {
    std::lock_guard lock(s_mutex);
    return s_played;
}

WaveFormat WinMmLastOpenFormat() {
    std::lock_guard lock(s_mutex);
    return s_lastFormat;
}

uint8_t WinMmSourceByte(uint64_t i) {
    // The shifted term keeps the pattern from repeating every 256 bytes: 44 gives 52, while 300
    // gives 53. A reader can thus tell a lost or repeated stretch.
    return static_cast<uint8_t>(i * 7 + (i >> 8));
}

uint32_t WinMmOutGetNumDevs() {
    std::lock_guard lock(s_mutex);
    return static_cast<uint32_t>(Config().outputs.size());
}

uint32_t WinMmOutGetDevCaps(uint32_t device, WinMmCaps* caps) {
    std::lock_guard lock(s_mutex);
    return Caps(Config().outputs, device, caps);
}

uint32_t WinMmOutOpen(WinMmOut** out, uint32_t device, const WaveFormat* format) {
    Device* d = nullptr;
    const uint32_t result = Open(false, &d, device, format, nullptr, nullptr);
    // Null after a failure, as Open sets its result only once the device is listed.
    if (out)
        *out = reinterpret_cast<WinMmOut*>(d);
    return result;
}

uint32_t WinMmOutClose(WinMmOut* out) {
    return Close(AsDevice(out));
}

uint32_t WinMmOutPrepareHeader(WinMmOut* out, WinMmHeader* header) {
    return Prepare(AsDevice(out), header, WinMmCall::OUT_PREPARE);
}

uint32_t WinMmOutUnprepareHeader(WinMmOut* out, WinMmHeader* header) {
    return Unprepare(AsDevice(out), header);
}

uint32_t WinMmOutWrite(WinMmOut* out, WinMmHeader* header) {
    return Enqueue(AsDevice(out), header, WinMmCall::OUT_WRITE);
}

uint32_t WinMmOutReset(WinMmOut* out) {
    return ResetDevice(AsDevice(out));
}

uint32_t WinMmOutGetPosition(WinMmOut* out, uint32_t* bytes) {
    if (!out || !bytes)
        return WINMM_ERR_INVALID_PARAM;
    // The handle is not looked up here as it is in Close, so it must be of an open device.
    std::lock_guard lock(s_mutex);
    *bytes = AsDevice(out)->position;
    return WINMM_OK;
}

uint32_t WinMmInGetNumDevs() {
    std::lock_guard lock(s_mutex);
    return static_cast<uint32_t>(Config().inputs.size());
}

uint32_t WinMmInGetDevCaps(uint32_t device, WinMmCaps* caps) {
    std::lock_guard lock(s_mutex);
    return Caps(Config().inputs, device, caps);
}

uint32_t WinMmInOpen(WinMmIn** in, uint32_t device, const WaveFormat* format, WinMmInCallback callback,
                     void* instance) {
    Device* d = nullptr;
    const uint32_t result = Open(true, &d, device, format, callback, instance);
    if (in)
        *in = reinterpret_cast<WinMmIn*>(d);
    return result;
}

uint32_t WinMmInClose(WinMmIn* in) {
    return Close(AsDevice(in));
}

uint32_t WinMmInPrepareHeader(WinMmIn* in, WinMmHeader* header) {
    return Prepare(AsDevice(in), header, WinMmCall::IN_PREPARE);
}

uint32_t WinMmInUnprepareHeader(WinMmIn* in, WinMmHeader* header) {
    return Unprepare(AsDevice(in), header);
}

uint32_t WinMmInAddBuffer(WinMmIn* in, WinMmHeader* header) {
    return Enqueue(AsDevice(in), header, WinMmCall::IN_ADD_BUFFER);
}

uint32_t WinMmInStart(WinMmIn* in) {
    if (!in)
        return WINMM_ERR_INVALID_HANDLE;
    std::lock_guard lock(s_mutex);
    uint32_t result = WINMM_OK;
    if (Fails(WinMmCall::IN_START, &result))
        return result;
    // Blocks queued before the start begin to fill from now on.
    AsDevice(in)->started = true;
    return WINMM_OK;
}

uint32_t WinMmInReset(WinMmIn* in) {
    return ResetDevice(AsDevice(in));
}

uint32_t WaveFormatKind(const WaveFormat& f) {
    // The 22 bytes cover validBits, channelMask and subFormat (2 + 4 + 16); with fewer declared,
    // the sub-format is not consulted.
    const bool extensible = f.tag == WAVE_TAG_EXTENSIBLE && f.extraSize >= 22;
    if (f.tag == WAVE_TAG_FLOAT || (extensible && !memcmp(f.subFormat, WAVE_SUBFORMAT_FLOAT, 16)))
        return f.bits == 32 ? uint32_t{WAVE_KIND_FLOAT} : 0u;
    if (f.tag != WAVE_TAG_PCM && !(extensible && !memcmp(f.subFormat, WAVE_SUBFORMAT_PCM, 16)))
        return 0;
    // Other sizes, such as 12 bits, give 0, which Accepted turns into a refused format.
    switch (f.bits) {
    case 8:
        return WAVE_KIND_PCM8;
    case 16:
        return WAVE_KIND_PCM16;
    case 24:
        return WAVE_KIND_PCM24;
    case 32:
        return WAVE_KIND_PCM32;
    default:
        return 0;
    }
}

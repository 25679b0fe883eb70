#include "Platform/Wasapi/Wasapi.h"

#include "Platform/Wasapi/WasapiPulse.h"
#include "Platform/WinMm/WaveClock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

// The endpoints as they were when the enumerator was made.
struct WasapiEnumerator {
    std::vector<WasapiEndpointConfig> endpoints;
    // A negative index means there is no default, and WasapiGetDefaultEndpoint then answers that
    // none was found.
    int32_t defaultRender = -1;
    int32_t defaultCapture = -1;
    bool pulse = false;           // holds a share of the PulseAudio connection
    std::vector<int32_t> listed;  // endpoint indexes of the last enumeration
};

// Owns its copy of the endpoint. The text pointers its calls hand out point into this copy and end
// with WasapiReleaseDevice.
struct WasapiDevice {
    WasapiEndpointConfig endpoint;
};

struct WasapiClient {
    WasapiEndpointConfig endpoint;
    bool pulse = false;                   // holds a share of the PulseAudio connection
    WasapiPulseStream* stream = nullptr;  // from Initialize on
    uint64_t sent = 0;                    // PulseAudio render: frames written to the stream
    bool initialised = false;
    bool started = false;
    WaveFormat format = {};
    uint32_t bufferFrames = 0;
    std::vector<uint8_t> queued;   // render: written and not yet played; capture: captured, not read
    // Capture uses it too: WasapiCaptureGetBuffer copies the packet here, so the caller's pointer
    // stays good while the clock adds to queued, which may move its memory.
    std::vector<uint8_t> writing;  // render: the region handed out by GetBuffer
    // Not zero while a region waits for WasapiRenderReleaseBuffer; until then another
    // WasapiRenderGetBuffer is refused.
    uint32_t writingFrames = 0;
    uint32_t packetFrames = 0;  // capture: frames handed out by GetBuffer
    uint64_t played = 0;        // frames since start, on the device's clock
    uint64_t sourceAt = 0;      // capture: the next byte of the source
    // Set together with framesCounted at each start; WaveClockFramesDue works out from the two how
    // many frames are due at a tick.
    Clock::time_point since;
    uint64_t framesCounted = 0;
};

namespace {

std::mutex s_mutex;
WasapiConfig s_config;
// True from WasapiConfigure until WasapiReset. While it is false, new enumerators list
// PulseAudio's endpoints.
bool s_standIn = false;
// Pointers to the clients between activation and release. A client must leave this list before it
// is deleted, because Tick walks it.
std::vector<WasapiClient*> s_clients;
// What render clients played under WasapiStep, one block after another; the real clock does not
// add to it.
std::vector<uint8_t> s_played;
WasapiInitRecord s_lastInit = {};

// Declared ahead because s_clock needs its address, while its body needs the client functions
// further down.
void Tick();
CWaveClock s_clock("WASAPI device", Tick);

const WasapiConfig& Config() {
    if (!s_standIn)
        s_config = {};
    return s_config;
}

// Lets a configuration make one chosen call fail: true when failCall names this call, with
// failResult as the answer. Needs the lock, as Config may write.
bool Fails(WasapiCall call, int32_t* result) {
    if (Config().failCall != call)
        return false;
    *result = s_config.failResult;
    return true;
}

WaveFormat MixFormat(const WasapiEndpointConfig& e) {
    WaveFormat f = {};
    f.tag = WAVE_TAG_EXTENSIBLE;
    f.channels = e.mixChannels;
    f.rate = e.mixRate;
    // Kinds other than the three smaller PCM ones take 32 bits, float among them. Two float
    // channels at 48000 then give a blockAlign of 2 * 32 / 8 = 8 and 384000 bytes per second.
    f.bits = e.mixKind == WAVE_KIND_PCM8 ? 8 : e.mixKind == WAVE_KIND_PCM16 ? 16 : e.mixKind == WAVE_KIND_PCM24 ? 24 : 32;
    f.validBits = f.bits;
    f.blockAlign = static_cast<uint16_t>(f.channels * f.bits / 8);
    f.bytesPerSecond = f.rate * f.blockAlign;
    // The bytes an extensible format adds to the plain one: 2 for the valid bits, 4 for the
    // channel mask and 16 for the subformat.
    f.extraSize = 22;
    memcpy(f.subFormat, e.mixKind == WAVE_KIND_FLOAT ? WAVE_SUBFORMAT_FLOAT : WAVE_SUBFORMAT_PCM, 16);
    return f;
}

// Has three answers: unsupported for a kind the endpoint does not accept or a blockAlign that does
// not fit, WASAPI_FALSE when only rate or channels differ from the mix format, and WASAPI_OK for a
// full match.
int32_t CheckFormat(const WasapiEndpointConfig& e, const WaveFormat& f) {
    const uint32_t kind = WaveFormatKind(f);
    if (!kind || !(e.accepts & kind) || f.channels == 0 || f.blockAlign != f.channels * f.bits / 8)
        return WASAPI_E_UNSUPPORTED_FORMAT;
    return f.rate == e.mixRate && f.channels == e.mixChannels ? WASAPI_OK : WASAPI_FALSE;
}

// Moves one started client by frames (lock held).
void StepClient(WasapiClient* c, uint64_t frames, bool keep) {
    const uint32_t align = c->format.blockAlign;
    // Counts the full step even when the queue runs short, so a render client's clock goes on
    // through a gap in the data.
    c->played += frames;
    if (c->endpoint.dataFlow != WASAPI_CAPTURE) {
        // Takes no more than is queued: 480 frames of 4 bytes ask for 1920 bytes, but with 1000
        // queued only 1000 are removed.
        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(frames * align, c->queued.size()));
        if (keep)
            s_played.insert(s_played.end(), c->queued.begin(), c->queued.begin() + static_cast<ptrdiff_t>(bytes));
        c->queued.erase(c->queued.begin(), c->queued.begin() + static_cast<ptrdiff_t>(bytes));
        return;
    }
    // Capture: frames beyond the buffer are lost, as a device drops what nobody reads.
    const uint64_t room = static_cast<uint64_t>(c->bufferFrames) * align - c->queued.size();
    const uint64_t bytes = frames * align;
    for (uint64_t i = 0; i < std::min(bytes, room); ++i)
        c->queued.push_back(WasapiSourceByte(c->sourceAt + i));
    // Moves on by the lost bytes too, so a reader that was late sees a jump in the source. With
    // room for 40 bytes and a step of 80, 40 are stored and the next step starts 80 further on.
    c->sourceAt += bytes;
}

// The real clock: each started client moves by the frames its rate gives for the time passed.
void Tick() {
    std::lock_guard lock(s_mutex);
    // PulseAudio clients are left out, as their stream moves the data. The last argument is false,
    // so bytes played in real time are not collected.
    for (WasapiClient* c : s_clients)
        if (c->started && !c->pulse)
            StepClient(c, WaveClockFramesDue(c->since, c->format.rate, &c->framesCounted), false);
}

// Runs the real clock while a client runs and the clock is not manual (lock held).
std::thread UpdateThread() {
    // The caller passes the returned thread to WaveClockJoin after it has released s_mutex. Tick
    // takes that mutex, so a join under the lock could wait forever.
    return s_clock.Update(!Config().manualClock && std::any_of(s_clients.begin(), s_clients.end(),
                                                                 [](WasapiClient* c) { return c->started && !c->pulse; }));
}

// Does not check the index; callers pass one that lies within the endpoint list. The caller owns
// the new device.
int32_t OpenDevice(const WasapiEnumerator* enumerator, int32_t index, WasapiDevice** out) {
    *out = new WasapiDevice{enumerator->endpoints[static_cast<size_t>(index)]};
    return WASAPI_OK;
}

// Frames waiting to be played (render) or read (capture); a PulseAudio capture client
// first takes what its stream received (lock held).
uint32_t Pending(WasapiClient* c) {
    const uint32_t align = c->format.blockAlign;
    // A render stream tells how much can still be written, and the rest of the buffer is waiting:
    // of 1000 frames with 300 writable, 700 wait. The min keeps the subtraction from wrapping when
    // more is writable than the buffer holds.
    if (c->stream && c->endpoint.dataFlow != WASAPI_CAPTURE)
        return c->bufferFrames - std::min<uint32_t>(c->bufferFrames,
                                                    static_cast<uint32_t>(WasapiPulseWritable(c->stream) / align));
    if (c->stream) {
        // Takes at most what fits into the free part of the buffer, so queued does not grow past
        // bufferFrames.
        const size_t before = c->queued.size();
        WasapiPulseTake(c->stream, &c->queued, static_cast<size_t>(c->bufferFrames) * align - before);
        c->played += (c->queued.size() - before) / align;
    }
    return static_cast<uint32_t>(c->queued.size() / align);
}

// The member pointer picks which text of the endpoint to hand out. The text belongs to the device
// and is not copied for the caller.
int32_t DeviceText(WasapiDevice* device, const std::u16string WasapiEndpointConfig::*member, const char16_t** text) {
    if (!device || !text)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::PROPERTY, &result))
        return result;
    *text = (device->endpoint.*member).c_str();
    return WASAPI_OK;
}

// The client's state checks shared by its calls (lock held).
int32_t Ready(WasapiClient* c, WasapiCall call) {
    // The order matters: null comes first, and a configured failure is reported even for a client
    // that is not initialised.
    if (!c)
        return WASAPI_E_INVALID_ARG;
    int32_t result = WASAPI_OK;
    if (Fails(call, &result))
        return result;
    return c->initialised ? WASAPI_OK : WASAPI_E_NOT_INITIALIZED;
}

}  // namespace

void WasapiConfigure(const WasapiConfig& config) {
    std::unique_lock lock(s_mutex);
    s_config = config;
    // Must be set before UpdateThread runs, since Config would otherwise wipe the configuration
    // just stored.
    s_standIn = true;
    s_played.clear();
    s_lastInit = {};
    // manualClock may have changed, so the clock is started or ended to suit the clients already
    // running.
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
}

void WasapiReset() {
    // Called before the lock is taken, because WasapiConfigure locks s_mutex itself and a
    // std::mutex cannot be locked twice by one thread.
    WasapiConfigure(WasapiConfig{});
    std::lock_guard lock(s_mutex);
    s_standIn = false;
}

void WasapiStep(uint32_t frames) {
    std::lock_guard lock(s_mutex);
    // Under the real clock a step does nothing; otherwise frames would be counted twice.
    if (!Config().manualClock)
        return;
    for (WasapiClient* c : s_clients)
        if (c->started && !c->pulse)
            StepClient(c, frames, true);
}

std::vector<uint8_t> WasapiPlayed() {
    std::lock_guard lock(s_mutex);
    return s_played;
}

WasapiInitRecord WasapiLastInitialize() {
    std::lock_guard lock(s_mutex);
    return s_lastInit;
}

// A repeatable test signal that depends only on the position. Adding i >> 8 makes one run of 256
// bytes differ from the next: byte 0 is 1 and byte 1 is 6, while byte 256 is 1280 + 1 + 1, which
// is 2 in eight bits.
uint8_t WasapiSourceByte(uint64_t i) {
    return static_cast<uint8_t>(i * 5 + (i >> 8) + 1);
}

int32_t WasapiCreateEnumerator(WasapiEnumerator** out) {
    if (!out)
        return WASAPI_E_INVALID_ARG;
    *out = nullptr;
    std::unique_lock lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::CREATE_ENUMERATOR, &result))
        return result;
    auto* e = new WasapiEnumerator;
    if (s_standIn) {
        e->endpoints = s_config.endpoints;
        e->defaultRender = s_config.defaultRender;
        e->defaultCapture = s_config.defaultCapture;
    } else {
        // Without a server the list stays empty: no device, as on a machine without one.
        lock.unlock();
        // Runs with s_mutex released, so ticks and other clients do not wait for the server. The
        // share taken here is given back by WasapiReleaseEnumerator.
        e->pulse = WasapiPulseAcquire();
        if (e->pulse)
            WasapiPulseList(&e->endpoints, &e->defaultRender, &e->defaultCapture);
    }
    *out = e;
    return WASAPI_OK;
}

void WasapiReleaseEnumerator(WasapiEnumerator* enumerator) {
    if (enumerator && enumerator->pulse)
        WasapiPulseRelease();
    delete enumerator;
}

int32_t WasapiGetDefaultEndpoint(WasapiEnumerator* enumerator, int32_t flow, WasapiDevice** out) {
    if (!enumerator || !out)
        return WASAPI_E_INVALID_ARG;
    *out = nullptr;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::DEFAULT_ENDPOINT, &result))
        return result;
    // Any flow other than capture gets the render default.
    const int32_t index = flow == WASAPI_CAPTURE ? enumerator->defaultCapture : enumerator->defaultRender;
    if (index < 0 || index >= static_cast<int32_t>(enumerator->endpoints.size()))
        return WASAPI_E_NOT_FOUND;
    return OpenDevice(enumerator, index, out);
}

int32_t WasapiEnumEndpoints(WasapiEnumerator* enumerator, int32_t flow, uint32_t stateMask, uint32_t* count) {
    if (!enumerator || !count)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::ENUM_ENDPOINTS, &result))
        return result;
    // Only the latest enumeration counts: positions from an earlier one may name other endpoints
    // afterwards.
    enumerator->listed.clear();
    for (size_t i = 0; i < enumerator->endpoints.size(); ++i) {
        const WasapiEndpointConfig& e = enumerator->endpoints[i];
        // An endpoint whose own flow is WASAPI_ALL is listed for either direction; its state must
        // share at least one bit with the mask.
        if ((flow == WASAPI_ALL || e.dataFlow == flow || e.dataFlow == WASAPI_ALL) && (e.state & stateMask))
            enumerator->listed.push_back(static_cast<int32_t>(i));
    }
    *count = static_cast<uint32_t>(enumerator->listed.size());
    return WASAPI_OK;
}

// The index is a position in the last enumeration, not in the whole endpoint list. Before
// WasapiEnumEndpoints has run the list is empty and every index is refused.
int32_t WasapiEndpointItem(WasapiEnumerator* enumerator, uint32_t index, WasapiDevice** out) {
    if (!enumerator || !out || index >= enumerator->listed.size())
        return WASAPI_E_INVALID_ARG;
    return OpenDevice(enumerator, enumerator->listed[index], out);
}

// Searches all endpoints, whatever their state or the last enumeration. The id must match exactly,
// including case.
int32_t WasapiGetDevice(WasapiEnumerator* enumerator, const char16_t* id, WasapiDevice** out) {
    if (!enumerator || !id || !out)
        return WASAPI_E_INVALID_ARG;
    *out = nullptr;
    for (size_t i = 0; i < enumerator->endpoints.size(); ++i)
        if (enumerator->endpoints[i].id == id)
            return OpenDevice(enumerator, static_cast<int32_t>(i), out);
    return WASAPI_E_NOT_FOUND;
}

int32_t WasapiDeviceGetId(WasapiDevice* device, const char16_t** id) {
    if (!device || !id)
        return WASAPI_E_INVALID_ARG;
    *id = device->endpoint.id.c_str();
    return WASAPI_OK;
}

int32_t WasapiDeviceGetDescription(WasapiDevice* device, const char16_t** text) {
    return DeviceText(device, &WasapiEndpointConfig::description, text);
}

int32_t WasapiDeviceGetFriendlyName(WasapiDevice* device, const char16_t** text) {
    return DeviceText(device, &WasapiEndpointConfig::friendlyName, text);
}

int32_t WasapiDeviceGetDataFlow(WasapiDevice* device, int32_t* flow) {
    if (!device || !flow)
        return WASAPI_E_INVALID_ARG;
    *flow = device->endpoint.dataFlow;
    return WASAPI_OK;
}

int32_t WasapiDeviceActivate(WasapiDevice* device, WasapiClient** out) {
    if (!device || !out)
        return WASAPI_E_INVALID_ARG;
    *out = nullptr;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::ACTIVATE, &result))
        return result;
    // The client takes its own share of the connection, so it keeps working after the enumerator
    // is released. WasapiReleaseClient gives the share back.
    if (!device->endpoint.pulseName.empty() && !WasapiPulseAcquire())
        return WASAPI_E_FAIL;
    auto* c = new WasapiClient;
    c->endpoint = device->endpoint;
    c->pulse = !device->endpoint.pulseName.empty();
    s_clients.push_back(c);
    *out = c;
    return WASAPI_OK;
}

void WasapiReleaseDevice(WasapiDevice* device) {
    delete device;
}

int32_t WasapiClientGetMixFormat(WasapiClient* client, WaveFormat* format) {
    if (!client || !format)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::MIX_FORMAT, &result))
        return result;
    *format = MixFormat(client->endpoint);
    return WASAPI_OK;
}

// The share mode is not looked at. closest is written only when the answer is WASAPI_FALSE, and
// then holds the mix format.
int32_t WasapiClientIsFormatSupported(WasapiClient* client, int32_t, const WaveFormat* format, WaveFormat* closest) {
    if (!client || !format)
        return WASAPI_E_INVALID_ARG;
    const int32_t result = CheckFormat(client->endpoint, *format);
    if (result == WASAPI_FALSE && closest)
        *closest = MixFormat(client->endpoint);
    return result;
}

int32_t WasapiClientGetDevicePeriod(WasapiClient* client, int64_t* defaultPeriod, int64_t* minimumPeriod) {
    if (!client)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::DEVICE_PERIOD, &result))
        return result;
    if (defaultPeriod)
        *defaultPeriod = client->endpoint.defaultPeriod;
    if (minimumPeriod)
        *minimumPeriod = client->endpoint.minimumPeriod;
    return WASAPI_OK;
}

int32_t WasapiClientInitialize(WasapiClient* client, int32_t shareMode, uint32_t flags, int64_t duration,
                               int64_t period, const WaveFormat* format) {
    if (!client || !format || duration < 0)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    // Recorded before the checks below, so WasapiLastInitialize also shows requests that were
    // refused there.
    s_lastInit = {shareMode, flags, duration, period, *format};
    int32_t result = WASAPI_OK;
    if (Fails(WasapiCall::INITIALIZE, &result))
        return result;
    if (client->initialised)
        return WASAPI_E_ALREADY_INITIALIZED;
    // Only a format the device takes as it is (no conversion is offered).
    if (CheckFormat(client->endpoint, *format) != WASAPI_OK)
        return WASAPI_E_UNSUPPORTED_FORMAT;
    // The buffer holds at least one period: the requested one in exclusive mode, else the
    // endpoint's default.
    const int64_t least = shareMode == WASAPI_EXCLUSIVE ? period : client->endpoint.defaultPeriod;
    client->format = *format;
    // Times are in units of 100 nanoseconds, 10000000 to the second, and the division rounds up.
    // 30000 units (3 ms) at 44100 are 132.3 frames and give 133.
    client->bufferFrames = static_cast<uint32_t>((std::max(duration, least) * format->rate + 9999999) / 10000000);
    client->packetFrames = 0;
    client->initialised = true;
    if (!client->pulse)
        return WASAPI_OK;
    // Passed by address and read back, so the buffer size in frames follows what WasapiPulseOpen
    // leaves in it.
    uint32_t bytes = client->bufferFrames * format->blockAlign;
    client->stream = WasapiPulseOpen(client->endpoint, *format, &bytes);
    client->bufferFrames = bytes / format->blockAlign;
    // Without a stream the client counts as not initialised again, so the caller may try once
    // more.
    client->initialised = client->stream != nullptr;
    return client->stream ? WASAPI_OK : WASAPI_E_FAIL;
}

int32_t WasapiClientGetBufferSize(WasapiClient* client, uint32_t* frames) {
    std::lock_guard lock(s_mutex);
    int32_t result = Ready(client, WasapiCall::BUFFER_SIZE);
    if (result == WASAPI_OK && frames)
        *frames = client->bufferFrames;
    return frames ? result : WASAPI_E_INVALID_ARG;
}

// Hands out no object: the render, capture and clock calls take the client itself. Only its state
// is checked.
int32_t WasapiClientGetService(WasapiClient* client) {
    std::lock_guard lock(s_mutex);
    return Ready(client, WasapiCall::SERVICE);
}

int32_t WasapiClientGetCurrentPadding(WasapiClient* client, uint32_t* frames) {
    if (!frames)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::PADDING);
    if (result == WASAPI_OK)
        *frames = Pending(client);
    return result;
}

int32_t WasapiClientStart(WasapiClient* client) {
    std::unique_lock lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::START);
    if (result != WASAPI_OK)
        return result;
    client->started = true;
    // Restarts the time count, so the time spent stopped does not turn into frames. played is
    // kept, and the position goes on from where it was.
    client->since = Clock::now();
    client->framesCounted = 0;
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
    // Runs without the lock. On failure only started has to be undone, because the clock does not
    // count PulseAudio clients.
    if (client->stream && !WasapiPulseRun(client->stream, true)) {
        lock.lock();
        client->started = false;
        return WASAPI_E_FAIL;
    }
    return WASAPI_OK;
}

int32_t WasapiClientStop(WasapiClient* client) {
    std::unique_lock lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::STOP);
    if (result != WASAPI_OK)
        return result;
    // Queued data stays, so a later start goes on with it.
    client->started = false;
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
    if (client->stream && !WasapiPulseRun(client->stream, false))
        return WASAPI_E_FAIL;
    return WASAPI_OK;
}

void WasapiReleaseClient(WasapiClient* client) {
    if (!client)
        return;
    // The stream ends while the connection it uses is still held.
    WasapiPulseClose(client->stream);
    std::unique_lock lock(s_mutex);
    // Done under the lock and before the delete, so a tick cannot reach a client that is gone.
    s_clients.erase(std::remove(s_clients.begin(), s_clients.end(), client), s_clients.end());
    // Read now because the client is deleted before the share is given back.
    const bool pulse = client->pulse;
    delete client;
    std::thread ending = UpdateThread();
    lock.unlock();
    WaveClockJoin(std::move(ending));
    if (pulse)
        WasapiPulseRelease();
}

int32_t WasapiRenderGetBuffer(WasapiClient* client, uint32_t frames, uint8_t** data) {
    if (!data)
        return WASAPI_E_INVALID_ARG;
    *data = nullptr;
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::GET_BUFFER);
    if (result != WASAPI_OK)
        return result;
    if (client->writingFrames)
        return WASAPI_E_OUT_OF_ORDER;
    const uint32_t align = client->format.blockAlign;
    // With a buffer of 1000 frames and 700 waiting, 300 more fit and 301 are refused.
    if (Pending(client) + frames > client->bufferFrames)
        return WASAPI_E_BUFFER_TOO_LARGE;
    // The region starts as zeros, so it holds no bytes of an earlier write. It stays the client's
    // memory.
    client->writing.assign(static_cast<size_t>(frames) * align, 0);
    client->writingFrames = frames;
    *data = client->writing.data();
    return WASAPI_OK;
}

int32_t WasapiRenderReleaseBuffer(WasapiClient* client, uint32_t frames, uint32_t flags) {
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::RELEASE_BUFFER);
    if (result != WASAPI_OK)
        return result;
    // Fewer frames than requested may be released; the rest of the region is dropped. Releasing 0
    // gives the region back without playing anything.
    if (frames > client->writingFrames)
        return WASAPI_E_INVALID_ARG;
    const size_t bytes = static_cast<size_t>(frames) * client->format.blockAlign;
    client->writingFrames = 0;
    // 8-bit PCM is unsigned with its middle at 0x80; for the other formats silence is zero.
    if (flags & WASAPI_BUFFER_SILENT)
        memset(client->writing.data(), client->format.bits == 8 ? 0x80 : 0, bytes);
    if (client->stream) {
        if (!WasapiPulseWrite(client->stream, client->writing.data(), bytes))
            return WASAPI_E_FAIL;
        client->sent += frames;
        return WASAPI_OK;
    }
    client->queued.insert(client->queued.end(), client->writing.begin(),
                          client->writing.begin() + static_cast<ptrdiff_t>(bytes));
    return WASAPI_OK;
}

// The position is given in bytes, so the frequency is bytes per second and position divided by
// frequency gives seconds: 3840 / 384000 is 0.01.
int32_t WasapiClockGetFrequency(WasapiClient* client, uint64_t* frequency) {
    if (!frequency)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::CLOCK);
    if (result == WASAPI_OK)
        *frequency = client->format.bytesPerSecond;
    return result;
}

int32_t WasapiClockGetPosition(WasapiClient* client, uint64_t* position) {
    if (!position)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::CLOCK);
    if (result != WASAPI_OK)
        return result;
    // A PulseAudio render client's device has taken what was sent less what still waits.
    const uint64_t played = client->stream ? client->sent - Pending(client) : client->played;
    *position = played * client->format.blockAlign;
    return WASAPI_OK;
}

int32_t WasapiCaptureGetNextPacketSize(WasapiClient* client, uint32_t* frames) {
    if (!frames)
        return WASAPI_E_INVALID_ARG;
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::NEXT_PACKET);
    if (result != WASAPI_OK)
        return result;
    // One default period in frames: 100000 units at 48000 are 480. A packet is at most that, so
    // 700 waiting frames come as 480 and then 220. The floor of 1 keeps a very short period from
    // hiding data.
    const uint32_t period = static_cast<uint32_t>(client->endpoint.defaultPeriod * client->format.rate / 10000000);
    *frames = std::min(Pending(client), std::max(period, 1u));
    return WASAPI_OK;
}

int32_t WasapiCaptureGetBuffer(WasapiClient* client, uint8_t** data, uint32_t* frames, uint32_t* flags) {
    if (!data || !frames)
        return WASAPI_E_INVALID_ARG;
    uint32_t packet = 0;
    // Called before locking, as it takes s_mutex itself. With a single reader the packet still
    // fits afterwards, since the clock only adds to a capture queue.
    int32_t result = WasapiCaptureGetNextPacketSize(client, &packet);
    std::lock_guard lock(s_mutex);
    if (result == WASAPI_OK)
        result = Ready(client, WasapiCall::GET_BUFFER);
    if (result != WASAPI_OK)
        return result;
    // Copies the packet but leaves it in queued; only WasapiCaptureReleaseBuffer removes it.
    client->writing.assign(client->queued.begin(),
                           client->queued.begin() + static_cast<ptrdiff_t>(packet * client->format.blockAlign));
    client->packetFrames = packet;
    *data = client->writing.data();
    *frames = packet;
    if (flags)
        *flags = 0;
    return WASAPI_OK;
}

int32_t WasapiCaptureReleaseBuffer(WasapiClient* client, uint32_t frames) {
    std::lock_guard lock(s_mutex);
    const int32_t result = Ready(client, WasapiCall::RELEASE_BUFFER);
    if (result != WASAPI_OK)
        return result;
    if (frames > client->packetFrames)
        return WASAPI_E_INVALID_ARG;
    // Removes just the frames released, so the others come again with the next packet, and
    // releasing 0 leaves the whole packet to be read again.
    client->queued.erase(client->queued.begin(),
                         client->queued.begin() + static_cast<ptrdiff_t>(frames * client->format.blockAlign));
    client->packetFrames = 0;
    return WASAPI_OK;
}

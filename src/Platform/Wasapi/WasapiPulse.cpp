/*
 * Keeps one connection to the PulseAudio server for the whole process, counts its users, lists the
 * server's sinks and sources as endpoints, and opens playback or record streams on them.
 * WasapiPulseAcquire has to succeed before the listing and stream functions are called, because
 * they lock the loop it creates. PulseAudio's callbacks run on the loop's own thread and signal
 * it, while callers hold the loop lock and wait for the state they need. Played bytes go straight
 * to the server; recorded bytes collect in the stream object until WasapiPulseTake moves them out.
 */
#include "Platform/Wasapi/WasapiPulse.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// Read receives a pointer to this object as its callback data, so the object must outlive the
// callbacks; WasapiPulseClose removes them before it deletes it.
struct WasapiPulseStream {
    pa_stream* stream = nullptr;
    bool capture = false;
    // Byte that fills gaps in a recording: 0x80 for unsigned 8-bit samples, whose middle is 128,
    // and 0 for the other formats.
    uint8_t silence = 0;
    // Capture: what arrived and was not yet taken, at most limit bytes.
    std::mutex mutex;
    std::vector<uint8_t> captured;
    size_t limit = 0;
};

namespace {

// Times a render stream ran dry on the server, counted for the whole process.
std::atomic<uint32_t> s_underflows{0};
// Times a capture stream lost what arrived (its reader was late, here or on the server).
std::atomic<uint32_t> s_captureLosses{0};

constexpr char CLIENT_NAME[] = "Kesterun";
constexpr uint32_t NAME_CHARS = 512;
// A server that takes the connection but does not answer within this is taken as none.
constexpr pa_usec_t ANSWER_WAIT = 3 * PA_USEC_PER_SEC;

std::mutex s_mutex;  // guards the making and ending of the connection
// The loop and context exist only from a successful Connect until the last user leaves; a failed
// Connect puts both back to null.
pa_threaded_mainloop* s_loop = nullptr;
pa_context* s_context = nullptr;
int32_t s_users = 0;

// Every callback wakes the caller that waits on the connection's thread.
void Wake() {
    // The signal does not say what happened, so each wait sits in a loop that tests its own
    // condition again. The 0 means the loop's thread does not pause until a waiter has reacted.
    pa_threaded_mainloop_signal(s_loop, 0);
}

// Also clears up after a Connect that got only part of the way, hence the null tests. The loop's
// thread is stopped first, without the loop lock held, so no callback can run while the context is
// taken down; the context goes before the loop whose API it uses.
void Disconnect() {
    if (s_loop)
        pa_threaded_mainloop_stop(s_loop);
    if (s_context) {
        pa_context_disconnect(s_context);
        pa_context_unref(s_context);
    }
    if (s_loop)
        pa_threaded_mainloop_free(s_loop);
    s_context = nullptr;
    s_loop = nullptr;
}

bool Connect() {
    s_loop = pa_threaded_mainloop_new();
    s_context = s_loop ? pa_context_new(pa_threaded_mainloop_get_api(s_loop), CLIENT_NAME) : nullptr;
    bool ok = s_context != nullptr;
    if (ok) {
        // Set before the loop's thread starts, so no state change is missed and no lock is needed
        // yet.
        pa_context_set_state_callback(s_context, [](pa_context*, void*) { Wake(); }, nullptr);
        // A server is used where one runs; starting one is the user's choice, not ours.
        ok = pa_context_connect(s_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
             pa_threaded_mainloop_start(s_loop) >= 0;
    }
    bool late = false;
    if (ok) {
        pa_threaded_mainloop_lock(s_loop);
        // Without this timer a silent server would leave the wait below asleep for good. The
        // callback runs with the loop lock held, so a plain bool is enough for the flag.
        pa_time_event* timer = pa_context_rttime_new(
            s_context, pa_rtclock_now() + ANSWER_WAIT,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                *static_cast<bool*>(data) = true;
                Wake();
            },
            &late);
        pa_context_state_t state;
        // Ends on ready, on a failed or terminated state, or on the timeout. The wait releases the
        // loop lock while it sleeps, which lets the callbacks run.
        while ((state = pa_context_get_state(s_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !late)
            pa_threaded_mainloop_wait(s_loop);
        ok = state == PA_CONTEXT_READY;
        // The timer points at a local variable, so it must be gone before this function returns.
        if (timer)
            pa_threaded_mainloop_get_api(s_loop)->time_free(timer);
        pa_threaded_mainloop_unlock(s_loop);
    }
    if (!ok) {
        // The reason is read from the context here, before Disconnect drops it.
        LogMsgAnsi(LOG_TYPE_ERROR, "WASAPI: no PulseAudio server answers: %s",
                   pa_strerror(late ? PA_ERR_TIMEOUT : s_context ? pa_context_errno(s_context) : PA_ERR_INTERNAL));
        Disconnect();
    }
    return ok;
}

// Waits for an operation (loop locked); false when it failed or was cancelled.
bool Await(pa_operation* op) {
    // A null operation means the request could not even be issued.
    if (!op)
        return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(s_loop);
    // The outcome is read before the reference is given up, since that may free the operation.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// An endpoint id in the form the engine reads: an 18-character prefix, then a GUID made
// from the device's name, so that the same device keeps its id from run to run.
std::u16string IdOf(const std::string& name, int32_t flow) {
    // Four 32-bit hashes supply the GUID's 128 bits. The added digit makes them differ: a device
    // named "a" hashes "a0", "a1", "a2" and "a3".
    uint32_t h[4];
    for (uint32_t k = 0; k < 4; ++k) {
        const std::string salted = name + static_cast<char>('0' + k);
        h[k] = HashBytes(salted.data(), static_cast<uint32_t>(salted.size()));
    }
    char text[64];
    // The flow number keeps a sink and a source of the same name apart. An h[1] of 0x12345678
    // prints as 1234-5678. With a one-digit flow the text is 55 characters long, which fits the
    // buffer.
    snprintf(text, sizeof(text), "{0.0.%d.00000000}.{%08X-%04X-%04X-%04X-%04X%08X}", flow, h[0], h[1] >> 16,
             h[1] & 0xFFFF, h[2] >> 16, h[2] & 0xFFFF, h[3]);
    return std::u16string(text, text + strlen(text));
}

std::u16string Wide(const char* text) {
    char16_t wide[NAME_CHARS] = {};
    StrFromUtf8(wide, text ? text : "", NAME_CHARS);
    return wide;
}

// Callback data shared by the three queries of WasapiPulseList. The server gives its defaults by
// name, so they are kept here until the list is complete and can be searched.
struct Listing {
    std::vector<WasapiEndpointConfig>* endpoints;
    std::string defaultSink;
    std::string defaultSource;
};

// The description and the device name make the endpoint's "description (name)"; the mix
// format is the device's channels and rate in float samples, as a shared-mode mix is.
void Add(void* data, const char* name, const char* description, const pa_sample_spec& spec, int32_t flow) {
    WasapiEndpointConfig e;
    e.id = IdOf(name, flow);
    e.description = Wide(description);
    e.friendlyName = Wide(name);
    e.dataFlow = flow;
    e.mixChannels = spec.channels;
    e.mixRate = spec.rate;
    e.mixKind = WAVE_KIND_FLOAT;
    // The id is a hash and cannot be turned back into a name, so the server's own name is kept for
    // opening the stream and for finding the defaults.
    e.pulseName = name;
    static_cast<Listing*>(data)->endpoints->push_back(e);
}

// An unknown sample kind becomes PA_SAMPLE_INVALID, which makes the validity check in
// WasapiPulseOpen refuse the format.
pa_sample_format_t SampleFormat(const WaveFormat& f) {
    switch (WaveFormatKind(f)) {
    case WAVE_KIND_PCM8:
        return PA_SAMPLE_U8;
    case WAVE_KIND_PCM16:
        return PA_SAMPLE_S16LE;
    case WAVE_KIND_PCM24:
        return PA_SAMPLE_S24LE;
    case WAVE_KIND_PCM32:
        return PA_SAMPLE_S32LE;
    case WAVE_KIND_FLOAT:
        return PA_SAMPLE_FLOAT32LE;
    default:
        return PA_SAMPLE_INVALID;
    }
}

// What a capture stream hands over; bytes beyond the limit are lost, as a device drops
// what nobody reads.
void Read(pa_stream* stream, size_t, void* data) {
    // Runs on the loop's thread. The byte count PulseAudio passes is ignored, because the loop
    // below peeks until nothing is left.
    auto* s = static_cast<WasapiPulseStream*>(data);
    const void* buffer = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &buffer, &bytes) >= 0 && bytes > 0) {
        std::lock_guard lock(s->mutex);
        // The inner minimum keeps the unsigned subtraction from wrapping. With a limit of 1000,
        // 900 bytes held and 300 arriving, 100 are kept and 200 lost; the loss counter goes up by
        // one per cut fragment, not per byte.
        const size_t keep = std::min(bytes, s->limit - std::min(s->limit, s->captured.size()));
        if (keep < bytes)
            s_captureLosses.fetch_add(1);
        const auto* from = static_cast<const uint8_t*>(buffer);
        if (from)
            s->captured.insert(s->captured.end(), from, from + keep);
        else
            s->captured.insert(s->captured.end(), keep, s->silence);  // a gap in the source
        // Gaps must be dropped too; otherwise the next peek would return the same fragment again.
        pa_stream_drop(stream);
    }
}

}  // namespace

// The mutex stays held while connecting, so a second caller waits for the outcome instead of
// starting another connection. After a failure the count is still 0 and the next call tries
// afresh.
bool WasapiPulseAcquire() {
    std::lock_guard lock(s_mutex);
    if (s_users == 0 && !Connect())
        return false;
    ++s_users;
    return true;
}

// The last release ends the connection, so streams must be closed before it: WasapiPulseClose
// still locks the loop. A release with no users does nothing.
void WasapiPulseRelease() {
    std::lock_guard lock(s_mutex);
    if (s_users > 0 && --s_users == 0)
        Disconnect();
}

bool WasapiPulseList(std::vector<WasapiEndpointConfig>* endpoints, int32_t* defaultRender, int32_t* defaultCapture) {
    endpoints->clear();
    *defaultRender = *defaultCapture = -1;
    Listing listing{endpoints, {}, {}};
    pa_threaded_mainloop_lock(s_loop);
    // The queries run one after another, and the first failure skips the rest. A false result can
    // therefore leave some endpoints in the list.
    const bool ok =
        Await(pa_context_get_server_info(
            s_context,
            [](pa_context*, const pa_server_info* i, void* data) {
                auto* l = static_cast<Listing*>(data);
                if (i && i->default_sink_name)
                    l->defaultSink = i->default_sink_name;
                if (i && i->default_source_name)
                    l->defaultSource = i->default_source_name;
                Wake();
            },
            &listing)) &&
        Await(pa_context_get_sink_info_list(
            s_context,
            [](pa_context*, const pa_sink_info* i, int eol, void* data) {
                if (!eol && i)
                    Add(data, i->name, i->description, i->sample_spec, WASAPI_RENDER);
                Wake();
            },
            &listing)) &&
        Await(pa_context_get_source_info_list(
            s_context,
            [](pa_context*, const pa_source_info* i, int eol, void* data) {
                // A sink's monitor is what that sink plays, not a capture device.
                if (!eol && i && i->monitor_of_sink == PA_INVALID_INDEX)
                    Add(data, i->name, i->description, i->sample_spec, WASAPI_CAPTURE);
                Wake();
            },
            &listing));
    pa_threaded_mainloop_unlock(s_loop);
    // Indexes count sinks and sources together: with sinks A and B, then source C, a default sink
    // B gives defaultRender 1. If the default source is a monitor, it was not listed and
    // defaultCapture stays -1.
    for (size_t i = 0; i < endpoints->size(); ++i) {
        const WasapiEndpointConfig& e = (*endpoints)[i];
        if (e.pulseName == (e.dataFlow == WASAPI_RENDER ? listing.defaultSink : listing.defaultSource))
            *(e.dataFlow == WASAPI_RENDER ? defaultRender : defaultCapture) = static_cast<int32_t>(i);
    }
    return ok;
}

// On entry bufferBytes is the wanted buffer size. For a render stream it returns the size the
// server granted; for capture it is left alone and serves as the limit on unread bytes.
WasapiPulseStream* WasapiPulseOpen(const WasapiEndpointConfig& endpoint, const WaveFormat& format,
                                   uint32_t* bufferBytes) {
    const pa_sample_spec spec = {SampleFormat(format), format.rate, static_cast<uint8_t>(format.channels)};
    pa_channel_map map;
    if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "WASAPI: PulseAudio takes no stream of %u channels at %u Hz",
                   static_cast<unsigned>(format.channels), static_cast<unsigned>(format.rate));
        return nullptr;
    }
    auto* s = new WasapiPulseStream;
    s->capture = endpoint.dataFlow == WASAPI_CAPTURE;
    s->silence = spec.format == PA_SAMPLE_U8 ? 0x80 : 0;
    s->limit = *bufferBytes;
    // The period is in 100-ns units, so dividing by 10 gives microseconds: 100000 becomes 10000
    // us, which is 3840 bytes for stereo float at 48000 Hz.
    const auto period = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(endpoint.defaultPeriod / 10), &spec));
    pa_buffer_attr attr;
    // The value -1 leaves the maximum length to the server. Of the fields below, tlength, prebuf
    // and minreq matter for playback and fragsize for recording.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = *bufferBytes;
    attr.prebuf = period;  // after running dry, playing resumes with the next period written
    attr.minreq = period;
    attr.fragsize = period;
    pa_threaded_mainloop_lock(s_loop);
    s->stream = pa_stream_new(s_context, CLIENT_NAME, &spec, &map);
    bool ok = s->stream != nullptr;
    if (ok) {
        pa_stream_set_state_callback(s->stream, [](pa_stream*, void*) { Wake(); }, nullptr);
        const char* device = endpoint.pulseName.c_str();
        if (s->capture) {
            pa_stream_set_read_callback(s->stream, Read, s);
            pa_stream_set_overflow_callback(s->stream, [](pa_stream*, void*) { s_captureLosses.fetch_add(1); }, nullptr);
            // Both kinds of stream start corked, so no audio moves until WasapiPulseRun is called.
            ok = pa_stream_connect_record(s->stream, device, &attr,
                                          static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                                         PA_STREAM_ADJUST_LATENCY)) >= 0;
        } else {
            pa_stream_set_underflow_callback(s->stream, [](pa_stream*, void*) { s_underflows.fetch_add(1); }, nullptr);
            ok = pa_stream_connect_playback(s->stream, device, &attr, PA_STREAM_START_CORKED, nullptr, nullptr) >= 0;
        }
        while (ok && pa_stream_get_state(s->stream) == PA_STREAM_CREATING)
            pa_threaded_mainloop_wait(s_loop);
        ok = ok && pa_stream_get_state(s->stream) == PA_STREAM_READY;
    }
    // The server may settle on another target length than the one asked for, so the caller must
    // size its buffer by this value.
    if (ok && !s->capture)
        *bufferBytes = pa_stream_get_buffer_attr(s->stream)->tlength;
    if (!ok)
        LogMsgAnsi(LOG_TYPE_ERROR, "WASAPI: PulseAudio refuses a stream on '%s': %s", endpoint.pulseName.c_str(),
                   pa_strerror(pa_context_errno(s_context)));
    pa_threaded_mainloop_unlock(s_loop);
    if (!ok) {
        WasapiPulseClose(s);
        return nullptr;
    }
    return s;
}

bool WasapiPulseRun(WasapiPulseStream* s, bool run) {
    pa_threaded_mainloop_lock(s_loop);
    // Uncorks to run and corks to stop, then waits for the server's acknowledgement, so true means
    // the change has taken effect.
    const bool ok = pa_stream_get_state(s->stream) == PA_STREAM_READY &&
                    Await(pa_stream_cork(s->stream, run ? 0 : 1, [](pa_stream*, int, void*) { Wake(); }, nullptr));
    pa_threaded_mainloop_unlock(s_loop);
    return ok;
}

size_t WasapiPulseWritable(WasapiPulseStream* s) {
    pa_threaded_mainloop_lock(s_loop);
    const size_t bytes = pa_stream_get_state(s->stream) == PA_STREAM_READY ? pa_stream_writable_size(s->stream) : 0;
    pa_threaded_mainloop_unlock(s_loop);
    // PulseAudio reports an error as the largest size_t, which would look like endless room. Here
    // an error, a stream that is not ready and a full buffer all give 0.
    return bytes == static_cast<size_t>(-1) ? 0 : bytes;
}

bool WasapiPulseWrite(WasapiPulseStream* s, const uint8_t* data, size_t bytes) {
    pa_threaded_mainloop_lock(s_loop);
    // With no free callback given, PulseAudio copies the data, so the caller may reuse its memory
    // on return. A relative seek of 0 appends after what was written before.
    const bool ok = pa_stream_get_state(s->stream) == PA_STREAM_READY &&
                    pa_stream_write(s->stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    pa_threaded_mainloop_unlock(s_loop);
    return ok;
}

// Appends to the queue without clearing it, and takes only the stream's own mutex, not the loop
// lock. With 5000 bytes held and room for 3840, the oldest 3840 move and 1160 stay for the next
// call.
void WasapiPulseTake(WasapiPulseStream* s, std::vector<uint8_t>* queue, size_t room) {
    std::lock_guard lock(s->mutex);
    const size_t bytes = std::min(room, s->captured.size());
    queue->insert(queue->end(), s->captured.begin(), s->captured.begin() + static_cast<ptrdiff_t>(bytes));
    s->captured.erase(s->captured.begin(), s->captured.begin() + static_cast<ptrdiff_t>(bytes));
}

// Accepts null, and a stream object whose PulseAudio stream was never made, as a failed
// WasapiPulseOpen can pass.
void WasapiPulseClose(WasapiPulseStream* s) {
    if (!s)
        return;
    if (s->stream) {
        pa_threaded_mainloop_lock(s_loop);
        // Callbacks run under the loop lock, so once they are cleared here none can reach the
        // object after the unlock, and deleting it cannot pull it from under Read.
        pa_stream_set_state_callback(s->stream, nullptr, nullptr);
        pa_stream_set_read_callback(s->stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(s->stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(s->stream, nullptr, nullptr);
        pa_stream_disconnect(s->stream);
        pa_stream_unref(s->stream);
        pa_threaded_mainloop_unlock(s_loop);
    }
    delete s;
}

// The total is never reset; the difference between two readings gives the count for a span of
// time.
uint32_t WasapiPulseUnderflows() {
    return s_underflows.load();
}

uint32_t WasapiPulseCaptureLosses() {
    return s_captureLosses.load();
}

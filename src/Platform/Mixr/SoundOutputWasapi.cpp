/*
 * Plays the engine's mix through a WASAPI client and records from another one, as a table of
 * callbacks. Queries and opens start with Enumerate, which builds the render and capture lists
 * once and keeps them until Release. InitClient opens the playback client and fills its buffer
 * with silence; Start then runs the mixing timer, which hands over blocks through Lock and Unlock
 * and reads progress from GetPosition. Recording has its own client, ring and timer thread: each
 * tick enters Pump under m_recordCrit, the lock that StopRecording also takes before it frees the
 * client and the ring. Release undoes everything and serves close, a failed init and the
 * destructor.
 */
#include "Platform/Mixr/SoundOutputWasapi.h"

#include "Platform/Mixr/SoundOutputWinMm.h"

#include "Base/Rtl/Str.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Counts the terminator, so a built name holds at most 511 characters.
constexpr uint32_t NAME_CHARS = 512;
constexpr uint32_t ID_PREFIX = 18;  // characters before the GUID text in an endpoint id
// WASAPI durations and periods are counted in units of 100 ns.
constexpr int64_t HNS_PER_SECOND = 10000000;
constexpr int64_t RECORD_DURATION = 5000000;  // 500 ms

SoundOutputWasapi* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputWasapi*>(state->output);
}

// Walks the whole array rather than the first *count entries: when ReadEntry fails in ListDevices,
// entry 0 can already own a string while the count is still 0.
void FreeEntries(SoundWasapiEntry* entries, int32_t* count) {
    for (int32_t i = 0; i < SOUND_WASAPI_MAX_DRIVERS; ++i) {
        if (entries[i].id)
            SOUND_FREE(entries[i].id);
        if (entries[i].name)
            SOUND_FREE(entries[i].name);
        entries[i] = {};
    }
    *count = 0;
}

// "description (friendly name)" of a device, at most 511 characters, as UTF-8, and its id.
SoundResult ReadEntry(WasapiDevice* device, SoundWasapiEntry* entry) {
    // These strings are read here and copied below, so the entry does not depend on the device,
    // which the callers release right after.
    const char16_t *description = nullptr, *friendly = nullptr, *id = nullptr;
    if (WasapiDeviceGetDescription(device, &description) != WASAPI_OK ||
        WasapiDeviceGetFriendlyName(device, &friendly) != WASAPI_OK || WasapiDeviceGetId(device, &id) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    char16_t text[NAME_CHARS] = {};
    uint32_t at = 0;
    // Stops quietly at the limit, cutting a long name; the zeroed array keeps the text terminated.
    for (const char16_t* part : {description, u" (", friendly, u")"})
        for (; *part && at < NAME_CHARS - 1; ++part)
            text[at++] = *part;
    const uint32_t nameBytes = StrUtf8Bytes(text, at);
    const uint32_t idChars = SoundWideStrLen(id) + 1;
    entry->name = static_cast<char*>(SOUND_ALLOC(nameBytes));
    entry->id = static_cast<char16_t*>(SOUND_ALLOC(idChars * sizeof(char16_t)));
    // One of the two blocks may have been allocated. It stays in the entry, and the caller has to
    // free it: AddEntry does so at once, ListDevices leaves it to the next FreeEntries.
    if (!entry->name || !entry->id)
        return SOUND_ERR_MEMORY;
    StrToUtf8(entry->name, text, nameBytes);
    memcpy(entry->id, id, idChars * sizeof(char16_t));
    return SOUND_OK;
}

// Adds a device to a list when there is room and its name differs from the first entry's.
SoundResult AddEntry(WasapiDevice* device, SoundWasapiEntry* entries, int32_t* count) {
    // A full list is no error; the remaining devices are simply left out.
    if (*count >= SOUND_WASAPI_MAX_DRIVERS)
        return SOUND_OK;
    SoundWasapiEntry entry = {};
    SoundResult result = ReadEntry(device, &entry);
    // Entry 0 is normally the default device, put there before the enumeration meets it again, so
    // this check keeps it from being listed twice. Two other devices that share a name both stay.
    // The count is tested first because an empty list has no name to compare.
    if (result == SOUND_OK && (*count == 0 || strcmp(entries[0].name, entry.name) != 0)) {
        entries[(*count)++] = entry;
        return SOUND_OK;
    }
    // Reached for a duplicate, where the result is still SOUND_OK, and for a failed read; in both
    // cases the strings were not handed to the list.
    if (entry.id)
        SOUND_FREE(entry.id);
    if (entry.name)
        SOUND_FREE(entry.name);
    return result;
}

// Puts the default endpoint of each direction at index 0, then appends the active endpoints.
// Driver 0 is therefore the default device whenever there is one.
SoundResult ListDevices(SoundOutputWasapi* o, WasapiEnumerator* e) {
    for (int32_t flow : {WASAPI_RENDER, WASAPI_CAPTURE}) {
        WasapiDevice* device = nullptr;
        const int32_t hr = WasapiGetDefaultEndpoint(e, flow, &device);
        // A machine without a playback or a recording device is valid: that list just starts
        // empty, and the first endpoint found below, if there is one, becomes entry 0.
        if (hr == WASAPI_E_NOT_FOUND)
            continue;
        if (hr != WASAPI_OK)
            return SOUND_ERR_OUTPUT_INIT;
        SoundWasapiEntry* entries = flow == WASAPI_RENDER ? o->m_render : o->m_capture;
        int32_t* count = flow == WASAPI_RENDER ? &o->m_renderCount : &o->m_captureCount;
        SoundResult result = ReadEntry(device, &entries[0]);
        WasapiReleaseDevice(device);
        if (result != SOUND_OK)
            return result;
        *count = 1;
    }
    uint32_t items = 0;
    if (WasapiEnumEndpoints(e, WASAPI_ALL, WASAPI_STATE_ACTIVE, &items) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    for (uint32_t i = 0; i < items; ++i) {
        WasapiDevice* device = nullptr;
        if (WasapiEndpointItem(e, i, &device) != WASAPI_OK)
            return SOUND_ERR_OUTPUT_INIT;
        int32_t flow = 0;
        SoundResult result = WasapiDeviceGetDataFlow(device, &flow) == WASAPI_OK ? SOUND_OK : SOUND_ERR_OUTPUT_INIT;
        // The tests are separate, not exclusive, so an endpoint reported as WASAPI_ALL goes into
        // both lists.
        if (result == SOUND_OK && (flow == WASAPI_RENDER || flow == WASAPI_ALL))
            result = AddEntry(device, o->m_render, &o->m_renderCount);
        if (result == SOUND_OK && (flow == WASAPI_CAPTURE || flow == WASAPI_ALL))
            result = AddEntry(device, o->m_capture, &o->m_captureCount);
        WasapiReleaseDevice(device);
        if (result != SOUND_OK)
            return result;
    }
    return SOUND_OK;
}

// Fills both lists on the first call and returns at once on later ones, so indices stay stable
// until Release. After a failure m_enumerated stays false, and the next call frees the partial
// lists and starts again.
SoundResult Enumerate(SoundOutputWasapi* o) {
    if (o->m_enumerated)
        return SOUND_OK;
    // Nothing here needs COM; the flag keeps the record of having asked for it.
    o->m_comInitialised = true;
    FreeEntries(o->m_render, &o->m_renderCount);
    FreeEntries(o->m_capture, &o->m_captureCount);
    WasapiEnumerator* e = nullptr;
    if (WasapiCreateEnumerator(&e) != WASAPI_OK)
        return SOUND_ERR_PLATFORM_OBJECT;
    SoundResult result = ListDevices(o, e);
    WasapiReleaseEnumerator(e);
    if (result != SOUND_OK)
        return result;
    o->m_enumerated = true;
    return SOUND_OK;
}

// An audio client on the device with the given id, and its mix format.
SoundResult Activate(const char16_t* id, WasapiClient** client, WaveFormat* mix) {
    *client = nullptr;
    WasapiEnumerator* e = nullptr;
    WasapiDevice* device = nullptr;
    // The chain stops at the first failing step, so each call gets a valid object from the one
    // before. The device and the enumerator are needed only up to here; on success the caller owns
    // the client and must release it.
    bool ok = WasapiCreateEnumerator(&e) == WASAPI_OK && WasapiGetDevice(e, id, &device) == WASAPI_OK &&
              WasapiDeviceActivate(device, client) == WASAPI_OK && WasapiClientGetMixFormat(*client, mix) == WASAPI_OK;
    WasapiReleaseDevice(device);
    WasapiReleaseEnumerator(e);
    if (!ok) {
        WasapiReleaseClient(*client);
        *client = nullptr;
    }
    return ok ? SOUND_OK : SOUND_ERR_OUTPUT_INIT;
}

// Reads the hex digits at from to to, both included; "1F" gives 1 x 16 + 15 = 31. A character that
// is no hex digit counts as 0, and eight digits just fit the 32-bit value.
uint32_t Hex(const char16_t* text, uint32_t from, uint32_t to) {
    uint32_t value = 0;
    for (uint32_t i = from; i <= to; ++i) {
        const char16_t c = text[i];
        const uint32_t digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                             : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 0;
        value = value * 16 + digit;
    }
    return value;
}

// The GUID written in an endpoint id after its prefix, in memory order.
SoundGuid GuidOf(const char16_t* id) {
    SoundGuid guid = {};
    // The GUID text takes 36 characters, so the last index read is 18 + 35 = 53. A shorter id
    // gives an all-zero GUID instead of reading past its end.
    if (SoundWideStrLen(id) < ID_PREFIX + 36)
        return guid;
    // The text is grouped 8-4-4-4-12 with a dash after each group but the last, hence the skipped
    // indices 26, 31, 36 and 41.
    const uint32_t first = Hex(id, 18, 25), second = Hex(id, 27, 30), third = Hex(id, 32, 35);
    // The first three fields are stored with the low byte first: text 12345678 becomes the bytes
    // 78 56 34 12. The last eight bytes keep the order in which they are written.
    for (int i = 0; i < 4; ++i)
        guid.bytes[i] = static_cast<uint8_t>(first >> (8 * i));
    guid.bytes[4] = static_cast<uint8_t>(second);
    guid.bytes[5] = static_cast<uint8_t>(second >> 8);
    guid.bytes[6] = static_cast<uint8_t>(third);
    guid.bytes[7] = static_cast<uint8_t>(third >> 8);
    guid.bytes[8] = static_cast<uint8_t>(Hex(id, 37, 38));
    guid.bytes[9] = static_cast<uint8_t>(Hex(id, 39, 40));
    for (uint32_t i = 0; i < 6; ++i)
        guid.bytes[10 + i] = static_cast<uint8_t>(Hex(id, 42 + 2 * i, 43 + 2 * i));
    return guid;
}

// Shared by the playback and recording queries; capture picks the list. Both name and guid are
// optional, and a name that does not fit is cut and still terminated.
SoundResult DriverInfo(SoundOutputWasapi* o, bool capture, int32_t index, char* name, int32_t capacity,
                       SoundGuid* guid) {
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    const int32_t count = capture ? o->m_captureCount : o->m_renderCount;
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    const SoundWasapiEntry& entry = capture ? o->m_capture[index] : o->m_render[index];
    if (name && capacity > 0) {
        SoundStrCopyN(name, entry.name, static_cast<uint32_t>(capacity - 1));
        name[capacity - 1] = 0;
    }
    if (guid)
        *guid = GuidOf(entry.id);
    return SOUND_OK;
}

// Opens a client on the device just to read its mix format, so this can fail for a listed device
// that has since gone away. The mix rate is reported as both minimum and maximum.
SoundResult Caps(SoundOutputWasapi* o, bool capture, int32_t index, uint32_t* caps, int32_t* minRate,
                 int32_t* maxRate, int32_t* speakerMode) {
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    if (index < 0 || index >= (capture ? o->m_captureCount : o->m_renderCount))
        return SOUND_ERR_INVALID_PARAM;
    WasapiClient* client = nullptr;
    WaveFormat mix = {};
    if (Activate(capture ? o->m_capture[index].id : o->m_render[index].id, &client, &mix) != SOUND_OK)
        return SOUND_ERR_OUTPUT_INIT;
    WasapiReleaseClient(client);
    // Recording queries pass null here. Any channel count other than 4, 6 or 8, mono included, is
    // reported as stereo.
    if (speakerMode)
        *speakerMode = mix.channels == 4   ? SOUND_SPEAKERMODE_QUAD
                       : mix.channels == 6 ? SOUND_SPEAKERMODE_5POINT1
                       : mix.channels == 8 ? SOUND_SPEAKERMODE_7POINT1
                                           : SOUND_SPEAKERMODE_STEREO;
    *minRate = *maxRate = static_cast<int32_t>(mix.rate);
    *caps = mix.channels > 2 ? 0xFC : 0xF8;
    return SOUND_OK;
}

SoundResult GetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    // The count is written even when the enumeration fails, so the caller must look at the result
    // before using it.
    SoundResult result = Enumerate(OutputOf(state));
    *count = OutputOf(state)->m_renderCount;
    return result;
}

SoundResult GetDriverInfo(SoundOutputState* state, int32_t index, char* name, int32_t capacity, SoundGuid* guid) {
    return DriverInfo(OutputOf(state), false, index, name, capacity, guid);
}

SoundResult GetDriverCaps(SoundOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                          int32_t* speakerMode) {
    return Caps(OutputOf(state), false, index, caps, minRate, maxRate, speakerMode);
}

SoundResult RecordGetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = Enumerate(OutputOf(state));
    *count = OutputOf(state)->m_captureCount;
    return result;
}

SoundResult RecordGetDriverInfo(SoundOutputState* state, int32_t index, char* name, int32_t capacity,
                                SoundGuid* guid) {
    return DriverInfo(OutputOf(state), true, index, name, capacity, guid);
}

SoundResult RecordGetDriverInfoEx(SoundOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                                  int32_t* maxRate) {
    return Caps(OutputOf(state), true, index, caps, minRate, maxRate, nullptr);
}

// Ends a recording and also cleans up after a StartCapture that failed half way. Without a capture
// client there is nothing to undo, so repeated calls return at once.
void StopRecording(SoundOutputWasapi* o) {
    if (!o->m_captureClient)
        return;
    // The thread is stopped before the lock is taken, because the tick takes the same lock: a stop
    // that waits for a running tick while holding it would never return.
    SoundThreadStop(&o->m_recordTimer);
    o->m_recordTimerId = 0;
    CSoundCritLock lock(o->m_recordCrit);
    WasapiClientStop(o->m_captureClient);
    WasapiReleaseClient(o->m_captureClient);
    o->m_captureClient = nullptr;
    if (o->m_recordRing)
        SOUND_FREE(o->m_recordRing);
    o->m_recordRing = nullptr;
}

// The order matters: first the threads that use the clients, then the clients, and m_recordCrit
// last because StopRecording still locks it. Pointers and flags are cleared, so the destructor can
// run this again after Close or a failed init.
void Release(SoundOutputWasapi* o) {
    SoundOutputTimerStop(o);
    StopRecording(o);
    WasapiReleaseClient(o->m_client);
    o->m_client = nullptr;
    // Only a pointer into the client's buffer, so it is dropped, not freed.
    o->m_renderBuffer = nullptr;
    FreeEntries(o->m_render, &o->m_renderCount);
    FreeEntries(o->m_capture, &o->m_captureCount);
    if (o->m_recordCrit)
        SoundCritDelete(o->m_recordCrit);
    o->m_recordCrit = nullptr;
    o->m_initialised = o->m_enumerated = o->m_comInitialised = false;
}

SoundResult Close(SoundOutputState* state) {
    Release(OutputOf(state));
    return SOUND_OK;
}

// Channel counts without a mode of their own, such as 3, keep the mode the caller asked for.
int32_t SpeakerModeOf(int32_t channels, int32_t current) {
    switch (channels) {
    case 1:
        return SOUND_SPEAKERMODE_MONO;
    case 2:
        return SOUND_SPEAKERMODE_STEREO;
    case 4:
        return SOUND_SPEAKERMODE_QUAD;
    case 6:
        return SOUND_SPEAKERMODE_5POINT1;
    case 8:
        return SOUND_SPEAKERMODE_7POINT1;
    default:
        return current;
    }
}

// Opens the playback client on the chosen driver and writes the rate and speaker mode really used
// back to the caller. It returns from the middle on errors and leaves what it has opened in the
// object; InitEx then calls Release.
SoundResult InitClient(SoundOutputWasapi* o, int32_t driver, uint32_t flags, int32_t* rate, int32_t format,
                       int32_t* speakerMode, int32_t bufferLength, int32_t bufferCount) {
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    if (o->m_renderCount == 0 || driver < 0 || driver >= o->m_renderCount || bufferLength <= 0 || bufferCount <= 0)
        return SOUND_ERR_OUTPUT_INIT;
    // Kept in the object because StartCapture opens its client in the same share mode.
    o->m_exclusive = (flags & SOUND_INIT_WASAPI_EXCLUSIVE) != 0;
    WaveFormat mix = {};
    if ((result = Activate(o->m_render[driver].id, &o->m_client, &mix)) != SOUND_OK)
        return result;
    uint32_t bits = 0;
    if ((result = SoundFormatGetBits(format, &bits)) != SOUND_OK)
        return result;
    if (*speakerMode != SOUND_SPEAKERMODE_RAW)
        *speakerMode = SpeakerModeOf(mix.channels, *speakerMode);
    // The stream takes its channel count from the device's mix format and its sample format and
    // rate from the caller.
    WaveFormat f = {};
    if ((result = SoundWaveFormatBuild(&f, format, mix.channels, *rate, true)) != SOUND_OK)
        return result;
    const int32_t share = o->m_exclusive ? WASAPI_EXCLUSIVE : WASAPI_SHARED;
    const int32_t supported = WasapiClientIsFormatSupported(o->m_client, share, &f, nullptr);
    // Only the rate gives way to the device; the sample format stays as asked, and Initialize may
    // still refuse it. The byte rate depends on the sample rate and has to be computed again.
    if (supported == WASAPI_E_UNSUPPORTED_FORMAT || supported == WASAPI_FALSE) {
        *rate = static_cast<int32_t>(mix.rate);
        f.rate = mix.rate;
        f.bytesPerSecond = f.rate * f.blockAlign;
    }
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (WasapiClientGetDevicePeriod(o->m_client, &defaultPeriod, &minimumPeriod) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    const int64_t period = o->m_exclusive ? minimumPeriod : defaultPeriod;
    // Length of the whole ring in 100 ns units, using the rate settled above: 4 blocks of 1024
    // samples at 48000 Hz give 4096 x 10000000 / 48000 = 853333, about 85 ms. The 64-bit first
    // factor keeps the product from overflowing.
    const int64_t duration = int64_t{bufferLength} * bufferCount * HNS_PER_SECOND / *rate;
    // WASAPI requires a period of 0 in shared mode; only an exclusive stream may choose its own.
    const int32_t hr = WasapiClientInitialize(o->m_client, share, 0, duration, o->m_exclusive ? period : 0, &f);
    if (hr == WASAPI_E_UNSUPPORTED_FORMAT)
        return SOUND_ERR_OUTPUT_FORMAT;
    if (hr != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    // The whole buffer is handed over once, so the device starts with a ring's worth of
    // silence ahead of the first mixed block.
    if (WasapiClientGetBufferSize(o->m_client, &o->m_bufferFrames) != WASAPI_OK ||
        WasapiClientGetService(o->m_client) != WASAPI_OK || WasapiClientGetService(o->m_client) != WASAPI_OK ||
        WasapiRenderGetBuffer(o->m_client, o->m_bufferFrames, &o->m_renderBuffer) != WASAPI_OK ||
        WasapiRenderReleaseBuffer(o->m_client, o->m_bufferFrames, 0) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    if ((result = SoundCritCreate(&o->m_recordCrit, false)) != SOUND_OK)
        return result;
    o->m_initialised = true;
    return SOUND_OK;
}

SoundResult InitEx(SoundOutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t, int32_t* format,
                   int32_t* speakerMode, int32_t bufferLength, int32_t bufferCount, void*, void*, void*) {
    SoundOutputWasapi* o = OutputOf(state);
    SoundResult result = InitClient(o, driver, flags, rate, *format, speakerMode, bufferLength, bufferCount);
    if (result != SOUND_OK)
        Release(o);
    return result;
}

// The client is lent, not given away: it still belongs to the output and ends with Release. Before
// a successful init the handle is null.
SoundResult GetHandle(SoundOutputState* state, void** handle) {
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    *handle = OutputOf(state)->m_client;
    return SOUND_OK;
}

// Turns the device clock into a sample position inside the client's buffer, and moves the mixer
// ahead when the device has nothing left to play.
SoundResult GetPosition(SoundOutputState* state, uint32_t* samples) {
    SoundOutputWasapi* o = OutputOf(state);
    uint64_t position = 0, frequency = 0;
    if (!o->m_client || WasapiClockGetPosition(o->m_client, &position) != WASAPI_OK ||
        WasapiClockGetFrequency(o->m_client, &frequency) != WASAPI_OK || frequency == 0 || o->m_bufferFrames == 0)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    // The clock counts in its own unit, and position / frequency is seconds. Multiplying by the
    // rate before dividing keeps the fraction: position 80000 at frequency 384000 and 48000 Hz is
    // sample 10000, which in a buffer of 4096 frames is 10000 % 4096 = 1808.
    int32_t rate = 0;
    SoundSystemGetSoftwareFormat(o->m_system, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    *samples = static_cast<uint32_t>(position * static_cast<uint64_t>(rate) / frequency % o->m_bufferFrames);
    uint32_t padding = 0;
    if (WasapiClientGetCurrentPadding(o->m_client, &padding) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    if (padding == 0) {
        // The device ran dry: mixing goes on from the block after the one playing.
        uint32_t length = 0;
        int32_t count = 0;
        SoundSystemGetDspBufferSize(o->m_system, &length, &count);
        // With 4 blocks of 1024, sample 1808 lies in block 1 and mixing resumes at block 2; from
        // block 3 it wraps to block 0. The test guards both divisions.
        if (length && count > 0)
            o->m_nextBlock = static_cast<int32_t>(((*samples / length) % static_cast<uint32_t>(count) + 1) %
                                                  static_cast<uint32_t>(count));
    }
    return SOUND_OK;
}

// The engine counts locks in bytes, WASAPI in frames. Lock and Unlock both convert here, so the
// frames released match the frames obtained for the same length.
uint32_t FramesOf(SoundOutputWasapi* o, uint32_t bytes) {
    int32_t format = 0, channels = 0;
    SoundSystemGetSoftwareFormat(o->m_system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    uint32_t frames = 0;
    SoundBytesToSamples(bytes, &frames, static_cast<uint32_t>(channels), format);
    return frames;
}

// The offset is ignored because WASAPI itself hands out the next free stretch of its buffer. That
// stretch is contiguous, so the second pointer and length stay null and 0.
SoundResult Lock(SoundOutputState* state, uint32_t, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                 uint32_t* len2) {
    SoundOutputWasapi* o = OutputOf(state);
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    uint32_t padding = 0;
    if (!o->m_client || WasapiClientGetCurrentPadding(o->m_client, &padding) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    const uint32_t frames = FramesOf(o, length);
    // Padding is what is still waiting to be played. The block must be smaller than the free
    // space: with 4096 frames and 2048 queued, a block of 1024 is accepted. Otherwise the result
    // is still SOUND_OK with a null pointer and length 0, so a caller must check the pointer
    // before writing.
    if (frames < o->m_bufferFrames - padding) {
        uint8_t* data = nullptr;
        if (WasapiRenderGetBuffer(o->m_client, frames, &data) != WASAPI_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        *ptr1 = o->m_renderBuffer = data;
        *len1 = length;
    }
    return SOUND_OK;
}

// Hands the frames written since Lock to the device. Only len1 counts, as Lock gives out a single
// part; a length of 0 from a refused block releases 0 frames.
SoundResult Unlock(SoundOutputState* state, void*, void*, uint32_t len1, uint32_t) {
    SoundOutputWasapi* o = OutputOf(state);
    if (!o->m_client || WasapiRenderReleaseBuffer(o->m_client, FramesOf(o, len1), 0) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return SOUND_OK;
}

// Needs a successful init. The timer starts before the client, which has the silence queued by
// InitClient to play until the first blocks arrive.
SoundResult Start(SoundOutputState* state) {
    SoundOutputWasapi* o = OutputOf(state);
    if (!o->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    o->m_nextBlock = 0;
    SoundResult result = SoundOutputTimerStart(o);
    if (result != SOUND_OK)
        return result;
    return WasapiClientStart(o->m_client) == WASAPI_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

SoundResult Stop(SoundOutputState* state) {
    SoundOutputWasapi* o = OutputOf(state);
    if (!o->m_initialised)
        return SOUND_OK;
    // The timer goes first, so that no block is mixed for a client that is already stopped.
    SoundOutputTimerStop(o);
    return WasapiClientStop(o->m_client) == WASAPI_OK ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// ---- Recording ---------------------------------------------------------------------------

SoundResult StartCapture(SoundOutputWasapi* o, int32_t index, SoundClip* sound) {
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    if (o->m_captureCount == 0)
        return SOUND_ERR_OUTPUT_INIT;
    if (index < 0 || index >= o->m_captureCount)
        return SOUND_ERR_INVALID_PARAM;
    WaveFormat mix = {};
    if (Activate(o->m_capture[index].id, &o->m_captureClient, &mix) != SOUND_OK)
        return SOUND_ERR_OUTPUT_INIT;
    WaveFormat f = {};
    if ((result = SoundWaveFormatBuild(&f, sound->m_format, sound->m_channels,
                                       static_cast<int32_t>(sound->m_defaultFrequency), true)) != SOUND_OK)
        return result;
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (WasapiClientGetDevicePeriod(o->m_captureClient, &defaultPeriod, &minimumPeriod) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    const int64_t period = o->m_exclusive ? minimumPeriod : defaultPeriod;
    const int32_t share = o->m_exclusive ? WASAPI_EXCLUSIVE : WASAPI_SHARED;
    o->m_downmix = false;
    const int32_t supported = WasapiClientIsFormatSupported(o->m_captureClient, share, &f, nullptr);
    if (supported == WASAPI_E_UNSUPPORTED_FORMAT || supported == WASAPI_FALSE) {
        // A mono clip on a stereo device that refuses mono is captured in stereo, and Pump keeps
        // the first channel of each frame. For 16-bit samples the device frame grows from 2 to 4
        // bytes, while the ring stays mono.
        if (f.channels == 1 && mix.channels == 2) {
            o->m_downmix = true;
            f.channels = 2;
            f.blockAlign = static_cast<uint16_t>(f.blockAlign * 2);
        }
        f.rate = mix.rate;
        f.bytesPerSecond = f.rate * f.blockAlign;
    }
    const int32_t hr =
        WasapiClientInitialize(o->m_captureClient, share, 0, RECORD_DURATION, o->m_exclusive ? period : 0, &f);
    if (hr == WASAPI_E_UNSUPPORTED_FORMAT)
        return SOUND_ERR_FORMAT;
    if (hr != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    uint32_t bits = 0;
    SoundFormatGetBits(sound->m_format, &bits);
    // The rate may be the device's instead of the clip's, so the one really captured is recorded
    // here.
    o->m_recordRate = static_cast<int32_t>(f.rate);
    o->m_recordFormat = sound->m_format;
    // Size of a frame as the clip wants it, not as the device delivers it; with m_downmix set the
    // device's frames are twice as large.
    o->m_recordFrameBytes = bits / 8 * static_cast<uint32_t>(sound->m_channels);
    if (WasapiClientGetBufferSize(o->m_captureClient, &o->m_recordLength) != WASAPI_OK ||
        WasapiClientGetService(o->m_captureClient) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_INIT;
    // The ring has as many frames as the client's buffer, so one captured packet wraps around its
    // end at most once. It must exist, with the write position reset, before the thread below
    // starts ticking.
    o->m_recordRing = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(o->m_recordFrameBytes * o->m_recordLength));
    if (!o->m_recordRing)
        return SOUND_ERR_MEMORY;
    o->m_recordWrite = 0;
    o->m_recordCharacteristicsSet = false;
    // From 100 ns units to milliseconds: 100000 becomes 10.
    o->m_recordPeriod = static_cast<float>(period) * 0.0001f;
    // The stand-in's timer is an engine thread; a period below 1 ms would spin.
    const uint32_t ms = std::max<uint32_t>(1, static_cast<uint32_t>(o->m_recordPeriod));
    result = SoundThreadStart(&o->m_recordTimer, "Mixr record timer", SoundOutputWasapiRecordTick, o,
                              SOUND_THREAD_PRIORITY_TIME_CRITICAL, 0, 0, false, ms);
    o->m_recordTimerId = result == SOUND_OK ? 1u : 0u;
    if (!o->m_recordTimerId)
        return SOUND_ERR_OUTPUT_INIT;
    return WasapiClientStart(o->m_captureClient) == WASAPI_OK ? SOUND_OK : SOUND_ERR_OUTPUT_INIT;
}

SoundResult RecordStart(SoundOutputState* state, int32_t index, SoundClip* sound, int32_t) {
    SoundOutputWasapi* o = OutputOf(state);
    if (!sound || sound->m_length == 0)
        return SOUND_ERR_INVALID_PARAM;
    // InitClient normally creates this lock; here it is made only if there is none yet, since the
    // tick and StopRecording both depend on it.
    if (!o->m_recordCrit && SoundCritCreate(&o->m_recordCrit, false) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    SoundResult result = StartCapture(o, index, sound);
    if (result != SOUND_OK)
        StopRecording(o);
    return result;
}

SoundResult RecordStop(SoundOutputState* state) {
    StopRecording(OutputOf(state));
    return SOUND_OK;
}

// The position is in frames and already wrapped to the ring, whereas RecordLock takes its offset
// and length in bytes. The lock keeps the tick from moving it during the read.
SoundResult RecordGetPosition(SoundOutputState* state, uint32_t* position) {
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    SoundOutputWasapi* o = OutputOf(state);
    CSoundCritLock lock(o->m_recordCrit);
    *position = o->m_recordWrite;
    return SOUND_OK;
}

SoundResult RecordLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                       uint32_t* len1, uint32_t* len2) {
    SoundOutputWasapi* o = OutputOf(state);
    // An offset at or past the end is refused with null pointers and zero lengths, which also
    // covers a ring that was never set up. A length beyond the ring is cut to one full turn.
    const uint32_t bytes = o->m_recordFrameBytes * o->m_recordLength;
    if (!o->m_recordRing || offset >= bytes) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return SOUND_ERR_INVALID_PARAM;
    }
    SoundRingLock(o->m_recordRing, bytes, offset, std::min(length, bytes), ptr1, ptr2, len1, len2);
    return SOUND_OK;
}

// Moves the waiting packets from the capture client into the ring. The caller must hold
// m_recordCrit. While m_recording is off the packets are left alone and the write position stands
// still.
SoundResult Pump(SoundOutputWasapi* o) {
    if (!o->m_recording.load() || !o->m_captureClient || !o->m_recordRing)
        return SOUND_OK;
    // The request applies to the calling thread, so it is made here on the timer's own thread and
    // not in StartCapture, which clears the flag because each recording starts a new thread.
    if (!o->m_recordCharacteristicsSet) {
        SoundThreadOsProAudio();  // best effort, as for the mixing timer
        o->m_recordCharacteristicsSet = true;
    }
    const uint32_t frameBytes = o->m_recordFrameBytes;
    uint32_t packet = 0;
    if (WasapiCaptureGetNextPacketSize(o->m_captureClient, &packet) != WASAPI_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    // The timer does not run in step with the device, so several packets can be waiting; the loop
    // goes on until the client reports none. Each packet must be released before the next one is
    // fetched.
    while (packet != 0) {
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        if (WasapiCaptureGetBuffer(o->m_captureClient, &data, &frames, &flags) != WASAPI_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        if (o->m_downmix) {
            uint32_t at = o->m_recordWrite;
            for (uint32_t i = 0; i < frames; ++i) {
                // The source advances by two ring frames for each one stored: with 2-byte mono
                // frames, frame i comes from byte 4 x i, the first sample of the stereo pair.
                memcpy(o->m_recordRing + static_cast<size_t>(at) * frameBytes, data + 2 * i * frameBytes, frameBytes);
                at = (at + 1) % o->m_recordLength;
            }
        } else {
            // Splits the packet at the end of the ring. With 4800 frames, the write position at
            // 4600 and a packet of 480, 200 frames go to the end and 280 to the start, and the
            // position becomes 280. Without a wrap the second copy has length 0.
            const uint32_t first = std::min(frames, o->m_recordLength - o->m_recordWrite);
            memcpy(o->m_recordRing + static_cast<size_t>(o->m_recordWrite) * frameBytes, data, first * frameBytes);
            memcpy(o->m_recordRing, data + static_cast<size_t>(first) * frameBytes, (frames - first) * frameBytes);
        }
        if (WasapiCaptureReleaseBuffer(o->m_captureClient, frames) != WASAPI_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        o->m_recordWrite = (o->m_recordWrite + frames) % o->m_recordLength;
        if (WasapiCaptureGetNextPacketSize(o->m_captureClient, &packet) != WASAPI_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    return SOUND_OK;
}

}  // namespace

SoundOutputWasapi::~SoundOutputWasapi() {
    // The timers reach the clients and the ring.
    Release(this);
}

// Runs on the record thread. The lock keeps StopRecording from freeing the client and the ring
// during a copy, and a tick that gets the lock afterwards finds null pointers in Pump and does
// nothing.
SoundResult SoundOutputWasapiRecordTick(void* output) {
    auto* o = static_cast<SoundOutputWasapi*>(output);
    CSoundCritLock lock(o->m_recordCrit);
    return Pump(o);
}

const SoundOutputDescription* SoundOutputWasapiDescription() {
    // Built once on the first call and kept until the program ends, so the returned pointer can be
    // stored.
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr WASAPI Output";
        d.version = 0x10100;
        d.polling = 0;
        d.type = SOUND_OUTPUT_WASAPI;
        // The object is larger than its base class, so the size is given along with the callbacks.
        d.size = static_cast<uint32_t>(sizeof(SoundOutputWasapi));
        d.getNumDrivers = GetNumDrivers;
        d.getDriverInfo = GetDriverInfo;
        d.getDriverCapsEx = GetDriverCaps;
        d.initEx = InitEx;
        d.close = Close;
        d.getHandle = GetHandle;
        d.getPosition = GetPosition;
        d.lock = Lock;
        d.unlock = Unlock;
        d.start = Start;
        d.stop = Stop;
        d.recordGetNumDrivers = RecordGetNumDrivers;
        d.recordGetDriverInfo = RecordGetDriverInfo;
        d.recordGetDriverInfoEx = RecordGetDriverInfoEx;
        d.recordStart = RecordStart;
        d.recordStop = RecordStop;
        d.recordGetPosition = RecordGetPosition;
        d.recordLock = RecordLock;
        return d;
    }();
    return &s_description;
}

uint32_t SoundOutputWasapiObjectBytes() {
    return static_cast<uint32_t>(sizeof(SoundOutputWasapi));
}

SoundOutput* SoundOutputWasapiConstruct(void* block) {
    // Builds the object in memory the caller provides, which must be aligned for it and hold at
    // least SoundOutputWasapiObjectBytes bytes. The block remains the caller's, so the object must
    // be ended through its destructor and not with a plain delete.
    return new (block) SoundOutputWasapi;
}

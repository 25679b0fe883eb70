// The scripted OpenAL library (see FakeOpenAL.h). Built twice: once complete, once
// without alSpeedOfSound, so a library missing one name can be loaded.
#include "FakeOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// C linkage keeps the names unmangled so a loader can find them by their plain OpenAL spelling,
// and default visibility exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one script and record that the entry points share. Nothing locks it, so calls into the
// library must not overlap on different threads.
KsFakeAl s_al;
std::string s_list;  // the double-terminated device list

struct Device {
    int index;
};
// A device handle is the address of a record here, and record i stands for devices[i], so a script
// has room for at most 64 devices.
Device s_deviceRecords[64];
// Only the addresses matter: they serve as context handles, and the ints are not read.
int s_contextRecord[64];

// %g keeps six significant digits and drops trailing zeros, so 1.0 is logged as "1" and 343.3f as
// "343.3". Expected call texts have to be written that way.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

void Log(const std::string& text) {
    s_al.calls.push_back(text);
}

// Turns a handle back into the record it points at and reads the index alcOpenDevice stored there.
// A null handle gives -1, so closing null is logged as "alcCloseDevice -1".
int IndexOf(ALCdevice* device) {
    return device ? reinterpret_cast<Device*>(device)->index : -1;
}

}  // namespace

// The pointer stays the same while the library is loaded, because Reset assigns over the object in
// place.
FAKE_EXPORT KsFakeAl* KsFakeAlState() {
    return &s_al;
}

// ---- The context API ------------------------------------------------------------------

FAKE_EXPORT const ALCchar* alcGetString(ALCdevice* device, ALCenum param) {
    if (param != ALC_DEVICE_SPECIFIER)
        return "";
    // A null device asks for the names of all devices; an open one asks for its own name.
    if (!device) {
        s_list.clear();
        // Each name gets its own terminator and one more ends the list: "A" and "B" become
        // A\0B\0\0. With no devices the string holds a single zero, and its built-in terminator
        // supplies the second.
        for (const KsFakeAlDevice& d : s_al.devices)
            s_list += d.listed + '\0';
        s_list += '\0';
        // The caller gets a pointer into s_list, which is good only until the next list query
        // rebuilds it.
        return s_list.data();
    }
    const KsFakeAlDevice& d = s_al.devices[static_cast<size_t>(IndexOf(device))];
    // This pointer leads into the script itself, so changing the devices afterwards can leave it
    // dangling.
    return d.reported.empty() ? d.listed.c_str() : d.reported.c_str();
}

// Reports version 1.1 and 0 for other queries. One value is written, whatever size the caller
// passes.
FAKE_EXPORT void alcGetIntegerv(ALCdevice*, ALCenum param, ALCsizei, ALCint* values) {
    *values = (param == ALC_MAJOR_VERSION || param == ALC_MINOR_VERSION) ? 1 : 0;
}

FAKE_EXPORT ALCdevice* alcOpenDevice(const ALCchar* name) {
    // Logged before the search, so failed attempts show up in the calls too.
    Log(std::string("alcOpenDevice ") + (name ? name : "(null)"));
    for (size_t i = 0; i < s_al.devices.size(); ++i) {
        // The name must match the listed one exactly, and a null name matches nothing, so there is
        // no default device. An entry with opens false is passed over, and a later one of the same
        // name can still match.
        if (name && s_al.devices[i].listed == name && s_al.devices[i].opens) {
            s_deviceRecords[i].index = static_cast<int>(i);
            ++s_al.openDevices;
            return reinterpret_cast<ALCdevice*>(&s_deviceRecords[i]);
        }
    }
    return nullptr;
}

FAKE_EXPORT ALCboolean alcCloseDevice(ALCdevice* device) {
    Log("alcCloseDevice " + std::to_string(IndexOf(device)));
    // The count goes up on a successful open and down here, so a test can check that it returns to
    // 0.
    --s_al.openDevices;
    return ALC_TRUE;
}

FAKE_EXPORT ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*) {
    ++s_al.liveContexts;
    // The handle depends only on the device's index, so two contexts on one device compare equal
    // and liveContexts is what tells them apart. The device must be one that alcOpenDevice
    // returned.
    return reinterpret_cast<ALCcontext*>(&s_contextRecord[IndexOf(device)]);
}

FAKE_EXPORT ALCboolean alcMakeContextCurrent(ALCcontext* context) {
    // The log tells a context from null but not which context it was.
    Log(context ? "alcMakeContextCurrent context" : "alcMakeContextCurrent none");
    return ALC_TRUE;
}

FAKE_EXPORT void alcProcessContext(ALCcontext*) {}
FAKE_EXPORT ALCcontext* alcGetCurrentContext() {
    return nullptr;
}
FAKE_EXPORT ALCdevice* alcGetContextsDevice(ALCcontext*) {
    return nullptr;
}
FAKE_EXPORT void alcSuspendContext(ALCcontext*) {}

FAKE_EXPORT void alcDestroyContext(ALCcontext*) {
    --s_al.liveContexts;
    Log("alcDestroyContext");
}

// Reading the error clears it, as in real OpenAL, so a scripted error is reported once and the
// next call gives 0.
FAKE_EXPORT ALCenum alcGetError(ALCdevice*) {
    ALCenum e = s_al.alcError;
    s_al.alcError = 0;
    return e;
}

FAKE_EXPORT ALCboolean alcIsExtensionPresent(ALCdevice*, const ALCchar*) {
    return ALC_FALSE;
}
FAKE_EXPORT void* alcGetProcAddress(ALCdevice*, const ALCchar*) {
    return nullptr;
}
FAKE_EXPORT ALCenum alcGetEnumValue(ALCdevice*, const ALCchar*) {
    return 0;
}

// ---- State, errors, extensions ----------------------------------------------------------

FAKE_EXPORT void alEnable(ALenum) {}
FAKE_EXPORT void alDisable(ALenum) {}
FAKE_EXPORT ALboolean alIsEnabled(ALenum) {
    return AL_FALSE;
}
FAKE_EXPORT ALboolean alGetBoolean(ALenum) {
    return AL_FALSE;
}
FAKE_EXPORT ALint alGetInteger(ALenum) {
    return 0;
}
FAKE_EXPORT ALfloat alGetFloat(ALenum) {
    return 0;
}
FAKE_EXPORT ALdouble alGetDouble(ALenum) {
    return 0;
}
FAKE_EXPORT void alGetBooleanv(ALenum, ALboolean*) {}
FAKE_EXPORT void alGetIntegerv(ALenum, ALint*) {}
FAKE_EXPORT void alGetFloatv(ALenum, ALfloat*) {}
FAKE_EXPORT void alGetDoublev(ALenum, ALdouble*) {}
FAKE_EXPORT const ALchar* alGetString(ALenum) {
    return "";
}

// Works like alcGetError but on its own field, so a context error and a source error can be
// pending together.
FAKE_EXPORT ALenum alGetError() {
    ALenum e = s_al.alError;
    s_al.alError = 0;
    return e;
}

FAKE_EXPORT ALboolean alIsExtensionPresent(const ALchar* name) {
    return s_al.extensions.count(name) ? AL_TRUE : AL_FALSE;
}

namespace {
// Serves both EAX directions. The call is logged and recorded first, then checked against the
// failing properties, and only then touches the stored values, so a failing call is still visible
// to the test.
ALenum FakeEax(bool set, const void* guid, ALuint property, ALuint source, ALvoid* value, ALuint size) {
    Log(std::string(set ? "EAXSet " : "EAXGet ") + std::to_string(property) + " " + std::to_string(source));
    // The guid is raw bytes that may include zeros, so the length is given instead of stopping at
    // the first zero.
    const std::string key(static_cast<const char*>(guid), 16);
    auto* bytes = static_cast<uint8_t*>(value);
    KsFakeEaxCall call = {set, key, property, source, {}};
    // Only a set has its bytes copied into the record; the data of a get stays empty.
    if (set)
        call.data.assign(bytes, bytes + size);
    s_al.eax.push_back(call);
    // The error is both returned and left for alGetError. The stored value and the caller's buffer
    // stay as they were.
    if (s_al.eaxFailing.count(property)) {
        s_al.alError = AL_INVALID_OPERATION;
        return AL_INVALID_OPERATION;
    }
    // Looking up a property that has no value yet creates an empty entry, which a get then reads
    // as zeros.
    std::vector<uint8_t>& stored = s_al.eaxValues[{key, property}];
    if (set) {
        stored = call.data;
    } else {
        // Zeroing first covers a stored value shorter than the request: with 4 bytes stored and 12
        // asked for, the caller gets those 4 followed by 8 zeros. A longer stored value is cut to
        // size.
        memset(bytes, 0, size);
        if (!stored.empty())
            memcpy(bytes, stored.data(), std::min<size_t>(size, stored.size()));
    }
    return AL_NO_ERROR;
}
ALenum FakeEaxGet(const void* guid, ALuint property, ALuint source, ALvoid* value, ALuint size) {
    return FakeEax(false, guid, property, source, value, size);
}
ALenum FakeEaxSet(const void* guid, ALuint property, ALuint source, ALvoid* value, ALuint size) {
    return FakeEax(true, guid, property, source, value, size);
}
ALboolean FakeSetBufferMode(ALsizei n, const ALuint* buffers, ALint mode) {
    // One log line per buffer, so a test can look for a single buffer's mode however the calls
    // were batched.
    for (ALsizei i = 0; i < n; ++i)
        Log("EAXSetBufferMode " + std::to_string(buffers[i]) + " " + std::to_string(mode));
    return AL_TRUE;
}
ALenum FakeGetBufferMode(ALuint, ALint*) {
    return 0;
}
}  // namespace

// A script can withhold EAXGet and EAXSet separately through their flags. The two buffer mode
// functions are handed out regardless, and an unknown name gives null.
FAKE_EXPORT void* alGetProcAddress(const ALchar* name) {
    if (!strcmp(name, "EAXGet"))
        return s_al.hasEaxGet ? reinterpret_cast<void*>(&FakeEaxGet) : nullptr;
    if (!strcmp(name, "EAXSet"))
        return s_al.hasEaxSet ? reinterpret_cast<void*>(&FakeEaxSet) : nullptr;
    if (!strcmp(name, "EAXSetBufferMode"))
        return reinterpret_cast<void*>(&FakeSetBufferMode);
    if (!strcmp(name, "EAXGetBufferMode"))
        return reinterpret_cast<void*>(&FakeGetBufferMode);
    return nullptr;
}

FAKE_EXPORT ALenum alGetEnumValue(const ALchar* name) {
    static const struct {
        const char* name;
        ALenum value;
    } values[] = {{"AL_FORMAT_MONO16", 0x1101},  {"AL_FORMAT_STEREO16", 0x1103}, {"AL_FORMAT_QUAD16", 0x1205},
                  {"AL_FORMAT_51CHN16", 0x120B}, {"AL_FORMAT_61CHN16", 0x120E},  {"AL_FORMAT_71CHN16", 0x1211},
                  {"AL_STORAGE_ACCESSIBLE", 0x20003}};
    // A name outside the table gives 0, which is how the caller learns that a format is not
    // supported.
    for (const auto& v : values)
        if (!strcmp(v.name, name))
            return v.value;
    return 0;
}

// ---- Listener -----------------------------------------------------------------------------

FAKE_EXPORT void alListeneri(ALenum, ALint) {}
FAKE_EXPORT void alListenerf(ALenum, ALfloat) {}
FAKE_EXPORT void alListener3f(ALenum, ALfloat, ALfloat, ALfloat) {}
// Orientation is two vectors, so six floats are read; for other parameters the array must hold at
// least three.
FAKE_EXPORT void alListenerfv(ALenum param, const ALfloat* v) {
    std::string text = "alListenerfv " + std::to_string(param);
    // The words are appended in two steps here and below: gcc 12 at -O3 takes
    // `" " + std::string&&` for an overlapping copy (-Wrestrict, a false positive).
    for (int i = 0; i < (param == AL_ORIENTATION ? 6 : 3); ++i) {
        text += ' ';
        text += Num(v[i]);
    }
    Log(text);
}
FAKE_EXPORT void alGetListeneri(ALenum, ALint*) {}
FAKE_EXPORT void alGetListenerf(ALenum, ALfloat*) {}
FAKE_EXPORT void alGetListener3f(ALenum, ALfloat*, ALfloat*, ALfloat*) {}
FAKE_EXPORT void alGetListenerfv(ALenum, ALfloat*) {}
FAKE_EXPORT void alDistanceModel(ALenum) {}
FAKE_EXPORT void alDopplerFactor(ALfloat value) {
    Log("alDopplerFactor " + Num(value));
}
FAKE_EXPORT void alDopplerVelocity(ALfloat) {}

#ifndef KS_FAKE_AL_WITHOUT_SPEED_OF_SOUND
FAKE_EXPORT void alSpeedOfSound(ALfloat value) {
    Log("alSpeedOfSound " + Num(value));
    // Plants the scripted error for the next alcGetError. With the default of 0 this clears an
    // error that was still pending.
    s_al.alcError = s_al.alcErrorAfterSpeed;
}
#endif

// ---- Sources and buffers ---------------------------------------------------------------------

FAKE_EXPORT void alGenSources(ALsizei n, ALuint* ids) {
    for (ALsizei i = 0; i < n; ++i) {
        // Checked for each source, so a request can succeed in part. With a limit of 2, no live
        // sources and n = 3, two ids are written and counted, the third raises AL_OUT_OF_MEMORY,
        // and the two stay live until deleted.
        if (s_al.sources >= s_al.sourceLimit) {
            s_al.alError = AL_OUT_OF_MEMORY;
            return;
        }
        // Ids count up and are not reused after a delete, so an id in the log means one source
        // until Reset.
        ids[i] = s_al.nextSource++;
        ++s_al.sources;
    }
}

FAKE_EXPORT void alDeleteSources(ALsizei n, const ALuint* ids) {
    for (ALsizei i = 0; i < n; ++i)
        s_al.queues.erase(ids[i]);
    s_al.sources -= n;
    // Only the first id is logged, so n must be at least 1.
    Log("alDeleteSources " + std::to_string(ids[0]));
}

FAKE_EXPORT ALboolean alIsSource(ALuint) {
    return AL_TRUE;
}

FAKE_EXPORT void alSourcei(ALuint source, ALenum param, ALint value) {
    Log("alSourcei " + std::to_string(source) + " " + std::to_string(param) + " " + std::to_string(value));
    // Setting buffer 0 detaches whatever the source had queued, as in OpenAL. A nonzero buffer is
    // only logged.
    if (param == AL_BUFFER && value == 0)
        s_al.queues[source].clear();
}

FAKE_EXPORT void alSourcef(ALuint source, ALenum param, ALfloat value) {
    Log("alSourcef " + std::to_string(source) + " " + std::to_string(param) + " " + Num(value));
}

FAKE_EXPORT void alSource3f(ALuint, ALenum, ALfloat, ALfloat, ALfloat) {}
FAKE_EXPORT void alSourcefv(ALuint source, ALenum param, const ALfloat* v) {
    Log("alSourcefv " + std::to_string(source) + " " + std::to_string(param) + " " + Num(v[0]) + " " + Num(v[1]) +
        " " + Num(v[2]));
}

// The scripted answers are the same for every source and do not follow play, stop or queue calls;
// the test changes them itself.
FAKE_EXPORT void alGetSourcei(ALuint, ALenum param, ALint* value) {
    *value = param == AL_BUFFERS_PROCESSED ? s_al.processed : param == AL_SOURCE_STATE ? s_al.sourceState : 0;
}
FAKE_EXPORT void alGetSourcef(ALuint, ALenum, ALfloat* value) {
    *value = 0;
}
FAKE_EXPORT void alGetSourcefv(ALuint, ALenum, ALfloat*) {}

// The ids share one line, which lets a test tell sources started together from separate
// alSourcePlay calls.
FAKE_EXPORT void alSourcePlayv(ALsizei n, const ALuint* ids) {
    std::string text = "alSourcePlayv";
    for (ALsizei i = 0; i < n; ++i) {
        text += ' ';
        text += std::to_string(ids[i]);
    }
    Log(text);
}
FAKE_EXPORT void alSourcePausev(ALsizei, const ALuint*) {}
FAKE_EXPORT void alSourceStopv(ALsizei, const ALuint*) {}
FAKE_EXPORT void alSourcePlay(ALuint source) {
    Log("alSourcePlay " + std::to_string(source));
}
FAKE_EXPORT void alSourcePause(ALuint) {}
FAKE_EXPORT void alSourceStop(ALuint source) {
    Log("alSourceStop " + std::to_string(source));
}

FAKE_EXPORT void alGenBuffers(ALsizei n, ALuint* ids) {
    for (ALsizei i = 0; i < n; ++i)
        ids[i] = s_al.nextBuffer++;
}
FAKE_EXPORT void alDeleteBuffers(ALsizei n, const ALuint*) {
    // Logs how many, not which. The queues are left alone, so a deleted buffer's id can still be
    // unqueued.
    Log("alDeleteBuffers " + std::to_string(n));
}
FAKE_EXPORT ALboolean alIsBuffer(ALuint) {
    return AL_TRUE;
}
FAKE_EXPORT void alBufferData(ALuint buffer, ALenum format, const ALvoid*, ALsizei size, ALsizei rate) {
    Log("alBufferData " + std::to_string(buffer) + " " + std::to_string(format) + " " + std::to_string(size) + " " +
        std::to_string(rate));
}
FAKE_EXPORT void alGetBufferi(ALuint, ALenum, ALint* value) {
    *value = 0;
}
FAKE_EXPORT void alGetBufferf(ALuint, ALenum, ALfloat* value) {
    *value = 0;
}

FAKE_EXPORT void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* ids) {
    for (ALsizei i = 0; i < n; ++i) {
        // New buffers go to the back and alSourceUnqueueBuffers takes from the front, so they come
        // back in the order they were queued.
        s_al.queues[source].push_back(ids[i]);
        Log("alSourceQueueBuffers " + std::to_string(source) + " " + std::to_string(ids[i]));
    }
}

// Takes buffers without looking at the processed count. An empty queue yields id 0 and is still
// logged: with 1000 and 1001 queued, n = 3 gives 1000, 1001, 0.
FAKE_EXPORT void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* ids) {
    auto& queue = s_al.queues[source];
    for (ALsizei i = 0; i < n; ++i) {
        ids[i] = queue.empty() ? 0 : queue.front();
        if (!queue.empty())
            queue.pop_front();
        Log("alSourceUnqueueBuffers " + std::to_string(source) + " " + std::to_string(ids[i]));
    }
}

// The plug-in records and the factory. Every output, codec and DSP unit of the engine
// is a plain description record of data and callbacks; a system's factory keeps
// copies of them in three registries (codecs, DSP units, outputs), in registration
// order, hands them out by index and builds the objects they describe. Order matters:
// sound creation tries the codecs in registry order and output selection takes the
// first output of a type. Every callback takes the plug-in's state first.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundClip;
class SoundSample;
class SoundOutput;
class SoundDspUnit;
struct SoundExInfo;
struct SoundCodecWaveFormat;
struct SoundReverbProperties;

// ---- Outputs ----------------------------------------------------------------------

// The state an output's callbacks receive: the plug-in's own data and the entry
// through which it asks the software mixer for a block (set by the output base).
struct SoundOutputState {
    void* pluginData = nullptr;
    SoundOutput* output = nullptr;  // the object this state belongs to
    SoundResult (*readFromMixer)(SoundOutputState* state, void* buffer, uint32_t length) = nullptr;
};

// A 16-byte driver identifier.
struct SoundGuid {
    uint8_t bytes[16];
};

struct SoundOutputDescription {
    const char* name;
    uint32_t version;
    int32_t polling;  // 1: the engine polls the play position
    SoundResult (*getNumDrivers)(SoundOutputState*, int32_t* count);
    SoundResult (*getDriverName)(SoundOutputState*, int32_t index, char* name, int32_t capacity);
    SoundResult (*getDriverCaps)(SoundOutputState*, int32_t index, uint32_t* caps);
    SoundResult (*init)(SoundOutputState*, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels,
                        int32_t* format, int32_t bufferLength, int32_t bufferCount, void* extraDriverData);
    SoundResult (*close)(SoundOutputState*);
    SoundResult (*update)(SoundOutputState*);
    SoundResult (*getHandle)(SoundOutputState*, void** handle);
    SoundResult (*getPosition)(SoundOutputState*, uint32_t* samples);
    SoundResult (*lock)(SoundOutputState*, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2);
    SoundResult (*unlock)(SoundOutputState*, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    void* reserved1;
    int32_t type;  // SOUND_OUTPUT_...
    uint32_t size;  // bytes of the output object
    void* library;  // unloaded on unregistration; null for built-ins
    int32_t (*getMaxChannelsPerSample)(SoundOutputState*, uint32_t mode, int32_t format);  // absent: 1
    SoundResult (*getDriverInfo)(SoundOutputState*, int32_t index, char* name, int32_t capacity, SoundGuid* guid);
    SoundResult (*getDriverCapsEx)(SoundOutputState*, int32_t index, uint32_t* caps, int32_t* minRate,
                                   int32_t* maxRate, int32_t* speakerMode);
    SoundResult (*getDriverCapsEx2)(SoundOutputState*, int32_t index, uint32_t* caps, int32_t* minRate,
                                    int32_t* maxRate, int32_t* speakerMode, int32_t* hardware2d,
                                    int32_t* hardware3d, int32_t* hardwareTotal);
    SoundResult (*initEx)(SoundOutputState*, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels,
                          int32_t* format, int32_t* speakerMode, int32_t bufferLength, int32_t bufferCount,
                          void* reserved1, void* reserved2, void* extraDriverData);
    SoundResult (*start)(SoundOutputState*);
    SoundResult (*stop)(SoundOutputState*);
    void* reserved2;
    SoundResult (*createSample)(SoundOutputState*, uint32_t mode, SoundCodecWaveFormat* format, SoundSample** sample);
    SoundResult (*getHardwareSampleCounts)(SoundOutputState*, int32_t* count2d, int32_t* count3d, int32_t* total);
    SoundResult (*postMix)(SoundOutputState*);  // the output-base hook, after every mix
    SoundResult (*recordGetNumDrivers)(SoundOutputState*, int32_t* count);
    SoundResult (*recordGetDriverInfo)(SoundOutputState*, int32_t index, char* name, int32_t capacity, SoundGuid* guid);
    SoundResult (*recordGetDriverInfoEx)(SoundOutputState*, int32_t index, uint32_t* caps, int32_t* minRate,
                                         int32_t* maxRate);
    SoundResult (*recordStart)(SoundOutputState*, int32_t driver, SoundClip* sound, int32_t loop);
    SoundResult (*recordStop)(SoundOutputState*);
    SoundResult (*recordGetPosition)(SoundOutputState*, uint32_t* position);
    SoundResult (*recordLock)(SoundOutputState*, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                              uint32_t* len1, uint32_t* len2);
    SoundResult (*recordUnlock)(SoundOutputState*, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    SoundResult (*setReverbProperties)(SoundOutputState*, const SoundReverbProperties* properties);
};

// ---- Codecs -----------------------------------------------------------------------

struct SoundCodecState;

struct SoundCodecDescription {
    const char* name;
    uint32_t version;
    int32_t defaultAsStream;
    uint32_t timeUnits;  // bit set of SOUND_TIMEUNIT_... it can seek in
    SoundResult (*open)(SoundCodecState*, uint32_t mode, SoundExInfo* exInfo);
    SoundResult (*close)(SoundCodecState*);
    SoundResult (*read)(SoundCodecState*, void* buffer, uint32_t bytes, uint32_t* bytesRead);
    SoundResult (*getLength)(SoundCodecState*, uint32_t* length, uint32_t timeUnit);
    SoundResult (*setPosition)(SoundCodecState*, int32_t subsound, uint32_t position, uint32_t timeUnit);
    SoundResult (*getPosition)(SoundCodecState*, uint32_t* position, uint32_t timeUnit);
    SoundResult (*soundCreated)(SoundCodecState*, int32_t subsound, SoundClip* sound);
    SoundResult (*getWaveFormat)(SoundCodecState*, int32_t index, SoundCodecWaveFormat* format);
    void* reserved;
    int32_t type;  // 16 raw, 19 user reader, 20 WAV, 1000 tag reader
    uint32_t size;
    void* library;
    SoundResult (*reset)(SoundCodecState*);
    SoundResult (*canPoint)(SoundCodecState*);
    SoundResult (*hook1)(SoundCodecState*, int32_t value);
    SoundResult (*hook2)(SoundCodecState*, int32_t value, float parameter);
    SoundResult (*hook3)(SoundCodecState*, int32_t value, int32_t parameter);
};

// ---- DSP units --------------------------------------------------------------------

// The state a unit's callbacks receive: the unit (set just before each call), the
// plug-in's own data and the mask of interleaved channels to process.
struct SoundDspState {
    SoundDspUnit* instance = nullptr;
    void* pluginData = nullptr;
    uint16_t channelMask = 0;
};

// One parameter of a unit.
struct SoundDspParameterDesc {
    float min;
    float max;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

// Unit categories.
enum SoundDspCategory : int32_t {
    SOUND_DSP_TYPE_FILTER = 0,
    SOUND_DSP_TYPE_CODEC = 4,
    SOUND_DSP_TYPE_SOUNDCARD = 5,
    SOUND_DSP_TYPE_WAVETABLE = 6,
    SOUND_DSP_TYPE_RESAMPLER = 7,
};

struct SoundDspDescription {
    char name[32];
    uint32_t version;
    int32_t channels;  // 0: as many as its input
    SoundResult (*create)(SoundDspState*);
    SoundResult (*release)(SoundDspState*);
    SoundResult (*reset)(SoundDspState*);
    // Processes length frames: in holds inChannels, out receives outChannels.
    SoundResult (*read)(SoundDspState*, float* in, float* out, uint32_t length, int32_t inChannels,
                        int32_t outChannels);
    SoundResult (*setPosition)(SoundDspState*, uint32_t position);
    int32_t numParameters;
    SoundDspParameterDesc* paramDesc;
    SoundResult (*setParameter)(SoundDspState*, int32_t index, float value);
    SoundResult (*getParameter)(SoundDspState*, int32_t index, float* value, char* text);
    SoundResult (*configDialog)(SoundDspState*, void* window, int32_t show);
    int32_t configWidth;
    int32_t configHeight;
    void* userData;
    void* reserved;
    int32_t format;  // sample format of the unit's buffers
    int32_t dspType;  // matched by SoundSystemCreateDspByType
    uint32_t size;  // bytes of the unit object
    int32_t category;  // SoundDspCategory; 1..3 are refused
    void* library;
    void* pluginData;
    int32_t resamplerBlockLength;  // 0: the system's DSP block length
    SoundResult (*idle)(SoundDspState*);
};

// ---- The factory --------------------------------------------------------------------

// Registry kinds as the out kind and SoundPluginUnregister name them.
enum SoundPluginKind : int32_t {
    SOUND_PLUGIN_OUTPUT = 0,
    SOUND_PLUGIN_CODEC = 1,
    SOUND_PLUGIN_DSP = 2,
};

struct SoundPluginFactory {
    SoundListNode codecs;  // owners: SoundPluginRecord
    SoundListNode dsps;
    SoundListNode outputs;
    SoundSystem* system = nullptr;
};

// Builds an empty factory (null on no memory).
SoundPluginFactory* SoundPluginFactoryCreate();
void SoundPluginFactorySetSystem(SoundPluginFactory* factory, SoundSystem* system);
// Unregisters every codec, DSP record and output, then frees the factory; the first
// failure is returned.
SoundResult SoundPluginFactoryRelease(SoundPluginFactory* factory);

// Copy the record into the registry's end; kind and index are optional outs.
SoundResult SoundPluginRegisterCodec(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     int32_t* kind, int32_t* index);
SoundResult SoundPluginRegisterDsp(SoundPluginFactory* factory, const SoundDspDescription* description,
                                   int32_t* kind, int32_t* index);
SoundResult SoundPluginRegisterOutput(SoundPluginFactory* factory, const SoundOutputDescription* description,
                                      int32_t* kind, int32_t* index);
// Removes one record (unloading its library); kind is a SoundPluginKind.
SoundResult SoundPluginUnregister(SoundPluginFactory* factory, int32_t kind, int32_t index);

SoundResult SoundPluginGetNumCodecs(SoundPluginFactory* factory, int32_t* count);
SoundResult SoundPluginGetNumDsps(SoundPluginFactory* factory, int32_t* count);
SoundResult SoundPluginGetNumOutputs(SoundPluginFactory* factory, int32_t* count);
// The registered copy at an index; PLUGIN_MISSING with the out cleared past the end.
SoundResult SoundPluginGetCodec(SoundPluginFactory* factory, int32_t index, SoundCodecDescription** description);
SoundResult SoundPluginGetDsp(SoundPluginFactory* factory, int32_t index, SoundDspDescription** description);
SoundResult SoundPluginGetOutput(SoundPluginFactory* factory, int32_t index, SoundOutputDescription** description);

// Builds a unit of the record's category, or sets up the caller's unit in place when
// *unit is not null; the unit is freed again when set-up or create fails.
SoundResult SoundPluginCreateDsp(SoundPluginFactory* factory, const SoundDspDescription* description,
                                 SoundDspUnit** unit);
// Builds the output object a record describes.
SoundResult SoundPluginCreateOutput(SoundPluginFactory* factory, const SoundOutputDescription* description,
                                    SoundOutput** output);

// Creates the system's factory and registers the built-in plug-ins in their fixed
// order (each built-in adds itself here when it exists); done once per system.
SoundResult SoundPluginRegisterBuiltins(SoundSystem* system);

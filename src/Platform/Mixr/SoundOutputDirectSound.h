// The DirectSound output: the software mix played through one looping secondary buffer
// that the polled mixer thread keeps filling behind the write cursor (the buffer always
// holds at least 500 ms), hardware voices in two pools (2D and 3D) that play duplicates
// of DirectSound buffers with DirectSound doing rate conversion, panning and 3D, a 3D
// listener whose changes are deferred and committed once per update, and recording
// from a looping capture buffer. The calls go through the DirectSound table of
// Platform/DirectSound (ALSA, or silence without it).
#pragma once

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "Platform/DirectSound/DsApi.h"
#include "Platform/Mixr/SoundEax.h"

#include <cstdint>

class SoundOutputDirectSound;
struct SoundCodecWaveFormat;

inline constexpr int32_t SOUND_DSOUND_MAX_DRIVERS = 32;
inline constexpr int32_t SOUND_DSOUND_EMULATED_VOICES = 32;

// A sample held in a DirectSound buffer; the output's mix buffer is one too.
class SoundSampleDirectSound : public SoundSample {
public:
    ~SoundSampleDirectSound() override;
    // UNINITIALIZED without a system; stops the voices that play it and gives the buffer back.
    SoundResult Release(bool freeObject) override;
    // A lost buffer is restored, played again and locked once more.
    SoundResult LockRaw(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                        uint32_t* len2) override;
    // 8-bit data is written signed and stored unsigned.
    SoundResult UnlockRaw(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    // Gives the buffer and the 3D interface back and takes the bytes off the output's count.
    void FreeBuffer();

    DsBuffer* m_buffer = nullptr;
    DsBuffer* m_buffer3d = nullptr;  // 3D single-buffer samples only
    SoundOutputDirectSound* m_dsOutput = nullptr;
    bool m_software = true;  // DirectSound mixes it in software
    uint32_t m_bytes = 0;
};

// A hardware voice: a duplicate of the sample's buffer (or the buffer itself for a
// single-buffer sample) with DirectSound's volume, pan, frequency and 3D.
class SoundChannelDirectSound : public SoundChannelReal {
public:
    SoundResult Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) override;
    SoundResult SetupForSound() override;
    SoundResult Start() override;
    SoundResult StopInternal(bool reset, bool passThrough) override;
    SoundResult SetPaused(bool paused) override;
    SoundResult SetVolume(float volume) override;
    SoundResult SetFrequency(float frequency) override;
    SoundResult SetPan(float pan, float frontBack) override;
    SoundResult SetPosition(uint32_t position, uint32_t unit) override;
    SoundResult GetPosition(uint32_t* position, uint32_t unit) override;
    SoundResult Set3dAttributes() override;
    SoundResult Set3dMinMaxDistance() override;
    SoundResult Set3dOcclusion(float direct, float reverb) override;
    SoundResult IsPlaying(bool* playing) override;
    SoundResult SetMode(uint32_t mode) override;

    // The property set of the voice's 3D buffer, taken on first use (a paused voice on
    // DirectSound 8 or later gets its resources first): UNINITIALIZED without an output,
    // UNSUPPORTED without a 3D buffer or property set.
    SoundResult EaxPrepare();

    SoundOutputDirectSound* m_dsOutput = nullptr;
    DsBuffer* m_buffer = nullptr;
    DsBuffer* m_buffer3d = nullptr;
    DsPropertySet* m_eaxSet = nullptr;
    bool m_software = true;
    bool m_single = false;  // plays the sample's own buffer

private:
    // The play flags of start: location, and looping when the voice loops.
    uint32_t PlayFlags() const;
    // Deferred changes wait for the output's next commit; a voice that plays is changed at once.
    uint32_t Apply() const;
};

// The 3D voices of a card with EAX 2, 3 or 4: their reverb sends are the buffer's EAX
// properties (EAX 4: the source's active effect slots and properties).
class SoundChannelDirectSoundEax2 : public SoundChannelDirectSound {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
};
class SoundChannelDirectSoundEax3 : public SoundChannelDirectSound {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
};
class SoundChannelDirectSoundEax4 : public SoundChannelDirectSound {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
};

class SoundOutputDirectSound : public SoundOutputPolled {
public:
    ~SoundOutputDirectSound() override;

    const DsApi* m_ds = nullptr;  // the library, once loaded
    bool m_comInitialised = false;
    bool m_desktopWindow = false;
    bool m_listenerDirty = false;
    uint32_t m_initFlags = 0;
    int32_t m_version = 0;  // 3, 8 or 9
    bool m_has3dLibrary = false;
    bool m_hasCaptureCreate = false;
    bool m_hasCaptureEnumerate = false;
    DsObject* m_device = nullptr;
    DsListener* m_listener = nullptr;
    DsCapture* m_captureDevice = nullptr;
    DsCaptureBuffer* m_captureBuffer = nullptr;
    SoundClip* m_recordTarget = nullptr;  // the sound record start was given
    int32_t m_eaxLevel = 0;
    uint32_t m_eaxBits = 0;
    DsPropertySet* m_eaxSet = nullptr;
    SoundSampleDirectSound* m_eaxProbe = nullptr;
    bool m_emulated2d = false;
    bool m_emulated3d = false;
    float m_minRate = 0.0f;
    float m_maxRate = 0.0f;
    uint32_t m_blockLength = 0;
    int32_t m_blockCount = 0;
    float m_lastDoppler = -1.0f;
    float m_lastDistanceFactor = -1.0f;
    float m_lastRolloff = -1.0f;
    int32_t m_speakerMode = 0;
    SoundChannelDirectSound* m_channels2d = nullptr;
    int32_t m_count2d = 0;
    SoundChannelDirectSound* m_channels3d = nullptr;
    int32_t m_count3d = 0;
    SoundSampleDirectSound* m_mixSample = nullptr;
    int64_t m_memoryUsed = 0;
    int64_t m_memoryPeak = 0;
    int32_t m_driverCount = 0;
    char* m_driverNames[SOUND_DSOUND_MAX_DRIVERS] = {};
    DsGuid m_driverIds[SOUND_DSOUND_MAX_DRIVERS] = {};
    int32_t m_recordDriverCount = 0;
    char* m_recordDriverNames[SOUND_DSOUND_MAX_DRIVERS] = {};
    DsGuid m_recordDriverIds[SOUND_DSOUND_MAX_DRIVERS] = {};
};

// Probes the card for an EAX level (SOUND_EAX4, 3 or 2): a
// single-buffer 3D probe sample whose property set must answer for the level's
// listener properties. True keeps the probe; false releases it.
bool SoundDirectSoundProbeEax(SoundOutputDirectSound* output, int32_t level);
// Releases the probe of a level: EAX 2 and 3 silence the room again, EAX 4 clears
// property 1 of slots 2 and 3.
void SoundDirectSoundReleaseEax(SoundOutputDirectSound* output, int32_t level);

// The output's reverb entry: by EAX level the listener (EAX 2, 3) or an effect slot
// (EAX 4) takes the instance's record; without EAX nothing is sent.
SoundResult SoundDirectSoundSetReverb(SoundOutputDirectSound* output, const SoundReverbProperties* properties);

// The output's create-sample entry.
SoundResult SoundOutputDirectSoundCreateSample(SoundOutputState* state, uint32_t mode, SoundCodecWaveFormat* format,
                                               SoundSample** sample);
// The 3D algorithms the init flags 0x200, 0x400 and 0x800 choose for emulated 3D.
inline constexpr DsGuid SOUND_DS_ALGORITHM_HRTF_FULL = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr DsGuid SOUND_DS_ALGORITHM_HRTF_LIGHT = {
    0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr DsGuid SOUND_DS_ALGORITHM_NO_VIRTUALIZATION = {
    0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// A DirectSound volume in hundredths of a decibel for a linear volume: 1 gives 0, 0
// gives -10000 (-8000 for float data), else 2000 x log10 with a floor of 0.00001.
int32_t SoundDirectSoundVolume(float volume, int32_t format);
// A DirectSound pan for a pan of -1..1.
int32_t SoundDirectSoundPan(float pan);

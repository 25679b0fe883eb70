/*
 * Logs the calls that reach a set of voices and puts those voices behind a live system's output.
 * Voice methods append to one shared list in the owning output, then either return SOUND_OK or
 * carry on into SoundChannelReal. Attach builds a pool over m_voices, saves the output's own pools
 * and callback and swaps in its replacements; Detach reverses this, and the destructor runs it
 * too. Sound copies the attached system into what it makes, so Attach has to come first.
 */
#include "SoundRecordingOutput.h"

#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundSystem.h"

namespace {

// Refuses each request for a sample. Attach installs it so that the output has a create-sample
// callback, while the sounds themselves are built by Sound.
SoundResult NoSample(SoundOutputState*, uint32_t, SoundCodecWaveFormat*, SoundSample**) {
    return SOUND_ERR_UNSUPPORTED;
}

}  // namespace

// Tags the call with the voice's pool index and appends it to the owner's list. A null m_recorder
// drops the call, which Detach uses to keep the pool's release out of the log.
void SoundRecordingVoice::Record(const char* op, std::vector<float> args) {
    if (m_recorder)
        m_recorder->m_calls.push_back({m_poolIndex, op, std::move(args)});
}

SoundResult SoundRecordingVoice::Update3d() {
    Record("Update3d");
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetChannelGroup(SoundChannelGroup*, SoundChannelGroup*) {
    Record("SetChannelGroup");
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::PlayDsp(SoundDspUnit* unit) {
    // Logged before the base method runs, here and in the other forwarding methods, so a call the
    // base made back into this voice would come after it in the list.
    Record("PlayDsp");
    return SoundChannelReal::PlayDsp(unit);
}

SoundResult SoundRecordingVoice::SetupForSound() {
    Record("SetupForSound");
    return SoundChannelReal::SetupForSound();
}

SoundResult SoundRecordingVoice::Start() {
    Record("Start");
    return SoundChannelReal::Start();
}

SoundResult SoundRecordingVoice::Update(uint32_t elapsedMs) {
    Record("Update", {static_cast<float>(elapsedMs)});
    return SoundChannelReal::Update(elapsedMs);
}

SoundResult SoundRecordingVoice::Stop(bool reset, bool passThrough) {
    // Flags are logged as 1 or 0 in parameter order: Stop(true, false) gives {1, 0}.
    Record("Stop", {reset ? 1.0f : 0.0f, passThrough ? 1.0f : 0.0f});
    return SoundChannelReal::Stop(reset, passThrough);
}

SoundResult SoundRecordingVoice::SetPaused(bool paused) {
    Record("SetPaused", {paused ? 1.0f : 0.0f});
    return SoundChannelReal::SetPaused(paused);
}

SoundResult SoundRecordingVoice::SetVolume(float volume) {
    Record("SetVolume", {volume});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetFrequency(float frequency) {
    Record("SetFrequency", {frequency});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetPan(float pan, float frontBack) {
    Record("SetPan", {pan, frontBack});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetDelay() {
    Record("SetDelay");
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetSpeakerMix(const float levels[8]) {
    // The parameter is really a pointer, so the caller must pass eight readable floats; null is
    // not handled here.
    Record("SetSpeakerMix", std::vector<float>(levels, levels + 8));
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    // The speaker comes first, then its levels: speaker 2 with levels 0.5 and 1 logs {2, 0.5, 1}.
    // Null levels or a count of zero or less logs just {2}.
    std::vector<float> args{static_cast<float>(speaker)};
    if (levels && count > 0)
        args.insert(args.end(), levels, levels + count);
    Record("SetSpeakerLevels", std::move(args));
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetVolumeWithLevels(float volume) {
    Record("SetVolumeWithLevels", {volume});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetPosition(uint32_t position, uint32_t unit) {
    // Integers pass through float, which is exact up to 16777216; position 16777217 would be
    // logged as 16777216. The base still gets the exact value.
    Record("SetPosition", {static_cast<float>(position), static_cast<float>(unit)});
    return SoundChannelReal::SetPosition(position, unit);
}

SoundResult SoundRecordingVoice::SetLoopPoints(uint32_t start, uint32_t length) {
    Record("SetLoopPoints", {static_cast<float>(start), static_cast<float>(length)});
    return SoundChannelReal::SetLoopPoints(start, length);
}

SoundResult SoundRecordingVoice::SetLoopCount(int32_t count) {
    Record("SetLoopCount", {static_cast<float>(count)});
    return SoundChannelReal::SetLoopCount(count);
}

SoundResult SoundRecordingVoice::Set3dAttributes() {
    Record("Set3dAttributes");
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::Set3dMinMaxDistance() {
    Record("Set3dMinMaxDistance");
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::Set3dOcclusion(float direct, float reverb) {
    Record("Set3dOcclusion", {direct, reverb});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetReverbProperties(const SoundReverbChannelProperties* properties) {
    // Of the whole record just the room level is logged, and null logs 0, the same as a room of 0.
    Record("SetReverbProperties", {properties ? static_cast<float>(properties->room) : 0.0f});
    return SOUND_OK;
}

SoundResult SoundRecordingVoice::SetMode(uint32_t mode) {
    Record("SetMode", {static_cast<float>(mode)});
    return SoundChannelReal::SetMode(mode);
}

// ---- The output ------------------------------------------------------------------------

SoundRecordingOutput::SoundRecordingOutput(int32_t count) : m_voices(static_cast<size_t>(count)) {
    // The voices point back at this object and the pool later holds their addresses, so m_voices
    // must keep its size and the object must not be copied.
    for (SoundRecordingVoice& voice : m_voices)
        voice.m_recorder = this;
}

SoundRecordingOutput::~SoundRecordingOutput() {
    Detach();
}

// Two channels give three entries in m_sounds: the returned sound with m_channels 2, and two mono
// members that name it as their owner. With one channel there are no members. m_sounds is a deque
// because emplace_back there leaves earlier elements in place, so the pointers handed out stay
// valid.
SoundSample* SoundRecordingOutput::Sound(uint32_t mode, int32_t channels) {
    auto make = [&](int32_t count) -> SoundSample& {
        SoundSample& sound = m_sounds.emplace_back();
        sound.m_system = m_system;
        sound.m_mode = mode;
        sound.m_channels = count;
        sound.m_length = sound.m_loopLength = 44100;
        return sound;
    };
    SoundSample& sound = make(channels);
    for (int32_t k = 0; channels > 1 && k < channels; ++k) {
        SoundSample& member = make(1);
        member.m_subSoundOwner = &sound;
        sound.m_members[sound.m_memberCount++] = &member;
    }
    return &sound;
}

void SoundRecordingOutput::Attach(SoundSystem* system) {
    // Gives an earlier system its pools back before m_system and m_output are overwritten.
    Detach();
    m_system = system;
    m_output = system->m_output;
    if (SoundChannelPoolInit(&m_pool, system, m_output, static_cast<int32_t>(m_voices.size())) != SOUND_OK)
        return;
    for (size_t i = 0; i < m_voices.size(); ++i)
        SoundChannelPoolSetChannel(m_pool, static_cast<int32_t>(i), &m_voices[i], nullptr);
    // Saved before the swap below, as Detach has no other source for them. A failed pool init has
    // already returned by now, with pools and callback unswapped.
    m_savedPools[0] = m_output->m_pool2d;
    m_savedPools[1] = m_output->m_pool3d;
    m_savedCreate = m_output->m_description.createSample;
    m_output->m_pool2d = m_output->m_pool3d = m_pool;
    m_output->m_description.createSample = NoSample;
    // Drops whatever was logged earlier, so the list starts with the first call after attaching.
    m_calls.clear();
}

void SoundRecordingOutput::Detach() {
    if (!m_pool)
        return;
    // A full close destroys the output; only a live one gets its pools back.
    if (m_system && m_system->m_output == m_output && m_output->m_pool2d == m_pool) {
        m_output->m_pool2d = m_savedPools[0];
        m_output->m_pool3d = m_savedPools[1];
        m_output->m_description.createSample = m_savedCreate;
    }
    // Silences the voices while the pool is released, so the log ends with the calls of the system
    // under test. The pointers are set again afterwards so that the voices can be attached once
    // more.
    for (SoundRecordingVoice& voice : m_voices)
        voice.m_recorder = nullptr;
    SoundChannelPoolRelease(m_pool);
    for (SoundRecordingVoice& voice : m_voices)
        voice.m_recorder = this;
    // The null pool makes a second Detach, such as the destructor's, return at once.
    m_pool = nullptr;
    m_system = nullptr;
    m_output = nullptr;
}

// Returns copies in call order, so the result outlives Clear and later calls.
std::vector<SoundVoiceCall> SoundRecordingOutput::Calls(const std::string& op) const {
    std::vector<SoundVoiceCall> out;
    for (const SoundVoiceCall& call : m_calls) {
        if (op.empty() || call.op == op)
            out.push_back(call);
    }
    return out;
}

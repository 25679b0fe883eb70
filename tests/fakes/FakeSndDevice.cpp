/*
 * Stands in front of the device from MuteDevice: calls are counted or recorded here, and most are
 * then passed on to it. The failure switches for creating, duplicating and locking return before
 * anything is recorded. LockSound and UnlockSound work as a pair, the first leaving its offset for
 * the record the second makes. The lists, the last data and that offset are kept under m_lock, and
 * the getters return copies, so a test can read them while other threads use the device.
 */
#include "fakes/FakeSndDevice.h"

#include "Engine/Sound/SndMute.h"

CFakeSndDevice::CFakeSndDevice() : m_inner(MuteDevice()) {}

CFakeSndDevice::~CFakeSndDevice() = default;

// Adding a reference, creating and duplicating each raise m_buffers by one and ReleaseSound lowers
// it by one, so it is back at 0 when they balance.
uint32_t CFakeSndDevice::AddRefSound(HSndBuffer buffer) {
    ++m_buffers;
    return m_inner->AddRefSound(buffer);
}

HSndBuffer CFakeSndDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) {
    if (m_failCreate)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_created;
    ++m_buffers;
    // Without data the previous m_lastData stays, though the sound still counts as created.
    if (data)
        m_lastData.assign(static_cast<const char*>(data), bytes);
    return m_inner->CreateSound(flags, format, bytes, data);
}

void CFakeSndDevice::Shutdown() {
    ++m_shutdowns;
    m_inner->Shutdown();
}

HSndBuffer CFakeSndDevice::DuplicateSound(HSndBuffer buffer) {
    if (m_failDuplicate)
        return nullptr;
    ++m_buffers;
    return m_inner->DuplicateSound(buffer);
}

bool CFakeSndDevice::GetPosition(HSndBuffer buffer, uint32_t* position) {
    return m_inner->GetPosition(buffer, position);
}

bool CFakeSndDevice::Init() {
    ++m_inits;
    // Attempts are counted, not successes. With m_initResult false the inner device is not
    // initialised at all.
    return m_initResult && m_inner->Init();
}

bool CFakeSndDevice::LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                               void** pointer2, uint32_t* bytes2) {
    if (m_failLock)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // There is one offset for the whole device, not one per buffer. If two buffers are locked
        // before either is unlocked, both unlock records carry the later offset.
        m_lockOffset = offset;
    }
    return m_inner->LockSound(buffer, offset, bytes, pointer1, bytes1, pointer2, bytes2);
}

int32_t CFakeSndDevice::PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded before the inner device is asked, so the entry exists whatever that returns.
        // The guard's scope ends first, so m_lock is not held during the inner call.
        m_plays.push_back({buffer, info.flags, info.effectiveVolume, info.position});
    }
    return m_inner->PlaySound(info, format, buffer);
}

bool CFakeSndDevice::IsPlaying(HSndBuffer buffer) {
    return m_inner->IsPlaying(buffer);
}

uint32_t CFakeSndDevice::ReleaseSound(HSndBuffer buffer) {
    --m_buffers;
    return m_inner->ReleaseSound(buffer);
}

void CFakeSndDevice::Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor,
                                   float defaultRange) {
    m_inner->Set3dSettings(rolloff, minDistanceFactor, maxDistanceFactor, defaultRange);
}

void CFakeSndDevice::StopLooping(HSndBuffer buffer) {
    ++m_stopLooping;
    m_inner->StopLooping(buffer);
}

// The rate is only noted; the inner device does not hear of it. SetPan and SetVolume work the same
// way.
void CFakeSndDevice::SetFrequency(HSndBuffer, uint32_t samplesPerSec) {
    m_frequency = samplesPerSec;
}

void CFakeSndDevice::UpdateListener(const Coord3f& position, const Coord3f& forward) {
    ++m_listenerUpdates;
    m_inner->UpdateListener(position, forward);
}

void CFakeSndDevice::SetPan(HSndBuffer, float pan) {
    m_pan = pan;
}

int32_t CFakeSndDevice::SetVolume(HSndBuffer buffer, int32_t millibels) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_volumes.emplace_back(buffer, millibels);
    return 0;
}

bool CFakeSndDevice::UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2,
                                 uint32_t bytes2, uint32_t written) {
    // The scan stops at the first nonzero byte, and two empty regions count as silent. It has to
    // run before the inner UnlockSound, while the caller's pointers still refer to locked memory.
    bool silent = true;
    for (uint32_t i = 0; i < bytes1 && silent; ++i)
        silent = static_cast<const uint8_t*>(pointer1)[i] == 0;
    for (uint32_t i = 0; i < bytes2 && silent; ++i)
        silent = static_cast<const uint8_t*>(pointer2)[i] == 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unlocks.push_back({m_lockOffset, bytes1 + bytes2, written, silent});
    }
    return m_inner->UnlockSound(buffer, pointer1, bytes1, pointer2, bytes2, written);
}

std::vector<CFakeSndDevice::Play> CFakeSndDevice::Plays() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_plays;
}

std::vector<CFakeSndDevice::Unlock> CFakeSndDevice::Unlocks() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unlocks;
}

std::vector<std::pair<HSndBuffer, int32_t>> CFakeSndDevice::Volumes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_volumes;
}

std::string CFakeSndDevice::LastData() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastData;
}

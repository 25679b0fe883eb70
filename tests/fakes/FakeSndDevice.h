// A sound output device for tests: plays through the silent device and records what
// the sound modules ask of it, with switches that make its operations fail. Register
// it as an output (SndDeviceRegister) to stand for the Mixr, DirectSound or OpenAL
// device.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The public counters and switches are read and set directly by the test, while the recorded lists
// are reached through getters that take the lock. Overrides with empty bodies or fixed answers
// neither record anything nor reach the inner device.
class CFakeSndDevice final : public CSndDevice {
public:
    CFakeSndDevice();
    ~CFakeSndDevice();
    // A copy would share the inner device but keep separate records, and the mutex cannot be
    // copied anyway.
    CFakeSndDevice(const CFakeSndDevice&) = delete;
    CFakeSndDevice& operator=(const CFakeSndDevice&) = delete;

    uint32_t AddRefSound(HSndBuffer buffer) override;
    HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override;
    void Shutdown() override;
    HSndBuffer DuplicateSound(HSndBuffer buffer) override;
    // Gives what the test put in m_errorFlag, again on each call, until ClearErrorFlag sets it to
    // 0.
    uint32_t GetErrorFlag() override { return m_errorFlag; }
    uint32_t GetNumHardwareBuffers() override { return 0; }
    const char* GetDeviceName() override { return "Fake Device"; }
    uint32_t GetEaxVersion() override { return 0; }
    uint32_t GetNum2dChannels() override { return m_num2d; }
    uint32_t GetNum3dChannels() override { return m_num3d; }
    bool GetPosition(HSndBuffer buffer, uint32_t* position) override;
    uint32_t GetSpeakerConfig() override { return 0; }
    const char* GetVendorName() override { return "Fake Vendor"; }
    bool Init() override;
    bool LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                   void** pointer2, uint32_t* bytes2) override;
    int32_t PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) override;
    bool IsPlaying(HSndBuffer buffer) override;
    uint32_t ReleaseSound(HSndBuffer buffer) override;
    void SetEaxLimit(uint32_t) override {}
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetOptimizeStereo(bool) override {}
    void Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor, float defaultRange) override;
    void ClearErrorFlag() override { m_errorFlag = 0; }
    void StopLooping(HSndBuffer buffer) override;
    void Update() override {}
    void SetFrequency(HSndBuffer buffer, uint32_t samplesPerSec) override;
    void UpdateListener(const Coord3f& position, const Coord3f& forward) override;
    void SetEnvironment(const SndEnvironment*) override { ++m_environmentsSet; }
    void SetPan(HSndBuffer buffer, float pan) override;
    void Set3dPosition(HSndBuffer, const Coord3f&) override {}
    void SetSoundEnvironment(HSndBuffer, const SndSoundEnvironment*) override {}
    int32_t SetVolume(HSndBuffer buffer, int32_t millibels) override;
    bool UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2,
                     uint32_t written) override;

    // One PlaySound.
    struct Play {
        // Stored without taking a reference, so it serves to tell buffers apart and does not keep
        // the sound alive.
        HSndBuffer buffer;
        uint32_t flags;
        // Taken from the effectiveVolume of the SndInfo, not from later SetVolume calls, which go
        // to Volumes.
        int32_t volume;
        Coord3f position;
    };
    // One UnlockSound: the bytes written, and whether every byte of both regions is 0.
    struct Unlock {
        // The offset of the latest LockSound that m_failLock did not refuse, whichever buffer it
        // was for.
        uint32_t offset;
        // The sizes of both regions added up: a lock that wraps round with 300 and 100 bytes gives
        // 400.
        uint32_t bytes;
        // The count the caller reported, kept as given and not checked against bytes.
        uint32_t written;
        bool silent;
    };
    // Entries stand in call order. The result is a copy, so it does not grow with later calls and
    // has to be fetched again.
    std::vector<Play> Plays();
    std::vector<Unlock> Unlocks();
    std::vector<std::pair<HSndBuffer, int32_t>> Volumes();
    // The data of the last CreateSound given data.
    std::string LastData();
    // Sounds created, buffer references held, StopLooping and UpdateListener calls.
    uint32_t m_created = 0;
    // Atomic because it changes outside m_lock in AddRefSound, DuplicateSound and ReleaseSound.
    // Being signed, it shows one release too many as -1.
    std::atomic<int32_t> m_buffers{0};
    std::atomic<uint32_t> m_stopLooping{0};
    uint32_t m_listenerUpdates = 0;
    uint32_t m_environmentsSet = 0;
    uint32_t m_inits = 0;
    uint32_t m_shutdowns = 0;
    // The last rate set on any buffer; which buffer it was is not kept.
    uint32_t m_frequency = 0;
    float m_pan = 0.0f;

    // Switches.
    bool m_initResult = true;
    std::atomic<uint32_t> m_errorFlag{0};
    // A refused CreateSound returns null and leaves m_created, m_buffers and the last data as they
    // were.
    std::atomic<bool> m_failCreate{false};
    std::atomic<bool> m_failDuplicate{false};
    std::atomic<bool> m_failLock{false};
    // Reported as they stand at the time of the call, so a test that wants other channel counts
    // sets them before the sound code asks.
    uint32_t m_num2d = 32;
    uint32_t m_num3d = 32;

private:
    // Guards the three lists, m_lockOffset and m_lastData. It is not recursive, so a method
    // holding it must not call the getters.
    std::mutex m_lock;
    std::vector<Play> m_plays;
    std::vector<Unlock> m_unlocks;
    std::vector<std::pair<HSndBuffer, int32_t>> m_volumes;
    uint32_t m_lockOffset = 0;
    std::string m_lastData;
    // Comes from MuteDevice and is not owned: the destructor leaves it alone.
    CSndDevice* m_inner;
};

/*
 * Checks the sound device layer: the byte layout of the wave format, the volume and 3D distance
 * conversions, the choice of a device from a preference id, and the answers of the devices that
 * give no output. The registered outputs are global state, so the tests that choose a device swap
 * them through CSwappedOutputs, which restores them at the end of its scope.
 */
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMute.h"
#include "fakes/FakeSndDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SndDeviceTest_cpp {

namespace {

// The derived fields must agree: 2 channels of 16 bits make 4 bytes a frame, and 44100 frames of 4
// bytes make 176400 bytes a second.
constexpr SndWaveFormat SND_DEVICE_STEREO_44K = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

TEST(SndDevice, WaveFormatIsEighteenLittleEndianBytes) {
    // Low byte first: 44100 is 0xAC44 and gives 44 AC 00 00, 176400 is 0x2B110 and gives 10 B1 02
    // 00. Padding between the fields would shift the later bytes and fail the comparison.
    const uint8_t expected[18] = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10,
                                  0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    uint8_t bytes[18];
    std::memcpy(bytes, &SND_DEVICE_STEREO_44K, sizeof bytes);
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(SndDevice, VolumeBelowSilenceIsSilence) {
    struct Case {
        int32_t asked, applied;
    } cases[] = {{-20000, -10000}, {-10001, -10000}, {-10000, -10000}, {-2500, -2500}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.applied, SndDeviceVolume(c.asked)) << c.asked;
}

// Both distances scale with the range, the minimum by 0.3 and the maximum by 40: 480 gives 144 and
// 19200, 100 gives 30 and 4000.
TEST(SndDevice, DistancesOfA3dBufferComeFromTheRange) {
    SndInfo info;
    info.flags = SND_FLAG_3D;
    info.range = 100.0f;
    Snd3dDistances d = SndDevice3dDistances(info, SND_3D_SETTINGS_DEFAULT);
    EXPECT_FLOAT_EQ(144.0f, d.minDistance);  // the default range 480, the info's ignored
    EXPECT_FLOAT_EQ(19200.0f, d.maxDistance);
    info.flags |= SND_FLAG_RANGED;
    d = SndDevice3dDistances(info, SND_3D_SETTINGS_DEFAULT);
    EXPECT_FLOAT_EQ(30.0f, d.minDistance);
    EXPECT_FLOAT_EQ(4000.0f, d.maxDistance);
}

// Takes the built-in outputs out for a test and puts them back after it.
class CSwappedOutputs {
public:
    // Registering a device returns the one it replaces, so the members hold the earlier outputs
    // from construction on. With no arguments all three outputs are unregistered.
    explicit CSwappedOutputs(CSndDevice* mixr = nullptr, CSndDevice* ds = nullptr, CSndDevice* openal = nullptr)
        : m_mixr(SndDeviceRegister(SND_DEVICE_MIXR, mixr)),
          m_ds(SndDeviceRegister(SND_DEVICE_DS, ds)),
          m_openal(SndDeviceRegister(SND_DEVICE_OPENAL, openal)) {}
    ~CSwappedOutputs() {
        SndDeviceRegister(SND_DEVICE_MIXR, m_mixr);
        SndDeviceRegister(SND_DEVICE_DS, m_ds);
        SndDeviceRegister(SND_DEVICE_OPENAL, m_openal);
    }

private:
    CSndDevice* m_mixr;
    CSndDevice* m_ds;
    CSndDevice* m_openal;
};

TEST(SndDevice, PreferenceIdChoosesTheDevice) {
    CSndDevice* mute = MuteDevice();
    CSndDevice* null = NullDevice();
    CSwappedOutputs none;
    struct Case {
        uint32_t id;
        CSndDevice* current;
        CSndDevice* chosen;
    } cases[] = {
        {SND_DEVICE_MUTE, null, mute},
        {SND_DEVICE_NULL, mute, null},
        {6, mute, mute},         // an unknown id keeps the current device
        {99, nullptr, null},     // ... or takes the null device when there is none
        // Outputs not registered give the null device.
        {SND_DEVICE_AUTO, mute, null},
        {SND_DEVICE_MIXR, mute, null},
        {SND_DEVICE_DS, mute, null},
        {SND_DEVICE_OPENAL, mute, null},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen, SndDeviceFromPreference(c.id, SND_3D_MODE_SOFTWARE, c.current)) << c.id;
}

TEST(SndDevice, RegisteredOutputsAnswerTheirIds) {
    CFakeSndDevice mixr, ds, openal;
    // Declared after the fakes, so it is destroyed before them and the registry never keeps a
    // pointer to a dead fake.
    CSwappedOutputs fakes(&mixr, &ds, &openal);
    struct Case {
        uint32_t id, mode3d;
        CSndDevice* chosen;
    } cases[] = {
        {SND_DEVICE_AUTO, SND_3D_MODE_SOFTWARE, &mixr},  // no hardware 3D: Mixr
        {SND_DEVICE_AUTO, 0, &openal},                   // hardware 3D: OpenAL, not the silent DirectSound
        {SND_DEVICE_AUTO, 1, &openal},
        {SND_DEVICE_MIXR, 0, &mixr},
        {SND_DEVICE_DS, SND_3D_MODE_SOFTWARE, &ds},
        {SND_DEVICE_OPENAL, 0, &openal},
        {SND_DEVICE_MUTE, 0, MuteDevice()},
    };
    // The current device is passed as null, so a match can't come from keeping the current one.
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen, SndDeviceFromPreference(c.id, c.mode3d, nullptr)) << c.id << " " << c.mode3d;
    // Registering null hands back the fake and empties the slot, after which the same id falls
    // back to the null device.
    EXPECT_EQ(&ds, SndDeviceRegister(SND_DEVICE_DS, nullptr));
    EXPECT_EQ(NullDevice(), SndDeviceFromPreference(SND_DEVICE_DS, 0, nullptr));
}

TEST(SndNullDevice, IsCurrentAtStartAndMakesAndAnswersNothing) {
    EXPECT_TRUE(SndIsOff());
    CSndDevice* device = NullDevice();
    EXPECT_FALSE(device->Init());
    EXPECT_EQ(nullptr, device->CreateSound(SND_TYPE_EFFECT, &SND_DEVICE_STEREO_44K, 4096, nullptr));
    // Any non-null address will do as a handle here, so the refusals below don't depend on a null
    // check.
    auto* fake = reinterpret_cast<HSndBuffer>(&device);  // never dereferenced
    EXPECT_EQ(nullptr, device->DuplicateSound(fake));
    // The 7 is a marker: a failed query must leave the caller's variable as it was.
    uint32_t position = 7;
    EXPECT_FALSE(device->GetPosition(fake, &position));
    EXPECT_EQ(7u, position);
    void* p1 = nullptr;
    uint32_t b1 = 0;
    EXPECT_FALSE(device->LockSound(fake, 0, 16, &p1, &b1, nullptr, nullptr));
    EXPECT_FALSE(device->IsPlaying(fake));
    EXPECT_EQ(0u, device->AddRefSound(fake));
    EXPECT_EQ(0u, device->ReleaseSound(fake));
}

TEST(SndNullDevice, QueriesAnswerZeroOnBothDevicesWithoutOutput) {
    for (CSndDevice* device : {NullDevice(), MuteDevice()}) {
        uint32_t queries[] = {device->GetErrorFlag(),     device->GetNumHardwareBuffers(),
                              device->GetEaxVersion(),    device->GetNum2dChannels(),
                              device->GetNum3dChannels(), device->GetSpeakerConfig()};
        for (uint32_t q : queries)
            EXPECT_EQ(0u, q);
        EXPECT_STREQ("Unknown Device", device->GetDeviceName());
        EXPECT_STREQ("Unknown Vendor", device->GetVendorName());
    }
}

}  // namespace

}  // namespace SndDeviceTest_cpp

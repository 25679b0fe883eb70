/*
 * Checks that the user's switches and device preference lead the start-up to the expected built-in
 * device. Each row makes one choice, starts the engine, compares the current device and the
 * outputs the Mixr engine was asked for, and shuts down again. The choices are global and add up
 * from row to row, so the order of the rows matters.
 */
#include "Engine/Sound/Ds/SndDevDs.h"
#include "Engine/Sound/OpenAL/SndDevOpenAL.h"
#include "Engine/Sound/SndDevMixr.h"
#include "Engine/Sound/SndMain.h"
#include "External/Src/Mixr/src/SoundApiTable.h"
#include "SndTestSupport.h"
#include "Support/WavFile.h"

#include <cstdlib>

namespace SndDevChoiceTest_cpp {

namespace {

// Global because the recording lambda must convert to a plain function pointer and so cannot
// capture the fixture.
std::vector<int32_t> g_outputs;

// The start-up's choices reach the built-in devices on their Linux outputs: OpenAL
// Soft's silent output, the engine on its OpenAL output, the DirectSound stand-in.
class SndDevChoiceTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        AlsoftUseNullOutput();
        SndDeviceRegister(SND_DEVICE_DS, DsDevice());
        m_saved = MixrDeviceGetApi();
        // A copy of the real table with one entry replaced: the output type is noted and the call
        // goes on to the engine.
        m_table = *SoundApiTable();
        m_table.setOutput = [](SoundSystem* s, int32_t type) -> int32_t {
            g_outputs.push_back(type);
            return SoundApiTable()->setOutput(s, type);
        };
        MixrDeviceSetApi(&m_table);
        SndSetWindow(reinterpret_cast<void*>(uintptr_t{1}));
    }
    void TearDown() override {
        SndSetSoftware3d(false);
        SndSetWindow(nullptr);
        // The table in use is a member of this fixture, so the saved one has to be back before the
        // fixture is destroyed.
        MixrDeviceSetApi(m_saved);
        SndTest::TearDown();
    }
    const SndMixrApi* m_saved = nullptr;
    SndMixrApi m_table{};
};

TEST_F(SndDevChoiceTest, SwitchesAndPreferencesStartTheirDevices) {
    struct Case {
        const char* what;
        void (*choose)();
        CSndDevice* (*device)();
        // Empty where Mixr must not be touched at all.
        std::vector<int32_t> mixrOutputs;
    } cases[] = {
        {"software 3D on, the default", [] { SndSetSoftware3d(true); }, OpenALDevice, {}},
        {"mixr", [] { SndSetDevice(SND_DEVICE_MIXR); }, MixrDevice, {8}},
        {"software 3D off", [] { SndSetSoftware3d(false); }, MixrDevice, {8}},
        {"hardware 3D", [] { SndSetHardware3d(true); }, OpenALDevice, {}},
        {"dsound", [] { SndSetDevice(SND_DEVICE_DS); }, DsDevice, {}},
    };
    // Starts from a known preference. The third row relies on the Mixr preference set by the
    // second: turning software 3D off does not undo it.
    SndSetDevice(SND_DEVICE_AUTO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_outputs.clear();
        c.choose();
        SndInitialize(1);
        EXPECT_EQ(c.device(), SndCurrentDevice());
        EXPECT_FALSE(SndIsOff());
        EXPECT_EQ(c.mixrOutputs, g_outputs);
        SndShutdown();
    }
}

}  // namespace

}  // namespace SndDevChoiceTest_cpp

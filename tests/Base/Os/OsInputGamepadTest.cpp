/*
 * Checks stick scaling, button mapping and provider loading for gamepads. Stick tests call the
 * conversion directly. The others go through the module, either with library names that cannot be
 * loaded or with a fake provider whose state the test sets before each read. Failed reads must
 * leave the caller's state alone.
 */
#include "Base/Os/OsInputGamepad.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

namespace OsInputGamepadTest_cpp {

namespace {

using FakeSetProc = void (*)(uint32_t, const OsGamepadRawState*, uint32_t);

class GamepadTest : public ::testing::Test {
protected:
    void TearDown() override {
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(nullptr, 0);
    }
    // Loads the fake provider as the module's provider; its setter.
    FakeSetProc UseFake() {
        // The first name does not load, so the module has to go on to the second.
        static const char* const kNames[] = {"libkspad-missing.so", KS_FAKE_PAD_PATH};
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(kNames, 2);
        OsInputGamepadLoad();
        // RTLD_NOLOAD succeeds only if the library is already loaded, so a handle proves the
        // module loaded it, and the setter changes the same instance the module reads.
        m_fake = dlopen(KS_FAKE_PAD_PATH, RTLD_NOW | RTLD_NOLOAD);
        return m_fake ? reinterpret_cast<FakeSetProc>(dlsym(m_fake, "KsPadFakeSet")) : nullptr;
    }
    // Gives back the extra reference taken in UseFake; GoogleTest runs TearDown first, so the
    // module has let go by then.
    ~GamepadTest() override {
        if (m_fake)
            dlclose(m_fake);
    }
    void* m_fake = nullptr;
};

TEST_F(GamepadTest, SticksHaveARoundDeadZoneAndUnitReach) {
    float x, y;
    struct Rest {
        int16_t x, y;
    } rest[] = {{0, 0}, {-1, -1}, {300, -200}, {5000, 5000}, {-7800, 0}};
    for (const Rest& r : rest) {
        OsInputGamepadStick(r.x, r.y, &x, &y);
        EXPECT_EQ(x, 0.0f) << r.x << "," << r.y;
        EXPECT_EQ(y, 0.0f) << r.x << "," << r.y;
    }
    // Radius 0.25 along x: just outside the dead zone.
    OsInputGamepadStick(8192, 0, &x, &y);
    EXPECT_NEAR(x, 0.0132f, 0.0005f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);  // 0 is half a step above the middle of the range
    // Corners reach length 1, not the square root of 2, the same bit for bit each way.
    const float diagonal = 1.0f / std::sqrt(2.0f);
    // Full deflection on both axes is scaled to about 0.7071 each, which gives length 1.
    OsInputGamepadStick(32767, 32767, &x, &y);
    EXPECT_EQ(x, diagonal);
    EXPECT_EQ(y, diagonal);
    OsInputGamepadStick(-32768, -32768, &x, &y);
    EXPECT_EQ(x, -diagonal);
    EXPECT_EQ(y, -diagonal);
    OsInputGamepadStick(32767, 0, &x, &y);
    EXPECT_EQ(x, 1.0f);
}

TEST_F(GamepadTest, IndexFourIsTheAssertion) {
    // Index 3 is valid, as the provider test shows, so 4 is the first one out of range.
    OsInputGamepadState state;
    EXPECT_FATAL(OsInputGamepadRead(4, &state), "index < OS_INPUT_MAX_GAMEPADS");
    EXPECT_FATAL(OsInputGamepadGetKind(4), "index < OS_INPUT_MAX_GAMEPADS");
}

TEST_F(GamepadTest, WithoutAProviderTheKindIsOneAndReadsFail) {
    static const char* const kNames[] = {"libkspad-missing.so", "libkspad-missing.so.1"};
    OsInputGamepadUnload();
    OsInputGamepadSetProviders(kNames, 2);
    EXPECT_EQ(OsInputGamepadGetKind(0), 1u);
    OsInputGamepadState state{};
    // A marker value that shows whether a failed read writes to the output.
    state.buttons = 77;
    for (uint32_t i = 0; i < OS_INPUT_MAX_GAMEPADS; ++i)
        EXPECT_FALSE(OsInputGamepadRead(i, &state));
    EXPECT_EQ(state.buttons, 77u);
}

TEST_F(GamepadTest, ProviderStateMapsToTheButtonBits) {
    FakeSetProc set = UseFake();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(OsInputGamepadGetKind(3), 2u);
    struct Case {
        uint16_t raw;
        uint32_t bit;
    } cases[] = {
        {OS_PAD_RAW_A, 0x2},          {OS_PAD_RAW_B, 0x4},           {OS_PAD_RAW_X, 0x8},
        {OS_PAD_RAW_Y, 0x10},         {OS_PAD_RAW_START, 0x20},      {OS_PAD_RAW_BACK, 0x40},
        {OS_PAD_RAW_LEFT_SHOULDER, 0x80}, {OS_PAD_RAW_RIGHT_SHOULDER, 0x100}, {OS_PAD_RAW_LEFT_THUMB, 0x800},
        {OS_PAD_RAW_RIGHT_THUMB, 0x1000}, {OS_PAD_RAW_DPAD_DOWN, 0x2000}, {OS_PAD_RAW_DPAD_LEFT, 0x4000},
        {OS_PAD_RAW_DPAD_UP, 0x8000}, {OS_PAD_RAW_DPAD_RIGHT, 0x10000},
    };
    uint32_t allBits = 0;
    for (const Case& c : cases) {
        // All else is zero, so exactly one state bit may appear.
        OsGamepadRawState raw{};
        raw.buttons = c.raw;
        set(1, &raw, 0);
        OsInputGamepadState state{};
        ASSERT_TRUE(OsInputGamepadRead(1, &state));
        EXPECT_EQ(state.buttons, c.bit) << std::hex << c.raw;
        allBits |= c.bit;
    }
    OsGamepadRawState raw{};
    raw.buttons = 0xFFFF;  // every provider bit, the unused ones too
    raw.leftTrigger = 1;
    raw.rightTrigger = 255;
    // Full Y deflection takes the stick out of the dead zone, so the tiny X offset of a raw 0 is
    // not flattened to zero.
    raw.thumbLY = 32767;
    set(2, &raw, 0);
    OsInputGamepadState state{};
    ASSERT_TRUE(OsInputGamepadRead(2, &state));
    // The cases add up to 0x1F9FE. The bits 0x200 and 0x400 belong to no button case and appear
    // here with both triggers pulled, the left by only 1 of 255. Together they make 0x1FFFE, with
    // bit 0 clear.
    EXPECT_EQ(state.buttons, allBits | 0x200 | 0x400);
    EXPECT_EQ(state.buttons & 1u, 0u);
    EXPECT_EQ(state.leftTrigger, 1.0f / 255.0f);
    EXPECT_EQ(state.rightTrigger, 1.0f);
    EXPECT_EQ(state.leftY, 1.0f);
    // Half a step of 32767.5 is about 1.5e-5, just inside the tolerance.
    EXPECT_NEAR(state.leftX, 0.0f, 2e-5f);
    // A pad the provider reports as not connected reads false and leaves the output.
    set(0, &raw, 1167);
    // The raw state set for this pad still has every button down, so any copying would replace the
    // 5.
    OsInputGamepadState untouched{};
    untouched.buttons = 5;
    EXPECT_FALSE(OsInputGamepadRead(0, &untouched));
    EXPECT_EQ(untouched.buttons, 5u);
}

}  // namespace

}  // namespace OsInputGamepadTest_cpp

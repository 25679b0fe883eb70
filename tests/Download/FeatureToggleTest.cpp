/*
 * Checks a table of toggle ids against the state and the name each one reports when nothing has
 * configured them. One loop asks for both answers, and afterwards an id equal to the count must
 * end in the fatal check. There is no fixture to reset anything, so the expectations hold only
 * while nothing earlier in the process has changed a toggle.
 */
#include "Download/FeatureToggle.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace FeatureToggleTest_cpp {

namespace {

// Before the server sends its configuration every toggle reports its default.
TEST(FeatureToggle, DefaultsBeforeServerConfiguration) {
    struct Case {
        uint32_t id;
        const char* name;
        bool on;
    };
    const Case cases[] = {
        {FEATURE_TOGGLE_CAMERA_FOLLOWS_PLAYER, "CameraFollowsPlayer", false},
        {FEATURE_TOGGLE_GAMEPAD, "Gamepad", true},
        {FEATURE_TOGGLE_GAMEPAD_AUTO_TARGET_SWITCHING, "Gamepad Auto-Target Switching", false},
        {FEATURE_TOGGLE_MOBILE_HUD, "MobileHUD", false},
        {FEATURE_TOGGLE_ON_SCREEN_KEYBOARD, "OnScreenKeyboard", true},
        {FEATURE_TOGGLE_LARGEST_FONTS, "LargestFonts", true},
        {FEATURE_TOGGLE_PLATFORM_NATIVE_LOGIN, "PlatformNativeLogin", true},
        {FEATURE_TOGGLE_HD_UI, "HdUi", true},
        {FEATURE_TOGGLE_ADVANCED_POST_PROCESSING, "AdvancedPostProcessing", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FeatureToggleIsOn(c.id), c.on) << c.name;
        EXPECT_EQ(std::string(FeatureToggleName(c.id)), c.name);
    }
    EXPECT_FATAL(FeatureToggleIsOn(FEATURE_TOGGLE_COUNT), "id < FEATURE_TOGGLE_COUNT");
}

}  // namespace

}  // namespace FeatureToggleTest_cpp

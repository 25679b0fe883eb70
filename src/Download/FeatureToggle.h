// Feature toggles: interface features the servers switch on or off. Each toggle is looked up
// by name in the configuration the mission client received and falls back to its default.
#pragma once

#include <cstdint>

enum FeatureToggle : uint32_t {
    FEATURE_TOGGLE_CAMERA_FOLLOWS_PLAYER,
    FEATURE_TOGGLE_GAMEPAD,
    FEATURE_TOGGLE_GAMEPAD_AUTO_TARGET_SWITCHING,
    FEATURE_TOGGLE_MOBILE_HUD,
    FEATURE_TOGGLE_ON_SCREEN_KEYBOARD,
    FEATURE_TOGGLE_LARGEST_FONTS,
    FEATURE_TOGGLE_PLATFORM_NATIVE_LOGIN,
    FEATURE_TOGGLE_HD_UI,
    FEATURE_TOGGLE_ADVANCED_POST_PROCESSING,
    FEATURE_TOGGLE_COUNT
};

// Whether the toggle is on (fatal "id < FEATURE_TOGGLE_COUNT" for an id outside the table).
bool FeatureToggleIsOn(uint32_t id);
// The name the server's configuration uses for a toggle.
const char* FeatureToggleName(uint32_t id);

/*
 * Resolves a toggle id to its configuration name and asks the mission client for the value,
 * passing the row's default along. The table is indexed by id without any search, so its rows must
 * keep the order of the FeatureToggle enum.
 */
#include "Download/FeatureToggle.h"

#include "Base/Os/Assert.h"
#include "Mission/MissionCli.h"

namespace {

struct FeatureToggleRow {
    const char* name;
    const char* second;  // empty in every row
    bool defaultOn;
};

constexpr FeatureToggleRow s_toggles[FEATURE_TOGGLE_COUNT] = {
    {"CameraFollowsPlayer", "", false},
    {"Gamepad", "", true},
    {"Gamepad Auto-Target Switching", "", false},
    {"MobileHUD", "", false},
    {"OnScreenKeyboard", "", true},
    {"LargestFonts", "", true},
    {"PlatformNativeLogin", "", true},
    {"HdUi", "", true},
    {"AdvancedPostProcessing", "", true},
};

}  // namespace

bool FeatureToggleIsOn(uint32_t id) {
    ASSERT(id < FEATURE_TOGGLE_COUNT);
    return MissionCliConfigTest(s_toggles[id].name, s_toggles[id].defaultOn);
}

const char* FeatureToggleName(uint32_t id) {
    ASSERT(id < FEATURE_TOGGLE_COUNT);
    return s_toggles[id].name;
}

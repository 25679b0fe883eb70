#include "Engine/Sound/SndMain.h"

#include "Base/Rtl/Time.h"
#include "Engine/Sound/SndMute.h"

#include <atomic>

namespace {

// The longest step the update takes, so that a stall does not jump sounds ahead.
constexpr uint32_t ELAPSED_MAX = 200;

}  // namespace

static CSndDevice* s_device = NullDevice();
// Read by the decode thread (the silent device's clock), written by the update.
static std::atomic<uint32_t> s_timeNow{0};
static std::atomic<uint32_t> s_elapsed{0};
static bool s_clockStarted = false;

void SndUpdate() {
    uint32_t now = TimeGetMs();
    uint32_t elapsed = 0;
    if (s_clockStarted) {
        int32_t delta = static_cast<int32_t>(now - s_timeNow.load());
        if (delta > 0)
            elapsed = static_cast<uint32_t>(delta) > ELAPSED_MAX ? ELAPSED_MAX : static_cast<uint32_t>(delta);
    }
    s_clockStarted = true;
    s_timeNow = now;
    s_elapsed = elapsed;
}

bool SndIsOff() {
    return s_device == NullDevice();
}

uint32_t SndGetTime() {
    return s_timeNow;
}

uint32_t SndGetElapsed() {
    return s_elapsed;
}

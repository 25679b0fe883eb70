/*
 * Keeps the table of output devices and turns a stored preference into the device to use, with
 * helpers for volume, 3D distances and the crash log report. Outputs enter the table through
 * registration, and selection reads it on each call, so a device registered later affects only
 * later selections. Mute and null devices bypass the table.
 */
#include "Engine/Sound/SndDevice.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Engine/Sound/SndMute.h"

#include <cstdio>
#include <string>

// With the default settings and no own range, 480 gives 144 (x 0.3) to 19200 (x 40).
Snd3dDistances SndDevice3dDistances(const SndInfo& info, const Snd3dSettings& settings) {
    float base = (info.flags & SND_FLAG_RANGED) ? info.range : settings.defaultRange;
    return {base * settings.minDistanceFactor, base * settings.maxDistanceFactor};
}

void SndDeviceWriteReport(const char* head, uint32_t channels3d, uint32_t channels2d, const char* eax,
                          uint32_t devices) {
    char counts[256];
    // The counts are cut at 255 characters; head is joined separately and keeps its full length.
    std::snprintf(counts, sizeof counts,
                  "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                  static_cast<int>(channels3d), static_cast<int>(channels2d), eax, static_cast<int>(devices));
    std::string text = std::string(head) + counts;
    ErrLogSection("DirectSound Device Info", text.c_str());
}

int32_t SndDeviceVolume(int32_t millibels) {
    return millibels < SND_VOLUME_MIN ? SND_VOLUME_MIN : millibels;
}

// The output devices by preference id; only the ids of outputs are ever set.
static CSndDevice* s_outputs[SND_DEVICE_OPENAL + 1];

// The table is zeroed before any start-up code runs, so registration order between source files
// doesn't matter.
CSndDevice* SndDeviceRegister(uint32_t id, CSndDevice* device) {
    ASSERT(id == SND_DEVICE_MIXR || id == SND_DEVICE_DS || id == SND_DEVICE_OPENAL);
    CSndDevice* previous = s_outputs[id];
    s_outputs[id] = device;
    return previous;
}

CSndDevice* SndDeviceFromPreference(uint32_t id, uint32_t mode3d, CSndDevice* current) {
    CSndDevice* device = nullptr;
    switch (id) {
        case SND_DEVICE_AUTO:
            // Hardware 3D means OpenAL here: DirectSound only stands in, silent.
            device = s_outputs[mode3d == SND_3D_MODE_SOFTWARE ? SND_DEVICE_MIXR : SND_DEVICE_OPENAL];
            break;
        case SND_DEVICE_MIXR:
        case SND_DEVICE_DS:
        case SND_DEVICE_OPENAL:
            device = s_outputs[id];
            break;
        case SND_DEVICE_MUTE:
            device = MuteDevice();
            break;
        case SND_DEVICE_NULL:
            device = NullDevice();
            break;
        default:
            device = current;
            break;
    }
    // Catches an empty slot as well as an unknown id with a null current.
    return device ? device : NullDevice();
}

#include "Engine/Sound/SndDevice.h"

#include "Engine/Sound/SndMute.h"

Snd3dDistances SndDevice3dDistances(const SndInfo& info, const Snd3dSettings& settings) {
    float base = (info.flags & SND_FLAG_RANGED) ? info.range : settings.defaultRange;
    return {base * settings.minDistanceFactor, base * settings.maxDistanceFactor};
}

int32_t SndDeviceVolume(int32_t millibels) {
    return millibels < SND_VOLUME_MIN ? SND_VOLUME_MIN : millibels;
}

CSndDevice* SndDeviceFromPreference(uint32_t id, uint32_t mode3d, CSndDevice* current) {
    // The output devices (Mixr, DirectSound, OpenAL) register here as they are built in;
    // until then their ids give no device and the null device stands in.
    CSndDevice* device = nullptr;
    switch (id) {
        case SND_DEVICE_AUTO:
            (void)mode3d;  // Mixr without hardware 3D, else DirectSound: neither built in
            break;
        case SND_DEVICE_MIXR:
        case SND_DEVICE_DS:
        case SND_DEVICE_OPENAL:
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
    return device ? device : NullDevice();
}

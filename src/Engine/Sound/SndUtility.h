// Volume units of the sound modules: devices take millibels (0 full, -10000 silent),
// callers speak linear volumes 0..1. Also the measured member offsets the sound
// modules' intrusive lists and queues need (their nodes are polymorphic or hold queue
// nodes, so offsetof does not apply).
#pragma once

#include <cstdint>

// A linear volume 0..1 in millibels: -10000 below 0.01, else log10(v) x 2000 truncated
// toward zero. Fatal outside 0..1.
int32_t SndVolumeToMillibels(float volume);
// Millibels as a linear volume, 10^(m / 2000).
float SndMillibelsToVolume(int32_t millibels);

// A file name as log lines show it: the id of a coded file-id path as "%#08x", else
// the name itself (which out then does not hold).
inline constexpr uint32_t SND_NAME_TEXT_CHARS = 16;
const char16_t* SndNameText(const char16_t* name, char16_t (&out)[SND_NAME_TEXT_CHARS]);

// The byte offset of a member inside T, measured on a default-made probe object.
template <class T, class M>
uint32_t SndMemberOffset(M T::*member) {
    static const T probe{};
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                 reinterpret_cast<const char*>(&probe));
}

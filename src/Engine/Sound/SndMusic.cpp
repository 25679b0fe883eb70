#include "Engine/Sound/SndMusic.h"

void SndMusicStopAll() {}

void SndMusicDestroyAll() {}

void SndMusicUpdate() {}

void SndMusicOnTypeVolume(uint32_t) {}

void SndMusicSetParam(uint32_t, int32_t) {}

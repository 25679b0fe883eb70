#include "Engine/Sound/SndEnv.h"

static constexpr SndSoundEnvironment SOUND_ENV_DEFAULT = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

void SndSoundEnvGetDefault(SndSoundEnvironment* out) {
    *out = SOUND_ENV_DEFAULT;
}

void SndEnvReset(bool) {}

void SndEnvUpdate() {}

void SndEnvFreeTable() {}

void SndEnvAddSource(CSoundImp*) {}

void SndSoundEnvUpdate(const Coord3f&, int32_t, SndSoundEnvironment*, float*, uint32_t*) {}

void SndOcclusionUpdate() {}

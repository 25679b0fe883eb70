#include "Engine/Sound/SndScript.h"

void SndScriptSeed(uint32_t) {}

HSndScriptCode SndScriptCodeLoad(const void*, uint32_t) {
    return nullptr;
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode, const Coord3f&, float, uint32_t) {
    return nullptr;
}

uint32_t SndScriptRun(HSndScriptContext) {
    return 0;
}

bool SndScriptTakeSignal(HSndScriptContext) {
    return false;
}

void SndScriptReset(HSndScriptContext) {}

void SndScriptStop(HSndScriptContext, uint32_t) {}

void SndScriptSetValue(HSndScriptContext, uint32_t, int32_t) {}

void SndScriptSetVolume(HSndScriptContext, float) {}

void SndScriptSetPosition(HSndScriptContext, const Coord3f&) {}

float SndScriptGetLevel(HSndScriptContext) {
    return 0.0f;
}

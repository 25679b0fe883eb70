// Sound scripts: script-driven sounds that run bytecode. Only what the sounds and the
// cache call is here so far, with minimal bodies until the script engine is built in:
// no script code loads, so a script file plays nothing.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct HandleRec;
using HSndScriptCode = HandleRec*;
using HSndScriptContext = HandleRec*;

// Seeds the scripts' random generator.
void SndScriptSeed(uint32_t seed);
// The code of a script file's data; null when it cannot be loaded.
HSndScriptCode SndScriptCodeLoad(const void* data, uint32_t bytes);
// A context running code at a position with a range and the sound's flags.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const Coord3f& position, float range, uint32_t flags);
// Runs the script once: the delay to its next run, 0 when it ended.
uint32_t SndScriptRun(HSndScriptContext context);
// Whether the script signalled since the last call.
bool SndScriptTakeSignal(HSndScriptContext context);
// Restarts the script (sound re-initialisation).
void SndScriptReset(HSndScriptContext context);
// Stops every sound of the script with a fade and closes its music.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
// Passes values to the script's sounds.
void SndScriptSetValue(HSndScriptContext context, uint32_t key, int32_t value);
void SndScriptSetVolume(HSndScriptContext context, float volume);
void SndScriptSetPosition(HSndScriptContext context, const Coord3f& position);
// The first nonzero level among the script's sounds.
float SndScriptGetLevel(HSndScriptContext context);

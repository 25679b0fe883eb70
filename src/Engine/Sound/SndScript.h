// Sound scripts: a sound file may hold a small stack-machine program instead of sound
// data. Its sound plays nothing itself; the script plays files of its file list as
// ordinary sounds at the owner's position, sets their volume, pan, frequency,
// envelopes, 3D mode, category and timing, waits, branches on random numbers and named
// values, and can start music, fade sound types, call registered callbacks and select
// a reverb environment. The code is loaded once per file and shared; each script
// sound runs its own context, scheduled by due time.
// Policies: all on the interactive thread. Script files are downloaded data: a script
// never stops the program and never reads outside its code. A bad instruction, a bad
// argument, a missing file or a jump or operand outside the code ends the script;
// sounds it already started play on. A run executes at most SND_SCRIPT_RUN_MAX
// instructions; a script that never waits is ended by that bound.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct HandleRec;
// Loaded code ('scod') and one running script ('sctx'); closed with HandleClose.
using HSndScriptCode = HandleRec*;
using HSndScriptContext = HandleRec*;

// Instructions one run executes at most.
inline constexpr uint32_t SND_SCRIPT_RUN_MAX = 499;
// Stack slots and variables of a context.
inline constexpr uint32_t SND_SCRIPT_STACK = 32;
inline constexpr uint32_t SND_SCRIPT_VARIABLES = 32;
// The longest resolved file name, characters.
inline constexpr uint32_t SND_SCRIPT_NAME_CHARS = 260;

// Seeds the scripts' random generator.
void SndScriptSeed(uint32_t seed);
// The code of a script file's data (a chunk container of type 8) read from path;
// names of the file list are relative to the path's folder unless it is a coded file
// id. Null when the data is no container.
HSndScriptCode SndScriptCodeLoad(const char16_t* path, const void* data, uint32_t bytes);
// A context running code for an owner at a position with a range and the owner's flags.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const Coord3f& position, float range, uint32_t flags);
// Runs the script once: the delay to its next run, 0 when it ended with nothing playing.
uint32_t SndScriptRun(HSndScriptContext context);
// Whether the script signalled since the last call (clears the signal).
bool SndScriptTakeSignal(HSndScriptContext context);
// The last signalled value: an index into the environment table.
int32_t SndScriptGetSignal(HSndScriptContext context);
// Restarts the script from its first instruction with an empty stack and zero
// variables; its sounds and music are let go.
void SndScriptReset(HSndScriptContext context);
// Ends the script and stops every sound of it with a fade; its music is let go.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
// Sets one of the context's own values.
void SndScriptSetValue(HSndScriptContext context, uint32_t key, int32_t value);
// The owner's volume (0..1) and position steer every sound of the script.
void SndScriptSetVolume(HSndScriptContext context, float volume);
void SndScriptSetPosition(HSndScriptContext context, const Coord3f& position);
// The first nonzero level among the script's sounds.
float SndScriptGetLevel(HSndScriptContext context);

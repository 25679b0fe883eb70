// Agent sounds: the sounds the agent views play for models (impacts, model events). For now
// only the model-event sounds; the rest of the agent sounds and the combat music come later.
// Policies: interactive thread only. Sounds start through one table of operations that
// tests replace (the default is the game sound's).
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct HandleRec;
using HModel = HandleRec*;
using HSound = HandleRec*;

struct AvSoundOps {
    HSound (*play3d)(const char16_t* name, uint32_t flags, const Coord3f& position, float range);
};
// Installs the operations; null restores the game sound's.
void AvSoundSetOps(const AvSoundOps* ops);

// One of the sound files of the model's event (random among several), null when none.
const char16_t* AvSoundFromModel(HModel model, uint32_t eventId);
// Plays the model's sound of the event at the position (own: the player's own agent's).
void AvSoundPlayModelEvent(HModel model, uint32_t eventIndex, const Coord3f& position, uint32_t own);

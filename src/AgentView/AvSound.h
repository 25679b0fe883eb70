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
    // Null entries are the game sound's.
    bool (*isPlaying)(HSound sound) = nullptr;
    bool (*setPosition)(HSound sound, const Coord3f& position) = nullptr;
    void (*stop)(HSound sound, uint32_t fadeMs) = nullptr;
    void (*close)(HSound sound) = nullptr;
};
// Installs the operations; null restores the game sound's.
void AvSoundSetOps(const AvSoundOps* ops);

// The sounds the views keep, through the operations.
HSound AvSoundPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range);
bool AvSoundIsPlaying(HSound sound);
// False once the sound has ended.
bool AvSoundSetPosition(HSound sound, const Coord3f& position);
void AvSoundStop(HSound sound, uint32_t fadeMs);
void AvSoundClose(HSound sound);

// One of the sound files of the model's event (random among several), null when none.
const char16_t* AvSoundFromModel(HModel model, uint32_t eventId);
// Plays the model's sound of the event at the position (own: the player's own agent's).
void AvSoundPlayModelEvent(HModel model, uint32_t eventIndex, const Coord3f& position, uint32_t own);

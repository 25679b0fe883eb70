// Agent sounds: the noises the agent views make through the game sound — impacts chosen by
// what was struck (with a crowd sound when hits come thick and fast), the sounds models
// carry for their animation events, footsteps by surface and gait, the clatter of gear,
// projectile whooshes, scripted hits and the sounds of ground items.
// Policies: interactive thread only. Sounds start through one table of operations that
// tests replace (the default is the game sound's). A sound that receives script values is
// released after them: it plays on without its handle. Every missing sound plays nothing.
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
    void (*setScriptValue)(HSound sound, uint32_t key, int32_t value) = nullptr;
    // Lets the sound play on and closes the handle.
    void (*release)(HSound sound) = nullptr;
    // A second handle of the same sound.
    HSound (*duplicate)(HSound sound) = nullptr;
    // The loudness its filter measured (about 0..1).
    float (*level)(HSound sound) = nullptr;
};
// Installs the operations; null restores the game sound's.
void AvSoundSetOps(const AvSoundOps* ops);

// Impact categories that have a crowd sound, and the table's size.
inline constexpr uint32_t AV_SOUND_CATEGORIES = 8;  // 0 asks the struck model
inline constexpr uint32_t AV_SOUND_TARGET_BITS = 10;
inline constexpr uint32_t SOUND_EFFECTS = 1;
// Footstep table: foot 0..1, gait 1..10, surface kind 1..12.
inline constexpr uint32_t AV_SOUND_FOOTSTEPS = 240;
// Script value keys the scripted sounds read.
inline constexpr uint32_t AV_SOUND_KEY_IMPACT_A = 0xD2064289;
inline constexpr uint32_t AV_SOUND_KEY_IMPACT_B = 0xD204D98E;
inline constexpr uint32_t AV_SOUND_KEY_WHOOSH_MS = 0xF604410C;
inline constexpr uint32_t AV_SOUND_KEY_HIT_CLASS = 0x590BA63D;
inline constexpr uint32_t AV_SOUND_KEY_HIT_STRENGTH = 0x590BC47E;
inline constexpr uint32_t AV_SOUND_KEY_HIT_TARGET = 0x590BC668;

// Sound file ids.
uint32_t AvSoundImpactFile(uint32_t category, uint32_t targetBit);  // 0: none
uint32_t AvSoundCrowdFile(uint32_t category);                      // 0: none
uint32_t AvSoundFootstepEvent(uint32_t index);
inline constexpr uint32_t AV_SOUND_FILE_WHOOSH = 0x4983A;
inline constexpr uint32_t AV_SOUND_FILE_SCRIPTED_HIT = 0x43946;
inline constexpr uint32_t AV_SOUND_FILE_EFFECT0 = 0x38332;

// The sounds the views keep, through the operations.
HSound AvSoundPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range);
bool AvSoundIsPlaying(HSound sound);
// False once the sound has ended.
bool AvSoundSetPosition(HSound sound, const Coord3f& position);
void AvSoundStop(HSound sound, uint32_t fadeMs);
void AvSoundClose(HSound sound);
HSound AvSoundDuplicate(HSound sound);
float AvSoundLevel(HSound sound);

// Loads the impact table and starts the hit rate afresh; frees what the module holds.
void AvSoundInit();
void AvSoundShutdown();

// One of the sound files of the model's event (random among several), null when none.
const char16_t* AvSoundFromModel(HModel model, uint32_t eventId);
// Plays the model's sound of the event (an index of the model sound event table) at the
// position (own: the view agent's).
void AvSoundPlayModelEvent(HModel model, uint32_t eventIndex, const Coord3f& position, uint32_t own);
// A hit on a struck model (category 0 asks it first) for one of the mask's target bits
// (the mask must not be empty); flags A and B become script values.
void AvSoundPlayImpact(HModel struck, uint32_t category, uint32_t targetMask, const Coord3f& position, float range,
                       bool scriptA, bool scriptB, uint32_t own);
// Surface 0 is fatal ("tileType"); gait 0 means 2.
void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t surface, const Coord3f& position,
                         uint32_t own);
// Kind 0 or 1; only at sound quality 1 or more, and 2 or more unless own.
void AvSoundPlayGear(uint32_t kind, uint32_t gearFlags, const Coord3f& position, uint32_t own);
// The whoosh of a projectile in flight for flightTime seconds, near its end.
void AvSoundPlayWhoosh(float flightTime, const Coord3f& start, const Coord3f& end, uint32_t own);
void AvSoundPlayScriptedHit(uint32_t weaponSoundClass, uint32_t targetMask, uint32_t strength,
                            const Coord3f& position, uint32_t own);
// Effect must be below SOUND_EFFECTS ("effect < SOUND_EFFECTS").
void AvSoundPlayEffect(uint32_t effect, const Coord3f& position, uint32_t own);
// A sound file by id at the position (range 0); the caller owns the handle.
HSound AvSoundPlayAt(uint32_t fileId, const Coord3f& position, uint32_t own);

/*
 * Turns the environments of the EAX file and the signals of sound scripts into one reverb record
 * for the device, and works out how muffled each 3D sound is. FIELDS describes the reverb record
 * as a row of 32-bit values, so loading, clamping and blending are each one loop over it. The
 * changing state sits in one EnvState: SndLoadEaxFile fills its table, SndEnvUpdate blends the
 * entries its sources signal, and SndSoundEnvUpdate draws on its test count and occlusion cap.
 * SndOcclusionUpdate steps that cap and clears the count, so it has to run once per frame.
 */
#include "Engine/Sound/SndEnv.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSoundImp.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const SndEnvironment SND_ENV_DEFAULT = {-1000, -100, 0,    0.0f, 1.49f, 0.83f,  1.0f, -2602,
                                        0.007f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, 200,
                                        0.011f, {1.0f, 0, 0}, 0.0f, -5.0f};
const SndEnvironment SND_ENV_MINIMUM = {-10000, -10000, -10000, 0.0f, 0.1f, 0.1f,    0.1f, -10000,
                                        0.0f,   {-1, -1, -1},   0.075f, 0.0f, 0.04f, 0.0f, -10000,
                                        0.0f,   {-1, -1, -1},   0.0f, -100.0f};
const SndEnvironment SND_ENV_MAXIMUM = {0,    0,         0,     10.0f, 20.1f, 2.0f, 2.0f, 1000,
                                        0.3f, {1, 1, 1}, 0.25f, 1.0f,  4.0f,  1.0f, 2000,
                                        1.0f, {1, 1, 1}, 1.0f,  0.0f};

namespace {

// One field of the environment record: where it is, whether it is an integer, and the
// file key and value index it is read from.
struct Field {
    uint32_t offset;
    bool integer;
    const char16_t* key;
    uint32_t index;
};

#define ENV_FIELD(member, integer, key, index) {offsetof(SndEnvironment, member), integer, key, index}
constexpr Field FIELDS[] = {
    ENV_FIELD(roomEffect, true, u"RoomEffect", 0),
    ENV_FIELD(roomEffectHf, true, u"RoomEffectHF", 0),
    ENV_FIELD(roomEffectLf, true, u"RoomEffectLF", 0),
    ENV_FIELD(roomRolloffFactor, false, u"RoomRolloffFactor", 0),
    ENV_FIELD(decayTime, false, u"DecayTime", 0),
    ENV_FIELD(decayHfRatio, false, u"DecayHFRatio", 0),
    ENV_FIELD(decayLfRatio, false, u"DecayLFRatio", 0),
    ENV_FIELD(reflections, true, u"Reflections", 0),
    ENV_FIELD(reflectionsDelay, false, u"ReflectionsDelay", 0),
    ENV_FIELD(reflectionsPan[0], false, u"ReflectionsPan", 0),
    ENV_FIELD(reflectionsPan[1], false, u"ReflectionsPan", 1),
    ENV_FIELD(reflectionsPan[2], false, u"ReflectionsPan", 2),
    ENV_FIELD(echoTime, false, u"EchoTime", 0),
    ENV_FIELD(echoDepth, false, u"EchoDepth", 0),
    ENV_FIELD(modulationTime, false, u"ModulationTime", 0),
    ENV_FIELD(modulationDepth, false, u"ModulationDepth", 0),
    ENV_FIELD(reverb, true, u"Reverb", 0),
    ENV_FIELD(reverbDelay, false, u"ReverbDelay", 0),
    ENV_FIELD(reverbPan[0], false, u"ReverbPan", 0),
    ENV_FIELD(reverbPan[1], false, u"ReverbPan", 1),
    ENV_FIELD(reverbPan[2], false, u"ReverbPan", 2),
    ENV_FIELD(environmentDiffusion, false, u"EnvironmentDiffusion", 0),
    ENV_FIELD(airAbsorptionHf, false, u"AirAbsorptionHF", 0),
};
#undef ENV_FIELD
// Each entry stands for 4 bytes, so 23 entries must make up the 92 bytes of the record. A member
// added to the record without an entry here stops the build instead of being skipped by the loops.
static_assert(sizeof FIELDS / sizeof FIELDS[0] * 4 == sizeof(SndEnvironment));

// The caller picks IntAt or FloatAt by field.integer; neither accessor checks it, and the wrong
// one would reinterpret the bits.
int32_t& IntAt(SndEnvironment& env, const Field& field) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&env) + field.offset);
}
float& FloatAt(SndEnvironment& env, const Field& field) {
    return *reinterpret_cast<float*>(reinterpret_cast<char*>(&env) + field.offset);
}
// The cast only lets the read share IntAt. Nothing is written through it, so the constant records
// can be passed.
int32_t IntOf(const SndEnvironment& env, const Field& field) {
    return IntAt(const_cast<SndEnvironment&>(env), field);
}
float FloatOf(const SndEnvironment& env, const Field& field) {
    return FloatAt(const_cast<SndEnvironment&>(env), field);
}

void Clamp(SndEnvironment* env) {
    for (const Field& field : FIELDS) {
        if (field.integer) {
            IntAt(*env, field) =
                std::clamp(IntAt(*env, field), IntOf(SND_ENV_MINIMUM, field), IntOf(SND_ENV_MAXIMUM, field));
        } else {
            float& value = FloatAt(*env, field);
            // NaN is tested first because every comparison with it is false, so std::clamp would
            // hand it back unchanged.
            value = std::isnan(value) ? FloatOf(SND_ENV_DEFAULT, field)
                                      : std::clamp(value, FloatOf(SND_ENV_MINIMUM, field), FloatOf(SND_ENV_MAXIMUM, field));
        }
    }
}

constexpr SndSoundEnvironment SOUND_ENV_DEFAULT = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

// The direct and room levels may rise to 1000 mB, a gain of 10 dB; the other levels stop at
// SND_VOLUME_MAX.
void ClampSound(SndSoundEnvironment* env) {
    env->direct = std::clamp(env->direct, SND_VOLUME_MIN, 1000);
    env->directHf = std::clamp(env->directHf, SND_VOLUME_MIN, SND_VOLUME_MAX);
    env->room = std::clamp(env->room, SND_VOLUME_MIN, 1000);
    env->roomHf = std::clamp(env->roomHf, SND_VOLUME_MIN, SND_VOLUME_MAX);
    env->roomRolloffFactor = std::clamp(env->roomRolloffFactor, 0.0f, 10.0f);
    env->obstruction = std::clamp(env->obstruction, SND_VOLUME_MIN, SND_VOLUME_MAX);
    env->obstructionLfRatio = std::clamp(env->obstructionLfRatio, 0.0f, 1.0f);
    env->occlusion = std::clamp(env->occlusion, SND_VOLUME_MIN, SND_VOLUME_MAX);
    env->occlusionLfRatio = std::clamp(env->occlusionLfRatio, 0.0f, 1.0f);
    env->exclusion = std::clamp(env->exclusion, SND_VOLUME_MIN, SND_VOLUME_MAX);
    env->exclusionLfRatio = std::clamp(env->exclusionLfRatio, 0.0f, 1.0f);
}

// The ear stands this far below the listener.
constexpr float EAR_DROP = 120.0f;
constexpr float TEST_DISTANCE_MIN_SQ = 57600.0f;  // 240 units
constexpr float FAR_DISTANCE_SQ = 35942400.0f;    // 5995.2 units
constexpr uint32_t SIGHT_FLAGS = 0x1C;
constexpr float BLOCKED_NEAREST = 0.75f;
// The comparison is strict, so sight tests start at quality 3.
constexpr uint32_t QUALITY_TESTS_MIN = 2;
constexpr uint32_t RETEST_MS = 1500;
constexpr uint32_t RETEST_SPREAD_MS = 500;
// Linear level per second: a sound that goes from 1.0 to 0.4 takes 1.2 s to get there.
constexpr float LEVEL_PER_SECOND = 0.5f;
constexpr uint32_t TABLE_GROWTH = 16;

struct EnvState {
    TArray<SndEnvironment> table{TABLE_GROWTH};
    SndEnvironment current = SND_ENV_DEFAULT;
    TList<CSoundImp> sources{SndMemberOffset(&CSoundImp::m_envLink)};
    SndFadeRecord cap;
    uint32_t testsThisFrame = 0;
};

EnvState& State() {
    static EnvState state;
    return state;
}

}  // namespace

void SndEnvClamp(SndEnvironment* env) {
    Clamp(env);
}

void SndSoundEnvClamp(SndSoundEnvironment* env) {
    ClampSound(env);
}

bool SndLoadEaxFile(const char16_t* path) {
    EnvState& state = State();
    // The cap is lifted before the path is looked at, so it happens for a null or unreadable file
    // too. A fade of 0 ms reaches its target at the next SndOcclusionUpdate, not here.
    SndOcclusionFadeTo(1.0f, 0);
    if (!path)
        return false;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        char16_t text[SND_NAME_TEXT_CHARS];
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load eax init file %s", SndNameText(path, text));
        HandleClose(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    // Section names are not kept. An environment is known by its position in the table, which is
    // the number a script signals, so the order of sections in the file matters.
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndEnvironment env = SND_ENV_DEFAULT;
        for (const Field& field : FIELDS) {
            if (field.integer)
                IntAt(env, field) = ProfileGetInt(profile, section, field.key, IntOf(SND_ENV_DEFAULT, field), field.index);
            else
                FloatAt(env, field) =
                    ProfileGetFloat(profile, section, field.key, FloatOf(SND_ENV_DEFAULT, field), field.index);
        }
        Clamp(&env);
        state.table.Append(env);
    }
    HandleClose(sections);
    HandleClose(profile);
    // Counts the whole table, so entries from an earlier load also make this true.
    return state.table.Count() != 0;
}

void SndEnvFreeTable() {
    State().table.Release();
}

uint32_t SndEnvCount() {
    return State().table.Count();
}

const SndEnvironment& SndEnvCurrent() {
    return State().current;
}

// Sends the record even if it equals the current one, unlike SndEnvUpdate, so a newly started
// device gets its first environment here.
void SndEnvReset(bool eaxOn) {
    EnvState& state = State();
    state.current = SND_ENV_DEFAULT;
    if (!eaxOn) {
        state.current.roomEffect = SND_VOLUME_MIN;
        state.current.roomEffectHf = 0;
        state.current.roomEffectLf = 0;
    }
    SndCurrentDevice()->SetEnvironment(&state.current);
}

void SndEnvAddSource(CSoundImp* sound) {
    State().sources.LinkTail(sound);
}

// With an empty table, no sources or no valid source it returns early, and the device keeps the
// last environment it was given.
void SndEnvUpdate() {
    EnvState& state = State();
    if (!state.table.Count() || !state.sources.Head())
        return;
    // Each source adds its weighted distance from the minimum. For a roomEffect of -1000, weight
    // 1.0 gives -10000 + 9000 = -1000, and weight 0.5 gives -10000 + 4500 = -5500.
    SndEnvironment blend = SND_ENV_MINIMUM;
    uint32_t used = 0;
    CSoundImp* next;
    for (CSoundImp* sound = state.sources.Head(); sound && used < SND_ENV_SOURCES_MAX; sound = next) {
        // Taken before the body, since the sound may be unlinked below and its link would then
        // lead nowhere.
        next = state.sources.Next(sound);
        // A sound without a script context gets -1 and is dropped like one with a bad index.
        int32_t index = sound->m_context ? SndScriptGetSignal(sound->m_context) : -1;
        if (index < 0 || static_cast<uint32_t>(index) >= state.table.Count()) {
            // The index comes from a downloaded script: drop the source, not the program.
            LogMsg(LOG_TYPE_ERROR, u"Sound: environment %d is not in the table of %u", index, state.table.Count());
            state.sources.UnlinkNode(sound);
            continue;
        }
        // Counted only after the index check, so dropped sources do not use up one of the
        // SND_ENV_SOURCES_MAX places.
        ++used;
        const SndEnvironment& env = state.table[static_cast<uint32_t>(index)];
        float weight = SndMillibelsToVolume(sound->m_info.volume);
        for (const Field& field : FIELDS) {
            if (field.integer) {
                int32_t span = IntOf(env, field) - IntOf(SND_ENV_MINIMUM, field);
                IntAt(blend, field) += MathTruncSaturate<int32_t>(weight * static_cast<float>(span));
            } else {
                FloatAt(blend, field) += weight * (FloatOf(env, field) - FloatOf(SND_ENV_MINIMUM, field));
            }
        }
    }
    if (!used)
        return;
    // Weights are not normalised, so several loud sources can overshoot: two at full volume with
    // roomEffect -1000 add up to 8000, which is cut to the maximum of 0.
    Clamp(&blend);
    // A byte compare works because the record is 23 values of 32 bits with no padding. It spares
    // the device a call when nothing changed.
    if (std::memcmp(&blend, &state.current, sizeof blend) != 0) {
        state.current = blend;
        if (SndGetEax())
            SndCurrentDevice()->SetEnvironment(&state.current);
    }
}

void SndSoundEnvGetDefault(SndSoundEnvironment* out) {
    *out = SOUND_ENV_DEFAULT;
}

// Works in two stages: a sight test now and then sets targetLevel, and every call moves the
// occlusion a little towards it. The level carried from call to call is env->occlusion itself, so
// the caller must keep the record between calls.
void SndSoundEnvUpdate(const Coord3f& position, int32_t room, SndSoundEnvironment* env, float* targetLevel,
                       uint32_t* nextTest) {
    EnvState& state = State();
    bool eax = SndGetEax();
    env->room = env->roomHf = eax ? room : SND_VOLUME_MIN;
    float level = SndMillibelsToVolume(env->occlusion);
    bool first = *nextTest == 0;
    uint32_t now = SndGetTime();
    // The signed difference keeps the order right when the 32-bit clock wraps: now 5 against
    // nextTest 0xFFFFFFF0 gives 21, so the test is due.
    if (first || static_cast<int32_t>(now - *nextTest) > 0) {
        Coord3f ear = SndGetListenerPosition();
        ear.z -= EAR_DROP;
        float dx = position.x - ear.x, dy = position.y - ear.y, dz = position.z - ear.z;
        float distSq = dx * dx + dy * dy + dz * dz;
        // When the test is skipped nextTest stays as it was, so the sound is due again at its next
        // update.
        if (MapIsCreated() && eax && distSq > TEST_DISTANCE_MIN_SQ && SndGetQuality() > QUALITY_TESTS_MIN &&
            (state.testsThisFrame < SND_OCCLUSION_TESTS_PER_FRAME || first)) {
            float nearest = 1.0f;
            // A blocked sound aims at 0.4 when near and sinks with the squared distance: 0.3 at
            // half of FAR_DISTANCE_SQ, 0.2 from there on out to and past the full value.
            bool blocked = MapQuerySight(ear, position, SIGHT_FLAGS, &nearest, 0.0f) && nearest < BLOCKED_NEAREST;
            // The random part keeps sounds that started together from all re-testing in the same
            // frame.
            uint32_t next = now + RETEST_MS + RandRange(0, RETEST_SPREAD_MS);
            *nextTest = next ? next : 1;  // 0 stands for "never tested"
            ++state.testsThisFrame;
            *targetLevel = blocked ? 0.4f - 0.2f * std::clamp(distSq / FAR_DISTANCE_SQ, 0.0f, 1.0f) : 1.0f;
        } else {
            *targetLevel = 1.0f;
        }
    }
    float target = *targetLevel;
    // A sound with no earlier test takes its target at once; otherwise one that starts behind a
    // wall would be heard clearly and then fade.
    if (first) {
        level = target;
    } else {
        float step = LEVEL_PER_SECOND * SndGetElapsedSeconds();
        level = level < target ? std::min(level + step, target) : std::max(level - step, target);
    }
    // The cap is an upper limit in millibels: at 0 it changes nothing, and below 0 it muffles even
    // sounds in plain sight.
    env->occlusion = std::min(SndVolumeToMillibels(std::clamp(level, 0.0f, 1.0f)), state.cap.millibels);
    ClampSound(env);
}

void SndOcclusionFadeTo(float level, uint32_t ms) {
    SndFadeStart(&State().cap, level, ms);
}

void SndOcclusionUpdate() {
    EnvState& state = State();
    // Uses TimeGetMs, not the sound clock, because SndFadeStart stamps the fade's start and end
    // with it.
    if (state.cap.active)
        SndFadeStep(&state.cap, TimeGetMs());
    state.testsThisFrame = 0;
}

// The cinematic script, shared by the module's own sources: parsed statements and tokens,
// the keyframe curves and timed actions of the played tracks, and the interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Mission/Cinematic/CiCliApi.h"

// Script flags.
inline constexpr uint32_t CINE_FLAG_CAMERA_RESET = 0x1;
inline constexpr uint32_t CINE_FLAG_LOOKAT_MOVING = 0x2;
inline constexpr uint32_t CINE_FLAG_VOLUMES_CHANGED = 0x4;
inline constexpr uint32_t CINE_FLAG_BEGUN = 0x8;
inline constexpr uint32_t CINE_FLAG_END = 0x10;

inline constexpr uint32_t CINE_STATEMENTS = 95;
inline constexpr uint32_t CINE_SOUND_TYPES = 5;
// The base field of view, and the limits outside which it is shown instead.
inline constexpr float CINE_BASE_FOV = 1.308997f;

struct CiCliStatement {
    uint32_t code, group, track;
    float time;
    uint32_t a, b, c, d;  // integers, or float bits where the operand is an angle or a distance
};

struct CiCliKeyframe {
    float time;
    uint32_t type;
    uint32_t flags;
    CiCliAngle angle;       // angle keyframes
    float fov;              // field-of-view keyframes
    uint32_t a, b, c;       // look-at keyframes: tokens
    float point[3];         // look-at keyframes: the resolved point
};

struct CiCliAction {
    float time;
    uint32_t code, group, a, b, c;
};

struct CiCliCharToken {
    uint32_t agentId;
    uint32_t name;  // index into the string pool
};

struct CiCliScript {
    float heightOffset = 0;
    CiCliAngle angle{}, baseAngle{};
    float fov = CINE_BASE_FOV, baseFov = CINE_BASE_FOV;
    float lookAt[3] = {}, baseLookAt[3] = {};
    std::vector<uint32_t> trackFirst, trackCount;
    std::vector<uint32_t> tokenIds;
    std::vector<CiCliStatement> statements;
    std::list<CiCliKeyframe> angleKeys, fovKeys, lookAtKeys;
    // By time; an action joins after those of equal time. A map, not a list searched from
    // the front: a script that repeats groups schedules tens of thousands of them.
    std::multimap<float, CiCliAction> actions;
    uint32_t flags = 0;
    std::vector<uint32_t> lipSyncAgents;
    std::vector<void*> sounds;
    std::vector<char16_t> pool;
    float savedVolumes[CINE_SOUND_TYPES] = {};
    float clock = 0;
    std::unordered_map<uint32_t, CiCliCharToken> charTokens;
    std::unordered_map<uint32_t, std::array<float, 3>> posTokens;
    std::u16string pendingCaption;
    bool hasPendingCaption = false;
    uint32_t scheduled = 0;  // actions scheduled so far, repeats included
};

const CiCliOps& CiCliOpsNow();
// An angle in radians brought into -pi..pi.
float CiCliWrapAngle(float angle);
// Parses the data (null or empty: an invalid script with no statements), sets the sound
// value and registers the caption callback.
std::unique_ptr<CiCliScript> CiCliScriptBuild(const uint8_t* data, uint32_t bytes);
// Stops what the script started and gives its resources back.
void CiCliScriptDestroy(std::unique_ptr<CiCliScript> script);
void CiCliScriptDefineToken(CiCliScript* s, uint32_t tokenId, uint32_t agentId, const char16_t* name);
// Track 1 takes the camera again as the base: captureCamera is asked for it.
void CiCliScriptPlayTrack(CiCliScript* s, uint32_t track, bool (*captureCamera)(CiCliScript*));
void CiCliScriptAdvance(CiCliScript* s, float dt);
// Skip: the end flag, no keyframes or actions, the camera back at its base.
void CiCliScriptSkip(CiCliScript* s);

// The environment's records: the parameter block of one environment (base or zone), the zones
// with their tags and polygons, and the process-wide pool of the file names they refer to.
// Names are interned case-insensitively and reference-counted, so that change detection can
// compare them by pointer.
#pragma once

#include "Engine/Map/Environment/EnvLight.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Engine/Services/Partition.h"

struct CEnvironment;

enum : uint32_t {
    ENV_GROUP_CLOUD_PLANE = 0x1,
    ENV_GROUP_POSTPROC = 0x2,
    ENV_GROUP_FOG = 0x4,
    ENV_GROUP_LIGHT = 0x8,
    ENV_GROUP_NAME = 0x20,
    ENV_GROUP_SKY = 0x40,
    ENV_GROUP_WATER = 0x80,
    ENV_GROUP_WIND = 0x100,
};

// The part of an environment copied by fades and saved by fireworks.
struct EnvParams {
    float centre[2];
    float innerRadius2, outerRadius2;
    uint32_t flags;
    struct {
        float intensity, terrainFade, height, tiling, scrollSpeed;
        const char16_t* texture;
    } cloud;
    struct {
        float bloom, amountB, amountA;
        uint8_t tint[3];
    } post;
    struct {
        uint8_t colour[3];
        float start, end, heightStart, heightEnd;
    } fog;
    struct {
        uint8_t secondary[3];
        float secondaryIntensity;
        uint8_t sun[3];
        float sunIntensity;
    } light;
    float lightAngle;
    const char16_t* name;
    struct {
        float domeScale, hazeOffset, hazeDistance;
        const char16_t* ramp;
        const char16_t* cloud1;
        const char16_t* cloud2;
        float scroll1, scroll2, sunSize;
        const char16_t* sunTexture;
    } sky;
    struct {
        uint32_t mode, flags;
        float values[10];
        uint8_t colourA[4], colourB[4];
        const char16_t* textureA;
        const char16_t* textureB;
    } water;
    struct {
        float direction, elevation, gust, speed;
    } wind;
};

struct EnvTag {
    uint32_t tag;
    int32_t index;  // zone index, -1 for the base
    uint32_t flags;  // bit 0: takes no part in blending by position
};

struct EnvRecord {
    EnvParams params;
    int32_t index = -1;
    // What the zone partition stores (the link at offset 0).
    struct PartitionEntry {
        CPartitionLink link;
        EnvRecord* record = nullptr;
    } entry;
    uint32_t visit = 0;
    const EnvTag* tagLink = nullptr;
    std::vector<float> polygon;  // x, y pairs
};

// Weighted indices of zones whose cloud planes or skies show (-1: the base).
struct EnvSelect {
    int32_t index;
    float weight;
};

struct CEnvironment {
    CEnvironment();
    ~CEnvironment();
    EnvParams blended;
    float windDirection[3] = {1.0f, 0.0f, 0.0f};
    float factorInForce = 1.0f;
    EnvRecord base;
    std::vector<std::unique_ptr<EnvRecord>> envArray;
    CPartition partition;
    std::vector<std::unique_ptr<EnvTag>> tagRecords;  // every tag read, so links never dangle
    std::unordered_map<uint32_t, EnvTag*> tags;       // a repeated tag value names the later record
    std::vector<EnvSelect> cloudSelect, skySelect;
    uint32_t waterFeedback = 0;
    CEnvLight light;
};

// The built-in default parameter block (no strings).
const EnvParams& EnvGetDefault();
// Interns a name (null stays null); the pool entry's text.
const char16_t* EnvStrIntern(const char16_t* text);
// Drops one reference of an interned name (null is ignored).
void EnvStrRelease(const char16_t* text);
// Interns (adds a reference to) or releases all eight names of a block.
void EnvParamsInternAll(EnvParams* params);
void EnvParamsReleaseAll(EnvParams* params);
// Names in the pool; and emptying it (tests).
uint32_t EnvStrCount();
void EnvStrReset();
// The chunk's environment, or null when the chunk is malformed; names: zero-terminated strings ended by an empty one.
CEnvironment* EnvImport(uint32_t bytes, const void* data, const char16_t* names);

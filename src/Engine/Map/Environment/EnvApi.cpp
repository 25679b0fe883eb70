/*
 * Holds a map's environment and works out, on each update, the look at a target point. Setup
 * starts from the base parameters and enters the zones in a partition; EnvUpdate then lets
 * EnvBlend mix the zones around the target with the base into blended, and hands the result to
 * post-processing, haze, wind, light, clouds, sky and water. Changes are found by comparing
 * blended with its copy from the update before. Texture names live in a counted pool shared by all
 * environments: base, zones and savedBase own references, while blended only borrows pointers.
 */
#include "Engine/Map/Environment/EnvApi.h"

#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Services/Poly.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDev.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float SKY_FAR_DISTANCE = 33941.0f;

// Every name here is null, so a plain copy of the defaults owes the string pool no references.
constexpr EnvParams DEFAULT_PARAMS = {
    {0.0f, 0.0f}, 0.0f, 0.0f, 0xFFFFFFFFu,
    {1.0f, 0.0f, 1600.0f, 4.0f, 0.5f, nullptr},
    {0.0f, 1.0f, 0.0f, {255, 255, 255}},
    {{128, 128, 96}, 5000.0f, 15000.0f, -1000.0f, -1000.0f},
    {{255, 200, 200}, 0.7f, {128, 255, 255}, 0.8f},
    PI / 4.0f,
    nullptr,
    {1.0f, 0.0f, 0.0f, nullptr, nullptr, nullptr, 0.0f, 0.0f, 0.0f, nullptr},
    {1, 7, {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f}, {0xD0, 0xB0, 0x80, 0xC0},
     {0x80, 0x80, 0x80, 0x60}, nullptr, nullptr},
    {0.0f, 0.0f, 0.0f, 0.0f},
};

// Case-insensitive order of pool keys.
struct LessI {
    // Names that differ only in case compare as equal and so share one pool entry.
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return StrCmpI(a.c_str(), b.c_str(), 0xFFFFFFFFu) < 0;
    }
};

// refs counts the EnvStrIntern calls not yet released. The entry stays at one address while it
// lives, so the pointer into text that callers hold stays good.
struct PoolEntry {
    std::u16string text;
    uint32_t refs = 0;
};

// Allocated once and never deleted, so a release that runs during static destruction still finds
// the pool.
std::map<std::u16string, std::unique_ptr<PoolEntry>, LessI>& Pool() {
    static auto* pool = new std::map<std::u16string, std::unique_ptr<PoolEntry>, LessI>;
    return *pool;
}

// Scales the far end of the haze for every environment. Each environment keeps the value it last
// applied in factorInForce, which is how EnvUpdate notices a change.
float s_factor = 1.0f;

// The address of one of the eight pooled names in a block, so that interning and releasing can
// loop over them; i must be below 8. A name missing from this list would be neither counted nor
// released.
const char16_t** Names(EnvParams* p, uint32_t i) {
    const char16_t** names[8] = {&p->cloud.texture, &p->name, &p->sky.ramp, &p->sky.cloud1,
                                 &p->sky.cloud2, &p->sky.sunTexture, &p->water.textureA, &p->water.textureB};
    return names[i];
}

// Accumulates w x a group's values.
struct Sum {
    // The weights added so far. EnvBlend tops this up to 1 with the base, or divides by it when it
    // is larger.
    float weight = 0.0f;
    float v[17] = {};  // the widest group: water, 9 values and 8 colour bytes
    void Add(float w, const float* values, uint32_t count) {
        weight += w;
        for (uint32_t i = 0; i < count; ++i)
            v[i] += w * values[i];
    }
};

// Rounds to the nearest byte: 127.5 gives 128 and 255.4 gives 255. Only the upper end is asserted,
// so callers must pass values that are not negative; weighted averages of bytes meet both limits
// apart from a little rounding.
uint8_t ToByte(float value, const char* text) {
    ASSERTMSG(value < 255.5f, text);
    return static_cast<uint8_t>(value + 0.5f);
}

// The blended groups as flat arrays of floats (colours as floats).
uint32_t PostValues(const EnvParams& p, float* out) {
    const float v[] = {p.post.bloom, p.post.amountB, p.post.amountA, float(p.post.tint[0]), float(p.post.tint[1]),
                       float(p.post.tint[2])};
    std::copy(v, v + 6, out);
    return 6;
}
uint32_t FogValues(const EnvParams& p, float* out) {
    const float v[] = {float(p.fog.colour[0]), float(p.fog.colour[1]), float(p.fog.colour[2]), p.fog.start,
                       p.fog.end, p.fog.heightStart, p.fog.heightEnd};
    std::copy(v, v + 7, out);
    return 7;
}
uint32_t LightValues(const EnvParams& p, float* out) {
    const float v[] = {float(p.light.secondary[0]), float(p.light.secondary[1]), float(p.light.secondary[2]),
                       p.light.secondaryIntensity, float(p.light.sun[0]), float(p.light.sun[1]), float(p.light.sun[2]),
                       p.light.sunIntensity};
    std::copy(v, v + 8, out);
    return 8;
}
uint32_t SkyValues(const EnvParams& p, float* out) {
    const float v[] = {p.sky.domeScale, p.sky.hazeOffset, p.sky.hazeDistance, p.sky.scroll1, p.sky.scroll2,
                       p.sky.sunSize};
    std::copy(v, v + 6, out);
    return 6;
}
// values[0] is left out because EnvBlend takes it whole from the strongest water zone. The rest
// fill 9 + 4 + 4 = 17 slots, the size of the buffers in Sum and EnvBlend.
uint32_t WaterValues(const EnvParams& p, float* out) {
    for (uint32_t i = 0; i < 9; ++i)
        out[i] = p.water.values[i + 1];
    for (uint32_t i = 0; i < 4; ++i) {
        out[9 + i] = p.water.colourA[i];
        out[13 + i] = p.water.colourB[i];
    }
    return 17;
}
uint32_t WindValues(const EnvParams& p, float* out) {
    const float v[] = {p.wind.direction, p.wind.elevation, p.wind.gust, p.wind.speed};
    std::copy(v, v + 4, out);
    return 4;
}

using Values = uint32_t (*)(const EnvParams&, float*);
// flag is the bit a zone sets when it brings its own values for the group; values flattens them
// for averaging and returns their count.
struct Group {
    uint32_t flag;
    Values values;
};
// The position in this table is the group number Store switches on, so both must change together.
// Cloud planes have no row, since they are chosen whole and not averaged.
constexpr Group GROUPS[] = {{ENV_GROUP_POSTPROC, PostValues}, {ENV_GROUP_FOG, FogValues},
                            {ENV_GROUP_LIGHT, LightValues},   {ENV_GROUP_SKY, SkyValues},
                            {ENV_GROUP_WATER, WaterValues},   {ENV_GROUP_WIND, WindValues}};
constexpr uint32_t GROUP_COUNT = sizeof(GROUPS) / sizeof(GROUPS[0]);

// Writes a group's averaged floats back into the block, the reverse of the functions in GROUPS.
// Fields that are not averaged are left alone.
void Store(EnvParams* p, uint32_t group, const float* v) {
    switch (group) {
    case 0:
        p->post.bloom = v[0], p->post.amountB = v[1], p->post.amountA = v[2];
        p->post.tint[0] = ToByte(v[3], "color.r < 255.5");
        p->post.tint[1] = ToByte(v[4], "color.g < 255.5");
        p->post.tint[2] = ToByte(v[5], "color.b < 255.5");
        break;
    case 1:
        p->fog.colour[0] = ToByte(v[0], "color.r < 255.5");
        p->fog.colour[1] = ToByte(v[1], "color.g < 255.5");
        p->fog.colour[2] = ToByte(v[2], "color.b < 255.5");
        p->fog.start = v[3], p->fog.end = v[4], p->fog.heightStart = v[5], p->fog.heightEnd = v[6];
        break;
    case 2:
        p->light.secondary[0] = ToByte(v[0], "color.r < 255.5");
        p->light.secondary[1] = ToByte(v[1], "color.g < 255.5");
        p->light.secondary[2] = ToByte(v[2], "color.b < 255.5");
        p->light.secondaryIntensity = v[3];
        p->light.sun[0] = ToByte(v[4], "color.r < 255.5");
        p->light.sun[1] = ToByte(v[5], "color.g < 255.5");
        p->light.sun[2] = ToByte(v[6], "color.b < 255.5");
        p->light.sunIntensity = v[7];
        break;
    case 3:
        p->sky.domeScale = v[0], p->sky.hazeOffset = v[1], p->sky.hazeDistance = v[2];
        p->sky.scroll1 = v[3], p->sky.scroll2 = v[4], p->sky.sunSize = v[5];
        break;
    case 4:
        for (uint32_t i = 0; i < 9; ++i)
            p->water.values[i + 1] = v[i];
        for (uint32_t i = 0; i < 4; ++i) {
            p->water.colourA[i] = ToByte(v[9 + i], "color.a < 255.5");
            p->water.colourB[i] = ToByte(v[13 + i], "color.a < 255.5");
        }
        break;
    default:
        p->wind.direction = v[0], p->wind.elevation = v[1], p->wind.gust = v[2], p->wind.speed = v[3];
        break;
    }
}

// Adds weight to the entry of a zone index, making it when absent, so each index appears once; -1
// stands for the base. Two zones of weight 0.3 and 0.2 without clouds of their own give one entry
// {-1, 0.5}.
void AddSelect(std::vector<EnvSelect>* list, int32_t index, float weight) {
    for (EnvSelect& entry : *list)
        if (entry.index == index) {
            entry.weight += weight;
            return;
        }
    list->push_back({index, weight});
}

// How strongly a zone acts at a point: -1 outside, otherwise 0 to 1. EnvBlend relies on the
// negative value to tell a point outside from one on the very border, where the weight may be 0.
float ZoneWeight(const EnvRecord& zone, float x, float y) {
    const EnvParams& p = zone.params;
    if (!zone.polygon.empty()) {
        const float point[2] = {x, y};
        uint32_t n = static_cast<uint32_t>(zone.polygon.size() / 2);
        if (!PolyContainsPoint(point, zone.polygon.data(), n))
            return -1.0f;
        // Without a border strip the zone acts in full right up to its outline; the test also
        // keeps the division below from having a zero divisor.
        if (p.innerRadius2 == 0.0f)
            return 1.0f;
        // The weight grows with the squared distance to the nearest edge: with innerRadius2 at
        // 100, a point 5 units inside gets 25 / 100 = 0.25, and one 10 or more units inside gets
        // 1.
        float best = INFINITY;
        for (uint32_t i = 0; i < n; ++i) {
            const float* a = &zone.polygon[2 * i];
            // The remainder joins the last corner to the first, closing the outline.
            const float* b = &zone.polygon[2 * ((i + 1) % n)];
            float ex = b[0] - a[0], ey = b[1] - a[1], len2 = ex * ex + ey * ey;
            // t is the nearest point's place along the edge, held between its two ends; an edge of
            // zero length falls back to its first corner instead of dividing by 0.
            float t = len2 > 0.0f ? std::clamp(((x - a[0]) * ex + (y - a[1]) * ey) / len2, 0.0f, 1.0f) : 0.0f;
            float dx = a[0] + t * ex - x, dy = a[1] + t * ey - y;
            best = std::min(best, dx * dx + dy * dy);
        }
        return std::min(best / p.innerRadius2, 1.0f);
    }
    float dx = x - p.centre[0], dy = y - p.centre[1], d2 = dx * dx + dy * dy;
    if (d2 > p.outerRadius2)
        return -1.0f;
    if (d2 < p.innerRadius2 || p.outerRadius2 == p.innerRadius2)
        return 1.0f;  // equal radii: a point on the edge counts as inside
    // Linear in the squared distance: with squared radii of 100 and 400, a point at squared
    // distance 250 gets 150 / 300 = 0.5.
    return (p.outerRadius2 - d2) / (p.outerRadius2 - p.innerRadius2);
}

// The device's haze from a parameter block; a map handled without a device has none.
void SetHaze(const EnvParams& p, float factor) {
    if (!GrDeviceIsCreated())
        return;
    const uint8_t* c = p.fog.colour;
    // The colour is packed with red in bits 16 to 23 and full alpha. The factor moves only the far
    // end: from 5000 to 15000 at factor 2 becomes 5000 to 30000.
    GrDeviceSetHaze(nullptr, 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2], p.fog.start,
                    p.fog.end * factor);
}

void SetHazeHeight(const EnvParams& p) {
    // The device takes the heights with the opposite sign, so -1000 in the block is sent as 1000.
    if (GrDeviceIsCreated())
        GrDeviceSetHazeHeight(nullptr, -p.fog.heightStart, -p.fog.heightEnd);
}

// Brings a new environment to its first state; the base and the zones must be loaded already.
// Since blended starts as a copy of the base, the first EnvUpdate sends only what differs from it,
// so the base's haze and water textures have to be sent here.
void Setup(CEnvironment* environment, const float rect[4], CTerrain* terrain, CMapWater* water) {
    environment->blended = environment->base.params;
    environment->factorInForce = s_factor;
    environment->waterFeedback = 0;
    environment->windDirection[0] = 1.0f, environment->windDirection[1] = 0.0f, environment->windDirection[2] = 0.0f;
    std::copy(rect, rect + 4, environment->rect);
    EnvLightInit(&environment->light, rect, environment->base.params);
    environment->sky.m_env = environment;
    environment->sky.m_farDist = SKY_FAR_DISTANCE;
    environment->clouds.m_env = environment;
    if (terrain)
        CloudPlaneBuildAlphaTextures(&environment->clouds, terrain);
    if (water) {
        const auto& base = environment->base.params.water;
        if (base.textureA)
            MapWaterSetPerturbationTexture(water, base.textureA);
        if (base.textureB)
            MapWaterSetPatternTexture(water, base.textureB);
    }
    SetHaze(environment->base.params, s_factor);
    SetHazeHeight(environment->base.params);
    CPartition* partition = &environment->partition;
    PartitionCreate(partition, {rect[0], rect[1], rect[2], rect[3]}, 16);
    // Zones with a polygon are entered by their circle as well, so the polygon is tested only
    // where a query reaches the circle's cells.
    for (auto& zone : environment->envArray)
        PartitionUpdateCircle(partition, &zone->entry, zone->params.centre[0], zone->params.centre[1],
                              std::sqrt(zone->params.outerRadius2));
}

}  // namespace

const EnvParams& EnvGetDefault() {
    return DEFAULT_PARAMS;
}

// Returns the pool's own copy of a text and adds one reference, which the caller gives back with
// EnvStrRelease. The first spelling is kept: after "Sky", interning "SKY" returns "Sky". Null
// stays null and is not counted.
const char16_t* EnvStrIntern(const char16_t* text) {
    if (!text)
        return nullptr;
    auto& slot = Pool()[std::u16string(text)];
    if (!slot) {
        slot = std::make_unique<PoolEntry>();
        slot->text = text;
    }
    ++slot->refs;
    return slot->text.c_str();
}

void EnvStrRelease(const char16_t* text) {
    if (!text)
        return;
    // Found by text and not by address, so an equal string from elsewhere releases the same entry.
    // A text that is not in the pool trips the assertion.
    auto found = Pool().find(std::u16string(text));
    ASSERTMSG(found != Pool().end() && found->second->refs, "entry");
    // The entry goes with its last reference, and text may point into it, so text must not be read
    // after this.
    if (--found->second->refs == 0)
        Pool().erase(found);
}

// Swaps each name for the pool's copy and takes a reference. Call it after a plain copy of a
// block, so that both blocks own their names and can be released separately.
void EnvParamsInternAll(EnvParams* params) {
    for (uint32_t i = 0; i < 8; ++i)
        *Names(params, i) = EnvStrIntern(*Names(params, i));
}

// Gives back one reference per name and clears the pointers, so a second call on the same block
// does nothing.
void EnvParamsReleaseAll(EnvParams* params) {
    for (uint32_t i = 0; i < 8; ++i) {
        EnvStrRelease(*Names(params, i));
        *Names(params, i) = nullptr;
    }
}

// Counts distinct texts, not references.
uint32_t EnvStrCount() {
    return static_cast<uint32_t>(Pool().size());
}

// Drops the entries whatever their counts. Pointers handed out before become invalid, and
// releasing one afterwards trips the assertion in EnvStrRelease.
void EnvStrReset() {
    Pool().clear();
}

CEnvironment::CEnvironment() {
    base.params = DEFAULT_PARAMS;
    // A partition entry leads back to its record; EnvBlend gets from a query result to the zone
    // this way.
    base.entry.record = &base;
    blended = base.params;
    SkyInit(&sky);
    CloudPlaneInit(&clouds);
    PartitionInit(&partition);
    partition.m_linkOffset = 0;
}

CEnvironment::~CEnvironment() {
    // Must come first: it invalidates the sky, which has to exist still, and puts the saved base
    // back, so that the release below gives up the right names. blended is not released because it
    // owns none.
    EnvStopFireworks(this);
    SkyDestroy(&sky);
    CloudPlaneDestroy(&clouds);
    EnvLightDestroy(&light);
    PartitionDestroy(&partition);
    EnvParamsReleaseAll(&base.params);
    for (auto& zone : envArray)
        EnvParamsReleaseAll(&zone->params);
}

CEnvironment* EnvCreate(const float rect[4]) {
    auto* environment = new CEnvironment;
    Setup(environment, rect, nullptr, nullptr);
    return environment;
}

CEnvironment* EnvCreateFromChunk(const float rect[4], uint32_t bytes, const void* data, const char16_t* names,
                                 CTerrain* terrain, CMapWater* water) {
    // The import must come before Setup, which reads the base and enters the zones. A refused
    // chunk gives null and leaves terrain and water untouched.
    CEnvironment* environment = EnvImport(bytes, data, names);
    if (environment)
        Setup(environment, rect, terrain, water);
    return environment;
}

void EnvDestroy(CEnvironment* environment) {
    delete environment;
    // The haze is state of the device and would outlast the environment, so it is cleared here.
    // This and the post-processing reset also run for a null environment.
    if (GrDeviceIsCreated()) {
        GrDeviceSetHaze(nullptr, 0, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    }
    PostProcReset();
}

// Fills blended, cloudSelect and skySelect for the point (x, y). The numeric groups are weighted
// averages over the zones and the base; the cloud plane, the sun texture and some water settings
// cannot be averaged and come whole from the strongest zone that has them.
static void EnvBlend(CEnvironment* environment, float x, float y) {
    const EnvParams& base = environment->base.params;
    environment->cloudSelect.clear();
    environment->skySelect.clear();
    CPartition* partition = &environment->partition;
    PartitionCellRect cells;
    PartitionQueryCells(partition, *PartitionGetCellRect(partition, &cells, {x, y, x + 16.0f, y + 16.0f}));
    Sum sums[GROUP_COUNT];
    float total = 0.0f;
    // Starts below the lowest weight an accepted zone can have, so a zone of weight 0 already
    // takes over from the base.
    float bestWeight[3] = {-1.0f, -1.0f, -1.0f};
    const EnvParams* dominant[3] = {&base, &base, &base};  // cloud plane, sky, water
    const uint32_t dominantFlag[3] = {ENV_GROUP_CLOUD_PLANE, ENV_GROUP_SKY, ENV_GROUP_WATER};
    PartitionForEachResult(partition, [&](void* object) {
        EnvRecord* zone = static_cast<EnvRecord::PartitionEntry*>(object)->record;
        // A zone can turn up more than once in one query; the stamp makes it count only the first
        // time.
        if (zone->visit == partition->m_queryCount)
            return;
        zone->visit = partition->m_queryCount;
        float w = ZoneWeight(*zone, x, y);
        // A zone whose tag link has bit 0 set is left out, as if the point were outside it.
        if (w < 0.0f || (zone->tagLink && (zone->tagLink->flags & 1)))
            return;
        const EnvParams& p = zone->params;
        for (uint32_t d = 0; d < 3; ++d)
            if ((p.flags & dominantFlag[d]) && w > bestWeight[d]) {
                bestWeight[d] = w;
                dominant[d] = &p;
            }
        // A zone without the group still counts, but for the base, so the weights in each list add
        // up to total.
        AddSelect(&environment->cloudSelect, (p.flags & ENV_GROUP_CLOUD_PLANE) ? zone->index : -1, w);
        AddSelect(&environment->skySelect, (p.flags & ENV_GROUP_SKY) ? zone->index : -1, w);
        total += w;
        for (uint32_t g = 0; g < GROUP_COUNT; ++g) {
            float values[17];
            // The same rule for the numbers: a group the zone lacks adds the base's values at the
            // zone's weight, so every group ends with the same weight sum.
            uint32_t count = GROUPS[g].values((p.flags & GROUPS[g].flag) ? p : base, values);
            sums[g].Add(w, values, count);
        }
    });
    EnvParams& out = environment->blended;
    // Fields that are neither averaged nor chosen below, such as the sky ramp and the two sky
    // cloud names, keep the base's values.
    out = base;
    // The base fills what the zones leave: at a total of 0.4 it gets 0.6. From 1 up it gets no
    // share of its own, and weights of 1 and 0.5 scale to 0.667 and 0.333.
    if (total < 1.0f) {
        AddSelect(&environment->cloudSelect, -1, 1.0f - total);
        AddSelect(&environment->skySelect, -1, 1.0f - total);
    } else {
        for (EnvSelect& entry : environment->cloudSelect)
            entry.weight /= total;
        for (EnvSelect& entry : environment->skySelect)
            entry.weight /= total;
    }
    for (uint32_t g = 0; g < GROUP_COUNT; ++g) {
        Sum& sum = sums[g];
        float values[17];
        uint32_t count = GROUPS[g].values(base, values);
        // With one zone of weight 0.25 and a fog end of 5000 over a base of 15000, the sum is 1250
        // + 11250 = 12500 at weight 1.
        if (sum.weight < 1.0f)
            sum.Add(1.0f - sum.weight, values, count);
        for (uint32_t i = 0; i < count; ++i)
            values[i] = sum.v[i] / sum.weight;
        Store(&out, g, values);
    }
    out.cloud = dominant[0]->cloud;
    out.sky.sunTexture = dominant[1]->sky.sunTexture;
    const EnvParams& waterZone = *dominant[2];
    const auto& water = waterZone.water;
    out.water.mode = water.mode;
    out.water.flags = water.flags;
    out.water.values[0] = water.values[0];
    // A chosen zone that names no water texture shows the base's instead.
    out.water.textureA = water.textureA ? water.textureA : base.water.textureA;
    out.water.textureB = water.textureB ? water.textureB : base.water.textureB;
}

// Seconds of wind, advanced only while the wind is evaluated; shared by every environment.
static double s_windClock = 0.0;

// The wind direction from the blended wind group, and the models' wind: the direction
// pulled toward a slowly turning gust by the gust share, at the wind's speed. A steady wind
// (no gust, the group unchanged) leaves both as they are.
static void UpdateWind(CEnvironment* environment, const EnvParams& previous, float elapsed) {
    const auto& wind = environment->blended.wind;
    const auto& before = previous.wind;
    if (wind.gust <= 0.0f && wind.direction == before.direction && wind.elevation == before.elevation &&
        wind.gust == before.gust && wind.speed == before.speed)
        return;
    s_windClock += elapsed;
    const float t = static_cast<float>(s_windClock);
    // Two sines of different speed make a direction that wanders without an obvious repeat; k
    // scales it to length 1, or to 0 when both sines vanish.
    const float s1 = std::sin(3.223f * t + 0.1243123f), s2 = std::sin(2.223f * t);
    const float length = std::sqrt(s1 * s1 + s2 * s2);
    const float k = length > 0.0f ? 1.0f / length : 0.0f;
    float* d = environment->windDirection;
    d[0] = std::cos(wind.direction) * std::cos(wind.elevation);
    d[1] = std::sin(wind.direction) * std::cos(wind.elevation);
    d[2] = std::sin(wind.elevation);
    const float g = wind.gust;
    // Slides from the steady direction at gust 0 to the level gust direction at gust 1. The
    // vertical part only shrinks, as the gust has none.
    Coord3f v = {d[0] + g * (k * s2 - d[0]), d[1] + g * (k * s1 - d[1]), d[2] - g * d[2]};
    const float norm = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The mix is shorter than a unit vector when its two parts disagree, so it is brought to
    // length 1 before the speed is applied.
    const float scale = norm > 0.0f ? wind.speed / norm : 0.0f;
    ModelSetWind({v.x * scale, v.y * scale, v.z * scale});
}

// The first byte goes to the lowest bits: {0xD0, 0xB0, 0x80, 0xC0} becomes 0xC080B0D0. This is the
// reverse of the fog colour, whose first byte goes to bits 16 to 23.
static uint32_t Argb(const uint8_t bytes[4]) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Texture A perturbs the water and texture B patterns it, as colour B tints the pattern.
static void UpdateWater(CEnvironment* environment, CMapWater* water, const EnvParams& previous, float dt,
                 const Coord3f& target) {
    const EnvParams& p = environment->blended;
    // Comparing pointers is enough, because the pool holds one copy of each text.
    if (p.water.textureA != previous.water.textureA)
        MapWaterSetPerturbationTexture(water, p.water.textureA ? p.water.textureA : u"");
    if (p.water.textureB != previous.water.textureB)
        MapWaterSetPatternTexture(water, p.water.textureB ? p.water.textureB : u"");
    const float* v = p.water.values;
    MapWaterParams params = {v[0], SKY_FAR_DISTANCE, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                             0.0f, 0.0f, Argb(p.water.colourA), Argb(p.water.colourB)};
    // Only the level part of the wind drives the water, at length 1. A wind straight up or down
    // leaves the direction at 0, 0.
    float wx = environment->windDirection[0], wy = environment->windDirection[1], len = std::hypot(wx, wy);
    if (len > 0.0f)
        params.directionX = wx / len, params.directionY = wy / len;
    uint8_t sun[3];
    for (uint32_t i = 0; i < 3; ++i)
        sun[i] = static_cast<uint8_t>(std::clamp(std::lround(p.light.sun[i] * p.light.sunIntensity), 0l, 255l));
    int32_t want = 0;
    MapWaterUpdate(water, dt, target, EnvGetSunDirection(environment), sun, params, &want);
    environment->waterFeedback = static_cast<uint32_t>(want);
}

// One step of the environment. The wind comes before the clouds and the water, which use its
// direction, and the light before the water, which asks for the sun's direction.
void EnvUpdate(CEnvironment* environment, CMapWater* water, float elapsed, const Coord3f& target,
               const Coord3f& direction) {
    if (environment->fireworks)
        FireworksUpdate(environment->fireworks, elapsed, target, direction);
    // Copied before EnvBlend overwrites it; the comparisons below need both states.
    const EnvParams previous = environment->blended;
    EnvBlend(environment, target.x, target.y);
    const EnvParams& now = environment->blended;
    PostProcSetBloom(now.post.bloom, 0);
    const uint32_t tint = uint32_t{now.post.tint[0]} << 16 | uint32_t{now.post.tint[1]} << 8 | now.post.tint[2];
    PostProcSetTintBase(now.post.amountA, &tint, now.post.amountB);
    PostProcUpdate(elapsed);
    // The haze is sent only when it changed: the device queues a record for every call.
    const auto& was = previous.fog;
    const auto& fog = now.fog;
    if (s_factor != environment->factorInForce || std::memcmp(was.colour, fog.colour, sizeof(fog.colour)) ||
        was.start != fog.start || was.end != fog.end)
        SetHaze(now, s_factor);
    if (was.heightStart != fog.heightStart || was.heightEnd != fog.heightEnd)
        SetHazeHeight(now);
    UpdateWind(environment, previous, elapsed);
    // What the environment draws needs a device; without one only the blend runs.
    if (GrDeviceIsCreated())
        CloudPlaneUpdate(&environment->clouds, elapsed, environment->windDirection);
    EnvLightUpdate(&environment->light, direction, previous, now);
    if (GrDeviceIsCreated())
        SkyUpdate(&environment->sky, elapsed, environment, environment->blended);
    if (water)
        UpdateWater(environment, water, previous, elapsed, target);
    // Set last, because the haze test above needs the factor that was applied before.
    environment->factorInForce = s_factor;
}

// Replaces the base's look for the length of the show and starts the show; a call while one runs
// does nothing. Only the base changes, so zones keep their own groups.
void EnvStartFireworks(CEnvironment* environment, const char16_t* texture0, const char16_t* texture1,
                       const char16_t* texture2, const char16_t* texture3, const char16_t* skyRamp,
                       const char16_t* sound, uint32_t selector) {
    if (environment->fireworks)
        return;
    environment->fireworks = FireworksCreate(texture0, texture1, texture2, texture3, sound, selector);
    environment->savedBase = environment->base.params;
    // The saved copy takes its own references before the base gives any up, so the cloud names
    // released below stay in the pool for the way back.
    EnvParamsInternAll(&environment->savedBase);
    EnvParams& p = environment->base.params;
    p.light.secondaryIntensity = 0.2f;
    p.light.sunIntensity = 0.896094f;
    p.sky.sunSize = 0.0f;
    const uint8_t secondary[3] = {118, 116, 105}, sun[3] = {255, 127, 118};
    std::copy(secondary, secondary + 3, p.light.secondary);
    std::copy(sun, sun + 3, p.light.sun);
    p.sky.hazeDistance = 1.0f;
    std::fill(p.fog.colour, p.fog.colour + 3, uint8_t{0});
    p.post.bloom = 0.6f;
    EnvStrRelease(p.sky.cloud1);
    EnvStrRelease(p.sky.cloud2);
    // Cleared after their release, so that EnvParamsReleaseAll does not give the same references
    // back twice.
    p.sky.cloud1 = p.sky.cloud2 = nullptr;
    SkyInvalidate(&environment->sky);
    // The ramp cache lives with the sky's drawing; before the first frame the ramp loads on use.
    if (environment->sky.created)
        SkyPreloadRamp(&environment->sky, skyRamp);
}

void EnvStopFireworks(CEnvironment* environment) {
    if (environment->fireworks) {
        FireworksDestroy(environment->fireworks);
        environment->fireworks = nullptr;
        // The base's present names go first, then the saved block moves back together with its
        // references. Emptying savedBase leaves each reference with one owner.
        EnvParamsReleaseAll(&environment->base.params);
        environment->base.params = environment->savedBase;
        environment->savedBase = {};
    }
    SkyInvalidate(&environment->sky);
}

// Gives the zone of fromTag the parameters of the zone of toTag at once. When fromTag is unknown
// or names no zone, the base is changed instead.
void EnvFade(CEnvironment* environment, uint32_t fromTag, uint32_t toTag) {
    auto to = environment->tags.find(toTag);
    if (to == environment->tags.end()) {
        LogMsg(LOG_TYPE_ERROR, u"EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    // Whatever is copied, the sky and the cloud planes choose their materials again.
    SkyInvalidate(&environment->sky);
    CloudPlaneInvalidate(&environment->clouds);
    auto from = environment->tags.find(fromTag);
    if (from == to)
        return;
    EnvRecord* target = &environment->base;
    if (from != environment->tags.end() && from->second->index >= 0 &&
        static_cast<size_t>(from->second->index) < environment->envArray.size())
        target = environment->envArray[from->second->index].get();
    int32_t index = to->second->index;
    // Tags arrive with mission messages: a source that names the base is refused, not fatal.
    if (index < 0 || static_cast<size_t>(index) >= environment->envArray.size()) {
        LogMsg(LOG_TYPE_ERROR, u"EnvFade() tagged environment %u is not a zone", toTag);
        return;
    }
    const EnvParams& source = environment->envArray[index]->params;
    EnvParams copy = source;
    // The new references are taken before the old ones are released: source and target may share
    // names, or be the same zone under two tags, and releasing first could free a name still
    // needed.
    EnvParamsInternAll(&copy);
    EnvParamsReleaseAll(&target->params);
    EnvParams& t = target->params;
    const float centre[2] = {t.centre[0], t.centre[1]};
    float inner = t.innerRadius2, outer = t.outerRadius2;
    uint32_t flags = t.flags;
    t = copy;
    // The target keeps its place, its radii and its group flags. Its partition entry therefore
    // stays right, and it goes on overriding only the groups it did before.
    t.centre[0] = centre[0], t.centre[1] = centre[1];
    t.innerRadius2 = inner, t.outerRadius2 = outer, t.flags = flags;
}

float EnvGetWaterValue0(CEnvironment* environment) {
    return environment->blended.water.values[0];
}

void EnvGetLight(CEnvironment* environment, uint32_t kind, MapLightGroup* light) {
    // kind 0 asks for the light at the last target point; other kinds ask for the base's light,
    // whatever the zones do.
    const EnvParams& p = kind ? environment->base.params : environment->blended;
    auto colour = [](const uint8_t c[3]) {
        return Coord3f{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
    };
    *light = {colour(p.light.secondary), p.light.secondaryIntensity, colour(p.light.sun), p.light.sunIntensity};
}

Coord3f EnvGetSunDirection(CEnvironment* environment) {
    return EnvGetSunDirection(&environment->light);
}

float EnvGetVisibleDistance(CEnvironment* environment) {
    // Uses the factor applied by the last update, so the answer fits the haze last sent. With a
    // fog end of 10000, factor 0.5 gives 5000, 1 gives 10000 and 2 gives 25000.
    float f = environment->factorInForce;
    return f > 1.0f ? environment->blended.fog.end * (f + 0.5f) : environment->blended.fog.end * f;
}

float EnvGetWindStrength(CEnvironment* environment) {
    // A blended speed of 800 gives 1; higher speeds give more, as nothing limits the result.
    return environment->blended.wind.speed / 800.0f;
}

void EnvQueueModels(CEnvironment* environment, const Coord3f& eye, MapModelList* models) {
    CloudPlaneQueueModels(&environment->clouds, eye, models);
    SkyQueueModels(&environment->sky, environment->blended, models);
    if (environment->fireworks)
        FireworksQueueModels(environment->fireworks, models);
}

void EnvSelectLightZone(CEnvironment* environment, uint32_t zone) {
    EnvSelectLightZone(&environment->light, zone);
}

uint32_t EnvGetFogColor(CEnvironment* environment) {
    const uint8_t* c = environment->blended.fog.colour;
    // Red is in bits 16 to 23 and the top byte stays 0, unlike the haze colour, which carries full
    // alpha.
    return static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
}

uint32_t EnvGetWaterFeedback(CEnvironment* environment) {
    // The value the water reported in the last update that had water; 0 until then.
    return environment->waterFeedback;
}

uint32_t EnvGetWaterFlags(CEnvironment* environment) {
    // Like the mode below, this is the value of the strongest water zone and never a mixture;
    // without such a zone it is the base's.
    return environment->blended.water.flags;
}

uint32_t EnvGetWaterMode(CEnvironment* environment) {
    return environment->blended.water.mode;
}

void EnvSetFactor(float factor) {
    // The floor of 0.1 keeps the far end of the haze from shrinking to nothing. Each environment
    // applies the new factor in its next EnvUpdate.
    s_factor = std::max(factor, 0.1f);
}

float EnvGetFactor() {
    return s_factor;
}

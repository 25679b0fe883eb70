/*
 * Runs a fireworks show as two layers: short-lived CFirework objects that decide what to emit, and
 * plain particles that live on after their emitter is gone. FireworksUpdate launches objects, ages
 * the existing particles, lets the objects add new ones, and then rewrites the vertices and
 * indices of each array. The model made in FireworksCreate refers to those same dynamic sets, so
 * queuing it draws the latest quads. Negative z is up throughout. The single light belongs to one
 * particle at a time, claimed in AddParticle and given up in Advance.
 */
#include "Engine/Map/Environment/EnvFireworks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Sound/SndSound.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);

// Tuning.
constexpr float FLASH_START = 250, FLASH_END = 5000, FLASH_LIFE = 0.6f;
constexpr float TRAIL_START = 100, TRAIL_END = 2000, TRAIL_LIFE = 2.0f;
constexpr float ROCKET_FLIGHT = 1.0f, TRAILS_PER_FLIGHT = 40;
constexpr uint32_t RING_STARS = 59, SPHERE_STARS = 99;
constexpr float RING_START = 100, RING_END = 500, RING_SPEED_LOW = 1200, RING_SPEED_HIGH = 2500;
constexpr float SPHERE_START = 100, SPHERE_END = 1000, SPHERE_SPEED = 2000, STAR_LIFE = 2.0f;
constexpr float LIGHT_INTENSITY = 2.0f;
constexpr float LAUNCH_DISTANCE = 14036;

constexpr uint32_t PALETTES[2][6] = {
    {0xFF10F7FFu, 0xFF0096E9u, 0xFF00D3FFu, 0xFFEE4500u, 0xFFC82900u, 0xFFF79E00u},
    {0xFF21875Au, 0xFF07FFE6u, 0xFF4CC83Fu, 0xFF298906u, 0xFF2CB983u, 0xFFA36990u},
};
// One operation per particle array; array 2, which takes the rocket trails, differs, and
// FireworksCreate also picks another material argument for it.
constexpr uint32_t TEXTURE_OPS[FIREWORKS_ARRAYS] = {4, 4, 7, 4};

// Shared by all shows and changed without locking, so firework objects must be created and
// destroyed on one thread.
uint32_t s_liveCount = 0;

// The layout must match FVF: position, diffuse colour, one texture coordinate pair.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void Close(HandleRec** handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        v[0] /= l, v[1] /= l, v[2] /= l;
}

// A point on the half sky of negative y, relative to the camera horizontally.
void LaunchPoint(float out[3]) {
    float a = -PI + RandFloat() * PI;
    // The elevation runs from 11.25 to 72 degrees for draws from 0 to 1. It only affects the
    // height, roughly 2738 to 13349 units, because x and y are not shortened by its cosine: the
    // horizontal distance stays at LAUNCH_DISTANCE.
    float e = PI / 16.0f + RandFloat() * (2.0f * PI / 5.0f - PI / 16.0f);
    out[0] = std::cos(a) * LAUNCH_DISTANCE;
    out[1] = std::sin(a) * LAUNCH_DISTANCE;
    out[2] = -std::sin(e) * LAUNCH_DISTANCE;
}

// A normalised direction from the runtime generator; a tiny draw points up.
void RandomDirection(float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(RandRuntime()) * 2.0f / 32767.0f - 1.0f;
    if (out[0] * out[0] + out[1] * out[1] + out[2] * out[2] < 0.010000001f)
        out[0] = 0.0f, out[1] = 0.0f, out[2] = -1.0f;
    Normalise(out);
}

FireworksParticle Particle(const float at[3], float life, float start, float end, uint32_t colour, float fadeIn,
                           float hold) {
    // Value initialisation zeroes velocity, acceleration, age and the light mark, so callers set
    // only what differs.
    FireworksParticle p{};
    std::copy(at, at + 3, p.position);
    p.lifetime = life;
    p.startSize = start;
    p.endSize = end;
    p.colour = colour;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

void AddParticle(CFireworks* show, uint32_t array, FireworksParticle p, bool wantsLight) {
    // While another particle drives the light the request is dropped, not queued; the particle is
    // still added, just without the mark.
    if (wantsLight && !show->lightDriver) {
        show->lightDriver = true;
        p.light = 1;
    }
    show->particles[array].push_back(p);
}

uint32_t BurstColour(CFireworks* show) {
    return FireworksPaletteColour(show->selector, static_cast<uint32_t>(RandRuntime()) % 6);
}

// Does all its work in the constructor and ends at its first update; the particle it added lives
// on in the show.
class CFlash : public CFirework {
public:
    explicit CFlash(CFireworks* show) {
        float at[3];
        LaunchPoint(at);
        AddParticle(show, 0, Particle(at, FLASH_LIFE, FLASH_START, FLASH_END, 0xFFFFFFFFu, 0.1f, 0.0f), true);
    }
    bool Update(CFireworks*, float) override { return false; }
};

class CRocket : public CFirework {
public:
    explicit CRocket(bool ring) : m_ring(ring) {
        LaunchPoint(m_burst);
        // Starts at z = 0 right below the burst point, so the rocket climbs vertically.
        std::copy(m_burst, m_burst + 2, m_start);
        m_start[2] = 0.0f;
    }
    bool Update(CFireworks* show, float dt) override {
        m_age += dt;
        // Capped at 1 so that a long frame cannot carry the rocket past its burst point.
        float f = std::min(m_age / ROCKET_FLIGHT, 1.0f);
        float at[3];
        for (int i = 0; i < 3; ++i)
            at[i] = m_start[i] + f * (m_burst[i] - m_start[i]);
        m_trail += dt;
        // At most one trail particle per update, once more than 0.025 s have passed. The timer
        // restarts from zero instead of keeping the remainder, so low frame rates give sparser
        // trails.
        if (m_trail > ROCKET_FLIGHT / TRAILS_PER_FLIGHT) {
            m_trail = 0.0f;
            AddParticle(show, 2, Particle(at, TRAIL_LIFE, TRAIL_START, TRAIL_END, 0x30FFFFFFu, 0.1f, 0.4f), false);
        }
        // The burst happens in the first update past the flight time, and returning false then
        // makes FireworksUpdate remove the rocket.
        if (m_age <= ROCKET_FLIGHT)
            return true;
        if (m_ring)
            Ring(show);
        else
            Sphere(show);
        return false;
    }

private:
    void Ring(CFireworks* show) {
        // One draw sets both star speed and flash size, so faster rings get bigger flashes: 0
        // gives 1200 and 4000, 0.5 gives 1850 and 5750, 1 gives 2500 and 7500. The order of draws
        // matters, since a seeded show must repeat.
        float r = RandFloat();
        float speed = RING_SPEED_LOW + r * (RING_SPEED_HIGH - RING_SPEED_LOW);
        float axis[3];
        RandomDirection(axis);
        float size = 0.8f * FLASH_END + r * (1.5f * FLASH_END - 0.8f * FLASH_END);
        float fadeIn = RandFloatRange(0.05f, 0.15f);
        float hold = RandFloatRange(0.0f, 0.6f);
        AddParticle(show, 0, Particle(m_burst, FLASH_LIFE, FLASH_START, size, 0xFFFFFFFFu, fadeIn, hold), false);
        uint32_t colour = BurstColour(show);
        for (uint32_t i = 0; i < RING_STARS; ++i) {
            float d[3];
            RandomDirection(d);
            // A direction close to the axis leaves almost nothing after the projection below, so
            // it is drawn once more.
            if (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] >= 0.95f)
                RandomDirection(d);
            float along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
            // Removing the part along the axis puts the direction in the plane perpendicular to
            // it. Normalised, it gives all stars the same speed, so they form an expanding flat
            // circle.
            float across[3] = {d[0] - along * axis[0], d[1] - along * axis[1], d[2] - along * axis[2]};
            Normalise(across);
            FireworksParticle p = Particle(m_burst, STAR_LIFE, RING_START, RING_END, colour, 0.1f, 0.3f);
            for (int c = 0; c < 3; ++c)
                p.velocity[c] = speed * across[c];
            AddParticle(show, 0, p, false);
        }
        // A particle of size zero: it draws nothing visible but can drive the light in the burst
        // colour for the life of the stars.
        AddParticle(show, 0, Particle(m_burst, STAR_LIFE, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }
    // All stars leave at the same speed in random directions and without acceleration, so they
    // form a growing shell, about 4000 units in radius after their two seconds.
    void Sphere(CFireworks* show) {
        uint32_t colour = BurstColour(show);
        for (uint32_t i = 0; i < SPHERE_STARS; ++i) {
            float d[3];
            RandomDirection(d);
            FireworksParticle p = Particle(m_burst, STAR_LIFE, SPHERE_START, SPHERE_END, colour, 0.1f, 0.3f);
            for (int c = 0; c < 3; ++c)
                p.velocity[c] = SPHERE_SPEED * d[c];
            AddParticle(show, 1, p, false);
        }
        AddParticle(show, 1, Particle(m_burst, STAR_LIFE, 0.0f, 0.0f, colour, 0.1f, 0.3f), true);
    }

    bool m_ring;
    float m_start[3] = {}, m_burst[3] = {};
    float m_age = 0.0f, m_trail = 0.0f;
};

// The two ends, in seconds, between which FireworksUpdate draws a launcher's longest wait.
struct Launcher {
    float first, second;
};
constexpr Launcher LAUNCHERS[FIREWORKS_LAUNCHERS] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

std::unique_ptr<CFirework> Launch(CFireworks* show, uint32_t launcher) {
    switch (launcher) {
    case 0:
        return std::make_unique<CFlash>(show);
    case 1:
        return std::make_unique<CRocket>(true);
    default:
        return std::make_unique<CRocket>(false);
    }
}

void SetLight(CFireworks* show, const uint8_t colour[3], float intensity) {
    GrLightSetColor(show->light, colour, intensity);
}

// Ages and moves every particle; a dead one is replaced by the last.
void Advance(CFireworks* show, float dt, float low[3], float high[3]) {
    for (auto& array : show->particles) {
        if (array.empty())
            continue;
        for (int c = 0; c < 3; ++c)
            low[c] = high[c] = array[0].position[c];
        // Walking backwards means that the last particle, moved into a gap, has already been aged
        // this frame and is neither skipped nor moved twice.
        for (size_t i = array.size(); i-- > 0;) {
            FireworksParticle& p = array[i];
            p.age += dt;
            if (p.age > p.lifetime) {
                // Darkens the light and frees the claim, so a burst later in the same update can
                // take it over.
                if (p.light) {
                    const uint8_t black[3] = {0, 0, 0};
                    SetLight(show, black, 0.0f);
                    show->lightDriver = false;
                }
                p = array.back();
                array.pop_back();
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                float w = dt * p.acceleration[c];
                // Adds half of the velocity change, which is exact for constant acceleration
                // whatever the frame length.
                p.position[c] += dt * (w / 2.0f + p.velocity[c]);
                p.velocity[c] += w;
                low[c] = std::min(low[c], p.position[c]);
                high[c] = std::max(high[c], p.position[c]);
            }
        }
    }
}

// Rewrites one array's dynamic set with four vertices and six indices per particle. Indices have
// 16 bits, so one array can address at most 16384 particles.
void WriteQuads(CFireworks* show, uint32_t k, const float right[3], const float up[3], const Coord3f& low,
                const Coord3f& high) {
    const std::vector<FireworksParticle>& array = show->particles[k];
    uint32_t n = static_cast<uint32_t>(array.size());
    auto* vertices = static_cast<Vertex*>(GrDynasetLockVertices(show->dynasets[k], 4 * n));
    uint16_t* indices = GrDynasetLockIndices(show->dynasets[k], 6 * n);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < n; ++i) {
        const FireworksParticle& p = array[i];
        float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        float size = p.startSize + t * (p.endSize - p.startSize);
        float fade = FireworksFade(t, p.fadeIn, p.hold);
        // Scales the colour's own alpha by the fade in whole numbers: a trail's 0x30 (48) at fade
        // 0.5 gives 48 * 127 / 255 = 23.
        uint32_t alpha = (p.colour >> 24) * static_cast<uint32_t>(std::floor(fade * 255.0f)) / 255;
        uint32_t colour = alpha << 24 | (p.colour & 0xFFFFFFu);
        for (uint32_t c = 0; c < 4; ++c) {
            Vertex& v = vertices[4 * i + c];
            // The axes arrive already halved, so corners at -1 and 1 make a quad exactly size
            // units wide.
            v.x = p.position[0] + size * (corners[c][0] * right[0] + corners[c][1] * up[0]);
            v.y = p.position[1] + size * (corners[c][0] * right[1] + corners[c][1] * up[1]);
            v.z = p.position[2] + size * (corners[c][0] * right[2] + corners[c][1] * up[2]);
            v.colour = colour;
            v.u = uvs[c][0];
            v.v = uvs[c][1];
        }
        if (p.light) {
            // Points from the particle towards the origin, so the light comes from where the burst
            // stands; its intensity follows the same fade as the quad.
            float direction[3] = {-p.position[0], -p.position[1], -p.position[2]};
            Normalise(direction);
            GrLightSetDirection(show->light, direction, false);
            const uint8_t bytes[3] = {uint8_t(p.colour >> 16), uint8_t(p.colour >> 8), uint8_t(p.colour)};
            SetLight(show, bytes, LIGHT_INTENSITY * fade);
        }
        const uint16_t b = uint16_t(4 * i);
        // Two triangles, 0-1-3 and 3-1-2, sharing the diagonal between corners 1 and 3.
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1),
                                  uint16_t(b + 2)};
        std::copy(quad, quad + 6, indices + 6 * i);
    }
    GrDynasetUnlockIndices(show->dynasets[k]);
    GrDynasetUnlockVertices(show->dynasets[k], &low, &high);
}

}  // namespace

CFirework::CFirework() {
    ++s_liveCount;
}

CFirework::~CFirework() {
    --s_liveCount;
}

CFireworks* FireworksCreate(const char16_t* texture0, const char16_t* texture1, const char16_t* texture2,
                            const char16_t* texture3, const char16_t* sound, uint32_t selector) {
    auto* show = new CFireworks;
    const uint8_t black[3] = {0, 0, 0};
    show->light = GrLightCreate(0, black, 1.0f);
    const float down[3] = {0.0f, 0.0f, 1.0f};
    GrLightSetDirection(show->light, down, false);
    const char16_t* names[FIREWORKS_ARRAYS] = {texture0, texture1, texture2, texture3};
    HandleRec* materials[FIREWORKS_ARRAYS];
    for (uint32_t k = 0; k < FIREWORKS_ARRAYS; ++k) {
        show->dynasets[k] = GrDynasetCreate(FVF, 0);
        // A null name gets a solid white texture, so every material still has one texture to bind.
        HandleRec* texture = names[k] ? GrTextureCreateFromFile(names[k], 0) : GrTextureCreateSolid(0xFFFFFFFFu);
        const uint32_t flags = 0;
        materials[k] = GrMaterialCreate(1, &texture, &TEXTURE_OPS[k], &flags, nullptr, nullptr, 0x1C0,
                                        TEXTURE_OPS[k] == 7 ? 9 : 10);
        HandleClose(texture);
    }
    show->model = GrModelCreate(FIREWORKS_ARRAYS, show->dynasets, materials, nullptr, nullptr);
    // The materials are needed only to build the model, so their handles end here; those of the
    // dynamic sets stay in the show because WriteQuads locks them every frame.
    for (HandleRec* material : materials)
        HandleClose(material);
    // Particle positions are written as world coordinates, so the model takes an identity
    // transform; the pop restores the caller's.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(show->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    if (sound)
        show->sound = SndPlay(sound, 1);
    show->selector = selector;
    return show;
}

void FireworksDestroy(CFireworks* show) {
    // Destroying the objects lowers the process-wide count, which makes room for launches in other
    // shows.
    show->objects.clear();
    Close(&show->model);
    for (HandleRec*& dynaset : show->dynasets)
        Close(&dynaset);
    Close(&show->light);
    Close(&show->sound);
    delete show;
}

void FireworksUpdate(CFireworks* show, float dt, const Coord3f&, const Coord3f& direction) {
    for (uint32_t l = 0; l < FIREWORKS_LAUNCHERS; ++l) {
        show->timers[l] -= dt;
        // Timers start at zero, so every launcher fires in the first update. Each fires at most
        // once per update, however long the frame was.
        if (show->timers[l] > 0.0f)
            continue;
        // Two draws make the wait irregular: for launcher 0, two draws of 0.5 give an interval of
        // 5 - 2 = 3 and a wait of 1.5 seconds.
        float interval = LAUNCHERS[l].first + RandFloat() * (LAUNCHERS[l].second - LAUNCHERS[l].first);
        show->timers[l] = RandFloat() * interval;
        std::unique_ptr<CFirework> object = Launch(show, l);
        // The new object's constructor has already counted it, so the 20th is not stored and is
        // destroyed at the end of this pass, which lowers the count again.
        if (s_liveCount < FIREWORKS_MAX_OBJECTS)
            show->objects.push_back(std::move(object));
    }
    // A horizontal vector perpendicular to the view; crossing the view with it gives up. For
    // direction (0, 1, 0), right is (1, 0, 0) and up is (0, 0, -1).
    float right[3] = {direction.y, -direction.x, 0.0f};
    Normalise(right);
    float up[3] = {direction.y * right[2] - direction.z * right[1], direction.z * right[0] - direction.x * right[2],
                   direction.x * right[1] - direction.y * right[0]};
    for (int c = 0; c < 3; ++c)
        right[c] *= 0.5f, up[c] *= 0.5f;
    float low[3], high[3];
    std::fill(low, low + 3, std::numeric_limits<float>::infinity());
    std::fill(high, high + 3, -std::numeric_limits<float>::infinity());
    // Runs before the objects update, so particles they emit below are first drawn at age zero and
    // start to move in the next frame.
    Advance(show, dt, low, high);
    for (size_t i = 0; i < show->objects.size();) {
        if (show->objects[i]->Update(show, dt))
            ++i;
        else
            show->objects.erase(show->objects.begin() + static_cast<ptrdiff_t>(i));
    }
    const Coord3f lo = {low[0], low[1], low[2]}, hi = {high[0], high[1], high[2]};
    for (uint32_t k = 0; k < FIREWORKS_ARRAYS; ++k)
        WriteQuads(show, k, right, up, lo, hi);
}

void FireworksQueueModels(CFireworks* show, MapModelList* models) {
    models->Append(show->model);
}

uint32_t FireworksGetLiveCount() {
    return s_liveCount;
}

// With fadeIn 0.1 and hold 0.3, t = 0.05 gives 0.5, t = 0.3 gives 1, t = 0.7 gives 0.5 and t = 1
// gives 0. The sum of fadeIn and hold must stay below 1, because the last step divides by what
// remains.
float FireworksFade(float t, float fadeIn, float hold) {
    if (fadeIn != 0.0f && t < fadeIn)
        return t / fadeIn;
    if (t < fadeIn + hold)
        return 1.0f;
    return 1.0f - (t - (fadeIn + hold)) / (1.0f - (fadeIn + hold));
}

uint32_t FireworksPaletteColour(uint32_t selector, uint32_t entry) {
    // Callers must reduce the entry to 0..5 themselves, as BurstColour does with its modulo.
    ASSERTMSG(entry < 6, "entry < 6");
    return PALETTES[selector ? 1 : 0][entry];
}

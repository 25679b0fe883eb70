// A fireworks show: three launchers on random timers create rockets and flashes around the
// camera, the objects emit particles into four arrays, and each array is drawn as one
// camera-facing quad per particle through one dynamic set. A burst's last particle (or a
// flash) drives the show's light while it lives. Every draw comes from the runtime's
// seedable generators (RandFloat and RandRuntime), so a seeded show repeats exactly. At most
// 19 firework objects live at once, process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

inline constexpr uint32_t FIREWORKS_ARRAYS = 4;
inline constexpr uint32_t FIREWORKS_LAUNCHERS = 3;
inline constexpr uint32_t FIREWORKS_MAX_OBJECTS = 20;  // a launch reaching this count is discarded

struct FireworksParticle {
    float position[3];
    float velocity[3];
    float acceleration[3];
    float age;
    float lifetime;
    float startSize, endSize;
    uint32_t colour;  // ARGB
    uint32_t light;   // drives the show light
    float fadeIn;     // fractions of the lifetime
    float hold;
};
static_assert(sizeof(FireworksParticle) == 68);

struct CFireworks;

// A firework object: updated every frame until its update returns false.
class CFirework {
public:
    CFirework();
    virtual ~CFirework();
    CFirework(const CFirework&) = delete;
    CFirework& operator=(const CFirework&) = delete;
    virtual bool Update(CFireworks* show, float dt) = 0;
};

struct CFireworks {
    HandleRec* dynasets[FIREWORKS_ARRAYS] = {};
    std::vector<std::unique_ptr<CFirework>> objects;
    HandleRec* light = nullptr;
    bool lightDriver = false;
    HandleRec* model = nullptr;
    float timers[FIREWORKS_LAUNCHERS] = {};
    std::vector<FireworksParticle> particles[FIREWORKS_ARRAYS];
    HandleRec* sound = nullptr;
    uint32_t selector = 0;
};

// A show over four textures (null: none), with its sound (null: silent) and palette selector
// (0: palette A, else B).
CFireworks* FireworksCreate(const char16_t* texture0, const char16_t* texture1, const char16_t* texture2,
                            const char16_t* texture3, const char16_t* sound, uint32_t selector);
// Destroys every live object and releases the show.
void FireworksDestroy(CFireworks* show);
// Per frame: launches, particles, objects and the quads facing the view direction.
void FireworksUpdate(CFireworks* show, float dt, const Coord3f& focus, const Coord3f& direction);
// Appends the show model.
void FireworksQueueModels(CFireworks* show, MapModelList* models);
// Live firework objects of every show.
uint32_t FireworksGetLiveCount();
// A particle's fade at age fraction t: in over fadeIn, held, then out linearly.
float FireworksFade(float t, float fadeIn, float hold);
// The burst colour of a palette selector and an entry (0..5).
uint32_t FireworksPaletteColour(uint32_t selector, uint32_t entry);

// Particle clouds: smoke, sparks, dust and magic drawn as camera-facing quads or
// triangles. A cloud owns emitters that spawn particles along their own moving path
// (a Hermite curve between the last and the current placement, so fast emitters leave
// no gaps), integrates its live particles with a constant acceleration, a per-mass force
// and drag, lets collision planes bounce, damp, stop or kill them, and colours and sizes
// them from ramps baked over their age. A CIGrDynObject (GrDyn.h): the back ends pull
// world-space vertices (GrEffectVertex) and 16-bit indices. Random draws come from
// RandRuntime, so a seed reproduces a cloud. Device thread only; misuse is fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

using HGrCloud = HandleRec*;
using HGrModel = HandleRec*;

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 0x1,  // quads instead of triangles
    GR_CLOUD_FLAT_QUADS = 0x2,     // quads in the world's x-y plane, randomly turned (implies 0x1)
};

// Emitter shapes.
enum : uint32_t {
    GR_CLOUD_SHAPE_RING = 0,
    GR_CLOUD_SHAPE_LINE = 1,
    GR_CLOUD_SHAPE_MODEL = 2,
    GR_CLOUD_SHAPE_RECTANGLE = 3,
    GR_CLOUD_SHAPE_SPHERE = 4,
};

// Collision plane kinds.
enum : uint32_t {
    GR_CLOUD_PLANE_BOUNCE = 0,
    GR_CLOUD_PLANE_DAMP = 1,
    GR_CLOUD_PLANE_STOP = 2,
    GR_CLOUD_PLANE_KILL = 3,
};

// Ranges are {min, max}. A non-zero rebirthProbability needs a rebirth cloud, which is
// only held (no particle is reborn); lifetime->min must be positive.
HGrCloud GrCloudCreate(uint32_t transformIndex, float size, const Coord3f* force, const Coord3f* acceleration,
                       float drag, const float lifetime[2], float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags);
// A new emitter (period > 0, mass->min > 0); its index. Particle storage grows for it.
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float extent[2],
                           const Coord3f* velocity, const float inherit[2], const float radial[2],
                           const float jitter[2], const float mass[2]);
// The emitter takes the current world transform as its placement.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
// Vertices of these submodels of model (or none) feed a model-shaped emitter.
void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model, uint32_t submodelCount,
                            const uint32_t* submodels);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* keyTimes, const uint32_t* keyColors);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* keyTimes, const float* keyScales);
// Texture cells of a columns x rows sheet, count cells from start, played at a rate;
// switches the cloud to quads.
void GrCloudSetFlipbook(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t start, uint32_t count,
                        float framesPerSecond);
// count planes (nx, ny, nz, d) with their kinds and damping factors; replaces the list.
void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* kinds,
                      const float* factors);
// Advances by dt; the first emitterCount emitters spawn where emitterEnabled is non-zero.
// Whether any particle lives.
bool GrCloudUpdate(HGrCloud cloud, float dt, uint32_t emitterCount, const uint32_t* emitterEnabled);
// Removes every emitter; the longest remaining life of the live particles (at least 0).
float GrCloudStop(HGrCloud cloud);

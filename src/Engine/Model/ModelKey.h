// Key tracks: everything a model animates is a run of n strictly increasing key times
// (i32 ticks of 1/100000 s) followed by n values of one kind. These are the interval
// search, the interpolation of vector, rotation and colour values, and the quaternion
// blend and matrix. Pure functions without state; every step rounds to single precision
// so results are the same bit for bit on every build.
// Policies: the interval search needs two keys; the evaluators answer a one-key track
// with that key's value and fail on an empty one ("keyCount").
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct ModelQuat {
    float x, y, z, w;
};

// Three rows of four floats; the fourth element of each row is the translation.
struct ModelMatrix34 {
    float m[3][4];
};

// The key interval [*lo, *lo + 1] around t (n >= 2) and the position of t in it (0..1).
float ModelKeyFind(const int32_t* keyTimes, uint32_t keyCount, int32_t t, uint32_t* lo);
// The last key at or before t (0 before the first key); n >= 2.
uint32_t ModelKeyLowerIndex(const int32_t* keyTimes, uint32_t keyCount, int32_t t);

// A vector track (times, then Coord3f values) at t.
void ModelVec3KeysEval(const void* track, uint32_t keyCount, int32_t t, Coord3f* out);
// A rotation track (times, then quaternions) at t.
void ModelQuatKeysEval(const void* track, uint32_t keyCount, int32_t t, ModelQuat* out);
// A colour track (times, then blue, green, red, alpha bytes) at t, alpha scaled by factor.
void ModelColourKeysEval(const void* track, uint32_t keyCount, int32_t t, float factor, uint8_t out[4]);

// Normalised blend of two rotations along the shorter arc.
void ModelQuatNlerp(const ModelQuat& q0, const ModelQuat& q1, float f, ModelQuat* out);
// Rotation matrix of a unit quaternion with a translation.
void ModelQuatToMatrix(const ModelQuat& q, const Coord3f& translation, ModelMatrix34* out);
// ModelQuatNlerp then ModelQuatToMatrix with no translation.
void ModelQuatBlendToMatrix(const ModelQuat& q0, const ModelQuat& q1, float f, ModelMatrix34* out);

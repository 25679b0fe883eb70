// Key tracks: everything a model animates is a run of n strictly increasing key times
// (i32 ticks of 1/100000 s) followed by n values of one kind. These are the interval
// search, the interpolation of vector, rotation and colour values, and the quaternion
// blend and matrix. Pure functions without state; every step rounds to single precision
// so results are the same bit for bit on every build.
// Policies: the interval search needs two keys; the evaluators answer a one-key track
// with that key's value and fail on an empty one ("keyCount"). The search, the vector and
// rotation evaluators, the blend and the matrix are inline: a pose runs them for every node.
#pragma once

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

struct ModelQuat {
    float x, y, z, w;
};

// Three rows of four floats; the fourth element of each row is the translation.
struct ModelMatrix34 {
    float m[3][4];
};

// The key interval [*lo, *lo + 1] around t (n >= 2) and the position of t in it (0..1).
inline float ModelKeyFind(const int32_t* keyTimes, uint32_t keyCount, int32_t t, uint32_t* lo);
// The last key at or before t (0 before the first key); n >= 2.
uint32_t ModelKeyLowerIndex(const int32_t* keyTimes, uint32_t keyCount, int32_t t);

// A vector track (times, then Coord3f values) at t.
inline void ModelVec3KeysEval(const void* track, uint32_t keyCount, int32_t t, Coord3f* out);
// A rotation track (times, then quaternions) at t.
inline void ModelQuatKeysEval(const void* track, uint32_t keyCount, int32_t t, ModelQuat* out);
// A colour track (times, then blue, green, red, alpha bytes) at t, alpha scaled by factor.
void ModelColourKeysEval(const void* track, uint32_t keyCount, int32_t t, float factor, uint8_t out[4]);

// Normalised blend of two rotations along the shorter arc.
inline void ModelQuatNlerp(const ModelQuat& q0, const ModelQuat& q1, float f, ModelQuat* out);
// Rotation matrix of a unit quaternion with a translation.
inline void ModelQuatToMatrix(const ModelQuat& q, const Coord3f& translation, ModelMatrix34* out);
// ModelQuatNlerp then ModelQuatToMatrix with no translation.
void ModelQuatBlendToMatrix(const ModelQuat& q0, const ModelQuat& q1, float f, ModelMatrix34* out);

namespace IModelKey {

// Tracks come straight out of file records, so values are read without assuming alignment.
template <class T>
T ValueAt(const void* track, uint32_t keyCount, uint32_t index) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(track) + 4 * keyCount + sizeof(T) * index, sizeof(T));
    return value;
}

// Index of the key before the interval holding t: times[lo] <= t < times[lo + 1], given
// times[0] <= t < times[n - 1].
inline uint32_t Search(const int32_t* keyTimes, uint32_t keyCount, int32_t t) {
    uint32_t lo = 0;
    uint32_t hi = keyCount - 1;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (keyTimes[mid] <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The interval and fraction of t, or key 0 at fraction 0 for a one-key track.
inline float Locate(const void* track, uint32_t keyCount, int32_t t, uint32_t* lo) {
    ASSERTMSG(keyCount, "keyCount");
    if (keyCount == 1) {
        *lo = 0;
        return 0.0f;
    }
    return ModelKeyFind(static_cast<const int32_t*>(track), keyCount, t, lo);
}

}  // namespace IModelKey

inline float ModelKeyFind(const int32_t* keyTimes, uint32_t keyCount, int32_t t, uint32_t* lo) {
    ASSERTMSG(keyCount >= 2, "keyCount >= 2");
    if (t <= keyTimes[0]) {
        *lo = 0;
        return 0.0f;
    }
    if (t >= keyTimes[keyCount - 1]) {
        *lo = keyCount - 2;
        return 1.0f;
    }
    uint32_t at = IModelKey::Search(keyTimes, keyCount, t);
    ASSERTMSG(keyTimes[at + 1] > keyTimes[at], "keyTimes[lo+1]>keyTimes[lo]");
    *lo = at;
    // Differences in 64 bits: two i32 times may lie more than 2^31 apart.
    float into = static_cast<float>(static_cast<int64_t>(t) - keyTimes[at]);
    float span = static_cast<float>(static_cast<int64_t>(keyTimes[at + 1]) - keyTimes[at]);
    return into / span;
}

inline void ModelVec3KeysEval(const void* track, uint32_t keyCount, int32_t t, Coord3f* out) {
    uint32_t lo;
    float f = IModelKey::Locate(track, keyCount, t, &lo);
    Coord3f a = IModelKey::ValueAt<Coord3f>(track, keyCount, lo);
    if (keyCount == 1) {
        *out = a;
        return;
    }
    Coord3f b = IModelKey::ValueAt<Coord3f>(track, keyCount, lo + 1);
    *out = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

inline void ModelQuatKeysEval(const void* track, uint32_t keyCount, int32_t t, ModelQuat* out) {
    uint32_t lo;
    float f = IModelKey::Locate(track, keyCount, t, &lo);
    ModelQuat a = IModelKey::ValueAt<ModelQuat>(track, keyCount, lo);
    if (keyCount == 1) {
        *out = a;
        return;
    }
    ModelQuatNlerp(a, IModelKey::ValueAt<ModelQuat>(track, keyCount, lo + 1), f, out);
}

inline void ModelQuatNlerp(const ModelQuat& q0, const ModelQuat& q1, float f, ModelQuat* out) {
    float dot = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    float a = 1.0f - f;
    float b = dot < 0.0f ? -f : f;  // the shorter arc
    ModelQuat r = {a * q0.x + b * q1.x, a * q0.y + b * q1.y, a * q0.z + b * q1.z, a * q0.w + b * q1.w};
    float m = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    float k;
    if (m >= 0.9f && m <= 1.1f) {
        // Near unit length one Newton step of 1 / sqrt(m) from 3 - m is close enough.
        k = 3.0f - m;
        k = k * ((12.0f - m * (k * k)) * 0.0625f);
    } else {
        k = 1.0f / std::sqrt(m);
    }
    *out = {k * r.x, k * r.y, k * r.z, k * r.w};
}

inline void ModelQuatToMatrix(const ModelQuat& q, const Coord3f& translation, ModelMatrix34* out) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    *out = {{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), translation.x},
             {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), translation.y},
             {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), translation.z}}};
}

#include "Engine/Model/ModelKey.h"

#include "Base/Os/Assert.h"

#include <cmath>
#include <cstring>

namespace {

// Tracks come straight out of file records, so values are read without assuming alignment.
template <class T>
T ValueAt(const void* track, uint32_t keyCount, uint32_t index) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(track) + 4 * keyCount + sizeof(T) * index, sizeof(T));
    return value;
}

const int32_t* TimesOf(const void* track) {
    return static_cast<const int32_t*>(track);
}

// The interval and fraction of t, or key 0 at fraction 0 for a one-key track.
float Locate(const void* track, uint32_t keyCount, int32_t t, uint32_t* lo) {
    ASSERTMSG(keyCount, "keyCount");
    if (keyCount == 1) {
        *lo = 0;
        return 0.0f;
    }
    return ModelKeyFind(TimesOf(track), keyCount, t, lo);
}

// Index of the key before the interval holding t: times[lo] <= t < times[lo + 1], given
// times[0] <= t < times[n - 1].
uint32_t Search(const int32_t* keyTimes, uint32_t keyCount, int32_t t) {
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

uint8_t LerpByte(uint8_t c, uint8_t d, float f, float scale) {
    float value = static_cast<float>(c) + f * static_cast<float>(static_cast<int>(d) - static_cast<int>(c));
    return MathTruncSaturate<uint8_t>(value * scale);
}

}  // namespace

float ModelKeyFind(const int32_t* keyTimes, uint32_t keyCount, int32_t t, uint32_t* lo) {
    ASSERTMSG(keyCount >= 2, "keyCount >= 2");
    if (t <= keyTimes[0]) {
        *lo = 0;
        return 0.0f;
    }
    if (t >= keyTimes[keyCount - 1]) {
        *lo = keyCount - 2;
        return 1.0f;
    }
    uint32_t at = Search(keyTimes, keyCount, t);
    ASSERTMSG(keyTimes[at + 1] > keyTimes[at], "keyTimes[lo+1]>keyTimes[lo]");
    *lo = at;
    // Differences in 64 bits: two i32 times may lie more than 2^31 apart.
    float into = static_cast<float>(static_cast<int64_t>(t) - keyTimes[at]);
    float span = static_cast<float>(static_cast<int64_t>(keyTimes[at + 1]) - keyTimes[at]);
    return into / span;
}

uint32_t ModelKeyLowerIndex(const int32_t* keyTimes, uint32_t keyCount, int32_t t) {
    ASSERTMSG(keyCount >= 2, "keyCount >= 2");
    if (t >= keyTimes[keyCount - 1])
        return keyCount - 1;
    if (t < keyTimes[1])
        return 0;
    uint32_t at = Search(keyTimes, keyCount, t);
    ASSERTMSG(keyTimes[at + 1] > keyTimes[at], "keyTimes[lo+1]>keyTimes[lo]");
    return at;
}

void ModelVec3KeysEval(const void* track, uint32_t keyCount, int32_t t, Coord3f* out) {
    uint32_t lo;
    float f = Locate(track, keyCount, t, &lo);
    Coord3f a = ValueAt<Coord3f>(track, keyCount, lo);
    if (keyCount == 1) {
        *out = a;
        return;
    }
    Coord3f b = ValueAt<Coord3f>(track, keyCount, lo + 1);
    *out = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

void ModelQuatKeysEval(const void* track, uint32_t keyCount, int32_t t, ModelQuat* out) {
    uint32_t lo;
    float f = Locate(track, keyCount, t, &lo);
    ModelQuat a = ValueAt<ModelQuat>(track, keyCount, lo);
    if (keyCount == 1) {
        *out = a;
        return;
    }
    ModelQuatNlerp(a, ValueAt<ModelQuat>(track, keyCount, lo + 1), f, out);
}

void ModelColourKeysEval(const void* track, uint32_t keyCount, int32_t t, float factor, uint8_t out[4]) {
    uint32_t lo;
    float f = Locate(track, keyCount, t, &lo);
    const uint8_t* values = static_cast<const uint8_t*>(track) + 4 * keyCount;
    const uint8_t* c = values + 4 * lo;
    const uint8_t* d = keyCount == 1 ? c : c + 4;
    for (int i = 0; i < 3; ++i)
        out[i] = LerpByte(c[i], d[i], f, 1.0f);
    out[3] = LerpByte(c[3], d[3], f, factor);
}

void ModelQuatNlerp(const ModelQuat& q0, const ModelQuat& q1, float f, ModelQuat* out) {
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

void ModelQuatToMatrix(const ModelQuat& q, const Coord3f& translation, ModelMatrix34* out) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    *out = {{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), translation.x},
             {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), translation.y},
             {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), translation.z}}};
}

void ModelQuatBlendToMatrix(const ModelQuat& q0, const ModelQuat& q1, float f, ModelMatrix34* out) {
    ModelQuat q;
    ModelQuatNlerp(q0, q1, f, &q);
    ModelQuatToMatrix(q, Coord3f{0.0f, 0.0f, 0.0f}, out);
}

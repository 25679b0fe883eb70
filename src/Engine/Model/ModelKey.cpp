#include "Engine/Model/ModelKey.h"

#include "Base/Os/Assert.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t LerpByte(uint8_t c, uint8_t d, float f, float scale) {
    float value = static_cast<float>(c) + f * static_cast<float>(static_cast<int>(d) - static_cast<int>(c));
    return MathTruncSaturate<uint8_t>(value * scale);
}

}  // namespace

uint32_t ModelKeyLowerIndex(const int32_t* keyTimes, uint32_t keyCount, int32_t t) {
    ASSERTMSG(keyCount >= 2, "keyCount >= 2");
    if (t >= keyTimes[keyCount - 1])
        return keyCount - 1;
    if (t < keyTimes[1])
        return 0;
    uint32_t at = IModelKey::Search(keyTimes, keyCount, t);
    ASSERTMSG(keyTimes[at + 1] > keyTimes[at], "keyTimes[lo+1]>keyTimes[lo]");
    return at;
}

void ModelColourKeysEval(const void* track, uint32_t keyCount, int32_t t, float factor, uint8_t out[4]) {
    uint32_t lo;
    float f = IModelKey::Locate(track, keyCount, t, &lo);
    const uint8_t* values = static_cast<const uint8_t*>(track) + 4 * keyCount;
    const uint8_t* c = values + 4 * lo;
    const uint8_t* d = keyCount == 1 ? c : c + 4;
    for (int i = 0; i < 3; ++i)
        out[i] = LerpByte(c[i], d[i], f, 1.0f);
    out[3] = LerpByte(c[3], d[3], f, factor);
}

void ModelQuatBlendToMatrix(const ModelQuat& q0, const ModelQuat& q1, float f, ModelMatrix34* out) {
    ModelQuat q;
    ModelQuatNlerp(q0, q1, f, &q);
    ModelQuatToMatrix(q, Coord3f{0.0f, 0.0f, 0.0f}, out);
}

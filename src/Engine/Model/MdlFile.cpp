// Decoders of the stored model file.
#include "Engine/Model/MdlFile.h"

#include <cmath>

#include "Base/Rtl/Log.h"

// The first byte of a key holds six magnitude bits, bit 6 set to add or clear to subtract, and bit
// 7 when more bytes follow. Bytes 4A 40 03 change the step by +10, 0 and -3, giving the values 10,
// 20 and 27. On failure neither cursor moves, though values already decoded stay written in the
// output, which needs room for 4 n bytes.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** out, const uint8_t** in, const uint8_t* end, uint32_t n) {
    const uint8_t* p = *in;
    uint8_t* dst = *out;
    // The value and its step (last value less the one before) are carried instead of the two
    // last values: each key then adds once to each, not three times in a row to the value.
    uint32_t last1 = 0, step = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (p >= end)
            return false;
        uint8_t b = *p++;
        const bool add = b & 0x40;
        uint32_t magnitude = b & 0x3F;
        static constexpr uint32_t kShifts[4] = {6, 13, 20, 27};
        for (int level = 0; (b & 0x80) && level < 4; ++level) {
            if (p >= end) {
                LogMsgAnsi(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
                return false;
            }
            b = *p++;
            if (level == 3) {
                // The fifth byte lands at bit 27, so only five of its bits fit in 32; the limit
                // also rules out a further continuation bit.
                if (b >= 32) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                    return false;
                }
                magnitude |= uint32_t(b) << kShifts[level];
                break;
            }
            magnitude |= uint32_t(b & 0x7F) << kShifts[level];
        }
        // Values never decrease, so the step is never negative.
        const uint32_t nextStep = step + (add ? magnitude : 0u - magnitude);
        const uint32_t v = last1 + nextStep;
        // Unsigned arithmetic wraps, so a negative step shows up as a smaller sum: last1 10 with
        // step -3 gives 7 and is refused.
        if (v < last1) {
            LogMsgAnsi(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", v, last1,
                       last1 - step, magnitude);
            LogMsgAnsi(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
            return false;
        }
        step = nextStep;
        last1 = v;
        MdlStore32(dst, v);
        dst += 4;
    }
    *in = p;
    *out = dst;
    return true;
}

// Here bit 6 set means subtract, the reverse of the key time decoder. With previous 100, bytes C5
// 02 give magnitude 5 + (2 << 6) = 133, and 100 - 133 wraps to 65503.
bool ExpandSignedDeltaVLEToWordChecked(const uint8_t** in, const uint8_t* end, uint16_t* out, uint16_t previous) {
    const uint8_t* p = *in;
    if (p >= end) {
        LogMsgAnsi(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 0);
        return false;
    }
    uint8_t b = *p++;
    const bool subtract = b & 0x40;
    uint32_t magnitude = b & 0x3F;
    if (b & 0x80) {
        if (p >= end) {
            LogMsgAnsi(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 1);
            return false;
        }
        b = *p++;
        magnitude |= uint32_t(b & 0x7F) << 6;
        if (b & 0x80) {
            if (p >= end) {
                LogMsgAnsi(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 2);
                return false;
            }
            b = *p++;
            // Three bits at shift 13 complete the 16-bit magnitude.
            if (b >= 8) {
                LogMsgAnsi(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 3);
                return false;
            }
            magnitude |= uint32_t(b) << 13;
        }
    }
    *out = uint16_t(subtract ? previous - magnitude : previous + magnitude);
    *in = p;
    return true;
}

// Word 0 maps to -pi and 65535 to about +pi, so a delta that wraps continues around the circle.
float MdlAngleFromWord(uint16_t word) {
    return float(word) * 9.5875264e-5f - 3.1415927f;
}

bool MdlUnpackUnit(uint16_t a, uint16_t b, float out[3]) {
    const float x = float(a) * 3.0518044e-5f - 1.0f;
    const float y = float(b & 0x7FFF) * 6.1037019e-5f - 1.0f;
    float xy = x * x + y * y;
    // The clamp keeps rounding or bad input from taking the root of a negative number, which would
    // yield NaN.
    float z = std::sqrt(1.0f - (xy < 1.0f ? xy : 1.0f));
    if (b & 0x8000)
        z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    const float magSq = xy + z * z;
    // Since z completes the length whenever xy is below 1, only an xy too far above 1 fails; out
    // is filled either way.
    return std::fabs(magSq - 1.0f) < 0.14f;
}

bool MdlDecodeCoordRuns(uint32_t n, const uint8_t* fractions, uint32_t fractionStride, uint32_t runCount,
                        const uint8_t* runLengths, const uint8_t* runBases, float* out, uint32_t outStride) {
    uint32_t run = 0;
    uint32_t left = runCount ? MdlLoad16(runLengths) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A loop, since runs of length zero must be skipped.
        while (left == 0) {
            if (++run >= runCount)
                return false;
            left = MdlLoad16(runLengths + 2 * run);
        }
        // The signed cast makes base FFFF mean -1, not 65535.
        const auto base = int16_t(MdlLoad16(runBases + 2 * run));
        out[i * outStride] = float(base) + float(MdlLoad16(fractions + i * fractionStride)) * 1.5259022e-5f;
        --left;
    }
    return true;
}

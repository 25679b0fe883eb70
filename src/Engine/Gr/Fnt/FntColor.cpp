/*
 * Turns a text colour and two grey level ranges into a table of device pixels and caches it.
 * FntColorGet hashes the key to a bucket, compares full keys there and runs Build on a miss. A
 * lookup resets the ramp's age and FntColorAge raises it, so a ramp in steady use stays while an
 * idle one is freed. The buckets and the pixel callback are shared without a lock.
 */
#include "Engine/Gr/Fnt/FntColor.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDev.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t BUCKETS = 64;
constexpr uint32_t MAX_AGE = 6001;

struct RampKey {
    uint32_t format;
    uint32_t colour;
    uint8_t alphaRange[2];
    uint8_t shadeRange[2];

    bool operator==(const RampKey& o) const {
        return format == o.format && colour == o.colour && alphaRange[0] == o.alphaRange[0] &&
               alphaRange[1] == o.alphaRange[1] && shadeRange[0] == o.shadeRange[0] &&
               shadeRange[1] == o.shadeRange[1];
    }
};

struct Ramp {
    RampKey key;
    uint32_t m_ramp[FONT_RAMP_ROWS * 256];
    uint32_t age;
};

FntPixelFunc s_pixelFunc;
std::vector<std::unique_ptr<Ramp>> s_buckets[BUCKETS];

// A plain byte sum, so keys with swapped bytes share a bucket and the full comparison decides.
// Format 2, colour 0xFF000000 and ranges 10, 200 and 100, 250 add up to 817, and 817 & 63 is 49.
uint32_t Bucket(const RampKey& key) {
    uint32_t sum = key.format;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        sum += (key.colour >> shift) & 0xFF;
    sum += key.alphaRange[0] + key.alphaRange[1] + key.shadeRange[0] + key.shadeRange[1];
    return sum & (BUCKETS - 1);
}

uint32_t Pixel(uint32_t format, uint32_t argb) {
    return s_pixelFunc ? s_pixelFunc(format, argb) : argb;
}

void Build(Ramp* ramp) {
    const RampKey& key = ramp->key;
    int e0 = key.alphaRange[0], e1 = key.alphaRange[1];
    int g0 = key.shadeRange[0], g1 = key.shadeRange[1];
    ASSERTMSG(g0, "denom");
    int base[3], bright[3], dark[3];  // B, G, R
    int a = int(key.colour >> 24);
    for (int c = 0; c < 3; ++c)
        base[c] = int((key.colour >> (8 * c)) & 0xFF);
    for (int c = 0; c < 3; ++c) {
        int y = base[(c + 1) % 3], z = base[(c + 2) % 3];
        // A grey v becomes 2v, capped at 255; 90 beside 60 and 30 becomes (450 + 60) / 3 = 170.
        bright[c] = std::min(255, (5 * base[c] + std::max(y, z)) / 3);
        // With e1 50 and g0 100 the channel is halved; once e1 reaches g0, dark equals base.
        dark[c] = base[c] * std::min(e1, g0) / g0;
    }
    int alpha[256], channel[256][3];
    for (int i = 0; i < 256; ++i) {
        // If e1 is not above e0, the middle case is never reached, so the divisor stays positive
        // and alpha jumps from 0 to a.
        alpha[i] = i <= e0 ? 0 : i < e1 ? a * (i - e0) / (e1 - e0) : a;
        for (int c = 0; c < 3; ++c) {
            int v;
            // The order of tests keeps both divisors positive: one branch divides where g0 < i <
            // g1, the other where e1 < i <= g0.
            if (i > g0) {
                if (i >= g1) {
                    v = bright[c];
                } else {
                    ASSERTMSG(g1 - g0, "denom");
                    v = base[c] + (bright[c] - base[c]) * (i - g0) / (g1 - g0);
                }
            } else if (i <= e1) {
                v = dark[c];
            } else {
                ASSERTMSG(g0 - e1, "denom");
                v = dark[c] + (base[c] - dark[c]) * (i - e1) / (g0 - e1);
            }
            channel[i][c] = v;
        }
    }
    auto pack = [](int alphaValue, const int* bgr) {
        return uint32_t(alphaValue) << 24 | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]);
    };
    for (int i = 0; i < 256; ++i)
        ramp->m_ramp[FONT_RAMP_NORMAL + i] = Pixel(key.format, pack(alpha[i], channel[i]));
    for (int k = 0; k < 16; ++k) {
        int backdrop = alpha[16 * k];
        for (int i = 0; i < 256; ++i) {
            // Text over black: backdrop 128 and text alpha 128 give 255 - 63 = 192. Black adds no
            // colour, so a channel of 200 becomes 200 * 128 / 192 = 133.
            int blended = 255 - (255 - backdrop) * (255 - alpha[i]) / 255;
            int bgr[3];
            for (int c = 0; c < 3; ++c)
                bgr[c] = blended ? channel[i][c] * alpha[i] / blended : channel[i][c];
            uint32_t index = FONT_RAMP_BLENDED_BLACK + 256 * k + i;
            ramp->m_ramp[index] = Pixel(key.format, pack(blended, bgr));
            // alpha[0] is 0 for any range, so k = 0 has no backdrop and must repeat the plain row.
            ASSERTMSG(k || (ramp->m_ramp[index] == ramp->m_ramp[FONT_RAMP_NORMAL + i]),
                      "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
        }
    }
}

}  // namespace

// The callback is not part of the key, so ramps already cached keep their old pixels until they
// are freed.
void FntColorSetPixelFunc(FntPixelFunc func) {
    s_pixelFunc = func;
}

// The pointer survives growth of the bucket, because each ramp has its own allocation, but ends
// when FntColorAge frees the ramp.
const uint32_t* FntColorGet(uint32_t format, uint32_t colour, const uint8_t alphaRange[2],
                            const uint8_t shadeRange[2]) {
    GrDevSetHook(GR_DEV_HOOK_GLYPH_CACHE_AGE, [](uint32_t all) { FntColorAge(all != 0); });
    RampKey key{format, colour, {alphaRange[0], alphaRange[1]}, {shadeRange[0], shadeRange[1]}};
    auto& bucket = s_buckets[Bucket(key)];
    for (auto& ramp : bucket)
        if (ramp->key == key) {
            ramp->age = 0;
            return ramp->m_ramp;
        }
    auto ramp = std::make_unique<Ramp>();
    ramp->key = key;
    ramp->age = 0;
    Build(ramp.get());
    bucket.push_back(std::move(ramp));
    return bucket.back()->m_ramp;
}

void FntColorAge(bool all) {
    for (auto& bucket : s_buckets) {
        if (all) {
            bucket.clear();
            continue;
        }
        // A ramp survives 6000 agings after its last lookup and goes at the next one.
        std::erase_if(bucket, [](std::unique_ptr<Ramp>& ramp) { return ++ramp->age >= MAX_AGE; });
    }
}

uint32_t IFntColorGetCount() {
    uint32_t count = 0;
    for (auto& bucket : s_buckets)
        count += static_cast<uint32_t>(bucket.size());
    return count;
}

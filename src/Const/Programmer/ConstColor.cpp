// Colours of characters and items: colour entries (five bytes that decode into five
// floats), interface colour ids, guild colours and the two forms of item dye colours.
// All arithmetic is single precision, as the stored tables were made with.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Services/Color.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr float PI = 3.14159265f;
// Decodes to 0, 1, 0, about 1 and 1. The fields are 3, 2, 0, 14 and 0, and the fourth gives 14 *
// 2.214 / 31, or 0.9999.
constexpr uint32_t IDENTITY_BITS = 57400;  // 0xE038
constexpr uint32_t MATERIAL_FALLBACK = 1;
constexpr uint32_t DYE_MAX = 4;

// The tables store floats as their bit patterns; memcpy reinterprets them without breaking the
// aliasing rules.
float Float(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The clamp comes before the cast, because converting a float outside the byte's range is
// undefined.
uint8_t RoundByte(float value) {
    float r = std::round(value);
    return static_cast<uint8_t>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

// The bit-field form: (bits, shift, low, high) of each output float, with the scale
// from a field to its range worked out once.
struct Field {
    uint32_t bits, shift;
    float low, high;
};
constexpr Field s_fields[5] = {
    {2, 14, -0.25f, 0.0f}, {2, 12, 0.5f, 1.25f}, {5, 7, 0.0f, 2.0f * PI}, {5, 2, 0.0f, 2.214f}, {2, 0, 1.0f, 1.3f},
};
struct FieldScales {
    float scale[5];    // (2^bits - 1) / (high - low)
    float inverse[5];
};
const FieldScales& Scales() {
    static const FieldScales scales = [] {
        FieldScales s{};
        for (uint32_t i = 0; i < 5; ++i) {
            // The largest field value has to land on high, hence 2^bits - 1. For the first field
            // that is 3 / 0.25 = 12 steps per unit.
            s.scale[i] = static_cast<float>((1u << s_fields[i].bits) - 1) / (s_fields[i].high - s_fields[i].low);
            s.inverse[i] = 1.0f / s.scale[i];
        }
        return s;
    }();
    return scales;
}

// Ids past the table take its last entry; 0 is not a colour and fails the assertion.
uint32_t InterfaceId(uint32_t colorId) {
    ASSERTMSG(colorId, "colorId");
    return colorId < IConst::s_colorArgb.size() ? colorId : static_cast<uint32_t>(IConst::s_colorArgb.size()) - 1;
}

// The usable dye ids of a dye-form value, lowest nibble first; count may exceed DYE_MAX.
uint32_t DyeIds(uint32_t packed, uint32_t ids[8]) {
    uint32_t count = 0;
    for (uint32_t n = 0; n < 8; ++n) {
        // A nibble that is 0 or no known dye is skipped without leaving a gap in ids. All eight
        // can be usable, so ids needs eight places.
        uint32_t id = packed >> (n * 4) & 0xF;
        if (id && id < ITEM_COLORS)
            ids[count++] = id;
    }
    return count;
}

// Mixes dyes by averaging them as RGB and packing the result into a new entry. The count must be 1
// to DYE_MAX: rgb has room for no more, and 0 would divide by zero.
void DecodeDyes(const uint32_t* ids, uint32_t count, uint32_t material, float out[5]) {
    uint8_t rgb[DYE_MAX * 3];
    uint32_t sum0 = 0, sum1 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = ConstItemGetMaterialColor(ids[i], material);
        ConstColorEntryToRgb(entry, rgb + i * 3);
        sum0 += entry[0];
        sum1 += entry[1];
    }
    uint8_t average[3];
    ColorAverageRgb(rgb, count, average);
    float h, s, l;
    // The average is in blue, green, red order, as ConstColorEntryToRgb writes it, so index 2 is
    // red.
    ColorRgbToHsl(average[2] / 255.0f, average[1] / 255.0f, average[0] / 255.0f, &h, &s, &l);
    // Bytes 0 and 1 are integer means of the source entries, the second raised by 10. Hue,
    // saturation and lightness come from the mixed colour: a saturation of 0.5 is stored as 0.6 *
    // 63.75, rounded to 38.
    uint8_t entry[5] = {
        static_cast<uint8_t>(sum0 / count), static_cast<uint8_t>(10 + sum1 / count), RoundByte(h * 255.0f),
        RoundByte((s + 0.1f) * 255.0f * 0.25f), RoundByte(l * 255.0f),
    };
    ConstColorDecodeEntry(entry, out);
}

void DecodeBits(uint32_t packed, float out[5]) {
    const FieldScales& scales = Scales();
    for (uint32_t i = 0; i < 5; ++i) {
        // Shifts the field down and masks it to its width. A second field of 2 becomes 0.5 + 2 *
        // 0.25 = 1.
        uint32_t field = packed >> s_fields[i].shift & ((1u << s_fields[i].bits) - 1);
        out[i] = s_fields[i].low + static_cast<float>(field) * scales.inverse[i];
    }
}

}  // namespace

// Each byte has its own zero point and scale. The entry 128, 64, 0, 64, 128 decodes to 0, 1, 0, 1,
// 1.
void ConstColorDecodeEntry(const uint8_t entry[5], float out[5]) {
    out[0] = static_cast<float>(static_cast<int32_t>(entry[0]) - 128) / 255.0f;
    out[1] = static_cast<float>(entry[1]) / 64.0f;
    out[2] = static_cast<float>(entry[2]) * PI / 128.0f;
    out[3] = static_cast<float>(entry[3]) / 64.0f;
    out[4] = static_cast<float>(entry[4]) / 128.0f;
}

void ConstColorEntryToRgb(const uint8_t entry[5], uint8_t bgr[3]) {
    float hue = static_cast<float>(entry[2]) / 255.0f;
    // A byte of 64 is full saturation; larger ones are cut to 1 for the conversion.
    float saturation = static_cast<float>(entry[3]) / 64.0f;
    if (saturation > 1.0f)
        saturation = 1.0f;
    // Squeezes the byte into 0.25 to 0.75, so an entry never turns fully black or white here.
    float lightness = static_cast<float>(entry[4]) / 510.0f + 0.25f;
    float r, g, b;
    ColorHslToRgb(hue, saturation, lightness, &r, &g, &b);
    bgr[0] = RoundByte(b * 255.0f);
    bgr[1] = RoundByte(g * 255.0f);
    bgr[2] = RoundByte(r * 255.0f);
}

void ConstDecodeAngleScale(const uint8_t bytes[3], double out[3]) {
    // The angle is in hundredths of a turn. Adding 100 moves a negative angle on by one full turn:
    // -50 becomes 50, which decodes to pi.
    uint8_t a = bytes[0] & 0x80 ? static_cast<uint8_t>(bytes[0] + 100) : bytes[0];
    out[0] = static_cast<int8_t>(a) * 2.0 * M_PI / 100.0;
    // Scales are signed hundredths around 1, so -20 gives 0.8.
    out[1] = static_cast<int8_t>(bytes[1]) * 0.01 + 1.0;
    out[2] = static_cast<int8_t>(bytes[2]) * 0.01 + 1.0;
}

uint32_t ConstColorGetArgb(uint32_t colorId) {
    return IConst::s_colorArgb[InterfaceId(colorId)];
}

uint32_t ConstColorGetArgbLight(uint32_t colorId) {
    return IConst::s_colorArgbLight[InterfaceId(colorId)];
}

uint32_t ConstColorGetName(uint32_t colorId) {
    return IConst::s_colorName[InterfaceId(colorId)];
}

void ConstColorGetTint(uint32_t colorId, float out[5]) {
    const ConstFloat5& tint = IConst::s_colorTint[InterfaceId(colorId)];
    for (uint32_t i = 0; i < 5; ++i)
        out[i] = Float(tint.word[i]);
}

uint32_t ConstColorPackGuild(ConstGuildColor color) {
    ASSERTMSG(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    ASSERTMSG(color.colorId < COLOR_COUNT_GUILD, "color.colorId < COLOR_COUNT_GUILD");
    // The brightness is the low digit in base COLOR_COUNT_GUILD_BRIGHTNESS; ConstColorUnpackGuild
    // recovers both parts by division and remainder.
    return color.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + color.brightness;
}

ConstGuildColor ConstColorUnpackGuild(uint32_t packed) {
    ASSERTMSG(packed < 256, "packed < 256");
    return ConstGuildColor{packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

void ConstColorDecodeGuild(ConstGuildColor color, float out[5]) {
    ASSERTMSG(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    ASSERTMSG(color.colorId < COLOR_COUNT_GUILD, "color.colorId < COLOR_COUNT_GUILD");
    ASSERTMSG(out, "result");
    const ConstFloat5& record = IConst::s_guildColor[color.colorId];
    float low = Float(IConst::s_guildBrightness[color.colorId].word[0]);
    float high = Float(IConst::s_guildBrightness[color.colorId].word[1]);
    // Brightness moves only the first output, in a straight line from low at 0 to high at 15. The
    // other four come from the record, whose word 0 therefore belongs to out[1].
    out[0] = low + static_cast<float>(color.brightness) / 15.0f * (high - low);
    for (uint32_t i = 1; i < 5; ++i)
        out[i] = Float(record.word[i - 1]);
}

void ConstColorGetGuildColor(uint32_t packed, float out[5]) {
    ConstColorDecodeGuild(ConstColorUnpackGuild(packed), out);
}

// For values that may be out of range: from 256 up it returns false and leaves out alone, where
// ConstColorGetGuildColor would assert.
bool ConstColorTryGetGuildColor(uint32_t packed, float out[5]) {
    if (packed >= 256)
        return false;
    ConstColorGetGuildColor(packed, out);
    return true;
}

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags) {
    return flags & ITEM_COLOR_FLAG_DYE ? packed == ITEM_COLOR_IDENTITY : packed == IDENTITY_BITS;
}

void ConstItemColorDecode(uint32_t packed, uint32_t flags, uint32_t material, float out[5]) {
    if (!(flags & ITEM_COLOR_FLAG_DYE))
        return DecodeBits(packed, out);
    ASSERTMSG(packed != ITEM_COLOR_IDENTITY, "packed != ITEM_COLOR_IDENTITY");
    if (material >= ITEM_MATERIALS)
        material = MATERIAL_FALLBACK;
    // A value up to 15 is a single dye in the lowest nibble and uses its stored entry directly.
    // One dye in a higher nibble, as in 0x30, goes through DecodeDyes instead and can come out
    // differently.
    if (packed <= 15)
        return ConstColorDecodeEntry(ConstItemGetMaterialColor(packed, material), out);
    uint32_t ids[8];
    uint32_t count = DyeIds(packed, ids);
    ASSERTMSG(count <= DYE_MAX, "colorCount < arrsize(colors)");
    ASSERTMSG(count, "colorCount");
    DecodeDyes(ids, count, material, out);
}

// Follows ConstItemColorDecode but answers false where that asserts: for the identity value, a
// lone id of ITEM_COLORS or more, or no usable nibble. On false, out is not written.
bool ConstItemColorTryDecode(uint32_t packed, uint32_t flags, uint32_t material, float out[5]) {
    if (!(flags & ITEM_COLOR_FLAG_DYE)) {
        DecodeBits(packed, out);
        return true;
    }
    if (packed == ITEM_COLOR_IDENTITY || (packed <= 15 && packed >= ITEM_COLORS))
        return false;
    if (material >= ITEM_MATERIALS)
        material = MATERIAL_FALLBACK;
    if (packed <= 15) {
        ConstColorDecodeEntry(ConstItemGetMaterialColor(packed, material), out);
        return true;
    }
    uint32_t ids[8];
    uint32_t count = DyeIds(packed, ids);
    if (!count)
        return false;
    // Of more than four usable dyes only the lowest four nibbles count, which keeps DecodeDyes
    // within its buffer.
    DecodeDyes(ids, count < DYE_MAX ? count : DYE_MAX, material, out);
    return true;
}

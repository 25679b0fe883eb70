/*
 * Serialises an environment layout into one byte chunk, low byte first. The entry helpers each
 * turn typed values into the raw bytes of one table entry, EnvWriterAddDefaults appends one such
 * entry to each of the eight tables, and EnvWriterBuild writes the signature, the version and then
 * the tagged records in rising tag order up to the end tag 255. Table entries are copied as they
 * are, without a length, so their size has to follow from the table and the version.
 */
#include "MapWriter/EnvWriter.h"

#include <cstring>

namespace {

// Keeps only the low 16 bits of v, so a count of 65536 would be written as 0.
void U16(EnvWriterBytes* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void U32(EnvWriterBytes* out, uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}

void F32(EnvWriterBytes* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(out, bits);
}

void Bytes(EnvWriterBytes* out, const uint8_t* bytes, uint32_t count) {
    // Byte by byte: gcc 12 at -O3 takes a range insert into a small vector for an access
    // out of bounds (-Warray-bounds, a false positive in the standard header).
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(bytes[i]);
}

}  // namespace

EnvWriterBytes EnvWriterCloud(uint8_t intensity, uint8_t fade, uint32_t height, uint8_t tiling, uint8_t speed,
                              uint16_t texture) {
    EnvWriterBytes out{intensity, fade};
    U32(&out, height);
    out.push_back(tiling);
    out.push_back(speed);
    U16(&out, texture);
    return out;
}

EnvWriterBytes EnvWriterPost(uint8_t bloom, uint8_t amountB, uint8_t amountA, const uint8_t tint[3]) {
    EnvWriterBytes out{bloom, amountB, amountA};
    Bytes(&out, tint, 3);
    return out;
}

EnvWriterBytes EnvWriterFog(const uint8_t colour[3], uint32_t start, uint32_t end, int32_t heightStart, int32_t heightEnd) {
    EnvWriterBytes out;
    Bytes(&out, colour, 3);
    U32(&out, start);
    U32(&out, end);
    U32(&out, static_cast<uint32_t>(heightStart));
    U32(&out, static_cast<uint32_t>(heightEnd));
    return out;
}

EnvWriterBytes EnvWriterLight(const uint8_t secondary[3], uint8_t secondaryIntensity, const uint8_t sun[3],
                              uint8_t sunIntensity) {
    EnvWriterBytes out;
    Bytes(&out, secondary, 3);
    out.push_back(secondaryIntensity);
    Bytes(&out, sun, 3);
    out.push_back(sunIntensity);
    return out;
}

EnvWriterBytes EnvWriterName(uint16_t string) {
    EnvWriterBytes out;
    U16(&out, string);
    return out;
}

// An entry takes 15 bytes, or 16 when wide adds hazeOffset at the end; wide has to agree with the
// version the chunk is built with.
EnvWriterBytes EnvWriterSky(uint8_t domeScale, const uint16_t strings[4], uint8_t hazeDistance, uint16_t scroll1,
                            uint16_t scroll2, uint8_t sunSize, bool wide, uint8_t hazeOffset) {
    EnvWriterBytes out{domeScale};
    for (int i = 0; i < 4; ++i)
        U16(&out, strings[i]);
    out.push_back(hazeDistance);
    U16(&out, scroll1);
    U16(&out, scroll2);
    out.push_back(sunSize);
    if (wide)
        out.push_back(hazeOffset);
    return out;
}

EnvWriterBytes EnvWriterWater(uint8_t mode, uint8_t flags, const float values[10], const uint8_t colourA[4],
                              const uint8_t colourB[4], uint16_t textureA, uint16_t textureB) {
    // Three zero bytes follow the flags, which makes the entry 5 + 40 + 8 + 4 = 57 bytes.
    EnvWriterBytes out{mode, flags, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        F32(&out, values[i]);
    Bytes(&out, colourA, 4);
    Bytes(&out, colourB, 4);
    U16(&out, textureA);
    U16(&out, textureB);
    return out;
}

EnvWriterBytes EnvWriterWind(uint8_t direction, uint8_t elevation, uint8_t gust, uint8_t speed) {
    return {direction, elevation, gust, speed};
}

// Entries are appended, so they get index 0 only in tables that are still empty. Set version
// before the call: its high half picks the sky entry's size here, and a later change would leave
// that entry at the old size.
void EnvWriterAddDefaults(EnvWriterLayout* layout) {
    // Four bytes are there for the water colours; the post, fog and light entries read the first
    // three.
    const uint8_t grey[4] = {128, 128, 128, 128};
    const uint16_t none[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const float values[10] = {};
    layout->tables[0].push_back(EnvWriterCloud(128, 0, 1600, 48, 64, 0xFFFF));
    layout->tables[1].push_back(EnvWriterPost(0, 128, 0, grey));
    layout->tables[2].push_back(EnvWriterFog(grey, 1000, 2000, 0, 0));
    layout->tables[3].push_back(EnvWriterLight(grey, 128, grey, 128));
    layout->tables[4].push_back(EnvWriterName(0xFFFF));
    layout->tables[5].push_back(EnvWriterSky(128, none, 0, 32768, 32768, 0, (layout->version >> 16) != 0, 0));
    layout->tables[6].push_back(EnvWriterWater(1, 7, values, grey, grey, 0xFFFF, 0xFFFF));
    layout->tables[7].push_back(EnvWriterWind(0, 0, 0, 0));
}

EnvWriterBytes EnvWriterBuild(const EnvWriterLayout& layout) {
    EnvWriterBytes out;
    U32(&out, 0x92991030);
    U32(&out, layout.version);
    for (uint8_t tag = 0; tag < 8; ++tag) {
        out.push_back(tag);
        U16(&out, static_cast<uint32_t>(layout.tables[tag].size()));
        for (const auto& entry : layout.tables[tag])
            Bytes(&out, entry.data(), static_cast<uint32_t>(entry.size()));
    }
    out.push_back(8);
    for (uint16_t index : layout.baseRow)
        U16(&out, index);
    out.push_back(layout.baseAngle);
    out.push_back(9);
    U16(&out, static_cast<uint32_t>(layout.zones.size()));
    for (const auto& zone : layout.zones) {
        for (uint16_t index : zone.row)
            U16(&out, index);
        U32(&out, static_cast<uint32_t>(zone.x));
        U32(&out, static_cast<uint32_t>(zone.y));
        U32(&out, zone.inner);
        U32(&out, zone.outer);
    }
    out.push_back(11);
    U16(&out, static_cast<uint32_t>(layout.tags.size()));
    for (const auto& tag : layout.tags) {
        U16(&out, tag.tag);
        U16(&out, tag.index);
        out.push_back(tag.flags);
    }
    // The flag, not the list, decides: set with no polygons it writes record 12 with a count of 0,
    // and unset it leaves out polygons that are present.
    if (layout.writePolygons) {
        out.push_back(12);
        U16(&out, static_cast<uint32_t>(layout.polygons.size()));
        for (const auto& polygon : layout.polygons) {
            // points holds two floats per corner, so 8 floats give a count of 4; the byte has room
            // for 255 corners.
            out.push_back(static_cast<uint8_t>(polygon.points.size() / 2));
            U16(&out, polygon.zone);
            for (float v : polygon.points)
                F32(&out, v);
        }
    }
    out.push_back(255);
    return out;
}

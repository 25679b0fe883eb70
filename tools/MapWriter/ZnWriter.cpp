/*
 * Turns one ZnWriterChunk into bytes in either of two layouts. Both start with a magic and a
 * version, carry definitions, textures and zones behind the tag bytes 1, 2 and 3, and end with tag
 * 255 and a zero size; the Bloated layout adds coverage under tag 4. They share the helpers for
 * definition arrays, textures and vertices, so a change there alters both. File names are not in
 * these bytes: the name functions list them apart, in the order the variant arrays are written.
 */
#include "MapWriter/ZnWriter.h"

#include <cmath>
#include <cstring>

#include "MapWriter/WriterBytes.h"

namespace {

constexpr uint32_t kMagic = 0x59220320;
constexpr uint32_t kVersion = 10;

uint32_t VariantCount(const ZnWriterDef& def) {
    uint32_t total = 0;
    for (const ZnWriterLayer& layer : def.layers)
        total += uint32_t(layer.files.size());
    return total;
}

// N, S and the arrays of a definition.
void DefBody(std::vector<uint8_t>& out, const ZnWriterDef& def) {
    U32(out, uint32_t(def.layers.size()));
    U32(out, VariantCount(def));
    // Fields go out as one array per field over all layers, not layer by layer, so the order of
    // these loops is the format.
    for (const ZnWriterLayer& l : def.layers)
        U32(out, l.fadeClass);
    for (const ZnWriterLayer& l : def.layers)
        F32(out, l.size);
    for (const ZnWriterLayer& l : def.layers)
        F32(out, l.clearance);
    for (const ZnWriterLayer& l : def.layers)
        F32(out, l.density);
    for (const ZnWriterLayer& l : def.layers)
        F32(out, l.scale);
    for (const ZnWriterLayer& l : def.layers)
        U8(out, l.pattern);
    for (const ZnWriterLayer& l : def.layers)
        U32(out, uint32_t(l.files.size()));
    // The file list decides how many variants a layer has. Shorter cumulative or flags lists are
    // filled up with 1.0 and 0, and surplus entries are dropped.
    for (const ZnWriterLayer& l : def.layers)
        for (size_t v = 0; v < l.files.size(); ++v)
            F32(out, v < l.cumulative.size() ? l.cumulative[v] : 1.0f);
    for (const ZnWriterLayer& l : def.layers)
        for (size_t v = 0; v < l.files.size(); ++v)
            U32(out, v < l.flags.size() ? l.flags[v] : 0);
}

void Textures(std::vector<uint8_t>& out, const ZnWriterChunk& chunk) {
    std::vector<uint8_t> body;
    U8(body, uint8_t(chunk.textures.size()));
    for (const ZnWriterTexture& t : chunk.textures)
        U32(body, t.nameIndex);
    // Two size codes share a byte, the first in the low half: codes 3, 10, 7 become 0xA3, 0x07. An
    // odd last code leaves the high half zero.
    for (size_t i = 0; i < chunk.textures.size(); i += 2)
        U8(body, uint8_t((chunk.textures[i].sizeCode & 15) |
                         (i + 1 < chunk.textures.size() ? (chunk.textures[i + 1].sizeCode & 15) << 4 : 0)));
    U8(out, 2);
    U32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

void Vertices(std::vector<uint8_t>& out, const ZnWriterZone& zone) {
    U32(out, uint32_t(zone.vertices.size()));
    for (const auto& v : zone.vertices) {
        F32(out, v[0]);
        F32(out, v[1]);
    }
}

}  // namespace

std::vector<uint8_t> ZnWriterStripped(const ZnWriterChunk& chunk) {
    std::vector<uint8_t> out;
    U32(out, kMagic);
    U8(out, uint8_t(kVersion));
    U8(out, 1);
    // Here the count follows the tag directly, with no byte size as in the Bloated layout.
    U32(out, uint32_t(chunk.defs.size()));
    for (const ZnWriterDef& def : chunk.defs) {
        U32(out, def.id);
        for (char16_t c : def.name)
            U16(out, c);
        U16(out, 0);
        DefBody(out, def);
    }
    Textures(out, chunk);
    U8(out, 3);
    U32(out, uint32_t(chunk.zones.size()));
    for (const ZnWriterZone& zone : chunk.zones) {
        U32(out, zone.defId);
        U8(out, zone.seed);
        U16(out, zone.quantHeight);
        Vertices(out, zone);
    }
    U8(out, 255);
    U32(out, 0);
    return out;
}

std::vector<uint8_t> ZnWriterBloated(const ZnWriterChunk& chunk) {
    std::vector<uint8_t> out;
    U32(out, kMagic);
    U32(out, kVersion);
    std::vector<uint8_t> defs;
    U32(defs, uint32_t(chunk.defs.size()));
    for (const ZnWriterDef& def : chunk.defs) {
        U32(defs, def.id);
        DefBody(defs, def);
    }
    U8(out, 1);
    U32(out, uint32_t(defs.size()));
    out.insert(out.end(), defs.begin(), defs.end());
    Textures(out, chunk);
    U8(out, 3);
    // The size of 4 covers the zone count alone; the zone records follow outside it.
    U32(out, 4);
    U32(out, uint32_t(chunk.zones.size()));
    for (const ZnWriterZone& zone : chunk.zones) {
        U32(out, zone.defId);
        U8(out, zone.seed);
        F32(out, zone.height);
        Vertices(out, zone);
        U32(out, zone.coverageOffset);
        for (int32_t r : zone.coverageRect)
            U32(out, uint32_t(r));
    }
    U8(out, 4);
    U32(out, uint32_t(chunk.coverage.size()));
    out.insert(out.end(), chunk.coverage.begin(), chunk.coverage.end());
    U8(out, 255);
    U32(out, 0);
    return out;
}

std::vector<std::u16string> ZnWriterNames(const ZnWriterChunk& chunk) {
    std::vector<std::u16string> names;
    for (const ZnWriterDef& def : chunk.defs)
        for (const ZnWriterLayer& layer : def.layers)
            names.insert(names.end(), layer.files.begin(), layer.files.end());
    return names;
}

std::u16string ZnWriterPackedNames(const ZnWriterChunk& chunk) {
    std::u16string packed;
    for (const std::u16string& name : ZnWriterNames(chunk)) {
        packed += name;
        packed += u'\0';
    }
    // The extra zero closes the list, so an empty file name inside it would read as the end.
    packed += u'\0';
    return packed;
}

// Rounds up, so the height read back is not below the given one: 0 gives exactly 32768, and 1
// gives 32769.31, stored as 32770, which reads back as about 1.53. Heights outside the 16-bit
// range are clamped to its ends.
uint16_t ZnWriterQuantise(float height) {
    double q = std::ceil((double(height) + 25000.0) / 0.762939453125);
    return uint16_t(q < 0 ? 0 : q > 65535 ? 65535 : q);
}

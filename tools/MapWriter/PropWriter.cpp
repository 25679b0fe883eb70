/*
 * Serialises props and their path data into the byte layouts of the two chunk stages. Both entry
 * points write the header, build a record's body in a buffer of its own and pass it to Record,
 * since the Bloated form needs the body's length before the body. Tails then closes either chunk
 * with the shared id, texture and end records. The flag passed to Record and Tails is what
 * separates the stages' framing. No input is checked: list sizes are cast down to the width of
 * their count fields.
 */
#include "PropWriter.h"

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// T alone fixes the field's width, so calls without an explicit type follow the struct member:
// widening a member changes the layout. Bytes go out in the host's order.
template <typename T>
void Put(Bytes* out, T value) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    // Byte by byte: gcc 12 at -O3 takes a range insert into a small vector for an access
    // out of bounds (-Warray-bounds, a false positive in the standard header).
    for (uint8_t byte : b)
        out->push_back(byte);
}

void Header(Bytes* out, uint8_t version) {
    Put<uint32_t>(out, 0x39583392);
    Put<uint8_t>(out, version);
}

// A tagged record: the tag, then (Bloated) the body length, then the body.
void Record(Bytes* out, bool lengths, uint8_t tag, const Bytes& body) {
    Put<uint8_t>(out, tag);
    if (lengths)
        Put<uint32_t>(out, uint32_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
}

void Tails(Bytes* out, bool lengths, const PropWriterChunk& chunk) {
    Bytes ids;
    // The count has 16 bits, so the list must stay within 65535 pairs for the count to match what
    // follows.
    Put<uint16_t>(&ids, uint16_t(chunk.ids.size()));
    for (auto [id, index] : chunk.ids) {
        Put<uint16_t>(&ids, id);
        Put<uint16_t>(&ids, index);
    }
    Record(out, lengths, 4, ids);
    if (chunk.withTextures) {
        Bytes textures;
        // This body starts with a zero byte before its count, unlike the id record.
        Put<uint8_t>(&textures, 0);
        Put<uint16_t>(&textures, uint16_t(chunk.textures.size()));
        for (auto [index, name] : chunk.textures) {
            Put<uint16_t>(&textures, index);
            Put<uint16_t>(&textures, name);
        }
        Record(out, lengths, 6, textures);
    }
    // The end record is the single byte 255 when Stripped, and five bytes with its zero length
    // when Bloated.
    Record(out, lengths, 255, {});
}

}  // namespace

std::vector<uint8_t> PropWriterStrip(const std::vector<PropWriterStripped>& props, const PropWriterChunk& chunk) {
    Bytes out;
    Header(&out, chunk.version);
    Bytes body;
    Put<uint16_t>(&body, uint16_t(props.size()));
    for (const PropWriterStripped& p : props) {
        Put<uint16_t>(&body, p.name);
        for (float f : p.position)
            Put(&body, f);
        for (uint8_t a : p.angles)
            Put(&body, a);
        Put(&body, p.scale);
        Put(&body, p.flags);
        // One byte holds the count, so a prop has at most 255 points. A prop takes 20 bytes plus 4
        // per point.
        Put<uint8_t>(&body, uint8_t(p.points.size()));
        for (const auto& q : p.points) {
            Put(&body, q[0]);
            Put(&body, q[1]);
        }
    }
    Record(&out, false, 0, body);
    Tails(&out, false, chunk);
    return out;
}

std::vector<uint8_t> PropWriterBloat(const std::vector<PropWriterBloated>& props,
                                     const std::vector<PropWriterPathVertex>& vertices,
                                     const std::vector<uint16_t>& planeTable,
                                     const std::vector<std::array<float, 2>>& portals, const PropWriterChunk& chunk) {
    Bytes out;
    Header(&out, chunk.version);
    Bytes body;
    Put<uint16_t>(&body, uint16_t(props.size()));
    for (const PropWriterBloated& p : props) {
        Put<uint16_t>(&body, p.name);
        for (const auto* v : {&p.position, &p.up, &p.forward})
            for (float f : *v)
                Put(&body, f);
        Put(&body, p.scale);
        Put(&body, p.radius);
        Put(&body, p.flags);
        // Same one-byte limit as in the Stripped stage, but here a prop takes 48 bytes plus 8 per
        // point.
        Put<uint8_t>(&body, uint8_t(p.points.size()));
        for (const auto& q : p.points) {
            Put(&body, q[0]);
            Put(&body, q[1]);
        }
    }
    Record(&out, true, 0, body);
    Bytes tag1, tag2, tag3;
    Put<uint32_t>(&tag1, uint32_t(vertices.size()));
    // Written field by field, 24 bytes a vertex, so padding in the struct can't reach the output.
    for (const PropWriterPathVertex& v : vertices) {
        for (float f : {v.x, v.y, v.z})
            Put(&tag1, f);
        Put(&tag1, v.plane);
        Put(&tag1, v.flags);
        Put(&tag1, v.portal);
        Put(&tag1, v.portalPlane);
    }
    Put<uint32_t>(&tag2, uint32_t(planeTable.size()));
    for (uint16_t e : planeTable)
        Put(&tag2, e);
    Put<uint32_t>(&tag3, uint32_t(portals.size()));
    for (const auto& q : portals) {
        Put(&tag3, q[0]);
        Put(&tag3, q[1]);
    }
    // Tags 1 to 3 are written even for empty lists, each body then being just a zero count of four
    // bytes.
    Record(&out, true, 1, tag1);
    Record(&out, true, 2, tag2);
    Record(&out, true, 3, tag3);
    Tails(&out, true, chunk);
    return out;
}

// The names "ab" and "c" give a, b, 0, c, 0, 0. An empty name in the middle looks the same as the
// closing one, and an empty list gives a single 0.
std::vector<char16_t> PropWriterNames(const std::vector<std::u16string>& names) {
    std::vector<char16_t> block;
    for (const std::u16string& name : names) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

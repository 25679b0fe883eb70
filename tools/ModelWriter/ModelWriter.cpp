// Stored model files for tests.
#include "ModelWriter.h"

#include <cmath>
#include <cstring>

namespace {

// Copies the value's bytes in the host's own order, so the little-endian layout relies on a
// little-endian host. The width written is that of T: where T is deduced, changing a field's type
// changes the file.
template <typename T>
void Put(MdlBytes* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

void PutBytes(MdlBytes* out, const MdlBytes& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// Writes no count; the caller must have put one out before, and the list has to match it.
void PutVectors(MdlBytes* out, const std::vector<std::array<float, 3>>& v) {
    for (const auto& e : v)
        for (float f : e)
            Put(out, f);
}

void PutPacked(MdlBytes* out, const std::vector<std::array<float, 3>>& v) {
    for (const auto& e : v) {
        const auto words = ModelWriterPackUnit(e[0], e[1], e[2]);
        Put(out, words[0]);
        Put(out, words[1]);
    }
}

}  // namespace

// Stores each value as its difference from a prediction that repeats the last step, so evenly
// spaced times shrink to one byte each. 0, 100, 200 become 0x40, then 0xE4 0x01, then 0x40: the
// differences are 0, 100 and 0.
MdlBytes ModelWriterDeltaDelta(const std::vector<uint32_t>& values) {
    MdlBytes out;
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t v : values) {
        // The unsigned arithmetic wraps, so a falling or very large value still gives a difference
        // that a wrapping reader can add back.
        const auto d = int32_t(v - last1 - (last1 - last2));
        const bool add = d >= 0;
        const uint32_t magnitude = add ? uint32_t(d) : 0u - uint32_t(d);
        // The first byte holds six bits of magnitude, the sign in 0x40 and a continuation mark in
        // 0x80. Here 0x40 means add; in ModelWriterSignedDelta it means subtract.
        uint8_t b = (magnitude & 0x3F) | (add ? 0x40 : 0);
        uint32_t rest = magnitude >> 6;
        if (!rest) {
            out.push_back(b);
        } else {
            out.push_back(b | 0x80);
            // Up to three groups of seven bits follow, which with the first six cover 27 bits.
            // What is left of a 32-bit magnitude is at most five bits and goes into a last plain
            // byte, so a value takes five bytes at most.
            for (int level = 0; level < 3; ++level) {
                b = rest & 0x7F;
                rest >>= 7;
                out.push_back(rest ? b | 0x80 : b);
                if (!rest)
                    break;
            }
            if (rest)
                out.push_back(uint8_t(rest));
        }
        // Both start at zero, so the second value is predicted as twice the first: 10, 20, 30
        // gives the differences 10, 0, 0.
        last2 = last1;
        last1 = v;
    }
    return out;
}

// Takes the shorter way round the 16-bit circle, so a word that wraps stays cheap. From 65535 to 2
// is plus 3, byte 0x03; from 2 to 65535 is minus 3, byte 0x43. A distance of exactly 0x8000 counts
// as a subtraction.
MdlBytes ModelWriterSignedDelta(uint16_t value, uint16_t previous) {
    const uint16_t d = uint16_t(value - previous);
    const bool subtract = d >= 0x8000;
    const uint32_t magnitude = subtract ? 0x10000u - d : d;
    MdlBytes out;
    uint8_t b = (magnitude & 0x3F) | (subtract ? 0x40 : 0);
    if (magnitude < 0x40) {
        out.push_back(b);
    } else if (magnitude < 0x2000) {
        out.push_back(b | 0x80);
        out.push_back(uint8_t(magnitude >> 6));
    } else {
        out.push_back(b | 0x80);
        out.push_back(uint8_t((magnitude >> 6) & 0x7F) | 0x80);
        out.push_back(uint8_t(magnitude >> 13));
    }
    return out;
}

// Maps x from -1..1 to 16 bits and y to 15 bits, and keeps just the sign of z in the top bit of
// the second word. The size of z is lost and has to follow from unit length, so the input must be
// a unit vector; a y above 1 would spill into the sign bit. (0, 0, -1) gives 0x8000, 0xC000.
std::array<uint16_t, 2> ModelWriterPackUnit(float x, float y, float z) {
    const auto a = uint16_t(std::lround((x + 1.0f) * 32767.5f));
    const auto b = uint16_t(std::lround((y + 1.0f) * 16383.5f));
    return {a, uint16_t(b | (z < 0.0f ? 0x8000 : 0))};
}

// Writes a fixed header, then lights, materials and geosets when present. The section bits for
// lights and geosets are taken from the lists themselves, so the header agrees with what follows;
// from the caller's model flags just bit 0 is passed on.
MdlBytes CModelWriter::GeometryChunk(const ModelWriterGeometry& g) {
    uint32_t sections = g.modelFlags & 0x1;
    if (!g.lights.empty())
        sections |= 0x2;
    if (!g.geosets.empty())
        sections |= 0x8;
    MdlBytes out;
    Put<uint32_t>(&out, 38);
    Put<uint32_t>(&out, 0);
    Put<uint32_t>(&out, sections);
    Put<uint32_t>(&out, 0xAAAA);  // model signature
    Put<uint32_t>(&out, 0xBBBB);  // vis signature
    Put<uint32_t>(&out, 0);
    size_t layerCount = 0;
    for (const ModelWriterMaterial& m : g.materials)
        layerCount += m.layers.size();
    // The material and layer counts are single bytes padded to four, which limits a model to 255
    // of either.
    Put<uint8_t>(&out, uint8_t(g.materials.size()));
    out.resize(out.size() + 3, 0);  // no binary materials
    // One layer with a slot is enough to give all layers a slot entry, since the header announces
    // the array for the whole model.
    bool slots = false;
    for (const ModelWriterMaterial& m : g.materials)
        for (const ModelWriterLayer& l : m.layers)
            slots = slots || l.slot;
    Put<uint8_t>(&out, uint8_t(layerCount));
    out.resize(out.size() + 3, 0);
    Put<uint32_t>(&out, slots ? 1 : 0);  // a slot byte per layer follows the paths
    Put<uint32_t>(&out, g.classFlags);
    Put<float>(&out, g.reduce1);
    Put<float>(&out, g.reduce2);
    if (!g.lights.empty()) {
        Put<uint32_t>(&out, uint32_t(g.lights.size()));
        for (const auto& light : g.lights)
            out.insert(out.end(), light.begin(), light.end());
    }
    if (!g.materials.empty()) {
        // Materials come first with their layer counts, then the layer fields as one array per
        // field across all materials. With materials of two and one layers, three texFlags are
        // followed by three coordSource values, and a reader splits them again by the counts.
        std::vector<const ModelWriterLayer*> layers;
        for (const ModelWriterMaterial& m : g.materials) {
            Put(&out, m.flags);
            Put(&out, m.sortOrder);
            Put(&out, m.animId);
            Put(&out, m.pixelShader);
            Put<uint8_t>(&out, uint8_t(m.layers.size()));
            for (const ModelWriterLayer& l : m.layers)
                layers.push_back(&l);
        }
        for (const ModelWriterLayer* l : layers)
            Put(&out, l->texFlags);
        for (const ModelWriterLayer* l : layers)
            Put(&out, l->coordSource);
        for (const ModelWriterLayer* l : layers)
            Put(&out, l->transformHash);
        for (const ModelWriterLayer* l : layers)
            Put(&out, l->op);
        for (const ModelWriterLayer* l : layers)
            Put(&out, l->path);
        if (slots)
            for (const ModelWriterLayer* l : layers)
                Put(&out, l->slot);
    }
    // Without geosets not even a zero count is written; the clear section bit says so.
    if (g.geosets.empty())
        return out;
    Put<uint32_t>(&out, uint32_t(g.geosets.size()));
    for (const ModelWriterGeoset& s : g.geosets) {
        const auto vertices = uint32_t(s.positions.size());
        // These eight words size most of the arrays below, which carry no counts of their own.
        // Normals, and tangents or binormals when their flag is set, have to match the number of
        // positions, because just the positions are counted.
        const uint32_t header[8] = {s.flags,
                                    s.material,
                                    uint32_t(s.indices.size()),
                                    vertices,
                                    uint32_t(s.texCoords.size()),
                                    uint32_t(s.groupSizes.size()),
                                    uint32_t(s.transforms.size()),
                                    uint32_t(s.seams.size())};
        for (uint32_t w : header)
            Put(&out, w);
        for (uint16_t i : s.indices)
            Put(&out, i);
        PutVectors(&out, s.positions);
        PutPacked(&out, s.normals);
        if (s.flags & 0x8)
            PutPacked(&out, s.tangents);
        if (s.flags & 0x10)
            PutPacked(&out, s.binormals);
        // Integer parts as runs over all sets in turn, one run table per axis.
        std::vector<uint16_t> lengths[2], fractions;
        std::vector<int16_t> bases[2];
        for (const auto& set : s.texCoords) {
            for (const auto& uv : set) {
                for (int axis = 0; axis < 2; ++axis) {
                    // Rounding down keeps the fraction from going negative: -0.25 becomes whole -1
                    // and fraction 0.75, stored as 49151. A coordinate of 1.0 is whole 1 with
                    // fraction 0.
                    const float whole = std::floor(uv[axis]);
                    fractions.push_back(uint16_t(std::lround((uv[axis] - whole) * 65535.0f)));
                    const auto base = int16_t(whole);
                    // A run goes on from one coordinate set into the next while the whole part
                    // stays the same. It is cut at 0xFFFF because its length is stored in 16 bits.
                    // U values 0.2, 0.7, 1.5 give lengths 2, 1 and bases 0, 1.
                    if (!bases[axis].empty() && bases[axis].back() == base && lengths[axis].back() < 0xFFFF) {
                        ++lengths[axis].back();
                    } else {
                        bases[axis].push_back(base);
                        lengths[axis].push_back(1);
                    }
                }
            }
        }
        Put(&out, uint16_t(lengths[0].size()));
        Put(&out, uint16_t(lengths[1].size()));
        for (const auto* run : {&lengths[0], &lengths[1]})
            for (uint16_t v : *run)
                Put(&out, v);
        for (const auto* run : {&bases[0], &bases[1]})
            for (int16_t v : *run)
                Put(&out, v);
        // Fractions stay interleaved, u then v for each vertex, while the run tables above are
        // split by axis.
        for (uint16_t f : fractions)
            Put(&out, f);
        for (uint16_t size : s.groupSizes)
            Put(&out, size);
        // The header gives no count for this list; the geosets built in this file hold one entry
        // in it per group size.
        out.insert(out.end(), s.groupTransforms.begin(), s.groupTransforms.end());
        out.insert(out.end(), s.transforms.begin(), s.transforms.end());
        for (const auto& seam : s.seams)
            for (uint32_t w : seam)
                Put(&out, w);
    }
    return out;
}

// Writes the fixed header and then the optional blocks in a set order. Cylinders and sequences are
// counted in the header, whereas attachments, tracks, events and sounds carry their own counts.
// The caller's section bits are kept, and bits for filled lists are added to them.
MdlBytes CModelWriter::SkeletonChunk(const ModelWriterSkeleton& k) {
    uint32_t sections = k.sections;
    if (!k.attachments.empty())
        sections |= 0x8;
    if (k.withTracks)
        sections |= 0x10;
    if (!k.eventTimes.empty())
        sections |= 0x100;
    if (!k.soundEvents.empty() || !k.soundEntries.empty())
        sections |= 0x200;
    MdlBytes out;
    Put<uint32_t>(&out, 38);
    Put<uint32_t>(&out, 0);
    Put<uint32_t>(&out, sections);
    Put<uint32_t>(&out, k.modelSignature);
    Put<uint32_t>(&out, k.visSignature);
    Put<uint32_t>(&out, uint32_t(k.cylinders.size()));
    Put<uint32_t>(&out, uint32_t(k.sequences.size()));
    Put<uint32_t>(&out, k.classFlags);
    Put<float>(&out, 0.0f);
    Put<uint32_t>(&out, 0);
    Put<float>(&out, 1.0f);
    for (const auto& c : k.cylinders)
        out.insert(out.end(), c.begin(), c.end());
    if (!k.attachments.empty()) {
        Put<uint32_t>(&out, uint32_t(k.attachments.size()));
        for (const ModelWriterAttachment& a : k.attachments) {
            Put(&out, a.id);
            for (float f : a.offset)
                Put(&out, f);
            Put<uint32_t>(&out, a.node);
            Put<uint32_t>(&out, 0);
        }
    }
    // This block depends on a flag and not on a filled list, so a skeleton can state that it has
    // zero tracks.
    if (k.withTracks) {
        Put<uint32_t>(&out, uint32_t(k.nodeTracks.size()));
        Put<uint32_t>(&out, 0);
        for (const ModelWriterNodeTrack& t : k.nodeTracks) {
            for (float f : t.pivot)
                Put(&out, f);
            Put(&out, t.flags);
            // The three key counts come ahead of the packed times, whose byte length varies.
            // Translations, rotations and scales have no counts of their own and must match their
            // times in number.
            Put(&out, uint16_t(t.translationTimes.size()));
            Put(&out, uint16_t(t.rotationTimes.size()));
            Put(&out, uint16_t(t.scaleTimes.size()));
            PutBytes(&out, ModelWriterDeltaDelta(t.translationTimes));
            PutVectors(&out, t.translations);
            PutBytes(&out, ModelWriterDeltaDelta(t.rotationTimes));
            // Each rotation component is stored relative to the same component of the key before
            // it. Starting again at zero for each track lets a track be decoded without the ones
            // ahead of it.
            std::array<uint16_t, 3> previous{};
            for (const auto& words : t.rotationWords) {
                for (int c = 0; c < 3; ++c) {
                    PutBytes(&out, ModelWriterSignedDelta(words[c], previous[c]));
                    previous[c] = words[c];
                }
            }
            PutBytes(&out, ModelWriterDeltaDelta(t.scaleTimes));
            PutVectors(&out, t.scales);
        }
    }
    if (!k.eventTimes.empty()) {
        Put<uint32_t>(&out, uint32_t(k.eventTimes.size()));
        for (uint32_t t : k.eventTimes)
            Put(&out, t);
        // The event values go out as raw bytes without a length, so they must fit the number of
        // event times.
        out.insert(out.end(), k.eventValues.begin(), k.eventValues.end());
    }
    for (const ModelWriterSequence& s : k.sequences) {
        Put(&out, s.id);
        Put(&out, s.start);
        Put(&out, s.end);
        Put(&out, s.firstEvent);
        Put(&out, s.endEvent);
        Put(&out, s.loopStart);
        Put(&out, s.value);
    }
    // Tests the section bit instead of the lists, so a caller that sets 0x200 itself still gets
    // the two counts, both zero.
    if (sections & 0x200) {
        Put<uint32_t>(&out, uint32_t(k.soundEvents.size()));
        Put<uint32_t>(&out, uint32_t(k.soundEntries.size()));
        for (const ModelWriterSoundEvent& e : k.soundEvents) {
            Put(&out, e.time);
            Put(&out, e.sequenceId);
            Put(&out, e.variant);
            Put(&out, e.sound);
            Put(&out, e.range);
            for (int16_t o : e.offset)
                Put(&out, o);
        }
        for (const auto& entry : k.soundEntries)
            for (uint32_t w : entry)
                Put(&out, w);
    }
    return out;
}

CModelWriter& CModelWriter::Geometry(const ModelWriterGeometry& geometry) {
    return Chunk(3000, GeometryChunk(geometry));
}

CModelWriter& CModelWriter::Skeleton(const ModelWriterSkeleton& skeleton) {
    return Chunk(3001, SkeletonChunk(skeleton));
}

// Stores the names one after another, each ended by a zero, so a name must not hold a zero
// character itself.
CModelWriter& CModelWriter::Names(uint32_t id, const std::vector<std::u16string>& names) {
    MdlBytes out;
    Put<uint32_t>(&out, 1);
    Put<uint32_t>(&out, uint32_t(names.size()));
    for (const std::u16string& name : names) {
        for (char16_t ch : name)
            Put(&out, ch);
        Put<char16_t>(&out, 0);
    }
    return Chunk(id, out);
}

// Keeps the order of the calls, and adding an id twice gives two chunks, not a replacement.
// Returning the writer lets calls be chained.
CModelWriter& CModelWriter::Chunk(uint32_t id, const MdlBytes& data) {
    m_chunks.emplace_back(id, data);
    return *this;
}

// The container is the four letters, a type byte and then id, size and data for each chunk, with
// no end mark. It leaves the collected chunks as they are, so it can be called again.
MdlBytes CModelWriter::Bytes(uint32_t type) const {
    MdlBytes out = {'f', 'f', 'v', 'm', uint8_t(type)};
    for (const auto& [id, data] : m_chunks) {
        Put(&out, id);
        Put(&out, uint32_t(data.size()));
        PutBytes(&out, data);
    }
    return out;
}

// Reads back the layout Bytes writes. A container that is too short or has other leading letters
// gives an empty list, and the type byte is skipped without a check.
std::vector<std::pair<uint32_t, MdlBytes>> ModelWriterReadChunks(const MdlBytes& container) {
    std::vector<std::pair<uint32_t, MdlBytes>> chunks;
    if (container.size() < 5 || std::memcmp(container.data(), "ffvm", 4))
        return chunks;
    size_t at = 5;
    // The offset stays within the size, so this subtraction cannot wrap below zero, as comparing
    // sums of untested sizes could.
    while (container.size() - at >= 8) {
        uint32_t id, bytes;
        std::memcpy(&id, &container[at], 4);
        std::memcpy(&bytes, &container[at + 4], 4);
        at += 8;
        // A chunk that claims more bytes than remain ends the reading; those found before it are
        // still returned.
        if (container.size() - at < bytes)
            break;
        chunks.emplace_back(id, MdlBytes(container.begin() + long(at), container.begin() + long(at + bytes)));
        at += bytes;
    }
    return chunks;
}

namespace {

// Appends words and records the offset fields to point later.
class CEffectsOut {
public:
    // Appending can move the buffer, so places in it are kept as byte offsets and not as pointers.
    MdlBytes b;
    uint32_t Here() const { return uint32_t(b.size()); }
    uint32_t Word(uint32_t v) {
        const uint32_t at = Here();
        Put(&b, v);
        return at;
    }
    // Offsets count from the field that holds them, not from the start of the file. A field at 20
    // that points to byte 76 stores 56.
    void Point(uint32_t field, uint32_t target) {
        const int32_t rel = int32_t(target) - int32_t(field);
        std::memcpy(b.data() + field, &rel, 4);
    }
    uint32_t Words(const std::vector<uint32_t>& v) {
        // An empty list writes nothing and returns the current end, so an offset to it lands on
        // whatever comes next; the count stored elsewhere tells that it is empty.
        const uint32_t at = Here();
        for (uint32_t w : v)
            Word(w);
        return at;
    }
    // Pads to a multiple of four so that the word tables after it stay aligned: two characters
    // with their zero take 6 bytes and grow to 8, and an empty string takes 4.
    uint32_t Wide(const std::u16string& s) {
        const uint32_t at = Here();
        for (char16_t ch : s)
            Put<uint16_t>(&b, ch);
        Put<uint16_t>(&b, 0);
        while (b.size() % 4)
            b.push_back(0);
        return at;
    }
    uint32_t Narrow(const std::string& s) {
        const uint32_t at = Here();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        while (b.size() % 4)
            b.push_back(0);
        return at;
    }
    // A table of offsets, each later pointed at its own target.
    uint32_t Table(size_t n) {
        const uint32_t at = Here();
        for (size_t i = 0; i < n; ++i)
            Word(0);
        return at;
    }
};

}  // namespace

// Reserves a 76-byte header, then appends the tables and goes back to fill in counts and offsets.
// Each table is written before the data its slots point at, since the slots can be set once that
// data's place is known.
MdlBytes ModelWriterEffectsBytes(const ModelWriterEffects& e) {
    CEffectsOut o;
    o.b.assign(76, 0);
    std::memcpy(o.b.data(), "AMET", 4);
    auto set = [&](uint32_t at, uint32_t v) { std::memcpy(o.b.data() + at, &v, 4); };
    set(4, 1);
    set(12, e.byFileId ? 1 : 0);
    set(16, uint32_t(e.keys.size()));
    // Every key gets an entry for each identifier, so this one count also sizes the entry tables
    // below. In file-id mode the path lists are not read, and the other way round.
    const uint32_t identifiers = uint32_t(e.byFileId ? e.idFiles.size() : e.idPaths.size());
    set(32, identifiers);
    const uint32_t textures = uint32_t(e.byFileId ? e.textureIds.size() : e.texturePaths.size());
    set(52, textures);
    set(60, uint32_t(e.colours.size()));
    std::vector<uint32_t> keys;
    for (const ModelWriterEffectKey& k : e.keys)
        keys.push_back(k.key);
    // The words are appended while the argument is evaluated, so Point looks up the buffer after
    // it may have moved.
    o.Point(20, o.Words(keys));
    const uint32_t records = o.Table(e.keys.size());
    o.Point(28, records);
    for (size_t k = 0; k < e.keys.size(); ++k) {
        const ModelWriterEffectKey& key = e.keys[k];
        const uint32_t record = o.Here();
        o.Point(records + 4 * uint32_t(k), record);
        o.Word(key.flags);
        o.Word(uint32_t(key.layers.size()));
        const uint32_t fields = o.Table(5);
        // The layers are turned into five arrays, one per field. A record with two layers is thus
        // seven words, flags, layer count and five offsets, followed by ten words of values.
        std::vector<uint32_t> arrays[5];
        for (const ModelWriterEffectLayer& l : key.layers) {
            arrays[0].push_back(l.op);
            arrays[1].push_back(l.kind);
            arrays[2].push_back(l.index);
            arrays[3].push_back(l.texFlags);
            arrays[4].push_back(uint32_t(l.coordSource));
        }
        for (uint32_t a = 0; a < 5; ++a)
            o.Point(fields + 4 * a, o.Words(arrays[a]));
    }
    // A slot holds either the file id itself or an offset to a path; the header word at 12 tells
    // which.
    const uint32_t ids = o.Table(identifiers);
    o.Point(36, ids);
    for (uint32_t i = 0; i < identifiers; ++i) {
        if (e.byFileId)
            set(ids + 4 * i, e.idFiles[i]);
        else
            o.Point(ids + 4 * i, o.Wide(e.idPaths[i]));
    }
    const uint32_t entryTables = o.Table(e.keys.size());
    o.Point(40, entryTables);
    for (size_t k = 0; k < e.keys.size(); ++k) {
        // An entry is eight words, so identifier 2 starts 64 bytes into the table.
        const uint32_t entries = o.Table(8 * size_t{identifiers});
        o.Point(entryTables + 4 * uint32_t(k), entries);
        for (uint32_t i = 0; i < identifiers; ++i) {
            // A key may list fewer entries than there are identifiers; the missing ones are
            // written with default values. Surplus entries are ignored.
            const ModelWriterEffectEntry x = i < e.keys[k].entries.size() ? e.keys[k].entries[i] : ModelWriterEffectEntry{};
            const uint32_t at = entries + 32 * i;
            if (e.byFileId)
                set(at, x.fileId);
            else
                o.Point(at, o.Wide(x.path));
            set(at + 4, uint32_t(x.texKinds.size()));
            // Texture kinds and indices share one count, taken from the kinds, and the three
            // parameter lists share that of paramKinds, so the lists of a group must be equally
            // long.
            o.Point(at + 8, o.Words(x.texKinds));
            o.Point(at + 12, o.Words(x.texIndices));
            set(at + 16, uint32_t(x.paramKinds.size()));
            o.Point(at + 20, o.Words(x.paramNames));
            o.Point(at + 24, o.Words(x.paramKinds));
            o.Point(at + 28, o.Words(x.paramValues));
        }
    }
    // Unlike the keys and textures, the names and the values at the end have no count in the
    // header.
    const uint32_t names = o.Table(e.names.size());
    o.Point(48, names);
    for (size_t n = 0; n < e.names.size(); ++n)
        o.Point(names + 4 * uint32_t(n), o.Narrow(e.names[n]));
    const uint32_t texTable = o.Table(textures);
    o.Point(56, texTable);
    for (uint32_t t = 0; t < textures; ++t) {
        if (e.byFileId)
            set(texTable + 4 * t, e.textureIds[t]);
        else
            o.Point(texTable + 4 * t, o.Wide(e.texturePaths[t]));
    }
    o.Point(64, o.Words(e.colours));
    const uint32_t values = o.Here();
    for (const std::array<float, 4>& v : e.values)
        for (float f : v)
            Put(&o.b, f);
    o.Point(72, values);
    set(8, o.Here() - 1);  // below the size, as a reader requires
    return o.b;
}

// Writes an uncompressed image with a 128-byte header and one level. The list must hold width x
// height pixels, row after row without padding. A pixel 0xFF102030 lands as the bytes 30 20 10 FF.
MdlBytes ModelWriterDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    MdlBytes out = {'D', 'D', 'S', ' '};
    Put<uint32_t>(&out, 124);
    Put<uint32_t>(&out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    Put<uint32_t>(&out, height);
    Put<uint32_t>(&out, width);
    Put<uint32_t>(&out, width * 4);
    Put<uint32_t>(&out, 0);  // depth
    Put<uint32_t>(&out, 1);  // levels
    for (int i = 0; i < 11; ++i)
        Put<uint32_t>(&out, 0);
    for (uint32_t w : {32u, 0x41u, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        Put<uint32_t>(&out, w);  // pixel format: RGB with alpha, 32 bits, the four masks
    for (uint32_t w : {0x1000u, 0u, 0u, 0u, 0u})
        Put<uint32_t>(&out, w);  // a plain texture
    for (uint32_t pixel : argb)
        Put<uint32_t>(&out, pixel);
    return out;
}

// The bits of a vertex number choose its corner: bit 0 the x side, bit 1 the y side, bit 2 the z1
// end, so vertex 5 is (w, -w, z1). Normals at the z1 end point towards -z, so z1 has to be less
// than z0 for normals and winding to face outwards.
ModelWriterGeoset ModelWriterBox(float w, float z0, float z1, uint8_t transform) {
    ModelWriterGeoset g;
    g.texCoords.resize(1);
    const float n = 0.57735026f;
    for (int v = 0; v < 8; ++v) {
        const float sx = (v & 1) ? 1.0f : -1.0f, sy = (v & 2) ? 1.0f : -1.0f, sz = (v & 4) ? -1.0f : 1.0f;
        g.positions.push_back({sx * w, sy * w, (v & 4) ? z1 : z0});
        g.normals.push_back({sx * n, sy * n, sz * n});
        g.texCoords[0].push_back({(v & 1) ? 1.0f : 0.0f, (v & 4) ? 1.0f : 0.0f});
    }
    // Clockwise as seen from outside, where the normals point.
    g.indices = {0, 5, 1, 0, 4, 5, 1, 7, 3, 1, 5, 7, 3, 6, 2, 3, 7, 6, 2, 4, 0, 2, 6, 4, 4, 7, 5, 4, 6, 7, 0, 3, 2, 0, 1, 3};
    g.groupSizes = {8};
    g.groupTransforms = {1};
    g.transforms = {transform};
    return g;
}

// Makes an upright quad centred on x and facing -y, with its foot at z 0 and its top at -h,
// because z points down. Texture v is therefore 1 at the foot and 0 at the top.
MdlBytes ModelWriterSprite(float w, float h, const std::u16string& texture) {
    ModelWriterGeoset quad;
    quad.texCoords.resize(1);
    for (int v = 0; v < 4; ++v) {
        const bool right = v & 1, top = v & 2;
        quad.positions.push_back({right ? w / 2 : -w / 2, 0.0f, top ? -h : 0.0f});
        quad.normals.push_back({0.0f, -1.0f, 0.0f});
        quad.texCoords[0].push_back({right ? 1.0f : 0.0f, top ? 0.0f : 1.0f});
    }
    quad.indices = {0, 2, 1, 1, 2, 3};
    quad.groupSizes = {4};
    quad.groupTransforms = {1};
    quad.transforms = {0};
    ModelWriterLayer layer;
    layer.texFlags = 0x20;
    layer.op = 4;
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0x1, 0, 0, 0, {layer}}};  // 0x1: no culling
    geometry.geosets = {quad};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    // The cylinder entry is raw bytes, so radius and height are copied in at offsets 4 and 8.
    const float radius = w / 2;
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &h, 4);
    skeleton.sequences = {{1, 0, 1000}};
    skeleton.nodeTracks.resize(1);
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Names(3003, {texture}).Bytes(2);
}

// Spreads -pi..pi over 0..65535, which puts an angle of zero near the middle of the range and not
// at word 0. Angles outside that range do not fit the word.
uint16_t ModelWriterAngleWord(float radians) {
    return uint16_t(std::lround((radians + 3.14159265f) / 9.5875264e-5f));
}

// Builds a chain of nodes 40 units apart going up, each the child of the one before. The model
// file holds no geometry; that comes from ModelWriterCompositePart.
MdlBytes ModelWriterCompositeSkeleton(uint32_t count) {
    ModelWriterSkeleton skeleton;
    skeleton.sections = 0x1;
    // These are the signatures GeometryChunk writes, so the skeleton and the parts carry the same
    // pair.
    skeleton.modelSignature = 0xAAAA;
    skeleton.visSignature = 0xBBBB;
    skeleton.cylinders = {{}};
    const float radius = 20.0f, height = 40.0f * float(count);
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        ModelWriterNodeTrack& node = skeleton.nodeTracks[k];
        node.pivot = {0.0f, 0.0f, -40.0f * float(k)};
        node.flags = k;  // the parent, k - 1, plus 1
        // The root keeps still, while the other nodes turn from 0 to 60 degrees about their first
        // axis over the sequence's whole length.
        if (k) {
            const uint16_t zero = ModelWriterAngleWord(0);
            node.rotationTimes = {0, 100000};
            node.rotationWords = {{zero, zero, zero}, {ModelWriterAngleWord(1.0471976f), zero, zero}};
        }
    }
    return CModelWriter().Skeleton(skeleton).Bytes(2);
}

// Part k is the box from node k's pivot up to the height of the next, bound to transform k.
MdlBytes ModelWriterCompositePart(uint32_t k, uint32_t count) {
    ModelWriterGeometry geometry;
    geometry.modelFlags = 0x1;  // every vertex names its group
    ModelWriterLayer layer;
    layer.texFlags = 0x9;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    ModelWriterGeoset box = ModelWriterBox(12.0f, -40.0f * float(k), -40.0f * float(k + 1), uint8_t(k));
    for (uint32_t v = 0; v < 8; ++v) {
        // The parts share one texture from end to end: part 1 of 4 spans v 0.25 to 0.5.
        box.texCoords[0][v][1] = float((v & 4) ? k + 1 : k) / float(count);
        // Where two parts meet, both list the same joint and corner number. With three parts,
        // vertex 5 of part 1 and vertex 1 of part 2 both give joint 2, corner 2. The free ends of
        // the chain, joints 0 and count, get no seam.
        const uint32_t joint = (v & 4) ? k + 1 : k;
        if (joint && joint < count)
            box.seams.push_back({v, joint, (v & 3) + 1});
    }
    geometry.geosets = {box};
    return CModelWriter().Geometry(geometry).Names(3003, {u"skin.dds"}).Bytes(2);
}

// ---- Collision stream of a prop model ----

MdlBytes ModelWriterCollision(const std::vector<ModelWriterCollisionVertex>& vertices,
                              const std::vector<std::pair<uint32_t, float>>& radii,
                              const std::vector<ModelWriterSolid>& solids) {
    // An empty list leaves its chunk out altogether instead of writing a zero count; with three
    // empty lists just the container's five-byte head remains.
    CModelWriter writer;
    if (!vertices.empty()) {
        MdlBytes chunk;
        Put(&chunk, uint32_t(2));
        Put(&chunk, uint32_t(vertices.size()));
        for (const ModelWriterCollisionVertex& v : vertices) {
            for (uint8_t b : {v.layer, v.flags, v.portal, v.portalLayer})
                Put(&chunk, b);
            for (float f : {v.x, v.y, v.z})
                Put(&chunk, f);
        }
        writer.Chunk(4004, chunk);
    }
    if (!radii.empty()) {
        MdlBytes chunk;
        Put(&chunk, uint32_t(1));
        Put(&chunk, uint32_t(radii.size()));
        for (const auto& [kind, value] : radii) {
            Put(&chunk, kind);
            Put(&chunk, value);
            // Eight zero bytes bring each radius record to 16 bytes.
            Put(&chunk, uint64_t(0));
        }
        writer.Chunk(4007, chunk);
    }
    if (!solids.empty()) {
        MdlBytes chunk;
        Put(&chunk, uint32_t(1));
        Put(&chunk, uint32_t(solids.size()));
        for (const ModelWriterSolid& s : solids) {
            Put(&chunk, s.kind);
            Put(&chunk, uint32_t(s.planes.size()));
            for (const auto& p : s.planes)
                for (float f : p)
                    Put(&chunk, f);
        }
        writer.Chunk(4011, chunk);
    }
    return writer.Bytes(2);
}

// Makes six planes, an upper and a lower one per axis, each a normal and an offset. A point p is
// inside when normal x p + offset is at most 0 for all six: bounds of -50 and 50 on x give x - 50
// and -x - 50.
ModelWriterSolid ModelWriterBoxSolid(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    ModelWriterSolid solid;
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 4> up{}, down{};
        up[axis] = 1.0f;
        up[3] = -hi[axis];
        down[axis] = -1.0f;
        down[3] = lo[axis];
        solid.planes.push_back(up);
        solid.planes.push_back(down);
    }
    return solid;
}

// Two layers with the same rectangular outline, the second 50 units higher. Without solids, the
// result has no chunk 4011.
MdlBytes ModelWriterBridgeCollision() {
    using V = ModelWriterCollisionVertex;
    std::vector<V> vertices;
    for (uint8_t layer : {0, 1}) {
        const float z = layer ? -50.0f : 0.0f;
        // Portals 1 and 2 sit at the same corners in both layers and name the opposite layer, so
        // the link holds in both directions.
        const uint8_t onto = layer ? 0 : 1;
        vertices.push_back({layer, 0, 1, onto, -300.0f, -100.0f, z});
        vertices.push_back({layer, 0, 0, 0, -300.0f, 100.0f, z});
        vertices.push_back({layer, 0, 2, onto, 300.0f, 100.0f, z});
        vertices.push_back({layer, 0, 0, 0, 300.0f, -100.0f, z});
        // The vertex with flags 2 comes last in the outline and repeats the first corner here; in
        // ModelWriterPropCollision it is a corner of its own.
        vertices.push_back({layer, 2, 0, 0, -300.0f, -100.0f, z});
    }
    vertices.push_back({1, 1, 0, 0, 0.0f, 0.0f, -50.0f});
    return ModelWriterCollision(vertices, {{0, 300.0f}}, {});
}

MdlBytes ModelWriterPropCollision() {
    using V = ModelWriterCollisionVertex;
    // Two square layers linked by portals 1 and 2 at opposite corners. Layer 0 has an extra point
    // halfway along one side, so the outlines cover the same area with different vertex counts.
    const std::vector<V> vertices = {
        {0, 0, 1, 1, -100.0f, -100.0f, 0.0f}, {0, 0, 0, 0, 100.0f, -100.0f, 0.0f},
        {0, 0, 0, 0, 100.0f, 0.0f, 0.0f},     {0, 0, 2, 1, 100.0f, 100.0f, 0.0f},
        {0, 2, 0, 0, -100.0f, 100.0f, 0.0f},  {1, 0, 1, 0, -100.0f, -100.0f, -50.0f},
        {1, 0, 0, 0, 100.0f, -100.0f, -50.0f}, {1, 0, 2, 0, 100.0f, 100.0f, -50.0f},
        {1, 2, 0, 0, -100.0f, 100.0f, -50.0f}, {1, 1, 0, 0, 0.0f, 0.0f, -50.0f},
    };
    // The solid is half as wide as the outlines and reaches from z 0 up to -100, so it passes
    // through the upper layer at -50.
    return ModelWriterCollision(vertices, {{0, 150.0f}},
                                {ModelWriterBoxSolid({-50.0f, -50.0f, -100.0f}, {50.0f, 50.0f, 0.0f})});
}

// Stored model files for tests.
#include "ModelWriter.h"

#include <cmath>
#include <cstring>

namespace {

template <typename T>
void Put(MdlBytes* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

void PutBytes(MdlBytes* out, const MdlBytes& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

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

MdlBytes ModelWriterDeltaDelta(const std::vector<uint32_t>& values) {
    MdlBytes out;
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t v : values) {
        const auto d = int32_t(v - last1 - (last1 - last2));
        const bool add = d >= 0;
        const uint32_t magnitude = add ? uint32_t(d) : 0u - uint32_t(d);
        uint8_t b = (magnitude & 0x3F) | (add ? 0x40 : 0);
        uint32_t rest = magnitude >> 6;
        if (!rest) {
            out.push_back(b);
        } else {
            out.push_back(b | 0x80);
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
        last2 = last1;
        last1 = v;
    }
    return out;
}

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

std::array<uint16_t, 2> ModelWriterPackUnit(float x, float y, float z) {
    const auto a = uint16_t(std::lround((x + 1.0f) * 32767.5f));
    const auto b = uint16_t(std::lround((y + 1.0f) * 16383.5f));
    return {a, uint16_t(b | (z < 0.0f ? 0x8000 : 0))};
}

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
    Put<uint8_t>(&out, uint8_t(g.materials.size()));
    out.resize(out.size() + 3, 0);  // no binary materials
    Put<uint8_t>(&out, uint8_t(layerCount));
    out.resize(out.size() + 7, 0);  // no slot bytes
    Put<uint32_t>(&out, g.classFlags);
    Put<float>(&out, g.reduce1);
    Put<float>(&out, g.reduce2);
    if (!g.lights.empty()) {
        Put<uint32_t>(&out, uint32_t(g.lights.size()));
        for (const auto& light : g.lights)
            out.insert(out.end(), light.begin(), light.end());
    }
    if (!g.materials.empty()) {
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
    }
    if (g.geosets.empty())
        return out;
    Put<uint32_t>(&out, uint32_t(g.geosets.size()));
    for (const ModelWriterGeoset& s : g.geosets) {
        const auto vertices = uint32_t(s.positions.size());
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
                    const float whole = std::floor(uv[axis]);
                    fractions.push_back(uint16_t(std::lround((uv[axis] - whole) * 65535.0f)));
                    const auto base = int16_t(whole);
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
        for (uint16_t f : fractions)
            Put(&out, f);
        for (uint16_t size : s.groupSizes)
            Put(&out, size);
        out.insert(out.end(), s.groupTransforms.begin(), s.groupTransforms.end());
        out.insert(out.end(), s.transforms.begin(), s.transforms.end());
        for (const auto& seam : s.seams)
            for (uint32_t w : seam)
                Put(&out, w);
    }
    return out;
}

MdlBytes CModelWriter::SkeletonChunk(const ModelWriterSkeleton& k) {
    uint32_t sections = 0;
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
    if (k.withTracks) {
        Put<uint32_t>(&out, uint32_t(k.nodeTracks.size()));
        Put<uint32_t>(&out, 0);
        for (const ModelWriterNodeTrack& t : k.nodeTracks) {
            for (float f : t.pivot)
                Put(&out, f);
            Put(&out, t.flags);
            Put(&out, uint16_t(t.translationTimes.size()));
            Put(&out, uint16_t(t.rotationTimes.size()));
            Put(&out, uint16_t(t.scaleTimes.size()));
            PutBytes(&out, ModelWriterDeltaDelta(t.translationTimes));
            PutVectors(&out, t.translations);
            PutBytes(&out, ModelWriterDeltaDelta(t.rotationTimes));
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

CModelWriter& CModelWriter::Chunk(uint32_t id, const MdlBytes& data) {
    m_chunks.emplace_back(id, data);
    return *this;
}

MdlBytes CModelWriter::Bytes(uint32_t type) const {
    MdlBytes out = {'f', 'f', 'v', 'm', uint8_t(type)};
    for (const auto& [id, data] : m_chunks) {
        Put(&out, id);
        Put(&out, uint32_t(data.size()));
        PutBytes(&out, data);
    }
    return out;
}

std::vector<std::pair<uint32_t, MdlBytes>> ModelWriterReadChunks(const MdlBytes& container) {
    std::vector<std::pair<uint32_t, MdlBytes>> chunks;
    if (container.size() < 5 || std::memcmp(container.data(), "ffvm", 4))
        return chunks;
    size_t at = 5;
    while (container.size() - at >= 8) {
        uint32_t id, bytes;
        std::memcpy(&id, &container[at], 4);
        std::memcpy(&bytes, &container[at + 4], 4);
        at += 8;
        if (container.size() - at < bytes)
            break;
        chunks.emplace_back(id, MdlBytes(container.begin() + long(at), container.begin() + long(at + bytes)));
        at += bytes;
    }
    return chunks;
}

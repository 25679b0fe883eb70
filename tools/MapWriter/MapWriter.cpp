/*
 * Builds map files in memory out of chunks and splits such files back into chunks. The CMapWriter
 * methods that add a chunk serialise their arguments into a byte vector and append it to m_chunks
 * under an id that carries m_stage; Bytes then writes the container from that list in call order.
 * The methods ending in Data return a payload alone, without adding it. Counts have to fit the 8
 * or 16 bits many of them are written in.
 */
#include "MapWriter/MapWriter.h"

#include <cstring>

#include "Base/Rtl/Str.h"
#include "MapWriter/WriterBytes.h"

namespace {

constexpr uint32_t kHeaderSignature = 0x39871124;
constexpr uint32_t kPathSignature = 0x29939830;
constexpr uint32_t kParamsSignature = 0x5943EEEF;
constexpr uint32_t kMissionSignature = 0x40010020;
constexpr uint32_t kCollisionSignature = 0xFA9A8550;
constexpr uint32_t kLightSignature = 0x4554494C;
constexpr uint32_t kLocationsSignature = 0x090923F8;
constexpr uint32_t kStageStrip = 1;
constexpr uint32_t kOccludersSignature = 0x46554342;
constexpr uint32_t kCubeMapSignature = 0x45425543;
constexpr uint32_t kSoundSignature = 0x6D736E64;
constexpr uint32_t kVisDataSignature = 0x44534956;  // "VISD"

}  // namespace

// Kind sits in bits 24 to 27 and stage from bit 28 up, so baseId has to stay below 1 << 24. Base
// 16 with stage 1 and kind 1 gives 0x11000010.
uint32_t CMapWriter::Id(uint32_t baseId, uint32_t stage, uint32_t kind) {
    return baseId | kind << 24 | stage << 28;
}

CMapWriter& CMapWriter::Header(uint32_t version) {
    std::vector<uint8_t> data;
    U32(data, kHeaderSignature);
    U32(data, version);
    return Chunk(0, data);
}

// targetName needs at least one character: one of the two hashes starts at its second, which for a
// one-letter name is the terminator.
CMapWriter& CMapWriter::Params(const float rect[4], uint8_t level, const uint32_t words[4],
                               const std::u16string& targetName) {
    std::vector<uint8_t> data;
    U32(data, kParamsSignature);
    U8(data, 2);
    for (int i = 0; i < 4; ++i)
        F32(data, rect[i]);
    U32(data, uint32_t(level) << 24);
    // The loader XORs each word with a hash of the name it loads the file under.
    uint32_t hash = StrHashI(targetName.c_str() + 1, 0xFFFFFFFF) * 2 ^ StrHashI(targetName.c_str(), 0xFFFFFFFF);
    // XOR undoes itself, so applying the same hash again on loading gives back words[i].
    for (int i = 0; i < 4; ++i)
        U32(data, words[i] ^ hash);
    return Chunk(12, data);
}

CMapWriter& CMapWriter::Mission(const float a[3], const float b[3], const std::vector<MapWriterStart> lists[3]) {
    std::vector<uint8_t> data;
    U32(data, kMissionSignature);
    U8(data, 10);
    for (int i = 0; i < 3; ++i)
        F32(data, a[i]);
    for (int i = 0; i < 3; ++i)
        F32(data, b[i]);
    for (int list = 0; list < 3; ++list) {
        U16(data, uint32_t(lists[list].size()));
        for (const MapWriterStart& start : lists[list]) {
            U32(data, uint32_t(start.x));
            U32(data, uint32_t(start.y));
            // Starts in the third list are a position alone, 8 bytes; those in the first two go on
            // with angle and value to 13.
            if (list == 2)
                continue;
            U8(data, uint8_t(start.angleCode));
            U32(data, start.value);
        }
    }
    return Chunk(7, data);
}

CMapWriter& CMapWriter::Collision(const std::vector<std::vector<MapWriterVertex>>& polygons) {
    std::vector<uint8_t> data;
    U32(data, kCollisionSignature);
    U8(data, 0);
    // Both totals come ahead of the polygons, so the vertices are counted in a pass of their own:
    // a triangle and a square give 2 and 7.
    uint32_t total = 0;
    for (const auto& polygon : polygons)
        total += uint32_t(polygon.size());
    U16(data, uint32_t(polygons.size()));
    U16(data, total);
    for (const auto& polygon : polygons) {
        U8(data, uint8_t(polygon.size()));
        for (const MapWriterVertex& vertex : polygon) {
            U32(data, uint32_t(vertex.x));
            U32(data, uint32_t(vertex.y));
            U8(data, vertex.flags);
        }
    }
    return Chunk(14, data);
}

CMapWriter& CMapWriter::Light(const std::vector<MapWriterLight>& lights) {
    std::vector<uint8_t> data;
    U32(data, kLightSignature);
    U8(data, 2);
    U16(data, uint32_t(lights.size()));
    for (const MapWriterLight& light : lights) {
        U32(data, uint32_t(light.x));
        U32(data, uint32_t(light.y));
        U32(data, uint32_t(light.z));
        U32(data, light.nearRange);
        U32(data, light.farRange);
        U8(data, light.colour[0]);
        U8(data, light.colour[1]);
        U8(data, light.colour[2]);
        U8(data, light.intensityCode);
    }
    return Chunk(15, data);
}

CMapWriter& CMapWriter::Locations(const std::vector<MapWriterLocation>& list0,
                                  const std::vector<MapWriterLocation>& list1) {
    std::vector<uint8_t> data;
    U32(data, kLocationsSignature);
    U32(data, 0);
    // Stage 1 uses the compact form: no record lengths, and angle and value stay as codes, 11
    // bytes an entry. The other stages write a length after each tag and both values as floats, 16
    // bytes an entry.
    const bool lengths = m_stage != kStageStrip;
    const std::vector<MapWriterLocation>* lists[2] = {&list0, &list1};
    for (uint8_t tag = 0; tag < 2; ++tag) {
        std::vector<uint8_t> body;
        U16(body, uint32_t(lists[tag]->size()));
        for (const MapWriterLocation& entry : *lists[tag]) {
            F32(body, entry.x);
            F32(body, entry.y);
            if (lengths) {
                // The factor is 2 pi / 256, so code 64 becomes 1.5708, a quarter turn.
                F32(body, float(entry.angleCode) * 0.024543693f);
                // This factor is 65535 / 65536, so code 65535 becomes about 65534.
                F32(body, float(entry.valueCode) * 0.99998474f);
            } else {
                U8(body, entry.angleCode);
                U16(body, entry.valueCode);
            }
        }
        U8(data, tag);
        if (lengths)
            U32(data, uint32_t(body.size()));
        data.insert(data.end(), body.begin(), body.end());
    }
    U8(data, 255);
    if (lengths)
        U32(data, 0);
    return Chunk(10, data);
}

// Nothing is replaced: adding the same base id twice in one stage leaves two chunks with equal
// ids.
CMapWriter& CMapWriter::Chunk(uint32_t baseId, const std::vector<uint8_t>& data) {
    m_chunks.push_back({Id(baseId, m_stage, 0), data});
    return *this;
}

// The names follow each other as 16-bit units, each closed by a zero, with no count, so the
// chunk's size tells where they end. An empty list leaves just the 5 bytes in front.
CMapWriter& CMapWriter::Dependencies(uint32_t baseId, const std::vector<std::u16string>& names) {
    std::vector<uint8_t> data;
    U32(data, kPathSignature);
    U8(data, 1);
    for (const std::u16string& name : names) {
        for (char16_t ch : name)
            U16(data, ch);
        U16(data, 0);
    }
    m_chunks.push_back({Id(baseId, m_stage, 1), data});
    return *this;
}

std::vector<uint8_t> CMapWriter::Bytes(uint8_t containerType) const {
    std::vector<uint8_t> out = {'f', 'f', 'v', 'm', containerType};
    for (const Entry& entry : m_chunks) {
        U32(out, entry.id);
        U32(out, uint32_t(entry.data.size()));
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

// Returns the chunks with their full ids, stage and kind bits included. A file that is too short
// or has another magic gives an empty list, and the container type in byte 4 is skipped.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> MapWriterReadChunks(const std::vector<uint8_t>& file) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    if (file.size() < 5 || memcmp(file.data(), "ffvm", 4) != 0)
        return chunks;
    size_t at = 5;
    auto u32 = [&](size_t p) {
        return uint32_t(file[p]) | uint32_t(file[p + 1]) << 8 | uint32_t(file[p + 2]) << 16 |
               uint32_t(file[p + 3]) << 24;
    };
    while (at + 8 <= file.size()) {
        uint32_t id = u32(at), bytes = u32(at + 4);
        // The loop condition guarantees at + 8 <= size, so this subtraction cannot wrap, and a
        // huge size word cannot overflow a sum. A chunk cut off at the end is dropped and the ones
        // before it are kept.
        if (bytes > file.size() - at - 8)
            break;
        chunks.push_back({id, std::vector<uint8_t>(file.begin() + long(at + 8), file.begin() + long(at + 8 + bytes))});
        at += 8 + bytes;
    }
    return chunks;
}

std::vector<uint8_t> CMapWriter::OccludersData(const std::vector<MapWriterOccluder>& occluders) {
    std::vector<uint8_t> data;
    U32(data, kOccludersSignature);
    U32(data, 1);
    U8(data, 0);
    U16(data, uint32_t(occluders.size()));
    for (const MapWriterOccluder& occluder : occluders) {
        // The point count comes before the id, so an occluder of 4 points takes 1 + 4 + 48 = 53
        // bytes.
        U8(data, uint8_t(occluder.points.size()));
        U32(data, occluder.id);
        for (const std::array<float, 3>& point : occluder.points)
            for (float value : point)
                F32(data, value);
    }
    U8(data, 0xFF);
    return data;
}

std::vector<uint8_t> CMapWriter::CubeMapData(const std::vector<MapWriterCubeSample>& samples) {
    std::vector<uint8_t> data;
    U32(data, kCubeMapSignature);
    U32(data, 2);
    U8(data, 0);
    U16(data, uint32_t(samples.size()));
    for (const MapWriterCubeSample& sample : samples) {
        // The image size leads the 20-byte sample header and the image follows directly, which
        // lets a reader step over it.
        U32(data, uint32_t(sample.dds.size()));
        U32(data, uint32_t(sample.x));
        U32(data, uint32_t(sample.y));
        F32(data, sample.z);
        U32(data, sample.flags);
        data.insert(data.end(), sample.dds.begin(), sample.dds.end());
    }
    U8(data, 0xFF);
    return data;
}

std::vector<uint8_t> CMapWriter::SoundData(uint16_t defaultAmbient, uint16_t defaultMusic,
                                           const std::vector<MapWriterSoundSource>& sources) {
    std::vector<uint8_t> data;
    U32(data, kSoundSignature);
    U32(data, 2);
    // Tag 0 holds the two defaults without a count; tag 1 holds the counted sources, 24 bytes
    // each, with middle written after outer.
    U8(data, 0);
    U16(data, defaultAmbient);
    U16(data, defaultMusic);
    U8(data, 1);
    U16(data, uint32_t(sources.size()));
    for (const MapWriterSoundSource& source : sources) {
        U16(data, source.ambient);
        U16(data, source.music);
        U32(data, uint32_t(source.x));
        U32(data, uint32_t(source.y));
        U32(data, source.inner);
        U32(data, source.outer);
        U32(data, source.middle);
    }
    U8(data, 0xFF);
    return data;
}

CMapWriter& CMapWriter::Occluders(const std::vector<MapWriterOccluder>& occluders) {
    return Chunk(21, OccludersData(occluders));
}

CMapWriter& CMapWriter::CubeMaps(const std::vector<MapWriterCubeSample>& samples) {
    return Chunk(19, CubeMapData(samples));
}

CMapWriter& CMapWriter::Sounds(uint16_t defaultAmbient, uint16_t defaultMusic,
                               const std::vector<MapWriterSoundSource>& sources) {
    return Chunk(18, SoundData(defaultAmbient, defaultMusic, sources));
}

std::vector<uint8_t> CMapWriter::VisDataData(float margin, uint32_t chunksX, uint32_t chunksY,
                                             const std::vector<MapWriterVisRecord>& records) {
    std::vector<uint8_t> blob;
    // One offset per map chunk, row by row; 0xFFFFFFFF marks a chunk without a record.
    std::vector<uint32_t> offsets(size_t(chunksX) * chunksY, 0xFFFFFFFF);
    // The table's room is taken up front, so offsets count from the start of the blob: in a 2 x 2
    // map the first record lies at 16.
    blob.resize(offsets.size() * 4);
    for (const MapWriterVisRecord& record : records) {
        // cx and cy must lie inside the grid. If two records name the same chunk, the later offset
        // wins and the earlier bytes stay in the blob unreferenced.
        offsets[size_t(record.cy) * chunksX + record.cx] = uint32_t(blob.size());
        F32(blob, record.base);
        F32(blob, record.scale);
        blob.insert(blob.end(), record.codes.begin(), record.codes.end());
    }
    for (size_t i = 0; i < offsets.size(); ++i)
        for (int k = 0; k < 4; ++k)
            blob[4 * i + k] = uint8_t(offsets[i] >> (8 * k));
    std::vector<uint8_t> data;
    U32(data, kVisDataSignature);
    U32(data, 0);
    F32(data, margin);
    U32(data, uint32_t(blob.size()));
    data.insert(data.end(), blob.begin(), blob.end());
    return data;
}

CMapWriter& CMapWriter::VisData(float margin, uint32_t chunksX, uint32_t chunksY,
                                const std::vector<MapWriterVisRecord>& records) {
    return Chunk(20, VisDataData(margin, chunksX, chunksY, records));
}

std::vector<uint8_t> CMapWriter::ShoreData(const std::vector<MapWriterShoreChain>& chains) {
    std::vector<uint8_t> data;
    U32(data, 0x53484F52);
    U32(data, 3);
    U32(data, uint32_t(chains.size()));
    for (const MapWriterShoreChain& chain : chains) {
        U32(data, chain.flags);
        F32(data, chain.height);
        F32(data, chain.opacity);
        F32(data, chain.frequency);
        U32(data, uint32_t(chain.points.size()));
        for (const std::array<float, 2>& p : chain.points) {
            F32(data, p[0]);
            F32(data, p[1]);
        }
        U32(data, chain.texture);
    }
    U8(data, 0xFF);
    U32(data, 0);
    return data;
}

CMapWriter& CMapWriter::Shores(const std::vector<MapWriterShoreChain>& chains,
                               const std::vector<std::u16string>& textures) {
    // Both chunks share base id 16 and differ in the kind bits; the names go in first.
    Dependencies(16, textures);
    return Chunk(16, ShoreData(chains));
}

// A value written twice announces a run, and the next byte counts the repeats beyond two: 7 7 7 9
// becomes 7 7 1 9, and a pair 7 7 becomes 7 7 0.
std::vector<uint8_t> MapWriterVisRunCode(const std::vector<uint8_t>& heights) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < heights.size();) {
        size_t k = 1;
        // The cap of 257 keeps k - 2 within a byte. 300 equal heights split into runs of 257 and
        // 43, with count bytes 255 and 41.
        while (i + k < heights.size() && heights[i + k] == heights[i] && k < 257)
            ++k;
        codes.push_back(heights[i]);
        if (k >= 2) {
            codes.push_back(heights[i]);
            codes.push_back(uint8_t(k - 2));
        }
        i += k;
    }
    return codes;
}

// The header is 128 bytes, magic included, and six uncompressed faces follow; size 4 gives 128 + 6
// * 64 = 512 bytes.
std::vector<uint8_t> MapWriterDdsCube(uint32_t size, uint32_t argb) {
    std::vector<uint8_t> data = {'D', 'D', 'S', ' '};
    U32(data, 124);
    U32(data, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    U32(data, size);
    U32(data, size);
    U32(data, size * 4);
    U32(data, 0);  // depth
    U32(data, 1);  // levels
    for (int i = 0; i < 11; ++i)
        U32(data, 0);
    U32(data, 32);           // pixel format size
    U32(data, 0x40 | 0x1);   // RGB with alpha
    U32(data, 0);            // no four-character code
    U32(data, 32);           // bits per pixel
    U32(data, 0x00FF0000);   // red
    U32(data, 0x0000FF00);   // green
    U32(data, 0x000000FF);   // blue
    U32(data, 0xFF000000);   // alpha
    U32(data, 0x1000 | 0x8);  // texture, complex
    U32(data, 0xFE00);        // cube with all six faces
    U32(data, 0);
    U32(data, 0);
    U32(data, 0);
    for (uint32_t i = 0; i < 6 * size * size; ++i)
        U32(data, argb);
    return data;
}

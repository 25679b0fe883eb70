// Writes map files for tests and development: the chunk container with a Header, the
// Dependencies of any chunk and the small chunks (Map Parameters, Mission, Collision,
// Light, Locations) in any of the three stages, or any chunk's bytes as given. The
// container and record layouts are written here from the file format, independently of
// the client's readers, so tests can check one against the other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MapWriterLocation {
    float x;
    float y;
    uint8_t angleCode;   // angle = code * pi / 128
    uint16_t valueCode;  // value = code * 65535 / 65536
};

struct MapWriterStart {
    int32_t x;
    int32_t y;
    int8_t angleCode;
    uint32_t value;
};

struct MapWriterVertex {
    int32_t x;
    int32_t y;
    uint8_t flags;
};

struct MapWriterLight {
    int32_t x, y, z;
    uint32_t nearRange, farRange;
    uint8_t colour[3];
    uint8_t intensityCode;
};

struct MapWriterOccluder {
    uint32_t id;
    std::vector<std::array<float, 3>> points;
};

struct MapWriterCubeSample {
    int32_t x, y;
    float z;
    uint32_t flags;
    std::vector<uint8_t> dds;  // the cube map file
};

struct MapWriterSoundSource {
    uint16_t ambient, music;  // name indices, 0xFFFF: none
    int32_t x, y;
    uint32_t inner, outer, middle;
};

// One chunk's record of the VisData chunk: height = byte x scale + base, byte 0 no height.
struct MapWriterVisRecord {
    uint32_t cx, cy;
    float base, scale;
    std::vector<uint8_t> codes;  // the run-coded bytes (MapWriterVisRunCode)
};

// A shore line: flags bit 0 closes it into a loop; texture indexes the chunk's names.
struct MapWriterShoreChain {
    uint32_t flags;
    float height, opacity, frequency;
    std::vector<std::array<float, 2>> points;
    uint32_t texture;
};

class CMapWriter {
public:
    explicit CMapWriter(uint32_t stage) : m_stage(stage) {}

    // The Header chunk (signature and version).
    CMapWriter& Header(uint32_t version = 3);
    // The Map Parameters chunk whose words read back as words when loaded under targetName.
    CMapWriter& Params(const float rect[4], uint8_t level, const uint32_t words[4], const std::u16string& targetName);
    // The Mission chunk: vectors A and B and the three start lists (the third keeps x, y only).
    CMapWriter& Mission(const float a[3], const float b[3], const std::vector<MapWriterStart> lists[3]);
    // The Collision chunk: one vertex list per polygon.
    CMapWriter& Collision(const std::vector<std::vector<MapWriterVertex>>& polygons);
    // The Light chunk.
    CMapWriter& Light(const std::vector<MapWriterLight>& lights);
    // The Locations chunk in the writer's stage: list 0 and list 1, then the end record.
    CMapWriter& Locations(const std::vector<MapWriterLocation>& list0, const std::vector<MapWriterLocation>& list1);
    // The Occluders, CubeMap and Sound chunks (OccludersData, CubeMapData, SoundData).
    CMapWriter& Occluders(const std::vector<MapWriterOccluder>& occluders);
    CMapWriter& CubeMaps(const std::vector<MapWriterCubeSample>& samples);
    CMapWriter& Sounds(uint16_t defaultAmbient, uint16_t defaultMusic, const std::vector<MapWriterSoundSource>& sources);
    // Their chunk data alone (records always in the stripped form).
    static std::vector<uint8_t> OccludersData(const std::vector<MapWriterOccluder>& occluders);
    static std::vector<uint8_t> CubeMapData(const std::vector<MapWriterCubeSample>& samples);
    static std::vector<uint8_t> SoundData(uint16_t defaultAmbient, uint16_t defaultMusic,
                                          const std::vector<MapWriterSoundSource>& sources);
    // The VisData chunk over chunksX x chunksY map chunks (chunks without a record get none).
    CMapWriter& VisData(float margin, uint32_t chunksX, uint32_t chunksY, const std::vector<MapWriterVisRecord>& records);
    static std::vector<uint8_t> VisDataData(float margin, uint32_t chunksX, uint32_t chunksY,
                                            const std::vector<MapWriterVisRecord>& records);
    // The Shore chunk (chains, then the end record with its length); the texture names go
    // in its Dependencies chunk.
    CMapWriter& Shores(const std::vector<MapWriterShoreChain>& chains, const std::vector<std::u16string>& textures);
    static std::vector<uint8_t> ShoreData(const std::vector<MapWriterShoreChain>& chains);
    // Any chunk's data as given.
    CMapWriter& Chunk(uint32_t baseId, const std::vector<uint8_t>& data);
    // The Dependencies chunk of a chunk type (an empty list gives the 5-byte chunk).
    CMapWriter& Dependencies(uint32_t baseId, const std::vector<std::u16string>& names);

    // The container (type 3: client map) with every chunk in the order written.
    std::vector<uint8_t> Bytes(uint8_t containerType = 3) const;

    // The chunk id of a chunk type in a stage, of kind 0 (data) or 1 (dependencies).
    static uint32_t Id(uint32_t baseId, uint32_t stage, uint32_t kind);

private:
    struct Entry {
        uint32_t id;
        std::vector<uint8_t> data;
    };
    uint32_t m_stage;
    std::vector<Entry> m_chunks;
};

// A DDS cube file: six faces of size x size ARGB 8888 pixels of one colour, one level.
std::vector<uint8_t> MapWriterDdsCube(uint32_t size, uint32_t argb);

// The run code of a chunk's 256 block height bytes: a run of k >= 2 equal bytes b is
// b, b, k - 2 (at most 257 blocks a run).
std::vector<uint8_t> MapWriterVisRunCode(const std::vector<uint8_t>& heights);

// The chunks of a container as {id, data} in file order; empty when it is not one.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> MapWriterReadChunks(const std::vector<uint8_t>& file);

// Map files for the map targets: a writer-made client map with every chunk the client
// reads (and Dependencies), in the stage asked for, and the input as edits of it, so the
// fuzzer starts from a file that loads and explores the damage a download may carry.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "MapWriter/TrnWriter.h"

inline constexpr char16_t kFuzzMapName[] = u"\u0123\u0145";  // a coded archive path

inline std::vector<uint8_t> FuzzMapSeed(uint32_t stage) {
    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    const float a[3] = {0.0f, 0.0f, -7000.0f}, b[3] = {0.0f, 1.0f, 0.0f};
    const std::vector<MapWriterStart> starts[3] = {{{1, 2, 3, 4}}, {{5, 6, -7, 8}}, {{9, 10, 0, 0}}};
    CMapWriter writer(stage);
    writer.Header()
        .Params(rect, 3, words, stage == MAP_STAGE_BLOAT ? kFuzzMapName : u"FILT")
        .Chunk(MAP_CHUNK_PROPS, {1, 2, 3})
        .Dependencies(MAP_CHUNK_PROPS, {u"a.mdl", u"b.mdl"})
        .Chunk(MAP_CHUNK_ZONES, {4})
        .Collision({{{0, 0, 1}, {100, 0, 2}, {100, 100, 0}}, {{5, 5, 3}}})
        .CubeMaps({{0, 0, 0.0f, 1, {'D', 'D', 'S', ' '}}})
        .Chunk(MAP_CHUNK_TERRAIN, stage == MAP_STAGE_BLOAT ? TrnWriterBloated(TrnWriterMakeTerrain(64, 64, true))
                                                           : TrnWriterStripped(TrnWriterMakeTerrain(64, 64, true)))
        .Dependencies(MAP_CHUNK_TERRAIN, {})
        .Mission(a, b, starts)
        .Chunk(MAP_CHUNK_WATER, {1, 0, 0, 0, 1})
        .Chunk(MAP_CHUNK_PATH, PathWriterBloated(PathWriterBridge()))
        .Chunk(MAP_CHUNK_ENVIRONMENT, {9})
        .Locations({{1.0f, 2.0f, 3, 4}, {5.0f, 6.0f, 7, 8}}, {{-1.0f, -2.0f, 255, 65535}})
        .Light({{10, 20, -30, 1, 200, {1, 2, 3}, 128}})
        .Chunk(MAP_CHUNK_SHORE, {10})
        .Chunk(MAP_CHUNK_SIGHT, {11})
        .Sounds(0, 1, {{0, 1, 10, 20, 100, 300, 200}})
        .Dependencies(MAP_CHUNK_SOUND, {u"wind.wav", u"theme.mp3"})
        .Chunk(MAP_CHUNK_VISDATA, {13})
        .Occluders({{7, {{0, 0, 0}, {100, 0, 0}, {100, 0, -100}, {0, 0, -100}}}})
        .Chunk(MAP_CHUNK_PATHENGINE, {15});
    return writer.Bytes();
}

// The file a target works on: the input itself when its first byte is even, else the
// seed with the input's edits: a cut (when bit 1 is set: the next two bytes give the
// length) and then XOR edits of three bytes each (u16 offset, value).
inline std::vector<uint8_t> FuzzMapFile(const std::vector<uint8_t>& seed, const uint8_t* data, size_t size) {
    if (!size)
        return {};
    if (!(data[0] & 1))
        return std::vector<uint8_t>(data + 1, data + size);
    std::vector<uint8_t> file = seed;
    size_t at = 1;
    if ((data[0] & 2) && size >= 3) {
        file.resize((data[1] | data[2] << 8) % (file.size() + 1));
        at = 3;
    }
    for (; at + 3 <= size && !file.empty(); at += 3)
        file[(data[at] | data[at + 1] << 8) % file.size()] ^= data[at + 2];
    return file;
}

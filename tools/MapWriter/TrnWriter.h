// Writes the terrain's compressed height streams for tests, fuzzing and benchmarks: the
// forward sum and difference transform, Huffman code lengths of the detail symbols and
// their canonical codes, laid out bit by bit from the stream format, independently of
// the client's reader.
#pragma once

#include <cstdint>
#include <vector>

// Most-significant-first bit packing into a byte vector.
class TrnWriterBits {
public:
    void Put(uint32_t bits, uint32_t value);
    // Pads with zeros to the next byte boundary.
    void Align();
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_used = 8;  // bits used in the last byte
};

// The 16 coefficients of a 4 × 4 block of heights (row-major), and the heights the
// decoder gives back from them; whole heights whose sums and differences do not halve
// evenly come back rounded.
void TrnWriterBlockForward(const int32_t heights[16], int32_t coefficients[16]);
void TrnWriterBlockInverse(const int32_t coefficients[16], int32_t heights[16]);

// Encodes chunks of 32 × 32 heights (each chunk row-major, chunks one after another) into a
// height stream; *decoded (when given) receives the heights the stream decodes to.
std::vector<uint8_t> TrnWriterEncodeHeights(uint32_t chunks, const float* heights, std::vector<float>* decoded);

// A terrain chunk's content, laid out as the map's Terrain chunk in either stage. Grids are
// row-major over the whole terrain (dims.x per row); the writer reorders them chunk by chunk.
struct TrnWriterTerrain {
    uint32_t dimsX = 64, dimsY = 32;  // tiles, whole chunks
    std::vector<float> heights;       // dimsX × dimsY, whole numbers so the codec keeps them
    std::vector<uint8_t> tileMap;     // dimsX × dimsY
    std::vector<uint8_t> priorities;  // written as packed lists in the Stripped stage
    std::vector<uint8_t> kinds;
    uint32_t listWidth = 0;           // bits per packed entry; 0: the fewest that hold them
    std::vector<uint8_t> variants;    // dimsX / 4 bytes per tile row
    std::vector<uint8_t> intensity;   // dimsX × dimsY, Bloated stage only
    // Header: view distance in chunks, the Stripped stage's light bytes and colour.
    uint8_t viewChunks = 2;
    uint8_t elevation = 113;
    uint16_t shadowColor = 0x1234;
    uint8_t ambient = 70, diffuse = 90;
    // Shadow runs and 128-byte tile summaries per chunk (chunk order); none: no record in the
    // Stripped stage and empty entries in the Bloated one.
    bool shadow = false;
    std::vector<std::vector<uint8_t>> shadowRuns;
    std::vector<std::vector<uint8_t>> shadowSummaries;
    // Shine parameters: normal scale, height, scale, strength.
    bool shine = false;
    float shineValues[4] = {};
};

// A flat terrain of dims with one tile type, every grid filled and 64 × 32 hills when hills.
TrnWriterTerrain TrnWriterMakeTerrain(uint32_t dimsX, uint32_t dimsY, bool hills);
// The chunk's Stripped stage (heights through the codec) and Bloated stage.
std::vector<uint8_t> TrnWriterStripped(const TrnWriterTerrain& terrain);
std::vector<uint8_t> TrnWriterBloated(const TrnWriterTerrain& terrain);
// A chunk's shadow runs without shadow: every one of its 272 rows is 272 clear bits, a run
// of 254 that keeps the value (255) and one of 18.
std::vector<uint8_t> TrnWriterClearShadowRuns();
// A packed byte list as the Stripped stage stores it (width 0: the fewest bits).
std::vector<uint8_t> TrnWriterPackedList(const std::vector<uint8_t>& entries, uint32_t width);
// Reorders a row-major grid of elemBytes elements into chunk order.
std::vector<uint8_t> TrnWriterChunkOrder(uint32_t dimsX, uint32_t dimsY, const void* rows, uint32_t elemBytes);

// ---- Tile texture sources ----

// Colour (RGB 565) of the solid block (bx, by) of variant quadrant q at a block grid of
// 8 × 8 per quadrant; every block differs, so turned and moved blocks can be told apart.
uint16_t TrnWriterTileColor(uint32_t q, uint32_t bx, uint32_t by);
// Whether variant q's corner shape covers block (bx, by) of its 8 × 8 grid: variant 0 the
// lower half, 1 the upper right quarter, 2 the left half, 3 the lower right quarter.
bool TrnWriterTileCovers(uint32_t q, uint32_t bx, uint32_t by);
// The 9 levels of a 256 × 256 DXT3 tile source: every level is solid blocks drawn from its
// quadrants' colours and shapes (alpha 15 inside the shape, 0 outside), except the 1 × 1
// level, one block {c0 0xF800, c1 0x001F, texel 0 at index 2} (average colour 0xA80A).
std::vector<std::vector<uint8_t>> TrnWriterTileLevels();

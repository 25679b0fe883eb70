// The explored world map (run-length bands, chunked transfers, marking), the progress bit
// sets, the map markers and the compass point as the game server's messages fill them,
// and what is refused.
#include "Char/Cli/ChCliMap.h"

#include "AgentView/AvApi.h"
#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"
#include "Base/Rtl/File.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ChCliMapTest_cpp {

namespace {

using Heard = std::vector<ChCliHeard>;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// One grid word with its 32 cells set, and the value Span gives when none is named.
constexpr uint32_t ALL = 0xFFFFFFFF;

// A grid of words, zero but for the ones named.
Words Grid(uint32_t count, const std::map<uint32_t, uint32_t>& set) {
    Words words(count, 0);
    // Nothing checks the index: an entry in set at or past count would write outside the vector,
    // so callers keep every index below it.
    for (const auto& [index, value] : set)
        words[index] = value;
    return words;
}
std::map<uint32_t, uint32_t> Span(uint32_t first, uint32_t last, uint32_t value = ALL) {
    std::map<uint32_t, uint32_t> words;
    // Both ends count: Span(1, 7) fills seven words, 1 through 7.
    for (uint32_t i = first; i <= last; ++i)
        words[i] = value;
    return words;
}
std::map<uint32_t, uint32_t> Join(std::map<uint32_t, uint32_t> a, const std::map<uint32_t, uint32_t>& b) {
    // insert keeps what a already holds, so where both maps name a word, the value from a wins.
    a.insert(b.begin(), b.end());
    return a;
}

// A band is a two-byte length, low byte first, then run bytes covering 16 rows of x cells. Runs
// alternate from clear to set, and a byte of 255 carries on into the next byte. In the first case
// 5 clear and 255 + 2 = 257 set cells end at cell 262; with 10 more clear the runs stop at 272,
// half way through word 8, so its six set cells (0x3F) are not written. The second case adds an
// empty set run and 16 clear cells, reaching 288 = 9 * 32, and word 8 appears.
TEST(CharExploredDecodeTest, BandsDecodeIntoAlternatingRuns) {
    struct Case {
        const char* name;
        uint32_t x, y;
        Bytes data;
        bool whole;
        Words expected;
    };
    // In the full-band case a 32-wide band holds 512 cells, so the run of 255 + 255 + 10 = 520 is
    // cut there and the 5 after it is dropped; the next band still starts on word 16. Only a 255
    // with no byte left in its band to continue it makes the result false, and even then the
    // following band is decoded.
    const Case cases[] = {
        {"5 clear, 257 set, 10 clear; the incomplete last word stays clear", 32, 16,
         {4, 0, 0x05, 0xFF, 0x02, 0x0A}, true, Grid(16, Join({{0, 0xFFFFFFE0}}, Span(1, 7)))},
        {"the same band completing its ninth word", 32, 16, {6, 0, 0x05, 0xFF, 0x02, 0x0A, 0x00, 0x10}, true,
         Grid(16, Join({{0, 0xFFFFFFE0}, {8, 0x3F}}, Span(1, 7)))},
        {"255 255 3 is one run of 513", 64, 16, {5, 0, 0x00, 0xFF, 0xFF, 0x03, 0x1F}, true,
         Grid(32, Join(Span(0, 15), {{16, 1}}))},
        {"a full band drops its later runs", 32, 32, {5, 0, 0x00, 0xFF, 0xFF, 0x0A, 0x05, 2, 0, 0x03, 0x1D}, true,
         Grid(32, Join(Span(0, 15), {{16, 0xFFFFFFF8}}))},
        {"bands beyond y / 16 are ignored", 32, 20, {2, 0, 0x00, 0x20, 2, 0, 0x00, 0x20}, true, Grid(20, {{0, ALL}})},
        {"a length past the data is cut at its end", 32, 16, {9, 0, 0x00, 0x20}, true, Grid(16, {{0, ALL}})},
        {"a last byte alone starts no band", 32, 32, {2, 0, 0x00, 0x20, 0x05}, true, Grid(32, {{0, ALL}})},
        {"a run past its band's bytes ends that band only", 32, 32, {3, 0, 0x00, 0x20, 0xFF, 2, 0, 0x00, 0x20}, false,
         Grid(32, {{0, ALL}, {16, ALL}})},
        {"no data leaves every cell clear", 32, 32, {}, true, Grid(32, {})},
    };
    for (const Case& c : cases) {
        // The words start as a non-zero pattern, so a word the decoder failed to write would show
        // up even where the expected value is clear.
        Words words(c.x * c.y / 32, 0xA5A5A5A5);
        EXPECT_EQ(CharExploredDecode(c.data.data(), static_cast<uint32_t>(c.data.size()), c.x, c.y, words.data()),
                  c.whole)
            << c.name;
        EXPECT_EQ(words, c.expected) << c.name;
    }
    // Fifteen rows make no whole band, so no bytes are allowed. 4096 rows make 256 bands, each at
    // most 2 length bytes plus the 65535 run bytes that a 16-bit length can state.
    EXPECT_EQ(CharExploredMaxBytes(15), 0u);
    EXPECT_EQ(CharExploredMaxBytes(4096), 256u * 65537u);
}

// A transfer of band data from a fixed generator: runs up to 60 cells, now and then
// continued with 255.
Bytes Transfer(uint32_t x, uint32_t y) {
    Bytes data;
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run; the
        // upper half of the seed is the value drawn.
        seed = seed * 1103515245 + 12345;
        return seed >> 16;
    };
    for (uint32_t band = 0; band < y / 16; ++band) {
        Bytes runs;
        // The last run may pass the end of the band. The decoder cuts it there, so the generator
        // need not trim it.
        for (uint32_t cells = 0; cells < 16 * x;) {
            // At most 60, so this byte can never be taken for a 255 that continues. After a 255 it
            // closes a run of 255 to 315 cells.
            uint32_t run = next() % 61;
            if (next() % 16 == 0) {
                runs.push_back(255);
                cells += 255;
            }
            runs.push_back(static_cast<uint8_t>(run));
            cells += run;
        }
        // The length goes in front, low byte first, and counts only the run bytes, not itself. It
        // must stay below 65536 to fit; the 1024-wide bands used here are far smaller.
        data.push_back(static_cast<uint8_t>(runs.size()));
        data.push_back(static_cast<uint8_t>(runs.size() >> 8));
        data.insert(data.end(), runs.begin(), runs.end());
    }
    return data;
}

Words AsWords(const Bytes& bytes) {
    // Rounds up to whole words and leaves the spare bytes zero: 5 bytes give 2 words, the last
    // three bytes being padding. The byte count sent in Begin is what tells padding from data.
    Words words((bytes.size() + 3) / 4, 0);
    memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// Drives the map through the server's messages: 138 announces the size and byte count, 137 carries
// the data in order, and 139 marks a cell.
class ChCliMapTest : public ChCliPeerTest {
protected:
    static Words MapWords() {
        const CBitArray* bits = CharCliGetExploredMapBits();
        // Returns a copy, so a grid taken here can be compared after later messages have changed
        // the live one.
        return {bits->begin(), bits->end()};
    }
    void Begin(uint32_t x, uint32_t y, uint32_t bytes) { Play(MsgRec(138).Words({x, y, bytes}).bytes); }
    // Sends the transfer in chunks of at most 64 words.
    void Chunks(const Words& words) {
        for (size_t at = 0; at < words.size(); at += 64) {
            // The last chunk holds whatever is left; an empty transfer sends no chunk at all.
            Words chunk(words.begin() + at, words.begin() + std::min(words.size(), at + 64));
            Play(MsgRec(137).List(chunk, 64).bytes);
        }
    }
};

TEST_F(ChCliMapTest, AChunkedTransferEqualsTheSameDataDecodedWhole) {
    const Bytes data = Transfer(1024, 64);
    // More than 768 bytes means more than three full chunks of 64 words, so bands and runs are
    // split across messages.
    ASSERT_GT(data.size(), 3u * 256);
    const Words words = AsWords(data);
    // A first transfer cut off by a new one: the new one restarts from its own size.
    Begin(64, 32, 1000);
    Play(MsgRec(137).List({1, 2, 3}, 64).bytes);
    Begin(1024, 64, static_cast<uint32_t>(data.size()));
    Chunks(words);
    const Words chunked = MapWords();
    EXPECT_EQ(CharCliGetExploredMapDims().x, 1024u);
    EXPECT_EQ(CharCliGetExploredMapDims().y, 64u);
    EXPECT_EQ(ChCliContextGet()->accumMapInitData.Alloc(), 0u) << "the buffer goes once decoded";
    ASSERT_EQ(chunked.size(), 2048u);

    // The same data again, this time by direct calls and in a single chunk, to compare with the
    // grid built from messages.
    CharCliExploredInitBegin(1024, 64, static_cast<uint32_t>(data.size()));
    CharCliExploredInitChunk(static_cast<uint32_t>(words.size()), words.data());
    EXPECT_EQ(MapWords(), chunked);
    uint32_t set = 0;
    for (uint32_t w : chunked)
        set += std::popcount(w);
    // Of 65536 cells, at least a thousand must be set and a thousand clear; otherwise two blank or
    // two full grids would pass as equal.
    EXPECT_GT(set, 1000u);
    EXPECT_LT(set, 1024u * 64 - 1000);
}

TEST_F(ChCliMapTest, MarkingSetsTheCellsAroundOne) {
    ChCliUiRecorder ui({{UI_MSG_EXPLORED_MARKED, 0}});
    CLogCapture log;
    // Before any transfer there is nothing to mark.
    Play(MsgRec(139).Words({0, 0}).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    // A transfer of no bytes gives a clear grid at once.
    Begin(64, 32, 0);
    EXPECT_EQ(MapWords(), Grid(64, {}));
    Play(MsgRec(139).Words({0, 0}).bytes);
    Play(MsgRec(139).Words({63, 31}).bytes);
    Play(MsgRec(139).Words({31, 5}).bytes);
    EXPECT_EQ(ui.Take(), Heard(3, {UI_MSG_EXPLORED_MARKED, {0}}));
    // A mark covers the 3 by 3 block around its cell, clipped to the grid. Cell (0, 0) gives
    // columns 0 and 1 of rows 0 and 1, and (63, 31) the last two columns of rows 30 and 31. Cell
    // (31, 5) gives columns 30 to 32 of rows 4 to 6, which straddle two words: the top two bits of
    // one and the lowest bit of the next.
    EXPECT_EQ(MapWords(), Grid(64, {{0, 0x3},
                                    {2, 0x3},
                                    {61, 0xC0000000},
                                    {63, 0xC0000000},
                                    {8, 0xC0000000},
                                    {9, 0x1},
                                    {10, 0xC0000000},
                                    {11, 0x1},
                                    {12, 0xC0000000},
                                    {13, 0x1}}));
    // Cells outside the grid: refused, logged, nothing marked.
    const Words before = MapWords();
    // Columns 64 to 66 all lie past the last column, 63, so no span is left to mark. Row 32 is the
    // first row past the grid.
    Play(MsgRec(139).Words({65, 0}).bytes);
    Play(MsgRec(139).Words({0, 32}).bytes);
    EXPECT_EQ(log.Take(2), (Lines{"CharCliExploredMark (cell 65, 0): markSpanCount",
                                  "CharCliExploredMark (cell 0, 32): y < context->mapDims.y"}));
    EXPECT_EQ(ui.Take(), Heard{});
    EXPECT_EQ(MapWords(), before);
}

TEST_F(ChCliMapTest, TransfersBeyondTheLimitsAreRefused) {
    // A valid empty grid comes first, so that each refusal below can be seen to leave its size in
    // place.
    Begin(32, 16, 0);
    CLogCapture log;
    // Each record breaks one limit. 4128 is a multiple of 32 but past 4096, and 0x80000000 squared
    // would wrap to 0 in 32 bits, so a check on the product alone would miss it. 47 rows make two
    // bands, which carry at most 2 * 65537 = 131074 bytes, one less than announced. The lone chunk
    // arrives with no transfer open.
    const struct {
        std::vector<uint8_t> record;
        const char* line;
    } cases[] = {
        {MsgRec(138).Words({48, 16, 0}).bytes,
         "CharCliExploredInitBegin (size 48 x 16, bytes 0): !(context->accumMapInitDims.x % (8 * sizeof(unsigned)))"},
        {MsgRec(138).Words({4128, 16, 0}).bytes,
         "CharCliExploredInitBegin (size 4128 x 16, bytes 0): Explored map out of range"},
        {MsgRec(138).Words({32, 4097, 0}).bytes,
         "CharCliExploredInitBegin (size 32 x 4097, bytes 0): Explored map out of range"},
        {MsgRec(138).Words({0x80000000, 0x80000000, 0}).bytes,
         "CharCliExploredInitBegin (size 2147483648 x 2147483648, bytes 0): Explored map out of range"},
        {MsgRec(138).Words({32, 47, 2 * 65537 + 1}).bytes,
         "CharCliExploredInitBegin (size 32 x 47, bytes 131075): More bytes than the bands carry"},
        {MsgRec(137).List({1}, 64).bytes,
         "CharCliExploredInitChunk (words 1): context->accumMapInitOffset < context->accumMapInitData.Count()"},
    };
    for (const auto& c : cases) {
        Play(c.record);
        EXPECT_EQ(log.Take(2), Lines{c.line});
        EXPECT_EQ(CharCliGetExploredMapDims().x, 32u) << c.line;
        EXPECT_EQ(CharCliGetExploredMapDims().y, 16u) << c.line;
        EXPECT_EQ(ChCliContextGet()->accumMapInitData.Count(), 0u) << c.line;
    }
    // The largest grid is taken.
    Begin(4096, 4096, 0);
    EXPECT_EQ(CharCliGetExploredMapBits()->Count(), 4096u * 4096 / 32);
}

TEST_F(ChCliMapTest, ProgressSetsFollowTheirMessages) {
    ChCliUiRecorder ui({{UI_MSG_CHAR_PROGRESS_BITS, 0}, {UI_MSG_CHAR_PROGRESS_BIT5, 2}});
    // The pointers are fetched once and read after every later message, so the sets must change in
    // place.
    const CBitArray* sets[6] = {CharCliGetProgressSet0(), CharCliGetProgressSet1(), CharCliGetProgressSet2(),
                                CharCliGetProgressSet3(), CharCliGetProgressSet4(), CharCliGetProgressSet5()};
    // Flags 4 pick the third and fourth sets; bits 0 and 1 set or clear the pair's two.
    const struct {
        uint32_t flags;
        uint32_t test01, test23;
    } steps[] = {{7, 0, 3}, {4, 0, 0}, {1, 2, 0}, {2, 1, 0}, {6, 1, 1}};
    // The steps build on each other: the last one changes only the second pair, and the 1 expected
    // for the first pair is left from the step before. Flag bit 0 answers as 2 and bit 1 as 1, so
    // flags 1 gives 2 and flags 2 gives 1.
    for (const auto& s : steps) {
        Play(MsgRec(148).Words({40, s.flags}).bytes);
        EXPECT_EQ(CharCliTestProgressSets01(40), s.test01) << s.flags;
        EXPECT_EQ(CharCliTestProgressSets23(40), s.test23) << s.flags;
    }
    EXPECT_EQ(sets[2]->Count(), 0u) << "a cleared top bit trims its set";
    EXPECT_EQ(ui.Take(), Heard(5, {UI_MSG_CHAR_PROGRESS_BITS, {0}}));

    // 147 replaces all five sets.
    BitArraySet(&ChCliContextGet()->progressSets[4], 500);
    MsgRec all(147);
    for (uint32_t set = 0; set < 5; ++set)
        all.List(set == 4 ? Words{} : Words{set + 1, 0}, 32);
    Play(all.bytes);
    // Each list was sent with a zero word at its end, which is trimmed: {1, 0} is kept as {1}.
    for (uint32_t set = 0; set < 5; ++set)
        EXPECT_EQ(Words(sets[set]->begin(), sets[set]->end()), set == 4 ? Words{} : Words{set + 1}) << set;
    // Bit 33 is bit 1 of word 1, hence the value 2 there. The 9 is not stored in the set; it is
    // only passed on to the interface.
    Play(MsgRec(152).Words({33, 9}).bytes);
    EXPECT_EQ(Words(sets[4]->begin(), sets[4]->end()), (Words{0, 2}));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_PROGRESS_BITS, {0}}, {UI_MSG_CHAR_PROGRESS_BIT5, {33, 9}}}));
    // The sixth set is replaced without a word to the interface.
    BitArraySet(&ChCliContextGet()->extraProgressSet, 300);
    Play(MsgRec(249).List({0, 0x80}, 32).bytes);
    EXPECT_EQ(Words(sets[5]->begin(), sets[5]->end()), (Words{0, 0x80}));
    EXPECT_EQ(ui.Take(), Heard{});
}

TEST_F(ChCliMapTest, MarkersAndTheCompassPoint) {
    ChCliUiRecorder ui({{UI_MSG_MARKER_CHANGED, 0}, {UI_MSG_COMPASS_POINT, 4}});
    CLogCapture log;
    // The words after the name's id are x, y, plane and three values, the last of which is the
    // icon file.
    auto set = [&](uint32_t id, const std::u16string& name) {
        Play(MsgRec(140).U32(id).F32(1.5f).F32(2.5f).U32(3).U32(4).U32(5).U32(6).Text(name, 8).bytes);
    };
    set(3, u"three");
    set(6, u"six");
    set(65536, u"far");
    // A place half finite, no place at all, or an icon no file id can be: refused whole.
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
    Play(MsgRec(140).U32(4).F32(NaN).F32(2.5f).U32(3).U32(4).U32(5).U32(6).Text(u"nan", 8).bytes);
    Play(MsgRec(140).U32(4).F32(INF).F32(2.5f).U32(3).U32(4).U32(5).U32(6).Text(u"inf", 8).bytes);
    Play(MsgRec(140).U32(4).F32(NaN).F32(-INF).U32(3).U32(4).U32(5).U32(6).Text(u"none", 8).bytes);
    Play(MsgRec(140).U32(5).F32(1.5f).F32(2.5f).U32(3).U32(4).U32(5).U32(0).Text(u"icon", 8).bytes);
    // Marker 3 exists, so its removal is heard. Marker 9 does not, and removing it brings neither
    // a message nor a log line.
    Play(MsgRec(141).U32(3).bytes);
    Play(MsgRec(141).U32(9).bytes);
    // Message 142 replaces the first value and 143 the third, the icon, which is range-checked
    // here just as in 140.
    Play(MsgRec(142).Words({6, 7}).bytes);
    Play(MsgRec(143).Words({6, 8}).bytes);
    Play(MsgRec(143).Words({6, FILE_ID_PATH_MAX + 1}).bytes);
    // Marker 3 is gone by now, so this changes nothing and is not heard.
    Play(MsgRec(142).Words({3, 7}).bytes);
    // One non-finite coordinate is refused while the message is read. Two pass that step as no
    // place, and it is CharCliMarkerSet that then turns the marker down.
    EXPECT_EQ(log.Take(2), (Lines{"CharCliMarkerSet (marker 65536): Marker id out of range", "CharMsg 140: Position half finite",
                                  "CharMsg 140: Position half finite", "CharCliMarkerSet (marker 4): Marker without a place",
                                  "CharCliMarkerSet (marker 5): Icon file 0 out of range",
                                  "CharCliMarkerSetValue7 (marker 6): Icon file 4261478401 out of range"}));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_MARKER_CHANGED, {3}},
                                {UI_MSG_MARKER_CHANGED, {6}},
                                {UI_MSG_MARKER_CHANGED, {3}},
                                {UI_MSG_MARKER_CHANGED, {6}},
                                {UI_MSG_MARKER_CHANGED, {6}}}));
    // Enumeration skips free slots (id 0 among them).
    uint32_t it = 0;
    CharMarker marker;
    ASSERT_TRUE(CharCliMarkerEnum(&it, &marker));
    EXPECT_EQ(marker.markerId, 6u);
    EXPECT_EQ(std::u16string(marker.name), u"six");
    EXPECT_EQ((Words{marker.value[0], marker.value[1], marker.value[2]}), (Words{7, 5, 8}));
    EXPECT_FALSE(CharCliMarkerEnum(&it, &marker));
    EXPECT_FALSE(CharCliMarkerGet(3, &marker));
    // A failed lookup also clears the output, which still held marker 6 from the enumeration.
    EXPECT_EQ(marker.markerId, 0u);
    EXPECT_FALSE(CharCliMarkerGet(100, &marker));
    EXPECT_FALSE(CharCliMarkerGet(4, &marker));
    EXPECT_FALSE(CharCliMarkerGet(5, &marker));
    ASSERT_TRUE(CharCliMarkerGet(6, &marker));
    EXPECT_EQ(marker.position.plane, 3u);
    // The agent views find a marker's position here.
    AgentPoint at{};
    ASSERT_TRUE(AvGetCharQueries().markerGetPosition(6, &at));
    EXPECT_EQ(at.x, 1.5f);
    EXPECT_EQ(at.y, 2.5f);
    EXPECT_FALSE(AvGetCharQueries().markerGetPosition(3, &at));

    Play(MsgRec(102).F32(4).F32(5).U32(2).bytes);
    // The coordinates reach the interface as raw float bits, so they are compared as words.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_COMPASS_POINT,
                                 {std::bit_cast<uint32_t>(4.0f), std::bit_cast<uint32_t>(5.0f), 2, 0}}}));
    CharCliCompassPointGet(&at);
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.plane, 2u);
    // A point with no finite coordinate is no place; a half-infinite one is refused.
    Play(MsgRec(102).F32(NaN).F32(-INF).U32(2).bytes);
    Play(MsgRec(102).F32(4).F32(-INF).U32(2).bytes);
    // NaN and minus infinity both come out as plus infinity, while the plane is kept. Only the
    // first of the two messages is heard.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_COMPASS_POINT, {std::bit_cast<uint32_t>(INF), std::bit_cast<uint32_t>(INF), 2, 0}}}));
    EXPECT_EQ(log.Take(2), Lines{"CharMsg 102: Position half finite"});
    CharCliCompassPointGet(&at);
    EXPECT_FALSE(AgentPointIsValid(at));
}

}  // namespace

}  // namespace ChCliMapTest_cpp

// The map's sound sources over writer-made Sound chunks, with the game sound recorded.
#include "Engine/Map/Sound/MapSound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapWriter/MapWriter.h"
#include "fakes/FakeMapSound.h"

namespace MapSoundTest_cpp {

namespace {

using Lines = std::vector<std::string>;
constexpr uint16_t NONE = 0xFFFF;
// Name list: 0 amb0, 1 amb1, 2 amb2, 3 amb3, 4 amb4, 5 def, 6 mus, 7 dmus.
constexpr char16_t kNames[] = u"amb0\0amb1\0amb2\0amb3\0amb4\0def\0mus\0dmus\0";

class MapSoundTest : public testing::Test {
protected:
    CMapSound* Load(uint16_t defaultAmbient, uint16_t defaultMusic, const std::vector<MapWriterSoundSource>& sources) {
        std::vector<uint8_t> chunk = CMapWriter::SoundData(defaultAmbient, defaultMusic, sources);
        CMapSound* set = MapSoundImport(uint32_t(chunk.size()), chunk.data(), kNames);
        EXPECT_NE(set, nullptr);
        return set;
    }
    Lines At(CMapSound* set, float x, float y) {
        MapSoundUpdate(set, {x, y, 0.0f});
        return sound.Take();
    }
    void TearDown() override { EXPECT_EQ(sound.open, 0); }
    CFakeMapSound sound;
};

// Two ambient circles weighing 0.75 and 0.5 mix to 0.6 and 0.4 without the default;
// one weighing 0.25 is topped up by the default at 0.75.
TEST_F(MapSoundTest, AmbientWeightsMixAndTheDefaultTopsThemUp) {
    CMapSound* set = Load(5, NONE, {{0, NONE, 4, 6, 6, 10, 6}, {1, NONE, 2, 8, 6, 10, 6}});
    EXPECT_EQ(At(set, 0, 0), (Lines{"play amb0 0 #1", "play amb1 0 #2", "volume #1 0.6", "volume #2 0.4"}));
    MapSoundDestroy(set);
    EXPECT_EQ(sound.Take(), (Lines{"close #1", "close #2"}));

    set = Load(5, NONE, {{0, NONE, 4, 6, 4, 8, 4}});
    EXPECT_EQ(At(set, 0, 0), (Lines{"play def 0 #3", "play amb0 0 #4", "volume #3 0.75", "volume #4 0.25"}));
    // Out of every circle only the default plays; the source's sound fades out.
    EXPECT_EQ(At(set, 1000, 0), (Lines{"stop #4 1000", "close #4", "volume #3 1"}));
    MapSoundDestroy(set);
    sound.Take();
}

// Four heaviest of five play; the one pushed out fades over 1000 ms.
TEST_F(MapSoundTest, AFifthSourceFadesOut) {
    CMapSound* set = Load(NONE, NONE,
                          {{0, NONE, 50, 0, 1000, 2000, 1000},
                           {1, NONE, 50, 0, 1000, 2000, 1000},
                           {2, NONE, 50, 0, 1000, 2000, 1000},
                           {3, NONE, 0, 0, 10, 200, 10},
                           {4, NONE, 100, 0, 10, 60, 10}});
    EXPECT_EQ(At(set, 0, 0), (Lines{"play amb0 0 #1", "play amb1 0 #2", "play amb2 0 #3", "play amb3 0 #4",
                                    "volume #1 0.25", "volume #2 0.25", "volume #3 0.25", "volume #4 0.25"}));
    EXPECT_EQ(At(set, 100, 0), (Lines{"play amb4 0 #5", "stop #4 1000", "close #4", "volume #1 0.25",
                                      "volume #2 0.25", "volume #3 0.25", "volume #5 0.25"}));
    MapSoundDestroy(set);
    sound.Take();
}

// With the middle radius at the outer one, the source's music holds the listener up to
// its edge; only beyond it the default music takes over.
TEST_F(MapSoundTest, AMiddleRadiusAtTheOuterNeverYieldsToTheDefaultMusic) {
    CMapSound* set = Load(NONE, 7, {{NONE, 6, 0, 0, 10, 100, 100}});
    for (float x : {0.0f, 5.0f, 50.0f, 99.0f, 100.0f}) {
        SCOPED_TRACE(x);
        for (const std::string& line : At(set, x, 0))
            EXPECT_EQ(line.find("play dmus"), std::string::npos) << line;
    }
    EXPECT_EQ(At(set, 101, 0), (Lines{"stop #1 1000", "close #1", "play dmus 3 #2", "volume #2 1"}));
    MapSoundDestroy(set);
    sound.Take();
}

TEST_F(MapSoundTest, ACinematicSilencesOnlyTheMusicWhichRestartsAfterIt) {
    CMapSound* set = Load(NONE, NONE, {{0, 6, 0, 0, 10, 20, 10}});
    EXPECT_EQ(At(set, 0, 0), (Lines{"play amb0 0 #1", "volume #1 1", "play mus 3 #2", "volume #2 1"}));
    MapSoundSetCinematic(set, 0, 1);
    EXPECT_EQ(sound.Take(), (Lines{"stop #2 500", "close #2"}));
    EXPECT_EQ(At(set, 0, 0), (Lines{"volume #1 1"}));
    MapSoundSetCinematic(set, 1, 1);
    EXPECT_EQ(At(set, 0, 0), (Lines{"volume #1 1", "play mus 3 #3", "volume #3 1"}));
    MapSoundDestroy(set);
    sound.Take();
}

TEST_F(MapSoundTest, ASoundThatCannotStartIsNotRetriedWhileRequested) {
    sound.failing.insert("amb0");
    CMapSound* set = Load(NONE, NONE, {{0, NONE, 0, 0, 10, 20, 10}});
    EXPECT_EQ(At(set, 0, 0), (Lines{"play amb0 0 failed"}));
    EXPECT_EQ(At(set, 0, 0), Lines{});
    MapSoundDestroy(set);
}

TEST_F(MapSoundTest, BadChunksAreRefusedAndInconsistentSourcesSkipped) {
    const std::vector<uint8_t> good = CMapWriter::SoundData(5, 7, {{0, 6, 0, 0, 10, 20, 15}});
    std::vector<uint8_t> signature = good, version = good, noEnd = good, cut = good;
    signature[3] ^= 1;
    version[4] = 3;
    noEnd.back() = 0;
    cut.resize(good.size() - 2);
    const std::vector<uint8_t> cases[] = {signature, version, noEnd, cut,
                                          CMapWriter::SoundData(8, NONE, {}),
                                          CMapWriter::SoundData(NONE, NONE, {{0, 8, 0, 0, 10, 20, 15}})};
    for (const std::vector<uint8_t>& chunk : cases) {
        std::vector<uint8_t> exact(chunk);
        EXPECT_EQ(MapSoundImport(uint32_t(exact.size()), exact.data(), kNames), nullptr);
    }
    // Middle below inner, middle above outer and inner 0 are skipped: nothing plays.
    CMapSound* set = Load(NONE, NONE, {{0, 6, 0, 0, 10, 20, 5}, {1, 6, 0, 0, 10, 20, 25}, {2, 6, 0, 0, 0, 20, 0}});
    EXPECT_EQ(At(set, 0, 0), Lines{});
    MapSoundDestroy(set);
}

}  // namespace

}  // namespace MapSoundTest_cpp

// Map files in a temporary archive: the Bloated stream the expansion writes, the load
// from it, the one re-bloat from the stored stream, and faults met on the way. Every
// open the map makes goes through a counting table over the file layer.
#include "Engine/Map/Map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Collision/CollApi.h"
#include "MapWriter/MapWriter.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeMapParts.h"
#include "fakes/QuietEvents.h"

namespace MapFileTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFileId = 0x2345;
constexpr float kMapFileRect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
constexpr uint32_t kMapFileWords[4] = {5, 6, 7, 8};

// Opens made through the counting table, in call order, as "read N", "write N" or "path". Put and
// Get open the archive directly, so what they do never shows up here.
std::vector<std::string> s_opens;
bool s_failWrite = false;

HandleRec* CountedOpenArchive(uint32_t fileId, uint8_t stream, uint32_t flags) {
    const bool write = flags & FILE_OPEN_WRITE;
    s_opens.push_back((write ? "write " : "read ") + std::to_string(stream));
    // The open is recorded before the fault, so a refused write still appears in the list as
    // "write 1".
    if (write && s_failWrite)
        return nullptr;
    // No archive is named here, so the open depends on the default archive that SetUp installs.
    return FileOpenArchiveId(nullptr, fileId, stream, flags, nullptr);
}

HandleRec* CountedOpenPath(const char16_t* path, uint32_t flags) {
    s_opens.push_back("path");
    return FileOpen(path, flags, nullptr);
}

constexpr MapFileOps kCountedOps = {CountedOpenArchive, CountedOpenPath};

// The text is copied into a string on return, so the fixed buffer need not outlive the call.
std::u16string CodedPath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    return path;
}

// Log lines name a map in its display form. Expected lines are built through the same conversion
// instead of spelling the name out.
std::string DisplayName(const std::u16string& name) {
    FileDisplayName display;
    FileDisplayNameInit(&display, name.c_str());
    return U8(display.text);
}

// A client map in a stage whose parameters read back under the archive file's name.
Bytes MapFileClientMap(uint32_t stage, bool header = true) {
    CMapWriter writer(stage);
    // Without the header chunk a map fails both as a load and as input to the conversion, with a
    // "missing chunk" line naming the header of its stage.
    if (header)
        writer.Header();
    writer.Params(kMapFileRect, 1, kMapFileWords, CodedPath(kFileId))
        .Chunk(MAP_CHUNK_PROPS, {1, 2})
        .Chunk(MAP_CHUNK_ZONES, {3})
        .Chunk(MAP_CHUNK_TERRAIN, {4, 5, 6})
        .Locations({{1.0f, 2.0f, 3, 4}}, {});
    return writer.Bytes();
}

// Gives each test its own archive, fake map parts and log capture. Tests put streams in place with
// Put, run the map code, then compare Opens, Get and the captured log lines.
class MapFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        MsProgressInit(&m_progress, nullptr, nullptr);
        m_fake = &FakeMapPartsInstall();
        // The open list and the write fault are file statics that outlive a test, so they are
        // reset before the counting table goes in.
        s_opens.clear();
        s_failWrite = false;
        MapSetFileOps(&kCountedOps);
    }
    void TearDown() override {
        MapSetFileOps(nullptr);
        // Each map a test loaded must be destroyed by now. The count belongs to the fakes, so it
        // is read before they are removed.
        EXPECT_EQ(m_fake->live, 0);
        FakeMapPartsRemove();
        if (m_archive)
            HandleClose(m_archive);
        EXPECT_TRUE(WaitFilesIdle());
    }

    // The ASSERT leaves just this helper when the open fails. The test itself carries on with the
    // failure recorded.
    void Put(uint8_t stream, const Bytes& data) {
        HFile file = FileOpenArchiveId(m_archive, kFileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }
    Bytes Get(uint8_t stream) {
        HFile file = FileOpenArchiveId(m_archive, kFileId, stream, FILE_OPEN_READ, nullptr);
        // A stream that cannot be opened reads as empty, so a comparison with expected bytes fails
        // instead of crashing.
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // The bytes are copied out while the lock is held, since the pointer belongs to the file
        // until FileUnlock.
        Bytes out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // An empty buffer receives the bytes of the file that was read. A buffer that already holds
    // bytes is taken as the file, and nothing is opened.
    CMap* LoadFile(TArray<uint8_t>* buffer = nullptr) {
        return MapLoadFile(CodedPath(kFileId).c_str(), MAP_TYPE_CLIENT, buffer, &m_progress);
    }
    std::vector<std::string> Opens() {
        std::vector<std::string> opens;
        // The swap empties the record, so each call returns just the opens made since the previous
        // one.
        opens.swap(s_opens);
        return opens;
    }

    CTempFolder m_temp;
    HArchive m_archive = nullptr;
    MsProgress m_progress;
    FakeMapParts* m_fake = nullptr;
    CLogCapture m_log;
    const std::string m_name = DisplayName(CodedPath(kFileId));
};

TEST_F(MapFileTest, TheExpansionWritesStream1AndTheLoadReadsIt) {
    const Bytes stored = MapFileClientMap(MAP_STAGE_STRIP);
    Put(0, stored);
    std::vector<float> reported;
    TArray<uint8_t> output;
    output.Append(0x77);  // emptied first
    // MapBloat gets the stored bytes from the caller, so the one open is the write of stream 1.
    // The lambda captures nothing and reaches the vector through the user pointer.
    ASSERT_TRUE(MapBloat(
        kFileId, uint32_t(stored.size()), stored.data(), &output,
        [](uint32_t, void* user, float at) { static_cast<std::vector<float>*>(user)->push_back(at); }, &reported));
    EXPECT_EQ(Opens(), std::vector<std::string>{"write 1"});
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);

    TArray<uint8_t> converted;
    // The same conversion run directly gives the expected bytes. The output array, stream 1 and
    // later the load's buffer must all equal them.
    ASSERT_TRUE(MapDataConvert(CodedPath(kFileId).c_str(), uint32_t(stored.size()), stored.data(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &converted));
    const Bytes bloated(converted.begin(), converted.end());
    // This would also fail if the 0x77 placed in the array beforehand had survived.
    EXPECT_EQ(Bytes(output.begin(), output.end()), bloated);
    EXPECT_EQ(Get(1), bloated);
    EXPECT_EQ(Get(0), stored);  // the received file stays as it came

    TArray<uint8_t> buffer;
    CMap* map = LoadFile(&buffer);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Opens(), std::vector<std::string>{"read 1"});
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), bloated);
    EXPECT_EQ(map->parameters.words[0], kMapFileWords[0]);
    MapDataDestroy(map);

    // Given bytes are loaded without opening anything; without a private array the
    // expansion still writes.
    map = LoadFile(&buffer);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(Opens().empty());
    MapDataDestroy(map);
    EXPECT_TRUE(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(MapFileTest, ABadStream1IsRebuiltOnceFromStream0) {
    Put(0, MapFileClientMap(MAP_STAGE_STRIP));
    // Stream 1 is at the right stage but lacks its header chunk, so the first load fails, while
    // stream 0 is complete and can be converted.
    Put(1, MapFileClientMap(MAP_STAGE_BLOAT, false));
    CMap* map = LoadFile();
    ASSERT_NE(map, nullptr);
    MapDataDestroy(map);
    // The failed load, the fetch of the stored stream, the write of the new one, then the second
    // load, which succeeds.
    EXPECT_EQ(Opens(), (std::vector<std::string>{"read 1", "read 0", "write 1", "read 1"}));
    EXPECT_EQ(m_log.TakeAll(), (std::vector<std::string>{
                                   "Map '" + m_name + "' missing chunk 'Header Bloated Data'",
                                   "Map file '" + m_name + "' failed to load.  Attempting to re-bloat.",
                               }));
}

TEST_F(MapFileTest, AFailureAfterTheRebloatEndsTheLoad) {
    Put(0, MapFileClientMap(MAP_STAGE_STRIP));
    Put(1, MapFileClientMap(MAP_STAGE_BLOAT));
    // Both streams are well formed. The terrain part itself fails, so converting again cannot help
    // and the second load fails in the same way.
    m_fake->failing = {"Terrain"};
    EXPECT_EQ(LoadFile(), nullptr);
    // The opens stop after the second "read 1", which shows that the re-bloat is tried once and
    // does not loop.
    EXPECT_EQ(Opens(), (std::vector<std::string>{"read 1", "read 0", "write 1", "read 1"}));
    const std::string corrupt = "Map '" + m_name + "' corrupt chunk 'Terrain Bloated Data'";
    // One corrupt line per load attempt, then the final one. The re-bloat notice is missing
    // because it is not logged as an error.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{corrupt, corrupt, "Map '" + m_name + "' failed to load"}));
}

TEST_F(MapFileTest, AStoredFileThatDoesNotConvertLeavesStream1AsItWas) {
    const Bytes old = {'o', 'l', 'd'};
    Put(0, MapFileClientMap(MAP_STAGE_STRIP, false));
    Put(1, old);
    EXPECT_EQ(LoadFile(), nullptr);
    // There is no "write 1", because the conversion has to succeed before stream 1 is opened for
    // writing. That is what keeps the old bytes.
    EXPECT_EQ(Opens(), (std::vector<std::string>{"read 1", "read 0"}));
    EXPECT_EQ(Get(1), old);
    // The first line comes from loading the three bytes in stream 1, the second from converting
    // stream 0, the third from the load giving up.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Map '" + m_name + "' is not a valid riff type",
                                        "Map '" + m_name + "' missing chunk 'Header Stripped Data'",
                                        "Map '" + m_name + "' failed to load"}));
}

TEST_F(MapFileTest, AWriteFaultIsLoggedAndWritesNothing) {
    const Bytes old = {'o', 'l', 'd'};
    const Bytes stored = MapFileClientMap(MAP_STAGE_STRIP);
    // Existing bytes in stream 1 let the last check notice a write that cleared or replaced them.
    Put(1, old);
    s_failWrite = true;
    EXPECT_FALSE(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(Opens(), std::vector<std::string>{"write 1"});
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Map '" + m_name + "' could not be opened for writing"});
    EXPECT_EQ(Get(1), old);
}

TEST_F(MapFileTest, PlainPathsLoadWithoutARebloatAndNullMakesTheDefaultMap) {
    const Bytes bloated = MapFileClientMap(MAP_STAGE_BLOAT);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // load opens it. Binary mode keeps the bytes free of newline translation.
    std::ofstream(m_temp.SysSub("plain.map"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bloated.data()), std::streamsize(bloated.size()));
    CMap* map = MapLoadFile(m_temp.Sub(u"plain.map").c_str(), MAP_TYPE_CLIENT, nullptr, &m_progress);
    ASSERT_NE(map, nullptr);
    MapDataDestroy(map);
    const std::u16string missing = m_temp.Sub(u"missing.map");
    EXPECT_EQ(MapLoadFile(missing.c_str(), MAP_TYPE_CLIENT, nullptr, &m_progress), nullptr);
    // One open for the plain file and one for the missing path, with no second try for either.
    EXPECT_EQ(Opens(), (std::vector<std::string>{"path", "path"}));
    // No re-bloat without an archive file: one line.
    EXPECT_EQ(m_log.TakeAll(), std::vector<std::string>{"Map '" + U8(missing) + "' failed to load"});

    // Bytes the caller holds are the file: a bad copy is not read again from anywhere.
    const Bytes noHeader = MapFileClientMap(MAP_STAGE_BLOAT, false);
    TArray<uint8_t> held;
    MapAppendBytes(uint32_t(noHeader.size()), noHeader.data(), &held);
    EXPECT_EQ(MapLoadFile(CodedPath(kFileId).c_str(), MAP_TYPE_CLIENT, &held, &m_progress), nullptr);
    EXPECT_TRUE(Opens().empty());
    EXPECT_EQ(m_log.TakeAll(), (std::vector<std::string>{"Map '" + m_name + "' missing chunk 'Header Bloated Data'",
                                                         "Map '" + m_name + "' failed to load"}));

    // The literal text "(null)" selects the default map. No file is opened and the map's width is
    // MAP_DEFAULT_SIZE.
    map = MapLoadFile(u"(null)", MAP_TYPE_CLIENT, nullptr, &m_progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->parameters.rect[2] - map->parameters.rect[0], MAP_DEFAULT_SIZE);
    EXPECT_TRUE(Opens().empty());
    MapDataDestroy(map);
}

// Run by a playback context's start: the load and write failures a recorded run met.
bool s_playedBack = false;
void LoadAndBloatWhilePlayingBack(const EvtMsgHdr*, const void*) {
    // Kept for the test to check afterwards, which proves both that this callback ran and that it
    // ran during playback.
    s_playedBack = EvtIsPlayback();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(MapLoadFile(CodedPath(kFileId).c_str(), MAP_TYPE_CLIENT, nullptr, &progress), nullptr);
    const Bytes stored = MapFileClientMap(MAP_STAGE_STRIP);
    // Set after the load, which fails in conversion and never reaches a write. The fault therefore
    // meets just the MapBloat below.
    s_failWrite = true;
    EXPECT_FALSE(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr));
}
// A hand-driven clock, moved on by 16 in each pass of the idle loop, so playback does not depend
// on real time.
uint32_t s_tick = 1000;
uint32_t Tick() {
    return s_tick;
}

TEST_F(MapFileTest, APlayedBackEventLogRepeatsNoLoadOrWriteFailure) {
    // Neither stream has its header, so the load fails on stream 1 and the conversion then fails
    // on stream 0.
    Put(0, MapFileClientMap(MAP_STAGE_STRIP, false));
    Put(1, MapFileClientMap(MAP_STAGE_BLOAT, false));
    // A log of this build holding only its start record.
    Bytes log(8);
    // The two words fill the 8 bytes reserved above. The build id is asked for at run time, so the
    // log matches whichever build runs the test.
    const uint32_t header[2] = {EVT_REC_MAGIC, ProductGetBuildId()};
    memcpy(log.data(), header, sizeof(header));
    const uint8_t start[19] = {0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x01, 0xE8, 3, 0, 0, 0, 0, 0, 0};
    log.insert(log.end(), start, start + sizeof(start));
    std::ofstream(m_temp.SysSub("run.rtve"), std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size()));

    QuietEventsInstall();
    ExeTimeSetTickSourceForTest(Tick);
    ASSERT_TRUE(EvtCreatePlaybackContext(LoadAndBloatWhilePlayingBack, m_temp.Sub(u"run.rtve").c_str()));
    bool ended = false;
    // An infinite wait means the scheduler has nothing left to run. The limit of 100 passes turns
    // a playback that never ends into a failed check instead of a hang.
    for (int i = 0; i < 100 && !ended; ++i)
        ended = EvtSchedulerIdle(s_tick += 16, 1) == EXE_TIMER_WAIT_INFINITE;
    // The events shut down while the test clock and the quiet events are still installed, and
    // those are removed afterwards.
    EvtShutdown();
    ExeTimeSetTickSourceForTest(nullptr);
    QuietEventsRemove();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(s_playedBack);
    // "read 1" and "read 0" come from the failed load, "write 1" from the refused MapBloat. The
    // work is really done again, and just its failure lines stay out of the log.
    EXPECT_EQ(Opens(), (std::vector<std::string>{"read 1", "read 0", "write 1"}));
    // Only the chunk readers' own lines remain.
    EXPECT_EQ(m_log.TakeAll(), (std::vector<std::string>{"Map '" + m_name + "' missing chunk 'Header Bloated Data'",
                                                         "Map '" + m_name + "' missing chunk 'Header Stripped Data'"}));
}

TEST(MapTerrain, TheDefaultTerrainIsFlatOverTheMap) {
    MapParams params;
    // A 6144 square centred on the origin reaches from -3072 to 3072 on both axes, so x = 3073
    // below is just off the map.
    MapParamsInitDefault(&params, 6144.0f, 6144.0f);
    CTerrain* terrain = TrnCreateTerrain(&params, params.flags);
    float altitude = 5.0f;
    Coord3f normal{};
    // The altitude starts at 5 so that the result must have been written by the query. The ground
    // lies at -100 whatever z the point has.
    EXPECT_TRUE(TrnQueryAltitude(terrain, {100.0f, -1000.0f, 50.0f}, &altitude, &normal));
    EXPECT_EQ(altitude, -100.0f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-2f);
    EXPECT_FALSE(TrnQueryAltitude(terrain, {3073.0f, 0.0f, 0.0f}, &altitude, nullptr));
    // A ray from above (z up is negative) meets z −100 at distance 10, only if nearer than the limit.
    float t = 100.0f;
    // t holds the limit going in and the hit going out, counted in multiples of the direction as
    // given. From z -110 with a z step of 1 the ground is met at t = 10, although the path
    // travelled is longer.
    EXPECT_TRUE(TrnQueryIntersect(terrain, {0.0f, 0.0f, -110.0f}, {0.5f, 0.0f, 1.0f}, &t));
    EXPECT_FLOAT_EQ(t, 10.0f);
    t = 5.0f;
    EXPECT_FALSE(TrnQueryIntersect(terrain, {0.0f, 0.0f, -110.0f}, {0.0f, 0.0f, 1.0f}, &t));
    // The limit goes back to 100, so the misses below come from the ray itself and not from its
    // range.
    t = 100.0f;
    EXPECT_FALSE(TrnQueryIntersect(terrain, {0.0f, 0.0f, -110.0f}, {1.0f, 0.0f, 0.0f}, &t));   // parallel
    EXPECT_FALSE(TrnQueryIntersect(terrain, {0.0f, 0.0f, -110.0f}, {0.0f, 0.0f, -1.0f}, &t));  // away
    EXPECT_FALSE(TrnQueryIntersect(terrain, {3100.0f, 0.0f, -110.0f}, {10.0f, 0.0f, 1.0f}, &t));  // off the map
    TrnDestroy(terrain);
    MapModelShaderVariantReset();
}

}  // namespace

}  // namespace MapFileTest_cpp

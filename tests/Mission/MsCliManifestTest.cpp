// Manifests: the delta-coded id lists, the phases and the download they start with its
// request sequences, the version messages and their queue, the cache file and its
// validity, the language change's empty mask, and the map load request.
#include "Mission/Cli/MsCliManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Mission/MsCliTestSupport.h"
#include "Support/LogCapture.h"

namespace MsCliManifestTest_cpp {

using Lines = std::vector<std::string>;

namespace {

// A decoded 405 record: the byte count, then the bytes.
std::vector<uint32_t> BytesRecord(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words{405, static_cast<uint32_t>(bytes.size())};
    words.resize(2 + (bytes.size() + 3) / 4, 0);
    memcpy(&words[2], bytes.data(), bytes.size());
    return words;
}

// A cache file made by the test: the stamp, a count, the mask and versions.
std::string CacheFile(uint64_t time, uint32_t count, uint8_t maskByte0, uint32_t version5) {
    HRiff riff = RiffCreate(MS_MANIFEST_RIFF_TYPE);
    uint8_t stamp[12];
    const uint32_t words[] = {static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32), count};
    memcpy(stamp, words, 12);
    RiffChunkLockWrite(riff, 0)->AppendRun(stamp, 12);
    RiffChunkUnlockWrite(riff, 0);
    uint8_t mask[MISSION_MASK_BYTES] = {maskByte0};
    RiffChunkLockWrite(riff, 1)->AppendRun(mask, sizeof(mask));
    RiffChunkUnlockWrite(riff, 1);
    std::vector<uint32_t> versions(MS_MANIFEST_MAPS, 0);
    versions[5] = version5;
    RiffChunkLockWrite(riff, 2)->AppendRun(reinterpret_cast<const uint8_t*>(versions.data()), 4 * MS_MANIFEST_MAPS);
    RiffChunkUnlockWrite(riff, 2);
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

void Store(uint32_t fileId, const std::string& bytes) {
    HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
}

}  // namespace

TEST(MsManifestDecodeTest, DeltaCodesGiveTheNextIds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"empty", {}, true, {}},
        {"count 0 whatever follows", {0, 0, 9, 9, 9, 9, 9, 9, 254}, true, {}},
        {"first id only", {1, 0, 100, 0, 0, 0}, true, {100}},
        {"0 and 253", {2, 0, 100, 0, 0, 0, 0, 253}, true, {100, 101, 355}},
        {"254 0 0 advances 255", {1, 0, 100, 0, 0, 0, 254, 0, 0}, true, {100, 355}},
        {"254 with a value", {1, 0, 0, 0, 0, 0, 254, 0x01, 0x01}, true, {0, 512}},
        {"255 advances by its value", {1, 0, 7, 0, 0, 0, 255, 0, 0, 1, 0}, true, {7, 65543}},
        {"the count only reserves", {9, 0, 1, 0, 0, 0, 1}, true, {1, 3}},
        {"one byte", {1}, false, {}},
        {"no first id", {1, 0, 5, 0}, false, {}},
        {"254 cut", {1, 0, 5, 0, 0, 0, 254, 1}, false, {}},
        {"255 cut", {1, 0, 5, 0, 0, 0, 255, 1, 2, 3}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids{42};
        EXPECT_EQ(MsManifestDecode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &ids), c.ok) << c.what;
        std::vector<uint32_t> expected{42};
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(ids, expected) << c.what;
    }
}

TEST_F(MsCliTest, PhasesMakeADownloadThatRecordsItsVersionWhenDone) {
    Travel(kMapKind1, MISSION_MAP_GAME);
    ASSERT_TRUE(Recv({407, 0}));
    ASSERT_TRUE(Recv(BytesRecord({2, 0, 50, 0, 0, 0})));
    ASSERT_TRUE(Recv(BytesRecord({1})));  // appended: the list is {50, 52}
    ASSERT_TRUE(Recv({407, 1}));
    ASSERT_TRUE(Recv({406, 3, 30, 8}));
    EXPECT_EQ(Take(), (Lines{"files 1: 50 52", "when-idle 0"}));
    // The done callback records map 30's version and sends the mask with its bit.
    MsManifestOnDownloadDone();
    EXPECT_EQ(Take(), Lines{"send-words 146 112 bits 1"});
    // A map manifest outranks a running mission manifest, and not the other way round.
    ASSERT_TRUE(Recv({406, 3, 31, 1}));
    ASSERT_TRUE(Recv({406, 0, 31, 1}));
    // The map manifest is the loading screen's download: its request ends the tracker's hold.
    EXPECT_EQ(Take(), (Lines{"files 1:", "when-idle 0", "forget", "files-cancel", "files 19:", "when-idle 1"}));
    ASSERT_TRUE(Recv({406, 1, 31, 1}));
    EXPECT_EQ(Take(), Lines{});
    MsManifestOnDownloadDone();
    EXPECT_EQ(Take(), (Lines{"send 136"}));
    // Extras wait while the loading screen is tracked.
    s_suppressed = true;
    ASSERT_TRUE(Recv({406, 2, 31, 1}));
    EXPECT_EQ(Take(), Lines{});
}

// The characters of a newly entered map are dressed when its loading screen ends: the
// composites' files join the map's download. An outpost's map manifest brings the base parts
// every character is built from; every manifest brings the files of the composite items it
// names in its second phase.
TEST_F(MsCliTest, TheCompositesFilesJoinAMapsDownload) {
    const CpsSampleFiles sample = CpsWriterSampleCharacter(1, true);
    const std::vector<uint8_t> data = CpsWriterBuild(sample.data);
    Store(CPS_DATA_FILE_ID, std::string(data.begin(), data.end()));
    CpsInitialize();
    struct Unload {
        ~Unload() { CpsDataReset(); }
    } unload;
    // The ids of the one download request of a journal.
    auto requested = [](const Lines& lines) {
        std::vector<uint32_t> ids;
        for (const std::string& line : lines) {
            if (line.rfind("files 19:", 0) != 0)
                continue;
            std::istringstream in(line.substr(9));
            for (uint32_t id; in >> id;)
                ids.push_back(id);
        }
        return ids;
    };
    auto has = [](const std::vector<uint32_t>& ids, uint32_t id) { return std::count(ids.begin(), ids.end(), id) > 0; };
    const uint32_t chest = static_cast<uint32_t>(CPS_SAMPLE_CHEST);
    const std::vector<uint8_t> names = {1, 0, static_cast<uint8_t>(chest), 0, 0, 0};

    struct Case {
        const char* what;
        uint32_t map, kind;
        bool baseParts;
    };
    for (const Case& c : {Case{"outpost", kMapKind2, MISSION_MAP_OUTPOST, true},
                          Case{"game map", kMapKind1, MISSION_MAP_GAME, false}}) {
        Travel(c.map, c.kind);
        ASSERT_TRUE(Recv({407, 0}));
        ASSERT_TRUE(Recv(BytesRecord({1, 0, 50, 0, 0, 0})));
        ASSERT_TRUE(Recv({407, 1}));
        ASSERT_TRUE(Recv(BytesRecord(names)));
        ASSERT_TRUE(Recv({406, 0, c.map, 1}));
        const std::vector<uint32_t> ids = requested(Take());
        ASSERT_FALSE(ids.empty()) << c.what;
        EXPECT_EQ(ids[0], 50u) << c.what << ": the map's own files first";
        // The named item's part and its dye texture and mask.
        EXPECT_TRUE(has(ids, CPS_SAMPLE_PART_FILE + 4)) << c.what;
        EXPECT_TRUE(has(ids, CPS_SAMPLE_CHEST_TEXTURE)) << c.what;
        EXPECT_TRUE(has(ids, CPS_SAMPLE_CHEST_MASK)) << c.what;
        // The skeleton and the skin are base parts.
        EXPECT_EQ(has(ids, CPS_SAMPLE_SKELETON_FILE), c.baseParts) << c.what;
        EXPECT_EQ(has(ids, CPS_SAMPLE_SKIN_TEXTURE), c.baseParts) << c.what;
        MsManifestOnDownloadDone();
        Take();
    }
}

TEST_F(MsCliTest, ManifestMessagesOutsideTheProtocolAreDropped) {
    CLogCapture log;
    ASSERT_TRUE(Recv({406, 0, 30, 1}));  // no map yet
    Travel(kMapKind1);
    ASSERT_TRUE(Recv(BytesRecord({1, 0, 1, 0, 0, 0})));  // no phase
    ASSERT_TRUE(Recv({407, 2}));
    ASSERT_TRUE(Recv({406, 4, 30, 1}));
    ASSERT_TRUE(Recv({406, 0, MISSIONS, 1}));
    ASSERT_TRUE(Recv({414, 2, 5, 1, MISSIONS, 1}));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (Lines{"MissionCli: message 406 dropped: context->map != MISSION_MAPS",
                     "MissionCli: message 405 dropped: context->phase != MANIFEST_PHASE_NONE",
                     "MissionCli: message 407 dropped: phase < MANIFEST_PHASE_NONE",
                     "MissionCli: message 406 dropped: type < MANIFEST_TYPES",
                     "MissionCli: message 406 dropped: mission < MISSIONS",
                     "MissionCli: message 414 dropped: mission < MISSIONS"}));
    // A phase may not pass 1 MiB: that manifest is dropped whole.
    ASSERT_TRUE(Recv({407, 0}));
    std::vector<uint8_t> chunk(1024, 0);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(Recv(BytesRecord(chunk)));
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    ASSERT_TRUE(Recv(BytesRecord({1})));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    ASSERT_TRUE(Recv({406, 3, 30, 1}));
    EXPECT_EQ(Take(), (Lines{"files 1:", "when-idle 0"}));
}

TEST_F(MsCliTest, VersionsQueueTheMapsThatChangedAndTheCacheRoundTrips) {
    Travel(kMapKind1);
    // A cache that never had a time stamp keeps no mask across a reload: stamp it now.
    MissionCliManifestClearMask();
    // Stored versions are 0: map 5 at 0 is current, 6 and 876 are asked for in order.
    ASSERT_TRUE(Recv({414, 3, 6, 2, 5, 0, 876, 4}));
    EXPECT_EQ(Take(), Lines{"send 147 6"});
    MissionCliManifestNext();
    MissionCliManifestNext();
    EXPECT_EQ(Take(), (Lines{"send 147 876", "send-words 146 112 bits 1"}));
    MissionCliManifestSetVersion(876, 4);
    MissionCliManifestSetVersion(6, 2);
    MissionCliManifestSave();
    const std::string file = Stored(MS_MANIFEST_FILE_ID);
    // Three chunks of 12, 112 and 3508 bytes behind the 5-byte header.
    ASSERT_EQ(file.size(), 5u + 8 + 12 + 8 + 112 + 8 + 3508);
    EXPECT_EQ(file.substr(0, 5), std::string("ffvm\x04", 5));
    uint32_t count;
    memcpy(&count, file.data() + 5 + 8 + 8, 4);
    EXPECT_EQ(count, 877u);
    // The leave step forgets the cache; the next use reads the file again.
    MissionCliManifestReset();
    ASSERT_TRUE(Recv({414, 2, 876, 4, 6, 2}));
    EXPECT_EQ(Take(), Lines{"send-words 146 112 bits 3"});
}

TEST_F(MsCliTest, AStaleOrForeignCacheIsReplaced) {
    const uint64_t now = TimeGetFileTime();
    // Each file has the mask bits of maps 0 and 5 and version 3 for map 5. Sent first:
    // the mask as loaded; then after versions {5, 3} arrived.
    struct Case {
        const char* what;
        std::string file;
        const char* loaded;
        const char* after;
    };
    const Case cases[] = {
        {"current", CacheFile(now - MS_MANIFEST_MASK_LIFE, 877, 0x21, 3), "send-words 146 112 bits 2",
         "send-words 146 112 bits 2"},
        {"24 h and 100 ns old", CacheFile(now - MS_MANIFEST_MASK_LIFE - 1, 877, 0x21, 3),
         "send-words 146 112 bits 0", "send-words 146 112 bits 1"},
        {"from the future", CacheFile(now + 1, 877, 0x21, 3), "send-words 146 112 bits 0",
         "send-words 146 112 bits 1"},
        {"count 876", CacheFile(now, 876, 0x21, 3), "send-words 146 112 bits 0", "send 147 5"},
        {"not a container", "garbage", "send-words 146 112 bits 0", "send 147 5"},
    };
    for (const Case& c : cases) {
        Store(MS_MANIFEST_FILE_ID, c.file);
        MissionCliManifestReset();
        MissionCliManifestNext();
        EXPECT_EQ(Take(), Lines{c.loaded}) << c.what;
        MissionCliManifestReset();
        Store(MS_MANIFEST_FILE_ID, c.file);
        ASSERT_TRUE(Recv({414, 1, 5, 3}));
        EXPECT_EQ(Take(), Lines{c.after}) << c.what;
        MissionCliManifestReset();
    }
}

TEST_F(MsCliTest, ALanguageChangeEmptiesTheMask) {
    Travel(kMapKind1);
    MissionCliManifestSetVersion(3, 1);
    MissionCliSetLanguage(4);
    MissionCliSetAltLanguage(11);  // above 10: nothing
    EXPECT_EQ(Take(), Lines{"send 148 4"});
    ASSERT_TRUE(Recv({397}));
    EXPECT_EQ(Take(), (Lines{"send-words 146 112 bits 0", "timer 60"}));
    // Not connected: the mask still empties, nothing is sent.
    Closed(1);
    Take();
    MissionCliManifestSetVersion(3, 1);
    MissionCliSetAltLanguage(2);
    MissionCliManifestNext();
    EXPECT_EQ(Take(), Lines{"send-words 146 112 bits 0"});
}

TEST_F(MsCliTest, TheMapLoadRequestReportsFoundAndMissingFiles) {
    Travel(kMapKind1, MISSION_MAP_GAME);
    // File 300 with its alias 301; the frame does not have it: both go, 140 is sent.
    Store(300, "map");
    ASSERT_TRUE(ExeFileArchiveLinkFile(static_cast<ExeArchiveHandle*>(FileGetStore(m_archive)), 301, 300));
    s_mapFound = 0;
    // 404: file id, start point, plane, facing 255, flag, server time.
    const uint64_t serverTime = TimeGetFileTime() + 5000;
    std::vector<uint32_t> record{404, 300, 0x41200000, 0x41A00000, 0, 255, 1,
                                 static_cast<uint32_t>(serverTime), static_cast<uint32_t>(serverTime >> 32)};
    ASSERT_TRUE(Recv(record));
    uint32_t fullTurn;
    const float angle = 255.0f * 2.0f * 3.1415927f / 255.0f;
    memcpy(&fullTurn, &angle, 4);
    EXPECT_EQ(Take(), (Lines{"ui map-load 300 20 1 10 20 " + std::to_string(static_cast<int32_t>(fullTurn)) + " 1",
                             "send 140"}));
    EXPECT_FALSE(FileIdExists(nullptr, 300, 0));
    EXPECT_FALSE(FileIdExists(nullptr, 301, 0));
    EXPECT_EQ(MissionCliGetServerTime(), serverTime);
    // Found: 404 reports the session's id, 419 does not.
    s_mapFound = 1;
    ASSERT_TRUE(Recv(record));
    EXPECT_EQ(Take()[1], "send 144 67305985 134678021 202050057 269422093");
    ASSERT_TRUE(Recv({419, 56, 5, 1, 2, 3, 0, 300, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Take(), Lines{"ui map-load 300 5 1 0 0 0 0"});
    EXPECT_EQ(MissionCliGetPlayerId(), 56u);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 3u);
}

}  // namespace MsCliManifestTest_cpp

// The local data archive and the expansion step: archives in a temporary folder, discs
// as archives in a media folder, windows on the private X server where they matter.
#include "Download/DnArchive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsInstance.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Const/ConstApi.h"
#include "Download/DnBloat.h"
#include "Download/DnTrack.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "DnTestSupport.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"
#include "Support/TempHome.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Support/XUser.h"

namespace DnArchiveTest_cpp {

namespace {

std::string Container(uint8_t type) {
    std::string s = "ffvm";
    s.push_back(static_cast<char>(type));
    const char chunk[] = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};  // id 1, two bytes
    s.append(chunk, sizeof chunk);
    return s;
}

TEST(DnBloatTest, TypesClassesAndWhatEachExpansionLeaves) {
    struct Case {
        std::string data;
        uint32_t type;
        int32_t cls;
        bool failed;
    };
    const Case cases[] = {
        {"plain bytes", DNBLOAT_NONE, 0, false},
        {"ATE", DNBLOAT_NONE, 0, false},
        {"ATEX1234", DNBLOAT_TEXTURE, 0, false},
        {"ATTX1234", DNBLOAT_TERRAIN_TEX, 0, false},
        {Container(1), DNBLOAT_SERVER_MAP, 0, true},  // only game servers use them
        {Container(2), DNBLOAT_MODEL, 0, false},
        {Container(3), DNBLOAT_MAP, 3, true},  // a map without its Header chunk does not expand
        {Container(4), DNBLOAT_INVALID, 0, true},  // damaged or foreign: fetched again
        {Container(5), DNBLOAT_MODEL_B, 0, false},
        {Container(8), DNBLOAT_STORED, 0, false},
    };
    // Models expand into further streams of their file id.
    CTempFolder temp;
    uint32_t error = 0;
    HArchive archive =
        FileArchiveOpen(temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    for (const Case& c : cases) {
        const auto bytes = static_cast<uint32_t>(c.data.size());
        EXPECT_EQ(DnBloatGetType(bytes, c.data.data()), c.type) << c.data;
        EXPECT_EQ(DnBloatGetClass(bytes, c.data.data()), c.cls) << c.data;
        bool failed = !c.failed;
        TArray<uint8_t> newData;
        // Maps expand in one call and never carry an incremental state; a model's state is
        // the context its own first call made, so a call starts without one.
        const bool ownState = c.type == DNBLOAT_MAP || c.type == DNBLOAT_MODEL || c.type == DNBLOAT_MODEL_B;
        void* state = ownState ? nullptr : reinterpret_cast<void*>(1);
        DnBloatExpand(0x1234, bytes, c.data.data(), &failed, &newData, &state);
        if (ownState && state)  // a model with impostor images finishes in a second call
            DnBloatExpand(0x1234, bytes, c.data.data(), &failed, &newData, &state);
        EXPECT_EQ(failed, c.failed) << c.data;
        EXPECT_EQ(newData.Count(), 0u) << c.data;  // the received file is stored as it came
    }
    HandleClose(archive);
    EXPECT_TRUE(WaitFilesIdle());
}

class DnArchiveTest : public DnServerTest {
protected:
    static void SetUpTestSuite() { s_x = TestStartXServer(); }
    static bool s_x;
};
bool DnArchiveTest::s_x;

TEST_F(DnArchiveTest, OpenMountsTheSnapshotAndTheLastUserCloses) {
    MakeArchive(Path(u"Ks.snapshot"), {{0x77, "from the snapshot"}});
    ASSERT_TRUE(Open());
    ExeArchiveHandle* store = DnArchiveGetStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(DnArchiveGetSnapshotStore());
    EXPECT_EQ(StoredText(DnArchiveGetSnapshotStore(), 0x77), "from the snapshot");
    EXPECT_TRUE(FileIdExists(nullptr, 0x77, 0));  // found behind the default archive
    ASSERT_TRUE(Open());                           // a second user shares the archives
    EXPECT_EQ(DnArchiveGetStore(), store);
    Release();
    EXPECT_EQ(DnArchiveGetStore(), store);
    Release();
    EXPECT_FATAL(DnArchiveGetStore(), "s_archiveRefCount");
    WaitFilesClosed();
    EXPECT_TRUE(std::ifstream(temp_.SysSub("Ks.dat")).good());
}

TEST_F(DnArchiveTest, WithoutASnapshotOnlyTheDataArchiveOpens) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(DnArchiveGetStore());
    EXPECT_EQ(DnArchiveGetSnapshotStore(), nullptr);
}

TEST_F(DnArchiveTest, AUserWithoutRightsGetsNoRetriesAndNoWindow) {
    TestInstall::s.admin = false;
    DnArchiveSetFolder((std::u16string(temp_.Path()) + u"\\missing\\").c_str());
    CLogCapture log;
    EXPECT_FALSE(Open());
    EXPECT_EQ(OsDialogGetCurrentWindow(), 0u);
    const auto lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 1u);  // one try
    EXPECT_NE(lines[0].find("Cannot open archive"), std::string::npos);
}

TEST_F(DnArchiveTest, APendingReplacementStopsTheStartWithoutOpening) {
    TestInstall::s.patchPending = true;
    ++users_;  // counted without opening
    EXPECT_EQ(DownloadOpenArchive(), 0u);
    EXPECT_FATAL(DnArchiveGetStore(), "s_archiveInterface");
}

bool s_otherWindowShown = false;

TEST_F(DnArchiveTest, ASecondCopyLeavesWithoutOpeningAndAnUndecidedCheckSaysWhy) {
    CTempHome home;
    // The running copy's lock, as that copy holds it.
    const std::u16string folder = home.Folder().Sub(u"data\\Kesterun");
    PathCreateDirectoryTree(folder.c_str(), PATH_TREE_ALL);
    const std::u16string lock = folder + u"\\MV-Mutex-Window-Kesterun Ascendant";
    int other = OsCreateFile(lock.c_str(), OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_ALWAYS, 0);
    ASSERT_GE(other, 0);
    OsSetInstanceWindowFinder([](const char16_t*) { return s_otherWindowShown; });
    OsSetSingleInstanceWait(1, 1);  // one look for the window, one more try at the lock

    s_otherWindowShown = true;  // the other copy's window comes to the front
    ++users_;                   // counted without opening
    EXPECT_EQ(DownloadOpenArchive(), 0u);
    EXPECT_FATAL(DnArchiveGetStore(), "s_archiveInterface");

    s_otherWindowShown = false;  // no window and the lock stays: the player is told
    const pid_t closer = s_x ? CloseNextDialog() : 0;
    CLogCapture log;
    ++users_;
    EXPECT_EQ(DownloadOpenArchive(), 0u);
    if (closer) {
        EXPECT_TRUE(WaitClosed(closer));
    }
    const auto lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(ConstTxtEmbGet(11)), std::string::npos) << lines[0];

    close(other);  // once the other copy has ended this one opens the archive
    ++users_;
    EXPECT_EQ(DownloadOpenArchive(), 1u);
    EXPECT_TRUE(DnArchiveGetStore());
    OsReleaseSingleInstance();
    OsSetSingleInstanceWait(60000, 250);
    OsSetInstanceWindowFinder(OsWindowFindInstance);
}

TEST_F(DnArchiveTest, RepairWindowLivesWhileTheOpenReportsProgress) {
    if (!s_x)
        GTEST_SKIP() << "no X server";
    EXPECT_EQ(OsDialogGetCurrentWindow(), 0u);
    DnArchiveRepairProgress(1, 4);
    EXPECT_NE(OsDialogGetCurrentWindow(), 0u);
    DnArchiveRepairProgress(3, 4);
    DnArchiveRepairProgress(4, 4);
    EXPECT_EQ(OsDialogGetCurrentWindow(), 0u);
}

// Whether the data archive on disk has changes waiting for their commit.
bool WaitingOnDisk(const std::string& path) {
    ArchiveHeader header{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    return header.flags & ARCHIVE_FLAG_MODIFYING;
}

TEST_F(DnArchiveTest, TrackingSwitchesAutoFlushOffAtStartOnAtStopAndOffAgainEvery5s) {
    ASSERT_TRUE(Open());
    ExeArchiveHandle* store = DnArchiveGetStore();
    const std::string path = temp_.SysSub("Ks.dat");
    auto report = [] {
        uint32_t status, phase, bytes, rate, filesLeft;
        ITrackReport(FILECLI_STATE_CONNECTED, FcProgress{}, &status, nullptr, nullptr, &phase, &bytes, &rate,
                     &filesLeft);
    };
    EXPECT_TRUE(ExeFileArchiveGetAutoFlush(store));  // on while nothing is tracked
    ITrackStartForTest(false, false, FcProgress{});
    EXPECT_FALSE(ExeFileArchiveGetAutoFlush(store));
    // A change now waits; switching auto-flush on at the stop commits it to disk.
    bool opened = false;
    ExeFileArchiveWrite(store, 0x100, 0, "change", 6, 0, &opened);
    ExeFileArchiveCloseStream(store, 0x100, 0, &opened);
    WaitFilesClosed(ExeFileGetOpenCount());
    EXPECT_TRUE(WaitingOnDisk(path));
    ITrackStop();
    EXPECT_TRUE(ExeFileArchiveGetAutoFlush(store));
    EXPECT_TRUE(WaitFor([&] { return !WaitingOnDisk(path); }));
    ITrackStartForTest(false, false, FcProgress{});
    DnArchiveSetAutoFlush(true);  // someone else switches it on meanwhile
    g_now += 4999;
    report();
    EXPECT_TRUE(ExeFileArchiveGetAutoFlush(store));  // not yet
    g_now += 1;
    report();
    EXPECT_FALSE(ExeFileArchiveGetAutoFlush(store));  // off again after 5 s
    DnArchiveSetAutoFlush(true);
    g_now += 4999;
    report();
    EXPECT_TRUE(ExeFileArchiveGetAutoFlush(store));  // counted from the last switch
    g_now += 1;
    report();
    EXPECT_FALSE(ExeFileArchiveGetAutoFlush(store));
    ITrackStop();
    EXPECT_TRUE(ExeFileArchiveGetAutoFlush(store));
}

class DnDiscTest : public DnArchiveTest {
protected:
    void Disc(uint32_t n, const std::string& ini, const std::map<uint32_t, std::string>& files) {
        std::filesystem::create_directories(temp_.SysSub("media/disc"));
        std::ofstream(temp_.SysSub("media/CDROM.ini")) << ini;
        MakeArchive(temp_.Sub(n > 1 ? (u"media\\disc\\Ks" + std::u16string(1, u'0' + n) + u".dat").c_str()
                                    : u"media\\disc\\Ks.dat"),
                    files);
        TestInstall::s.cdPath = temp_.Sub(u"media\\disc");
    }
};

TEST_F(DnDiscTest, WithoutMediaThereIsNothingToDo) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(DnDiscInstall(), 1u);
    EXPECT_EQ(TestInstall::s.chapter, ~0u);
}

TEST_F(DnDiscTest, AOneDiscSeriesIsCopiedAndItsChapterRecorded) {
    ASSERT_TRUE(Open());
    Disc(1, "[CDROM]\nBytes=100,100\nDisc=1,1\nChapter=3\n", {{0x10, "ten"}, {0x11, "eleven"}});
    EXPECT_EQ(DnDiscInstall(), 1u);
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x10), "ten");
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x11), "eleven");
    EXPECT_EQ(TestInstall::s.chapter, 3u);
}

TEST_F(DnDiscTest, ADescriptionWithoutKeysIsDiscOneOfOne) {
    ASSERT_TRUE(Open());
    Disc(1, "[CDROM]\n", {{0x12, "twelve"}});
    EXPECT_EQ(DnDiscInstall(), 1u);
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x12), "twelve");
    EXPECT_EQ(TestInstall::s.chapter, 0u);
}

TEST_F(DnDiscTest, ClosingThePromptForTheNextDiscCancels) {
    ASSERT_TRUE(Open());
    // Disc 1 of 2 is in; disc 2 never comes: the user closes the prompt (without a
    // display nobody can be asked, which cancels too).
    Disc(1, "[CDROM]\nBytes=60,100\nDisc=1,2\n", {{0x13, "thirteen"}});
    const pid_t closer = CloseNextDialog();
    EXPECT_EQ(DnDiscInstall(), 0u);
    if (closer) {
        EXPECT_TRUE(WaitClosed(closer));
    }
    EXPECT_EQ(TestInstall::s.chapter, ~0u);
}

TEST_F(DnDiscTest, TheNextDiscIsAskedForAndCopiedOnceItIsIn) {
    if (!s_x)
        GTEST_SKIP() << "no X server";
    ASSERT_TRUE(Open());
    const std::string first = "[CDROM]\nBytes=60,100\nDisc=1,2\nChapter=2\n";
    Disc(2, first, {{0x21, "disc two"}});  // its archive is there, its description not yet
    Disc(1, first, {{0x20, "disc one"}});
    TestXMove(0, 0);
    const std::string ini = temp_.SysSub("media/CDROM.ini");
    CUser user([&ini](Window w) {  // the player swaps the disc and presses OK
        std::ofstream(ini) << "[CDROM]\nBytes=40,100\nDisc=2,2\nChapter=2\n";
        Click(w, 417, 320);
    });
    EXPECT_EQ(DnDiscInstall(), 1u);
    EXPECT_NE(user.Wait(), 0u);
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x20), "disc one");
    EXPECT_EQ(StoredText(DnArchiveGetStore(), 0x21), "disc two");
    EXPECT_EQ(TestInstall::s.chapter, 2u);
}

}  // namespace

}  // namespace DnArchiveTest_cpp

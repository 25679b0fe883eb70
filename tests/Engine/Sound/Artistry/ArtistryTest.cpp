/*
 * Tests the loader for a music plug-in against a fake shared library that counts the calls it
 * gets. The fixture writes the plug-in's folder to a temporary registry, loads the fake itself to
 * configure it, and then lets ArtistryLoad find and load the same file. The tests follow the state
 * from none or broken through loaded to streaming, and check the stream ids, the reads and how
 * often the plug-in was started, stopped or destroyed.
 */
#include "Engine/Sound/Artistry/Artistry.h"

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsReg.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ArtistryTest_cpp {

namespace {

using ConfigureFn = void (*)(int32_t, uint32_t, uint16_t, uint16_t, uint32_t, uint16_t);
using CountsFn = const uint32_t* (*)();
// Indexes into the array that FakeArtistryCounts returns, so the order has to match the fake's.
// COUNT_PARAMS is the first of several words: the start parameters lie there one after the other.
enum { COUNT_INITIALIZE, COUNT_DESTROY, COUNT_START, COUNT_STOP, COUNT_GET_DATA, COUNT_PARAMS };

std::u16string ProgramPath(const std::string& system) {
    char16_t path[1024];
    EXPECT_TRUE(OsPathFromSystem(system.c_str(), path, 1024));
    return path;
}

// A temporary registry naming a plug-in folder; the test keeps its own use of the
// fake library, so what it configures holds while the loader loads and frees it.
class ArtistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Unloading comes first, while the fixture's handle still keeps the library and its
        // counters in memory. The handle is null in a test that never used the fake.
        ArtistryUnload();
        OsLibraryFree(m_fake);
    }
    void SetMusicPath(const std::u16string& folder) {
        HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Artistry", OS_REG_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(OsRegSetString(key, u"MusicPath", folder.c_str()));
        OsRegClose(key);
    }
    // Names the fake plug-in's folder and configures the fake.
    void UseFake(const char* folder, int32_t initializeResult = 1, uint32_t bytesPerCall = 100,
                 uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16, uint16_t tag = 1) {
        std::u16string path = ProgramPath(folder);
        SetMusicPath(path);
        // Overwrites the handle, so a test that calls this again has to free the previous one
        // first.
        m_fake = OsLibraryLoad((path + u"/ar_Kesterun.so").c_str());
        ASSERT_TRUE(m_fake);
        auto configure = reinterpret_cast<ConfigureFn>(OsLibraryGetProc(m_fake, "FakeArtistryConfigure"));
        ASSERT_TRUE(configure);
        // The fake takes the format tag third, whereas this helper takes it last.
        configure(initializeResult, bytesPerCall, tag, channels, rate, bits);
        // Points into the library's own memory, so it must not be read once the library has been
        // freed.
        m_counts = reinterpret_cast<CountsFn>(OsLibraryGetProc(m_fake, "FakeArtistryCounts"))();
    }

    CTempHome m_home;
    HOsLibrary m_fake = nullptr;
    const uint32_t* m_counts = nullptr;
    // The values all differ, so a word that ends up in the wrong place shows.
    const uint32_t m_params[ARTISTRY_PARAM_WORDS] = {7, 1, 2, 3, 4, 5};
};

TEST_F(ArtistryTest, WithoutMusicPathThereIsNoPlugin) {
    EXPECT_FALSE(ArtistryLoad());
    // No path at all is the state NONE; a path that leads to no working plug-in is BROKEN, as the
    // next test shows.
    EXPECT_EQ(ARTISTRY_STATE_NONE, ArtistryGetState());
    EXPECT_EQ(0u, ArtistryStartStream(m_params));
}

TEST_F(ArtistryTest, FolderWithoutAUsableLibraryStaysBroken) {
    // A folder without the library, one whose library lacks only the export that is
    // never called, and one whose plug-in refuses to initialise.
    SetMusicPath(m_home.Path(u"data"));
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ARTISTRY_STATE_BROKEN, ArtistryGetState());
    EXPECT_EQ(0u, ArtistryStartStream(m_params));
    ArtistryUnload();
    // Unloading does not clear the broken state, while a plug-in that had loaded goes back to
    // NONE.
    EXPECT_EQ(ARTISTRY_STATE_BROKEN, ArtistryGetState());

    UseFake(KS_FAKE_ARTISTRY_NOLOG_DIR);
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ARTISTRY_STATE_BROKEN, ArtistryGetState());
    EXPECT_EQ(0u, m_counts[COUNT_INITIALIZE]);
    EXPECT_EQ(1u, m_counts[COUNT_DESTROY]);  // bound before the missing export
    OsLibraryFree(m_fake);

    UseFake(KS_FAKE_ARTISTRY_DIR, 0);
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ARTISTRY_STATE_BROKEN, ArtistryGetState());
    // A plug-in that refuses to initialise is still destroyed once.
    EXPECT_EQ(1u, m_counts[COUNT_DESTROY]);
    EXPECT_EQ(0u, ArtistryStartStream(m_params));
}

TEST_F(ArtistryTest, StreamsReadUntilFullAndStaleIdsReadNothing) {
    UseFake(KS_FAKE_ARTISTRY_DIR);
    ASSERT_TRUE(ArtistryLoad());
    EXPECT_EQ(ARTISTRY_STATE_LOADED, ArtistryGetState());
    uint32_t id = ArtistryStartStream(m_params);
    EXPECT_EQ(1u, id);
    EXPECT_EQ(ARTISTRY_STATE_STREAM, ArtistryGetState());
    EXPECT_EQ(7u, m_counts[COUNT_PARAMS]);
    EXPECT_EQ(5u, m_counts[COUNT_PARAMS + 5]);

    SndWaveFormat format{};
    EXPECT_TRUE(ArtistryGetStreamFormat(id, &format));
    EXPECT_EQ(44100u, format.samplesPerSec);
    std::vector<uint8_t> pcm(1000);
    // At 100 bytes a call the reader has to ask the plug-in ten times to fill 1000 bytes.
    EXPECT_EQ(1000u, ArtistryReadStream(id, pcm.data(), 1000));
    EXPECT_EQ(10u, m_counts[COUNT_GET_DATA]);
    EXPECT_EQ(10, pcm[999]);  // the tenth call filled the last 100 bytes
    EXPECT_EQ(-500, ArtistryGetStreamVolume(id));

    // The new stream takes over without the old one being stopped in the plug-in, so the stop
    // count is still 0 below. From here on id 1 is stale and reads nothing.
    EXPECT_EQ(2u, ArtistryStartStream(m_params));  // a start over a start
    EXPECT_EQ(0u, ArtistryReadStream(id, pcm.data(), 1000));
    ArtistryStopStream(id);  // a stale id stops nothing
    EXPECT_EQ(0u, m_counts[COUNT_STOP]);
    ArtistryStopStream(2);
    EXPECT_EQ(1u, m_counts[COUNT_STOP]);
    EXPECT_EQ(ARTISTRY_STATE_LOADED, ArtistryGetState());
    EXPECT_EQ(0u, ArtistryReadStream(2, pcm.data(), 1000));
    EXPECT_FALSE(ArtistryGetStreamFormat(2, &format));
    // Without a matching stream the volume is 0, not the -500 the plug-in reports.
    EXPECT_EQ(0, ArtistryGetStreamVolume(2));
    EXPECT_EQ(1u, ArtistryStartStream(m_params));  // ids start again after a stop

    // Stream 1 is still running at this point; the reload destroys the plug-in and initialises it
    // a second time.
    ASSERT_TRUE(ArtistryLoad());  // a reload destroys the loaded plug-in first
    EXPECT_EQ(1u, m_counts[COUNT_DESTROY]);
    EXPECT_EQ(2u, m_counts[COUNT_INITIALIZE]);
    ArtistryUnload();
    EXPECT_EQ(ARTISTRY_STATE_NONE, ArtistryGetState());
    EXPECT_EQ(2u, m_counts[COUNT_DESTROY]);
    EXPECT_EQ(0u, ArtistryReadStream(1, pcm.data(), 1000));
}

TEST_F(ArtistryTest, PluginWithNothingToGiveReadsZero) {
    UseFake(KS_FAKE_ARTISTRY_DIR, 1, 0);
    ASSERT_TRUE(ArtistryLoad());
    uint32_t id = ArtistryStartStream(m_params);
    uint8_t pcm[64];
    EXPECT_EQ(0u, ArtistryReadStream(id, pcm, sizeof pcm));
    // A call that yields no bytes ends the read at once; asking again until the buffer is full
    // would never finish.
    EXPECT_EQ(1u, m_counts[COUNT_GET_DATA]);
}

TEST_F(ArtistryTest, OnlyPlain16BitPcmStartsAStream) {
    // The first two rows, mono and stereo with tag 1 and 16 bits, are accepted. The others differ
    // from them in tag and bits, in bits alone, in a channel count of 6 or 0, or in a rate of 0.
    struct Case {
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        bool starts;
    } cases[] = {
        {1, 1, 22050, 16, true}, {1, 2, 44100, 16, true}, {3, 2, 44100, 32, false}, {1, 2, 44100, 8, false},
        {1, 6, 48000, 16, false}, {1, 0, 44100, 16, false}, {1, 2, 0, 16, false},
    };
    for (const Case& c : cases) {
        UseFake(KS_FAKE_ARTISTRY_DIR, 1, 100, c.channels, c.rate, c.bits, c.tag);
        ASSERT_TRUE(ArtistryLoad());
        uint32_t id = ArtistryStartStream(m_params);
        EXPECT_EQ(c.starts, id != 0) << c.channels << " " << c.rate << " " << c.bits;
        // The format is judged after the plug-in has started, so a refusal has to stop it again
        // and return to the loaded state.
        EXPECT_EQ(c.starts ? ARTISTRY_STATE_STREAM : ARTISTRY_STATE_LOADED, ArtistryGetState());
        EXPECT_EQ(c.starts ? 0u : 1u, m_counts[COUNT_STOP]);  // a refused stream is stopped
        ArtistryUnload();
        OsLibraryFree(m_fake);
        // Keeps TearDown from freeing the same handle again after the last case.
        m_fake = nullptr;
    }
}

}  // namespace

}  // namespace ArtistryTest_cpp

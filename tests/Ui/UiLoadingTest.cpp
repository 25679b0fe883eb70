// The loading screen: its status texts, pictures, the frame-rate metric it holds, the
// throttled progress updates on a stepped clock, the layout and the fade-out.
#include "UiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Loading/LdFrame.h"

namespace UiLoadingTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// The copy owns its words, so a text kept in g_texts stays valid after the message that brought
// it. Its length is the one TextCodedWords reports, and a comparison covers exactly those words.
std::u16string Coded(const char16_t* text) {
    return std::u16string(text, TextCodedWords(text));
}

TEST(LdTextTest, StatusTextsFollowTheDownloadState) {
    struct Case {
        uint32_t state, bytes, rate;
        std::u16string expected;
    };
    // In state 2 the byte count is cut down and the rate is rounded to the nearest KB. 1023999
    // bytes are 999 whole KB and still use text 681; one byte more makes 1000 KB and moves to text
    // 682, which takes a whole part and one decimal, here 1 and 0. 1536 KB gives 1 and 5. A rate
    // of 511 gives 0, 512 gives 1 and 1536 gives 2. State 0 ignores both numbers.
    const Case cases[] = {
        {0, 5000, 100, Coded(TextEncodeId(680))},
        {2, 1023999, 0, Coded(TextEncode(681, TEXT_PARAM_NUM1, 999, TEXT_PARAM_NUM2, 0, TEXT_PARAM_END))},
        {2, 1536 * 1024, 1536,
         Coded(TextEncode(682, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM2, 5, TEXT_PARAM_NUM3, 2, TEXT_PARAM_END))},
        {2, 1000 * 1024, 511, Coded(TextEncode(682, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM2, 0, TEXT_PARAM_NUM3, 0,
                                               TEXT_PARAM_END))},
        {2, 2048, 512, Coded(TextEncode(681, TEXT_PARAM_NUM1, 2, TEXT_PARAM_NUM2, 1, TEXT_PARAM_END))},
        {3, 0, 0, Coded(TextEncodeId(683))},
        {4, 0, 0, Coded(TextEncodeId(684))},
        {5, 0, 0, Coded(TextEncodeId(685))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(LdStatusText(c.state, c.bytes, c.rate)), c.expected) << c.state << " " << c.bytes;
    // State 1 has no text of its own and ends in the fatal default of the switch.
    EXPECT_FATAL(LdStatusText(1, 0, 0), "No valid case for switch variable 'progress'");
}

TEST(LdTextTest, PicturesAndSnapshotSizes) {
    // 27 and 0xFFFFFFFF lie past the last region with a picture of its own, 26, and must get the
    // same file as region 0 instead of reading beyond the table.
    const std::pair<uint32_t, uint32_t> regions[] = {{0, 134761}, {3, 134773}, {26, 369352}, {27, 134761},
                                                     {0xFFFFFFFF, 134761}};
    for (const auto& [region, file] : regions)
        EXPECT_EQ(LdRegionPicture(region), file) << region;
    struct Case {
        Coord2u backBuffer, texture;
    };
    // Each side goes up to the next power of two and stops at 1024, independently of the other
    // side: 300 x 200 becomes 512 x 256, while 1920 x 1080 becomes 1024 x 1024. A side that
    // already is a power of two within the limit stays as it is.
    const Case cases[] = {
        {{1280, 1024}, {1024, 1024}}, {{800, 600}, {1024, 1024}}, {{1920, 1080}, {1024, 1024}},
        {{512, 256}, {512, 256}},     {{300, 200}, {512, 256}},
    };
    for (const Case& c : cases) {
        const Coord2u dims = LdSnapshotTextureDims(c.backBuffer);
        EXPECT_EQ(std::make_pair(dims.x, dims.y), std::make_pair(c.texture.x, c.texture.y)) << c.backBuffer.x;
    }
}

TEST_F(UiFrameTest, ASnapshotBecomesAPowerOfTwoTextureOfTheSamePicture) {
    struct Case {
        Coord2u backBuffer, texture;
    };
    const Case cases[] = {{{1280, 1024}, {1024, 1024}}, {{800, 600}, {1024, 1024}}, {{200, 100}, {256, 128}}};
    for (const Case& c : cases) {
        // A flat picture stays flat whatever the scale.
        const std::vector<uint32_t> pixels(size_t{c.backBuffer.x} * c.backBuffer.y, 0xFF336699);
        HGrTexture texture = LdSnapshotTexture(pixels.data(), c.backBuffer);
        ASSERT_NE(texture, nullptr);
        void* bits = nullptr;
        uint32_t format = 0xFFFFFFFF;
        Coord2u dims{};
        IGrTextureGetLevel(IGrTextureFromHandle(texture), 0, &bits, &format, &dims);
        EXPECT_EQ(std::make_pair(dims.x, dims.y), std::make_pair(c.texture.x, c.texture.y)) << c.backBuffer.x;
        EXPECT_EQ(format, GR_FORMAT_ARGB8888);
        ASSERT_NE(bits, nullptr);
        const auto* texels = static_cast<const uint32_t*>(bits);
        // Averaging equal pixels gives the same pixel, so a single differing texel would mean that
        // the scaling left a part unwritten or read outside the picture. For 200 x 100 that is 256
        // * 128 = 32768 texels to match.
        EXPECT_EQ(std::count(texels, texels + size_t{dims.x} * dims.y, 0xFF336699u), ptrdiff_t{dims.x} * dims.y);
        HandleClose(texture);
    }
}

// The scripted neighbours.
struct World {
    // The operations in the order the screen made them; the tests compare whole sequences, so a
    // changed order fails as well as a missing call.
    Lines calls;
    uint32_t now = 1000;
    // Handed out when the screen asks for the current metric, and so the value it has to write
    // back when it goes.
    int32_t savedRate = 30;
    NetAddress server{};
    // What the next progress query reports. A remaining count of 0xFFFFFFFF stands for an unknown
    // number, for which the counter shows text 1 in place of text 686.
    uint32_t signature = 0, percent = 0, state = 0, bytes = 0, rate = 0, remaining = 0xFFFFFFFF;
    // Progress queries are counted here and not written to calls, where one line for every update
    // would drown the sequences under test.
    uint32_t polls = 0;
    bool snapshot = false;
    bool drawable = true;  // the device draws the picture's material
    ConstMissionRec rec{};
} g_world;

// What the status, counter and progress children were told.
std::vector<std::pair<int32_t, std::u16string>> g_texts;
std::vector<uint32_t> g_percents;

// Added on top of the children's own procedures. It notes what they are sent and passes every
// message on, so the controls still behave and lay themselves out as usual.
uintptr_t Spy(const FrameMsgHdr* hdr, void* data, void* result) {
    // Without a frame there is no child code to look up.
    if (!hdr->frameId)  // class messages
        return FrameCallBaseProc(hdr, data, result);
    const int32_t code = FrameGetChildCode(hdr->frameId);
    if (hdr->msgId == CTL_TEXT_MSG_SET_CODED_TEXT && (code == LD_CHILD_STATUS || code == LD_CHILD_COUNTER))
        g_texts.emplace_back(code, Coded(static_cast<const char16_t*>(data)));
    if (hdr->msgId == CTL_PROGRESS_MSG_SET_PERCENT && code == LD_CHILD_PROGRESS)
        g_percents.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

void Call(const std::string& line) {
    g_world.calls.push_back(line);
}

// The entries are matched by position, so they must keep the order in which LdFrameOps declares
// its members. The lambdas capture nothing and become plain function pointers, which is why all
// they need lives in g_world.
const LdFrameOps kUiLoadingOps = {
    [](uint32_t mode, uint32_t metric) {
        Call("get " + std::to_string(mode) + " " + std::to_string(metric));
        return g_world.savedRate;
    },
    [](uint32_t mode, uint32_t metric, int32_t value) {
        Call("set " + std::to_string(mode) + " " + std::to_string(metric) + " " + std::to_string(value));
    },
    [] { Call("cancel requests"); },
    [] { Call("request manifest"); },
    [](bool track) { Call(std::string("track ") + (track ? "1" : "0")); },
    [] { Call("stop tracking"); },
    [](uint32_t* signature, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate, uint32_t* remaining) {
        ++g_world.polls;
        *signature = g_world.signature, *percent = g_world.percent, *state = g_world.state;
        *bytes = g_world.bytes, *rate = g_world.rate, *remaining = g_world.remaining;
    },
    [](NetAddress* out) { *out = g_world.server; },
    [] { return g_world.now; },
    [](uint32_t mapId) -> const ConstMissionRec* { return mapId < MISSIONS ? &g_world.rec : nullptr; },
    [](uint32_t fileId, uint32_t flags) {
        Call("texture " + std::to_string(fileId) + " " + std::to_string(flags));
        return GrTextureCreateSolid(0xFF204060);
    },
    [](Coord2u* backBuffer) {
        Call("snapshot");
        *backBuffer = Coord2u{1280, 1024};
        // Null means that no snapshot could be taken, although the call itself is recorded either
        // way; the screen must then fall back to a region picture.
        return g_world.snapshot ? GrTextureCreateSolid(0xFF604020) : nullptr;
    },
    [](HGrMaterial) { return g_world.drawable; },
};

class UiLoadingTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        g_world = World{};
        // The one record serves each map below MISSIONS, so all of those maps lie in region 3 and
        // show picture 134773.
        g_world.rec.word[2] = 3;  // region 3
        g_texts.clear();
        g_percents.clear();
        LdFrameSetOps(&kUiLoadingOps);
    }
    void TearDown() override {
        // The screen may be gone already, destroyed by the test or by its own fade-out.
        if (m_screen && FrameIsValid(m_screen))
            FrameDestroy(m_screen);
        // The operations may go only after the screen, since destroying it still calls them to
        // restore the frame rate and stop the tracking.
        LdFrameSetOps(nullptr);
        UiFrameTest::TearDown();
    }
    // The travel data is a member, so the pointer given to the new frame does not dangle when this
    // method returns. The spies are added once the children exist, and texts sent during creation
    // are therefore not recorded.
    FrameId Open(uint32_t mapId, uint32_t snapshot, uint32_t track, Coord2f size = {1280, 1024}) {
        m_travel = UiMsgMissionTravel{mapId, snapshot, track};
        m_screen = Make(LdFrameProc, &m_travel, 0, {0, 0}, size);
        for (int32_t code : {LD_CHILD_STATUS, LD_CHILD_COUNTER, LD_CHILD_PROGRESS})
            FrameAddClass(FrameGetChild(m_screen, code), Spy, 0);
        return m_screen;
    }
    // Sends one update without moving g_world.now. The screen's throttle follows that clock and
    // not the 16 ms in the message, so a test decides alone how much time has passed.
    static void Update() {
        FrameUpdateMsg update{0.016f, 0.016f};
        FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    }

    UiMsgMissionTravel m_travel{};
    FrameId m_screen = 0;
};

TEST_F(UiLoadingTest, TheScreenHoldsTheFrameRateAndTheDownloadTrackingWhileItStands) {
    Open(12, 0, 1);
    // The old metric has to be read before the first set, or 60 would be saved as the value to
    // restore. The picture and the requests follow, and tracking is switched on as the travel data
    // asked.
    const Lines created = {"get 2 3",      "set 0 3 60",       "set 2 3 60", "texture 134773 16",
                           "cancel requests", "request manifest", "track 1",    "texture 205453 48"};
    EXPECT_EQ(g_world.calls, created);
    for (const char16_t* name : {u"ServerIp", u"Mission"})
        EXPECT_NE(FrameGetChildByName(m_screen, name), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_screen, LD_CHILD_SERVER)));
    g_world.calls.clear();
    FrameDestroy(m_screen);
    // Both modes get back the 30 that was read from mode 2; mode 0 is not read at all.
    EXPECT_EQ(g_world.calls, (Lines{"set 0 3 30", "set 2 3 30", "stop tracking"}));
}

TEST_F(UiLoadingTest, TheBackgroundIsASnapshotOnlyWhenAskedForAndTaken) {
    struct Case {
        uint32_t mapId, snapshotFlag;
        bool taken;
        Lines calls;
    };
    // A snapshot that fails is followed by the region picture. Map 855 does not even try for one,
    // though the flag is set and a snapshot could be had. Map 900 has no record, which leads to
    // picture 134761.
    const Case cases[] = {
        {12, 1, true, {"snapshot"}},
        {12, 1, false, {"snapshot", "texture 134773 16"}},
        {855, 1, true, {"texture 134773 16"}},
        {12, 0, true, {"texture 134773 16"}},
        {900, 0, true, {"texture 134761 16"}},  // outside the table: the other regions' picture
    };
    for (const Case& c : cases) {
        g_world.snapshot = c.taken;
        g_world.calls.clear();
        Open(c.mapId, c.snapshotFlag, 0);
        Lines pictures;
        for (const std::string& line : g_world.calls)
            if (line == "snapshot" || (line.rfind("texture", 0) == 0 && line != "texture 205453 48"))
                pictures.push_back(line);
        EXPECT_EQ(pictures, c.calls) << c.mapId << " " << c.snapshotFlag;
        EXPECT_NE(FrameGetChild(m_screen, LD_CHILD_PICTURE), 0u);
        FrameDestroy(m_screen);
    }
}

// A picture the device cannot draw leaves the background empty with a log line; the screen
// and its progress stand as before.
TEST_F(UiLoadingTest, APictureTheDeviceCannotDrawIsLeftOutAndTheScreenStands) {
    for (const bool drawable : {true, false}) {
        SCOPED_TRACE(drawable);
        g_world.drawable = drawable;
        CLogCapture log;
        Open(12, 0, 1);
        Tick();
        // Summing over ten layers keeps the check independent of the layer the picture uses.
        size_t models = 0;  // what the picture draws, on any layer
        for (uint32_t layer = 0; layer < 10; ++layer)
            models += CtlTest::Models(FrameGetChild(m_screen, LD_CHILD_PICTURE), layer).size();
        EXPECT_EQ(models != 0, drawable);
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(std::count(errors.begin(), errors.end(),
                             "Loading screen: the device cannot draw the picture's material"),
                  drawable ? 0 : 1);
        EXPECT_NE(FrameGetChild(m_screen, LD_CHILD_PROGRESS), 0u);
        EXPECT_NE(FrameGetChild(m_screen, LD_CHILD_STATUS), 0u);
        FrameDestroy(m_screen);
    }
}

TEST_F(UiLoadingTest, ProgressTextsChangeAtMostEvery100MsAndOnlyWithTheSignature) {
    Open(12, 0, 0);
    g_world.state = 2;
    g_world.bytes = 2048;
    struct Step {
        uint32_t advanceMs, signature, remaining;
        bool changes;
    };
    // The clock starts at 1000 and the first change shows there. Signature 2 is turned away at
    // 1050 and 1099 and shows at 1100. It still counts as new by then, so an update that comes too
    // soon must not store its signature. The last step adds no time of its own, but 200 ms have
    // gone by since 1100.
    const Step steps[] = {
        {0, 0, 4, false},    // the signature is the stored one
        {0, 1, 4, true},     // the first change shows at once
        {50, 2, 4, false},   // too soon
        {49, 2, 4, false},
        {1, 2, 3, true},     // 100 ms after the last
        {200, 2, 3, false},  // same signature
        {0, 3, 0xFFFFFFFF, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        g_world.now += s.advanceMs;
        g_world.signature = s.signature;
        g_world.remaining = s.remaining;
        // A different percentage for each step, so an old value cannot pass for the current one.
        g_world.percent = 10 * static_cast<uint32_t>(i);
        g_texts.clear();
        g_percents.clear();
        Update();
        if (!s.changes) {
            EXPECT_TRUE(g_texts.empty()) << "step " << i;
            continue;
        }
        EXPECT_EQ(g_percents, (std::vector<uint32_t>{g_world.percent})) << "step " << i;
        const std::u16string counter = s.remaining == 0xFFFFFFFF
                                           ? Coded(TextEncodeId(1))
                                           : Coded(TextEncode(686, TEXT_PARAM_NUM1, s.remaining, TEXT_PARAM_END));
        // The order counts too: the status is told before the counter, and each exactly once.
        EXPECT_EQ(g_texts, (std::vector<std::pair<int32_t, std::u16string>>{
                               {LD_CHILD_STATUS, Coded(LdStatusText(2, 2048, 0))}, {LD_CHILD_COUNTER, counter}}))
            << "step " << i;
    }
}

TEST_F(UiLoadingTest, TheServerAddressShowsOnceKnown) {
    Open(12, 0, 0);
    const FrameId server = FrameGetChild(m_screen, LD_CHILD_SERVER);
    // The address is still all zero here, and an update alone must not bring the line up.
    Update();
    EXPECT_FALSE(FrameIsShown(server));
    ASSERT_TRUE(ExeAddrFromString(&g_world.server, u"127.0.0.1:6112", 0));
    Update();
    EXPECT_TRUE(FrameIsShown(server));
}

TEST_F(UiLoadingTest, TheGameEnteredMessageStopsTheUpdatesAndFadesTheScreenOut) {
    Open(12, 0, 0);
    Update();
    const uint32_t polls = g_world.polls;
    FrameSendMsg(m_screen, LD_MSG_GAME_ENTERED, nullptr, nullptr);
    Update();
    EXPECT_EQ(g_world.polls, polls);
    // Half of the opacity is gone after 750 ms. The next 800 ms carry the fade past its end, and
    // one further tick leaves time for the frame to be removed.
    Tick(750);
    EXPECT_TRUE(FrameIsValid(m_screen));
    EXPECT_NEAR(FrameGetOpacity(m_screen), 0.5f, 0.05f);
    Tick(800);
    Tick(16);
    EXPECT_FALSE(FrameIsValid(m_screen));
}

TEST_F(UiLoadingTest, TheStatusLineIsLaidOutAgainForEachNewText) {
    Open(12, 0, 0);
    const FrameId status = FrameGetChild(m_screen, LD_CHILD_STATUS);
    // A long line laid out at its width.
    CtlTextSetText(status, u"Downloading 999 KB at 5 KB/s");
    // One unit wider and back again: both calls really change the size, so the layout runs with
    // the new text and still ends at the original width.
    FrameSetRect(m_screen, Coord2f{0, 0}, Coord2f{1281, 1024});
    Tick();
    FrameSetRect(m_screen, Coord2f{0, 0}, Coord2f{1280, 1024});
    Tick();
    FrameRect before{};
    FrameGetOuterRect(status, &before);
    ASSERT_GT(before.x1 - before.x0, 0.0f);
    // The download's next state brings another text: the line takes that text's width (a
    // longer one was cut at the old width).
    g_world.now += 1000;
    // The signature differs from the stored 0 and the clock has moved well past the 100 ms limit;
    // without both, the new state would not reach the status line.
    g_world.signature = 7;
    g_world.state = 4;
    Update();
    Tick();
    Coord2f preferred{};
    FrameGetPreferredSize(&preferred, status);
    FrameRect after{};
    FrameGetOuterRect(status, &after);
    // Makes sure that the two texts differ in width, as otherwise a line stuck at its old width
    // would pass the next check.
    EXPECT_NE(preferred.x, before.x1 - before.x0);
    EXPECT_NEAR(after.x1 - after.x0, preferred.x, 0.5f);
}

TEST_F(UiLoadingTest, TheBarSitsCentredNearTheEdgeTheHeaderAcrossTheTopAndTheCounterGivesWayOnNarrowScreens) {
    struct Case {
        Coord2f size;
        bool counterShown;
    };
    // At 1280 the bar is 1024 wide and starts at 128; at 120 it is 96 wide and starts at 12, which
    // leaves the counter no room.
    const Case cases[] = {{{1280, 1024}, true}, {{120, 600}, false}};
    for (const Case& c : cases) {
        Open(12, 0, 0, c.size);
        CtlTextSetText(FrameGetChild(m_screen, LD_CHILD_STATUS), u"Downloading 999 KB at 5 KB/s");
        CtlTextSetText(FrameGetChild(m_screen, LD_CHILD_COUNTER), u"12 files left");
        FrameSetRect(m_screen, Coord2f{0, 0}, Coord2f{c.size.x + 1, c.size.y});
        Tick();
        FrameSetRect(m_screen, Coord2f{0, 0}, c.size);
        Tick();
        FrameRect bar{};
        FrameGetOuterRect(FrameGetChild(m_screen, LD_CHILD_PROGRESS), &bar);
        EXPECT_NEAR(bar.x1 - bar.x0, 0.8f * c.size.x, 0.01f) << c.size.x;
        EXPECT_NEAR(bar.x0, 0.1f * c.size.x, 0.01f) << c.size.x;
        // y runs upwards from the bottom edge, so the bar lies low, at 1024 / 48 = 21.3 on the
        // large screen.
        EXPECT_NEAR(bar.y0, c.size.y / 48, 0.01f) << c.size.x;
        EXPECT_EQ(FrameIsShown(FrameGetChild(m_screen, LD_CHILD_COUNTER)), c.counterShown) << c.size.x;
        FrameRect header{};
        FrameGetOuterRect(FrameGetChild(m_screen, LD_CHILD_HEADER), &header);
        EXPECT_NEAR(header.x1 - header.x0, c.size.x, 0.01f) << c.size.x;
        // The header takes 100 parts of 768 of the height: on 1024 it reaches from about 890.7 up
        // to 1024, on 600 from about 521.9 up to 600.
        EXPECT_NEAR(header.y0, c.size.y * (1 - 100.0f / 768), 0.01f) << c.size.x;
        EXPECT_NEAR(header.y1, c.size.y, 0.01f) << c.size.x;
        FrameDestroy(m_screen);
    }
}

}  // namespace

}  // namespace UiLoadingTest_cpp

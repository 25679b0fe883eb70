// The preview doll: what it puts on the new character on the stage for each step, how an item
// waits for its files with an icon in the download indicator, and how the indicator's icons
// stand and slide.
#include "UiChDlgTest.h"

#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTex2d.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrDoll.h"
#include "Ui/UiPregame.h"
#include "UiChFake.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace CrDollTest_cpp {

namespace {

constexpr uint32_t UNKNOWN_ITEM = 299;

struct CrDollWorld {
    std::vector<std::string> scene;  // what the stage was told
    std::vector<uint32_t> requested, budgets;
    std::set<uint32_t> arrived;      // files in the local archive
    uint32_t advances = 0, entering = 0;
};
CrDollWorld* g_crDollWorld = nullptr;

// The shared fake's creation, but item i is worn on equipment slot i / 100 (its look needs the
// files i and i + 1000) and each field offers one choice.
const CrContextOps* ContextOps() {
    static const CrContextOps ops = [] {
        CrContextOps o = *UiChFakeCreationOps();
        o.equippedSlot = [](uint32_t item) { return item / 100; };
        o.choices = [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) { *out = {field + 1}; };
        return o;
    }();
    return &ops;
}

const CrDollOps kDollOps = {
    [](uint32_t item) { return item != UNKNOWN_ITEM; },
    [](uint32_t item, std::vector<uint32_t>* files) { *files = {item, item + 1000}; },
    [](uint32_t file) { g_crDollWorld->requested.push_back(file); },
    [](uint32_t file) { return reinterpret_cast<HFile>(uintptr_t{file}); },
    [](HFile file) { return g_crDollWorld->arrived.count(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file))) != 0; },
    [](HFile) {},
    [](float) { ++g_crDollWorld->advances; },
    [](uint32_t flag) { g_crDollWorld->budgets.push_back(flag); },
};

uintptr_t CrDollSceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case PREGAME_MSG_SET_CREATION_APPEARANCE:
        g_crDollWorld->scene.push_back("word " + std::to_string(reinterpret_cast<uintptr_t>(data)));
        return 0;
    case PREGAME_MSG_SET_CREATION_APPEARANCE_PART: {
        const auto& part = *static_cast<const UiPregameAppearancePart*>(data);
        g_crDollWorld->scene.push_back(std::to_string(part.part) + "=" + std::to_string(part.value));
        return 0;
    }
    case PREGAME_MSG_FOCUS_CREATION:
        g_crDollWorld->scene.push_back("focus " + std::to_string(reinterpret_cast<uintptr_t>(data)));
        return 0;
    case UI_MSG_LEAVE_HANDLED:
        *static_cast<uint32_t*>(result) = g_crDollWorld->entering;
        return 0;
    default: return FrameCallBaseProc(hdr, data, result);
    }
}

class CrDollTest : public UiChDlgTest {
protected:
    void SetUp() override {
        // What earlier tests of the process left alive is not the doll's.
        m_texturesBefore = IGrTextureGetCount();
        UiChDlgTest::SetUp();
        g_crDollWorld = &m_world;
        CrContextSetOps(ContextOps());
        CrDollSetOps(&kDollOps);
        m_scene = Make(CrDollSceneProc, nullptr, 0, {0, 0}, {640, 480});
        FrameRegisterBroadcast(m_scene, UI_MSG_LEAVE_HANDLED);
        m_context = new CrContext(m_scene);
        m_context->SetStep(3);
    }
    void TearDown() override {
        CloseDialog();
        FrameUnregisterBroadcast(m_scene, UI_MSG_LEAVE_HANDLED);
        FrameDestroy(m_scene);
        delete m_context;
        CrContextSetOps(nullptr);
        g_crDollWorld = nullptr;
        UiChDlgTest::TearDown();  // the frame system's end releases the doll's open files
        // A texture kept past the frame system's end would go on reading its file in the next test.
        EXPECT_EQ(IGrTextureGetCount(), m_texturesBefore);
        CrDollSetOps(nullptr);
    }
    uint32_t m_texturesBefore = 0;
    std::vector<std::string> Scene() { return std::exchange(m_world.scene, {}); }
    // The parts sent for the given equipment slots, in order.
    std::vector<std::string> Parts(std::initializer_list<uint32_t> slots) {
        std::vector<std::string> out;
        for (const std::string& line : Scene())
            for (uint32_t e : slots)
                if (line.rfind(std::to_string(e) + "=", 0) == 0)
                    out.push_back(line);
        return out;
    }
    void Arrive(uint32_t item) { m_world.arrived.insert({item, item + 1000}); }
    void Prepare(float seconds = 0.1f) { FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr); }
    FrameId Indicator() const { return Child(CR_DOLL_CHILD_DOWNLOAD); }
    bool Shows(uint32_t e) const {
        const FrameId icon = FrameGetChild(Indicator(), static_cast<int32_t>(e + 1));
        return icon && FrameGetOpacity(icon) > 0;
    }

    CrDollWorld m_world;
    FrameId m_scene = 0;
    CrContext* m_context = nullptr;
};

TEST_F(CrDollTest, EachStepShowsItsSlotsAndANewSexClearsAllNineBeforeItsWord) {
    for (uint32_t item : {50u, 201u, 401u})
        Arrive(item);
    Open(CrDollProc, m_context);
    EXPECT_EQ(m_world.budgets, std::vector<uint32_t>{0}) << "no texture budget while the doll lives";
    for (uint32_t item : {50u, 201u, 401u})
        m_context->OnItemAdded(item);
    struct Case {
        uint32_t step;
        bool showHead;
        std::vector<std::string> parts;  // head 4, torso 2, weapon 0 (creation slot order)
    };
    const Case cases[] = {
        {3, true, {"4=0", "2=201", "0=0"}},  {4, false, {"4=0", "2=201", "0=50"}},
        {4, true, {"4=401", "2=201", "0=50"}}, {5, true, {"4=0", "2=201", "0=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        m_context->SetFlags(c.showHead ? CR_FLAG_SHOW_HEAD : 0, c.showHead ? 0 : CR_FLAG_SHOW_HEAD);
        m_context->SetStep(c.step);
        Scene();
        FrameBroadcast(CR_MSG_STATE, nullptr, nullptr);
        EXPECT_EQ(Parts({4, 2, 0}), c.parts);
    }
    // The same look only sends its word again; another sex empties every slot first.
    FrameBroadcast(CR_MSG_APPEARANCE, nullptr, nullptr);
    FrameBroadcast(CR_MSG_APPEARANCE, nullptr, nullptr);
    Scene();
    FrameBroadcast(CR_MSG_APPEARANCE, nullptr, nullptr);
    EXPECT_EQ(Scene(), std::vector<std::string>{"word " + std::to_string(m_context->Word())});
    m_context->SetSex(1 - m_context->Sex());
    const std::vector<std::string> scene = Scene();
    ASSERT_GE(scene.size(), 10u);
    for (uint32_t e = 0; e < 9; ++e)
        EXPECT_EQ(scene[e], std::to_string(e) + "=0");
    EXPECT_EQ(scene[9], "word " + std::to_string(m_context->Word()));
    FrameShow(m_dialog, 0);
    EXPECT_EQ(Scene(), std::vector<std::string>{"focus 0"});
    FrameDestroy(m_dialog);
    m_dialog = 0;
    EXPECT_EQ(m_world.budgets, (std::vector<uint32_t>{0, 1}));
}

TEST_F(CrDollTest, AnItemWaitsForItsFilesBehindAnIndicatorIconAndUnknownIdsAreRefused) {
    CLogCapture log;
    Open(CrDollProc, m_context);
    Scene();
    m_context->OnItemAdded(301);  // legs: creation slot 2
    EXPECT_EQ(Parts({3}), std::vector<std::string>{"3=0"});
    EXPECT_EQ(m_world.requested, std::vector<uint32_t>{301}) << "the first missing file is asked for";
    EXPECT_TRUE(Shows(3));
    // One file in, the other still missing: the item stays off; nothing is asked twice.
    m_world.arrived.insert(301);
    Prepare();
    EXPECT_EQ(Parts({3}), std::vector<std::string>{});
    EXPECT_EQ(m_world.requested, (std::vector<uint32_t>{301, 1301}));
    Prepare();
    EXPECT_EQ(m_world.requested, (std::vector<uint32_t>{301, 1301}));
    // While the new character is being entered nothing changes and the models stand still.
    Arrive(301);
    m_world.entering = 1;
    const uint32_t advances = m_world.advances;
    Prepare();
    EXPECT_EQ(Parts({3}), std::vector<std::string>{});
    EXPECT_EQ(m_world.advances, advances);
    m_world.entering = 0;
    Prepare();
    EXPECT_EQ(Parts({3}), std::vector<std::string>{"3=301"});
    EXPECT_EQ(m_world.advances, advances + 1);
    Tick(600);
    EXPECT_FALSE(Shows(3)) << "the icon fades out with its download";
    // A known file stays known: the same item again is put on at once.
    m_context->OnItemRemoved(301);
    m_context->OnItemAdded(301);
    EXPECT_EQ(Parts({3}), (std::vector<std::string>{"3=0", "3=301"}));
    // An id the item module does not know is logged and shown as nothing.
    Arrive(UNKNOWN_ITEM);
    log.Take(2);
    m_context->OnItemAdded(UNKNOWN_ITEM);
    EXPECT_EQ(Parts({2}), std::vector<std::string>{"2=0"});
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"Invalid item id 299 set on slot 2"});
}

// The program's own file steps: an item file already in the archive opens for reading and
// reads as loaded (opened without the read flag, asking whether it had loaded was fatal).
TEST_F(CrDollTest, TheProgramsFileStepsFindAFileOfTheArchiveLoaded) {
    constexpr uint32_t kItemFile = 37290;
    HFile written = FileOpenById(kItemFile, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(written, nullptr);
    FileWrite(written, "look", 4);
    HandleClose(written);
    CrDollSetOps(nullptr);
    const CrDollOps& ops = CrDollGetOps();
    const HFile file = ops.openFile(kItemFile);
    ASSERT_NE(file, nullptr);
    bool loaded = false;
    for (int ms = 0; ms < 5000 && !loaded; ++ms, IoSleep(1))
        loaded = ops.fileLoaded(file);
    EXPECT_TRUE(loaded);
    ops.closeFile(file);
    CrDollSetOps(&kDollOps);
}

TEST_F(CrDollTest, AnItemGoneBeforeItsFilesEndsItsDownloadIcon) {
    Open(CrDollProc, m_context);
    m_context->OnItemAdded(601);  // hands
    EXPECT_TRUE(Shows(6));
    m_context->OnItemRemoved(601);
    Scene();
    Prepare();
    Tick(600);
    EXPECT_FALSE(Shows(6));
    EXPECT_EQ(Parts({6}), std::vector<std::string>{"6=0"});
}

TEST_F(CrDollTest, DownloadIconsStandTwentyEightApartAndSlideUpWhenOneEnds) {
    Open(CrDownloadProc, nullptr);
    const auto begin = [&](uint32_t msgId, uint32_t e) {
        FrameSendMsg(m_dialog, msgId, reinterpret_cast<void*>(uintptr_t{e}), nullptr);
    };
    const auto x = [&](uint32_t e) {
        FramePosition position{};
        FrameGetPosition(Child(static_cast<int32_t>(e + 1)), &position);
        return position.sx;
    };
    Coord2f label{};
    FrameMeasure(&label, Child(CR_DOWNLOAD_CHILD_LABEL), Coord2f{0, 0});
    const float x0 = label.x + 4;
    // Weapons have no icon; the same slot twice is one entry.
    for (uint32_t e : {0u, 1u, 2u, 5u, 2u})
        begin(CR_DOWNLOAD_MSG_BEGIN, e);
    EXPECT_EQ(Child(1), 0u);
    EXPECT_EQ(Child(2), 0u);
    EXPECT_EQ(x(2), x0);
    EXPECT_EQ(x(5), x0 + CR_DOWNLOAD_SPACING);
    EXPECT_EQ(CrDownloadIcon(0), CR_DOWNLOAD_NO_ICON);
    EXPECT_EQ(CrDownloadIcon(5), 5u);
    begin(CR_DOWNLOAD_MSG_END, 2);
    float seconds = 0.25f;
    Prepare(seconds);
    EXPECT_EQ(x(5), x0 + CR_DOWNLOAD_SPACING * 0.75f) << "a quarter of the way after a quarter second";
    for (int i = 0; i < 4; ++i)
        Prepare(seconds);
    EXPECT_EQ(x(5), x0);
    begin(CR_DOWNLOAD_MSG_END, 5);
    Tick(600);
    EXPECT_EQ(FrameGetOpacity(Child(CR_DOWNLOAD_CHILD_LABEL)), 0.0f) << "no download left: the label fades out";
}

}  // namespace

}  // namespace CrDollTest_cpp

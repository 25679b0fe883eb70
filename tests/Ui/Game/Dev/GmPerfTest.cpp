// The performance monitor: its figures' line once decoded, the sound graph fed every frame,
// and the graph and refresh timer that every monitor shares.
#include "Ui/UiTest.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Support/Journal.h"
#include "Ui/Game/GmPerf.h"

namespace GmPerfTest_cpp {

namespace {

std::vector<std::string> s_calls;
HandleRec* const kGraph = reinterpret_cast<HandleRec*>(uintptr_t{0x6a});

std::string Num(float value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

const GmPerfOps kRecording = {
    .timerCreate = [](float seconds, EvtHandler) { s_calls.push_back("timer " + Num(seconds)); },
    .timerDestroy = [](EvtHandler) { s_calls.push_back("timer off"); },
    .graphCreate = [](const char16_t* title, uint32_t count, const char16_t* const* names, const uint32_t* colours,
                      const float range[2]) -> HandleRec* {
        std::string line = "graph " + std::string(title, title + 6) + " " + std::to_string(count);
        for (uint32_t i = 0; i < count; ++i) {
            JournalWord(&line, names[i][0] == u'C' ? 1 : 0);
            line += ':';
            line += std::to_string(colours[i] >> 24);
        }
        s_calls.push_back(line + " " + Num(range[0]) + ".." + Num(range[1]));
        return kGraph;
    },
    .graphUpdate = [](HandleRec*, const float* v) {
        s_calls.push_back("update " + Num(v[0]) + " " + Num(v[1]) + " " + Num(v[2]) + " " + Num(v[3]) + " " +
                          Num(v[4]));
    },
    .graphClose = [](HandleRec* graph) { s_calls.push_back(graph == kGraph ? "close" : "close other"); },
    .rendererCounter = [](uint32_t counter, uint32_t period) { return counter * 10 + period; },
    .netRate = [](uint32_t counter) { return counter ? 300u : 900u; },
    .soundValue = [](uint32_t kind) { return kind == 3 ? 5u * 1024 * 1024 : kind + 1; },
};

class GmPerfTest : public UiFrameTest {
protected:
    GmPerfTest() { m_withContent = true; }
    void SetUp() override {
        UiFrameTest::SetUp();
        UiTestTextUseStringFiles();
        GmPerfSetOps(&kRecording);
        s_calls.clear();
    }
    void TearDown() override {
        GmPerfSetOps(nullptr);
        UiFrameTest::TearDown();
    }
    FrameId Monitor(float y) { return Make(GmPerfProc, nullptr, 0, {0, y}, {400, 20}); }
    static void Prepare() {
        float elapsed = 0.016f;
        FrMsgBroadcast(FRAME_MSG_PREPARE, &elapsed, nullptr);
    }
    std::vector<std::string> Calls() { return std::exchange(s_calls, {}); }
    std::vector<std::u16string> Shown(FrameId monitor) {
        // The string files come from the archive as they are first needed.
        for (int i = 0; i < 4; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            ServeTexts();
            Tick(0);
        }
        return Strings(monitor);
    }
};

}  // namespace

TEST_F(GmPerfTest, PaintsTheFiguresOnlyOnceTheirTextIsDecoded) {
    const FrameId monitor = Monitor(0);
    EXPECT_EQ(Shown(monitor), std::vector<std::u16string>{});
    GmPerfUpdateText(nullptr, nullptr);
    // Counter 12 over period 2, counter 4 over period 3, the larger network rate.
    EXPECT_EQ(Shown(monitor), std::vector<std::u16string>{u"122 fps  43 tris  900 bytes/s"});
    FrameDestroy(monitor);
}

TEST_F(GmPerfTest, MonitorsShareOneGraphAndOneTimer) {
    const FrameId first = Monitor(0), second = Monitor(30);
    // One graph of five series (the fifth, "Cache Misses", in opaque colours) on 0..100,
    // and one refresh at once.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"graph Sounds 5 0:255 0:255 0:255 0:255 1:255 0..100", "timer 0"}));
    GmPerfUpdateText(nullptr, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"timer 1"});
    EXPECT_EQ(Shown(first), Shown(second));
    // Every frame feeds the graph once, however many monitors, memory in MiB.
    Prepare();
    EXPECT_EQ(Calls(), std::vector<std::string>{"update 1 2 3 5 5"});

    FrameDestroy(first);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    GmPerfUpdateText(nullptr, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"timer 1"});
    EXPECT_FALSE(Shown(second).empty());
    Prepare();
    EXPECT_EQ(Calls(), std::vector<std::string>{"update 1 2 3 5 5"});
    FrameDestroy(second);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"timer off", "close"}));
    // The next first monitor starts them again.
    const FrameId again = Monitor(0);
    EXPECT_EQ(Calls().size(), 2u);
    FrameDestroy(again);
}

}  // namespace GmPerfTest_cpp

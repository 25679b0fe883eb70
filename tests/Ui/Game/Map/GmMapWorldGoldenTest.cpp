// Golden pictures of the world travel map on the OpenGL ES 3 device: world 0 whole with its
// location labels, and zoomed in on an area below the world's bounds with the player's
// arrow, the inset beside the area and a tag's info pane.
#include "GmMapTestRows.h"
#include "Ui/UiGoldenFixture.h"

#include "Mission/Cli/MsCliContext.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

namespace GmMapWorldGoldenTest_cpp {

using namespace GmMapTest;

namespace {

constexpr uint32_t kMap = 11, kGmMapWorldGoldenWorld = 0;

const CompassOps kNoAgent = [] {
    CompassOps ops = *CompassDefaultOps();
    ops.agentValid = [](uint32_t) { return false; };
    return ops;
}();

class GmMapWorldGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        char16_t forms[FILE_ID_PATH_CHARS];
        FileMakeIdPath(UI_FILE_FORMS, forms);
        FrameLoadFormFile(forms);
        const float mapRect[4] = {-4800, -3840, 4800, 3840};
        std::copy_n(mapRect, 4, m_rows->mapRect);
        MsCliContextGet()->mapId = kMap;
        CompassSetOps(&kNoAgent);
        GmMapWorldReset();
        GmContextCreate();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, 0, false);
            GmContextDestroy();
            MsCliContextGet()->mapId = MISSIONS;
        }
        CompassSetOps(nullptr);
        GmMapWorldReset();
        UiGoldenFixture::TearDown();
    }
    // A known map of the world at a point, named.
    uint32_t* Place(uint32_t id, uint32_t x, uint32_t y, uint32_t type, uint32_t name) {
        uint32_t* w = m_rows.Map(id, kGmMapWorldGoldenWorld, x, y);
        w[GM_MAP_WORD_KIND] = type;
        w[GM_MAP_WORD_FRONTIER_GROUP] = GM_MAP_FRONTIER_NONE;
        w[GM_MAP_WORD_NAME] = name;
        BitArraySet(&m_rows->known, id);
        m_rows->worldMaps[kGmMapWorldGoldenWorld].push_back(id);
        return w;
    }
    FrameId Open(FrameId ground) {
        return Make(ground, GmMapWorldProc, reinterpret_cast<void*>(uintptr_t{kGmMapWorldGoldenWorld}), 0, {0, 0},
                    {static_cast<float>(kWidth), static_cast<float>(kHeight)});
    }
    // The log's errors but the exploration's: the test gives the character no explored map.
    static void Errors(CLogCapture* log) {
        for (const std::string& line : log->Take(LOG_TYPE_ERROR))
            if (line.find("worldMapDims") == std::string::npos)
                ADD_FAILURE() << line;
    }
    Rows m_rows;
};

TEST_F(GmMapWorldGoldenTest, TheWholeWorldWithItsLabelsMatchesItsGolden) {
    CLogCapture log;
    // The current map in the world, the player's point unknown: the whole world.
    const uint32_t area[4] = {1000, 1000, 1100, 1080};
    std::copy_n(area, 4, Place(kMap, 1050, 1040, 5, 688) + 22);
    Place(20, 2200, 2600, 5, 689);
    Place(21, 5200, 3400, 12, 691);
    Place(22, 6500, 7000, 5, 688);
    const FrameId ground = StartGround();
    const FrameId map = Open(ground);
    Settle();
    const GoldenArt picture = SteadyPicture();
    Errors(&log);
    Check("Ui/GmMapWorldWhole", picture);
    FrameDestroy(map);
}

TEST_F(GmMapWorldGoldenTest, TheCloseViewWithArrowPaneAndInsetMatchesItsGolden) {
    CLogCapture log;
    // The pane's district chooser asks for population counts, which need an event context:
    // none answers here.
    const UiOps* before = UiGetOps();
    UiOps ops = *before;
    ops.eventRegister = ops.eventUnregister = [](uint32_t, EvtHandler) {};
    UiSetOps(&ops);
    UiDistrictCountsCreate();
    // An area below the world's bounds with its own point: the map opens on that point,
    // and the remembered inset shows the area beside it. A click on the outpost's tag
    // opens its pane.
    const uint32_t below[4] = {1000, 9300, 1100, 9380};
    std::copy_n(below, 4, Place(kMap, 1500, 9100, 5, 688) + 22);
    Place(20, 1420, 9060, 5, 689);
    PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, 1, false);
    const FrameId ground = StartGround();
    const FrameId map = Open(ground);
    Settle();
    const FrameId tag = FrameGetChild(map, GM_MAP_WORLD_CHILD_TAG_FIRST + 20);
    ASSERT_NE(tag, 0u);
    FrameNotifyParent(FrameGetChild(tag, GM_MAP_LABEL_CHILD_TAG), GM_MAP_TAG_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO), 0u);
    Settle();
    const GoldenArt picture = SteadyPicture();
    Errors(&log);
    Check("Ui/GmMapWorldClose", picture);
    FrameDestroy(map);
    FrameShutdown();
    UiDistrictCountsDestroy();
    UiSetOps(before);
}

}  // namespace

}  // namespace GmMapWorldGoldenTest_cpp

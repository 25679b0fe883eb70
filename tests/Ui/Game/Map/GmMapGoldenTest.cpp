// Golden pictures of the world map's location labels (stacked, tinted and emblem tags) and
// of the info and travel pane with its callout, tabard, district chooser and ports, on the
// OpenGL ES 3 device.
#include "GmMapTestRows.h"
#include "Ui/UiGoldenFixture.h"

#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Composite/CpsCache.h"
#include "Engine/Frame/FrImgList.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

namespace GmMapGoldenTest_cpp {

using namespace GmMapTest;

namespace {

// The light paper the pane stands on in the game: the callout, a translucent dark wedge,
// would not show on the fixture's near-black ground.
uintptr_t PaperProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentColor(hdr->frameId, paint.inner, 0xFFD9BF86, 0, 0, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmMapGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        LoadForms();
    }
    uint32_t* Map(uint32_t id, uint32_t world, uint32_t type, uint32_t flags = 0, uint32_t name = 688) {
        uint32_t* w = m_rows.Map(id, world, 100, 100);
        w[GM_MAP_WORD_KIND] = type;
        w[GM_MAP_WORD_FLAGS] = flags;
        w[GM_MAP_WORD_FRONTIER_GROUP] = GM_MAP_FRONTIER_NONE;
        w[GM_MAP_WORD_NAME] = name;
        BitArraySet(&m_rows->known, id);
        return w;
    }
    Rows m_rows;
};

TEST_F(GmMapGoldenTest, LocationLabelsWithStackedTintedAndEmblemTagsMatchTheirGolden) {
    CLogCapture log;
    const FrameId ground = StartGround();
    // An outpost done in both progress sets (three pictures stacked), a contested world 2
    // outpost held by side 1 (tinted fill and the holder's emblem), the active quest's
    // town in green, and a map shown through its successor.
    Map(40, 0, 5, 0, 689);
    CharCliProgressSetBit(40, 3);
    uint32_t* contested = Map(45, 2, 5, 0, 688);
    contested[GM_MAP_WORD_FRONTIER_GROUP] = 1;
    m_rows->guilds[45] = {1, 7, u"Tide", u"TD", {}, 3};
    Map(44, 1, 12, 0, 691);
    m_rows->questMap = 44;
    Map(374, 0, 5, GM_MAP_FLAG_SHOWN_BY_SUCCESSOR, 689)[GM_MAP_WORD_SUCCESSOR] = 40;
    RandSeed(1, 1);
    const uint32_t maps[] = {40, 45, 44, 374};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t id = maps[i];
        Make(ground, GmMapCtlLocationLabelProc, &id, 0, {8 + 78.0f * static_cast<float>(i), 60}, {76, 120});
    }
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmMapLabels", picture);
    CharCliProgressSetBit(40, 0);
}

// A port map's pane on the map's light paper: the district chooser, the ports of the other
// worlds (the one of its own world left out) with the first chosen, that port's holder line
// and tabard, and the callout toward a tag left of it.
TEST_F(GmMapGoldenTest, TheInfoPaneOfAPortMapWithCalloutTabardAndPortsMatchesItsGolden) {
    CLogCapture log;
    // The chooser's population counts without an event context: no answer comes.
    const UiOps* before = UiGetOps();
    UiOps ops = *before;
    ops.eventRegister = ops.eventUnregister = [](uint32_t, EvtHandler) {};
    UiSetOps(&ops);
    UiDistrictCountsCreate();
    const FrameId ground = StartGround();
    Map(61, 1, 5, GM_MAP_FLAG_ALWAYS_KNOWN, 688);
    // The first port, chosen at opening, is held by a guild: its line and tabard show.
    uint32_t* held = Map(60, 2, 5, GM_MAP_FLAG_ALWAYS_KNOWN, 689);
    held[GM_MAP_WORD_FRONTIER_THRESHOLD] = 100;
    held[30] = 690;
    m_rows->guilds[60] = {0, 1234, u"Amber Guard", u"AG", {3, 0x40, 0, 0, 0, 0, 0}, 1};
    Map(62, 3, 5, GM_MAP_FLAG_ALWAYS_KNOWN, 691);
    m_rows->chapters[2].mapId[0] = 61;
    m_rows->chapters[1].mapId[0] = 60;
    m_rows->chapters[0].mapId[0] = 62;
    Map(72, 1, 5, GM_MAP_FLAG_ALWAYS_KNOWN, 691);
    Make(ground, PaperProc, nullptr, 0, {0, 0}, {static_cast<float>(kWidth), static_cast<float>(kHeight)});
    const GmMapInfoCreate create{72, 20, 40};
    const FrameId pane = Make(ground, GmMapInfoProc, &create, 0, {90, 4}, {225, 232});
    Settle();
    ASSERT_NE(FrameGetChild(pane, GM_MAP_INFO_CHILD_DISTRICT), 0u);
    ASSERT_NE(FrameGetChild(pane, GM_MAP_INFO_CHILD_PORTS), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(pane, GM_MAP_INFO_CHILD_TABARD)));
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmMapInfo", picture);
    FrameDestroyChildren(ground);
    CpsCacheClear();
    FrameShutdown();
    UiDistrictCountsDestroy();
    UiSetOps(before);
}

}  // namespace

}  // namespace GmMapGoldenTest_cpp

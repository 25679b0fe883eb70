// Golden pictures of the world map's location labels (stacked, tinted and emblem tags) and
// of the info and travel pane with its callout and tabard, on the OpenGL ES 3 device.
#include "GmMapTestRows.h"
#include "Ui/UiGoldenFixture.h"

#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Composite/CpsCache.h"
#include "Engine/Frame/FrImgList.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/UiStartup.h"

namespace GmMapGoldenTest_cpp {

using namespace GmMapTest;

namespace {

class GmMapGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        char16_t forms[FILE_ID_PATH_CHARS];
        FileMakeIdPath(UI_FILE_FORMS, forms);
        FrameLoadFormFile(forms);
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

// A guild hall's pane: the golden fixture runs no event context, which the district
// chooser's population counts need, and a guild hall has no chooser (the port list is
// covered by the pane's own tests).
TEST_F(GmMapGoldenTest, TheInfoPaneWithCalloutAndTabardMatchesItsGolden) {
    CLogCapture log;
    const FrameId ground = StartGround();
    uint32_t* hall = Map(72, 2, 4, 0, 691);
    hall[GM_MAP_WORD_FRONTIER_THRESHOLD] = 100;
    hall[30] = 690;
    m_rows->guilds[72] = {0, 1234, u"Amber Guard", u"AG", {3, 0x40, 0, 0, 0, 0, 0}, 1};
    const GmMapInfoCreate create{72, 20, 40};
    Make(ground, GmMapInfoProc, &create, 0, {90, 4}, {225, 232});
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmMapInfo", picture);
    FrameDestroyChildren(ground);
    CpsCacheClear();
}

}  // namespace

}  // namespace GmMapGoldenTest_cpp

// The map info and travel pane: its children by kind and port list, the destination kept
// through the district chooser and the port list, Travel and Cancel, the holder's line and
// tabard (server names never becoming mark-up), and the callout toward the clicked tag.
#include "GmMapUiTest.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/UiApi.h"

#include <cmath>
#include <string>
#include <vector>

// Found by argument-dependent lookup: the record is declared at global scope.
static std::ostream& operator<<(std::ostream& out, const GmMapTravelDestination& d) {
    return out << "{" << d.language << ", " << d.district << ", " << d.mapId << ", " << d.territory << "}";
}

namespace GmMapInfoTest_cpp {

using namespace GmMapTest;

namespace {

// The pane covers x 200 to 500 and y 100 to 460. The callout cases are offsets from these edges,
// with y growing upward.
constexpr Coord2f kPaneAt{200, 100}, kPaneSize{300, 360};
constexpr uint32_t kGuildHall = 4;


class GmMapInfoTest : public GmMapUiTest {
protected:
    // Leaves one port in each of worlds 1, 2 and 3, so a port map in one of them has one port of
    // its own world and two elsewhere.
    void SetUp() override {
        GmMapUiTest::SetUp();
        // Ports: chapter 2's in world 1, chapter 1's in world 2, chapter 0's in world 3.
        Map(61, 1, 5, GM_MAP_FLAG_ALWAYS_KNOWN);
        Map(60, 2, 5, GM_MAP_FLAG_ALWAYS_KNOWN)[GM_MAP_WORD_NAME] = 689;
        Map(62, 3, 5, GM_MAP_FLAG_ALWAYS_KNOWN)[GM_MAP_WORD_NAME] = 691;
        m_rows->chapters[2].mapId[0] = 61;
        m_rows->chapters[1].mapId[0] = 60;
        m_rows->chapters[0].mapId[0] = 62;
    }
    // The create record is a local handed over by address, so the pane has to read it while Make
    // runs. The anchor is cut to whole unsigned units: fractions are lost, and a negative
    // coordinate must not be passed.
    FrameId Open(uint32_t mapId, Coord2f anchor = {100, 200}) {
        GmMapInfoCreate create{mapId, static_cast<uint32_t>(anchor.x), static_cast<uint32_t>(anchor.y)};
        const FrameId pane = Make(GmMapInfoProc, &create, 0, kPaneAt, kPaneSize);
        Tick();
        return pane;
    }
    static GmMapTravelDestination Destination(FrameId pane) {
        GmMapTravelDestination d{};
        FrameSendMsg(pane, GM_MAP_INFO_MSG_GET_DESTINATION, nullptr, &d);
        return d;
    }
    // Builds the destination a pane should hold when no district was picked: the map's preferred
    // territory and language with district 0. The initialiser follows the record's order, not the
    // order in which the values are fetched.
    static GmMapTravelDestination Preferred(uint32_t mapId, int32_t district = 0) {
        int32_t territory = 0;
        uint32_t language = 0;
        UiGetPreferredDistrict(mapId, &territory, &language);
        return {static_cast<int32_t>(language), district, mapId, territory};
    }
    // Walks the list's children from first to next until 0 comes back. An item's child code is its
    // map id, so the result is the listed maps in sibling order. Call it on a pane that has a port
    // list.
    static std::vector<int32_t> Ports(FrameId pane) {
        std::vector<int32_t> codes;
        const FrameId list = CtlViewGetPage(FrameGetChild(pane, GM_MAP_INFO_CHILD_PORTS));
        for (FrameId f = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, f))
            codes.push_back(FrameGetChildCode(f));
        return codes;
    }
    // The description as decoded, before its mark-up is laid out.
    std::u16string Description(FrameId pane) {
        ServeTexts();
        Tick();
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(CtlViewGetPage(FrameGetChild(pane, GM_MAP_INFO_CHILD_DESC)), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The counts are running totals: reading the notices does not clear them, so callers expect 1
    // and then 2.
    std::vector<CtlNotice> TravelNotices(FrameId pane) {
        std::vector<CtlNotice> travel;
        for (const CtlNotice& n : Notices(pane))
            if (n.notifyId == GM_MAP_INFO_NOTIFY_TRAVEL)
                travel.push_back(n);
        return travel;
    }
};

TEST_F(GmMapInfoTest, ChildrenAndFirstDestinationFollowTheMapsKindAndPortList) {
    Map(70, 1, 5);
    Map(71, 1, kGuildHall);
    Map(72, 1, 5, GM_MAP_FLAG_ALWAYS_KNOWN);
    struct Case {
        const char* what;
        uint32_t map;
        bool district, ports;
        std::vector<int32_t> listed;
        uint32_t destination;
    };
    // Map 72 is in world 1, so port 61 drops out and 60 and 62 remain. The destination becomes 60
    // and not the opened map, while the outpost and the guild hall have themselves as destination.
    const Case cases[] = {
        {"an outpost", 70, true, false, {}, 70},
        {"a guild hall", 71, false, false, {}, 71},
        {"a port map: ports of other worlds only, the first one chosen", 72, true, true, {60, 62}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId pane = Open(c.map);
        EXPECT_EQ(FrameGetChild(pane, GM_MAP_INFO_CHILD_DISTRICT) != 0, c.district);
        for (int32_t code : {GM_MAP_INFO_CHILD_PORTS, GM_MAP_INFO_CHILD_GAP_PORTS, GM_MAP_INFO_CHILD_PORTS_TEXT})
            EXPECT_EQ(FrameGetChild(pane, code) != 0, c.ports) << code;
        if (c.ports) {
            EXPECT_EQ(Ports(pane), c.listed);
        }
        EXPECT_EQ(Destination(pane), Preferred(c.destination));
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(pane, GM_MAP_INFO_CHILD_TRAVEL)));
        FrameDestroy(pane);
    }
}

TEST_F(GmMapInfoTest, TheChooserAndThePortListSetTheDestinationAndTravelAsksTheParent) {
    Map(72, 1, 5, GM_MAP_FLAG_ALWAYS_KNOWN);
    const FrameId pane = Open(72);
    ASSERT_EQ(Destination(pane).mapId, 60u);
    // A district chosen: its territory, language and number.
    UiCtlDistrictRecord chosen{60, 3, 5, 2};
    FrameNotifyParent(FrameGetChild(pane, GM_MAP_INFO_CHILD_DISTRICT), UI_CTL_DISTRICT_NOTIFY_CHOSEN, &chosen, nullptr);
    // The chooser's record runs map, territory, language, district, so {60, 3, 5, 2} has to come
    // out reordered as {5, 2, 60, 3}.
    EXPECT_EQ(Destination(pane), (GmMapTravelDestination{5, 2, 60, 3}));
    // Another port: its own preferred district, any number.
    const FrameId list = CtlViewGetPage(FrameGetChild(pane, GM_MAP_INFO_CHILD_PORTS));
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{62}), nullptr);
    // Language 5 and district 2, chosen for map 60, must not carry over to map 62.
    EXPECT_EQ(Destination(pane), Preferred(62));
    EXPECT_TRUE(TravelNotices(pane).empty());
    // Travel, and a double click on a port, ask the parent to travel.
    FrameRect r;
    FrameGetOuterRect(FrameGetChild(pane, GM_MAP_INFO_CHILD_TRAVEL), &r);
    Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Tick();
    EXPECT_EQ(TravelNotices(pane).size(), 1u);
    FrameGetOuterRect(CtlFrameListGetItemFrameId(list, 60), &r);
    // Two presses on port 60. The first selects it; the second press, with its extra arguments,
    // counts as the double click, so the total rises from 1 to 2 and not to 3.
    Down((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Up((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Down((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0, 1, 1);
    Up((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Tick();
    EXPECT_EQ(TravelNotices(pane).size(), 2u) << "the single click only selected, the double click travels";
    EXPECT_EQ(Destination(pane).mapId, 60u);
    // Cancel closes the pane.
    FrameGetOuterRect(FrameGetChild(pane, GM_MAP_INFO_CHILD_CANCEL), &r);
    Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Tick();
    EXPECT_FALSE(FrameIsValid(pane));
}

TEST_F(GmMapInfoTest, APortMapWithOnlyPortsOfItsOwnWorldOpensWithTravelDisabled) {
    Map(73, 3, 5, GM_MAP_FLAG_ALWAYS_KNOWN);
    // MISSIONS means a chapter without a port. With chapter 1 repointed to 62 and chapter 0
    // already there, the remaining ports lie in world 3, the world of map 73, and the list ends up
    // empty.
    m_rows->chapters[2].mapId[0] = MISSIONS;
    m_rows->chapters[1].mapId[0] = 62;  // world 3 too
    const FrameId pane = Open(73);
    EXPECT_TRUE(Ports(pane).empty());
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(pane, GM_MAP_INFO_CHILD_TRAVEL)));
    // With no port to pick, the destination falls back to the opened map, so having a destination
    // does not by itself mean that travel is allowed.
    EXPECT_EQ(Destination(pane), Preferred(73));
}

TEST_F(GmMapInfoTest, TheHolderLineQuotesTheGuildsNameAndTagAndTheTabardShowsOnlyWithAHolder) {
    uint32_t* w = Map(74, 2, 5);
    w[GM_MAP_WORD_FRONTIER_THRESHOLD] = 100;
    w[30] = 695;
    const FrameId none = Open(74);
    const std::u16string plain = Description(none);
    EXPECT_EQ(plain.find(u"No guild holds this place."), 0u);
    EXPECT_NE(plain.find(u"A quiet outpost on the eastern shore."), std::u16string::npos);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(none, GM_MAP_INFO_CHILD_TABARD)));
    FrameDestroy(none);

    // Holders are keyed by the map they hold, and the second pane finds this entry when it opens.
    // The name is 12 characters long and the tag 8, mark-up included, which gives the two quote
    // lengths expected below.
    m_rows->guilds[74] = {0, 1234, u"<c=#ff0000>x", u"A<b>[lb]", {0x10, 0x20, 0, 0, 0, 0, 0}, 0};
    const FrameId held = Open(74);
    const std::u16string text = Description(held);
    // Each server text is one quote of exactly its length: its mark-up characters stay text,
    // and a literal parameter is never read for text fixups.
    EXPECT_NE(text.find(u"Held by <quote=12><c=#ff0000>x [<quote=8>A<b>[lb]]"), std::u16string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"(1,234)"), std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_TRUE(FrameIsShown(FrameGetChild(held, GM_MAP_INFO_CHILD_TABARD)));
}

TEST_F(GmMapInfoTest, TheCalloutPointsTowardTheTag) {
    Map(70, 1, 5);
    struct Case {
        const char* what;
        Coord2f anchor;  // in the parent's units
        std::vector<uint16_t> indices;
        bool towardLeft;  // the wedges' far corner lies on the pane's left edge
    };
    const bool left = true, right = false;
    // In numbers the anchors are (140, 200), (560, 200), (240, 20), (170, 500) and (300, 200). A
    // tag off one side gets one triangle, one off a corner gets both and so six indices, and one
    // over the pane gets none.
    const Case cases[] = {
        {"beside, left", {kPaneAt.x - 60, kPaneAt.y + 100}, {0, 1, 3}, left},
        {"beside, right", {kPaneAt.x + kPaneSize.x + 60, kPaneAt.y + 100}, {0, 1, 3}, right},
        {"below, left of centre", {kPaneAt.x + 40, kPaneAt.y - 80}, {0, 2, 1}, left},
        {"above and left", {kPaneAt.x - 30, kPaneAt.y + kPaneSize.y + 40}, {0, 2, 1, 0, 1, 3}, left},
        {"inside", {kPaneAt.x + 100, kPaneAt.y + 100}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Coord2f inParent;
        FrameMapPoint(&inParent, 0, c.anchor, m_parent);
        const FrameId pane = Open(70, inParent);
        FrContentUpdate(0);
        const Frame* frame = FrameFromId(pane);
        const std::vector<HGrModel> models =
            FrContentGetLayerCount(frame) > 1 ? FrContentGetLayer(frame, 1) : std::vector<HGrModel>{};
        // The callout is the model of four points whose first is the tag's.
        Coord2f tag;
        FrameMapPoint(&tag, m_parent, inParent, pane);
        // Must match the geoset's vertex layout: GeosetVertices casts the raw data to this type
        // without checking the format.
        struct V {
            float x, y, z;
        };
        std::vector<V> v;
        std::vector<uint16_t> indices;
        for (HGrModel model : models) {
            const std::vector<V> points = GeosetVertices<V>(Submodel(model)->geosetId);
            if (points.size() == 4 && std::fabs(points[0].x - tag.x) < 0.5f && std::fabs(points[0].y - tag.y) < 0.5f) {
                v = points;
                indices = GeosetIndices(Submodel(model)->geosetId);
            }
        }
        // Without a match the indices stay empty, which is right for the inside case and a failure
        // for the others.
        EXPECT_EQ(indices, c.indices);
        if (!c.indices.empty()) {
            ASSERT_EQ(v.size(), 4u);
            EXPECT_EQ(v[1].x < v[2].x, c.towardLeft);
            // Corners 1 and 3 share an x because triangle 0, 1, 3 has its base on a left or right
            // edge of the pane. This is expected in the outside cases even where only triangle 0,
            // 2, 1 is drawn.
            EXPECT_EQ(v[1].x, v[3].x) << "the horizontal wedge runs along one edge";
        }
        FrameDestroy(pane);
    }
}

}  // namespace

}  // namespace GmMapInfoTest_cpp

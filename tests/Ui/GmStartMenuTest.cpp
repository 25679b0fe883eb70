// The start menu's items (when listed, when choosable, their key actions), what the game
// view does with a chosen item, and the HUD shortcuts: anchored to the nearest edges, kept
// in their window preferences across maps, removed onto flags 0x3.
#include "GmUiTest.h"

#include <vector>

#include "Download/FeatureToggle.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"

namespace GmStartMenuTest_cpp {

namespace {

constexpr uint32_t kGmStartMenuMap = 11;

class GmStartMenuTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmStartMenuMap, 2);
    }
    static int32_t Shortcut(uint32_t item) { return GM_VIEW_CHILD_SHORTCUT_FIRST + static_cast<int32_t>(item); }
    static uint32_t PrefFlags(uint32_t item) {
        PrefWindow window{};
        PrefGetWindow(GmStartMenuGetWindowPref(item), &window);
        return window.flags;
    }
};

}  // namespace

TEST_F(GmStartMenuTest, ItemsAreListedAndEnabledByMapKindAndObserving) {
    const struct {
        uint32_t map, observer, item;
        bool shown, enabled;
    } cases[] = {
        {MISSION_MAP_OUTPOST, 0, START_MENU_ITEM_PARTY_SEARCH, true, true},
        {MISSION_MAP_OUTPOST, 0, START_MENU_ITEM_PARTY, false, true},
        {MISSION_MAP_GAME, 0, START_MENU_ITEM_PARTY_SEARCH, false, true},
        {MISSION_MAP_GAME, 0, START_MENU_ITEM_PARTY, true, true},
        {MISSION_MAP_OUTPOST, 0, START_MENU_ITEM_OBSERVE, true, true},
        {MISSION_MAP_OUTPOST, 0, START_MENU_ITEM_LEAVE_OBSERVE, false, true},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_OBSERVE, false, true},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_LEAVE_OBSERVE, true, true},
        // Observing greys what belongs to an own character.
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_INV_AGGREGATE, true, false},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_ATTRIBUTES, true, false},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_DECK, true, false},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_INVENTORY, true, false},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_QUEST, true, false},
        {MISSION_MAP_OUTPOST, 1, START_MENU_ITEM_FRIENDS, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << " observer " << c.observer << " item " << c.item);
        EnterGame(kGmStartMenuMap, c.map, c.observer);
        EXPECT_EQ(GmStartMenuIsItemShown(c.item), c.shown);
        EXPECT_EQ(GmStartMenuIsItemEnabled(c.item), c.enabled);
        LeaveGame();
    }
    // The party search also needs a party, which this player has not.
    EnterGame(kGmStartMenuMap, MISSION_MAP_OUTPOST);
    EXPECT_FALSE(GmStartMenuIsItemAvailable(START_MENU_ITEM_PARTY_SEARCH));
    EXPECT_FALSE(GmViewStartMenuActivate(View(), START_MENU_ITEM_PARTY_SEARCH));
    EXPECT_EQ(DialogGetFrame(View(), 30), 0u);
    EXPECT_FATAL(GmStartMenuIsItemShown(START_MENU_ITEM_COUNT), "item < START_MENU_ITEMS");
}

TEST_F(GmStartMenuTest, KeyActionsFindTheirItemsInOrder) {
    for (const auto& [action, items] : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
             {194, {10, 11}}, {191, {13, 14}}, {139, {7}}, {999, {}}}) {
        std::vector<uint32_t> found;
        uint32_t index = 0;
        for (uint32_t item; (item = GmStartMenuEnumItemsForKeyAction(action, &index)) != START_MENU_ITEM_COUNT;)
            found.push_back(item);
        EXPECT_EQ(found, items) << action;
    }
}

TEST_F(GmStartMenuTest, AChosenItemTogglesItsDialogOrOnTheMobileHudItsMenuPage) {
    EnterGame(kGmStartMenuMap);
    EXPECT_TRUE(GmViewStartMenuActivate(View(), START_MENU_ITEM_QUEST));
    EXPECT_NE(DialogGetFrame(View(), 40), 0u);
    EXPECT_TRUE(GmViewStartMenuActivate(View(), START_MENU_ITEM_QUEST));
    EXPECT_EQ(DialogGetFrame(View(), 40), 0u);
    LeaveGame();

    m_ops.featureOn = [](uint32_t feature) { return feature == FEATURE_TOGGLE_MOBILE_HUD; };
    EnterGame(kGmStartMenuMap);
    ASSERT_TRUE(GmViewIsMobileHud());
    for (uint32_t item : {START_MENU_ITEM_INV_AGGREGATE, START_MENU_ITEM_INVENTORY}) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(GmViewStartMenuActivate(View(), item));
        const FrameId menu = ViewChild(GM_VIEW_CHILD_MOBILE_MENU);
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(FrameGetChildByName(View(), u"MobileMenu"), menu);
        EXPECT_EQ(DialogGetFrame(View(), item == 0 ? 19 : 17), 0u);
        GmViewMobileMenuShow(View(), false, 0);
    }
}

TEST_F(GmStartMenuTest, ADroppedShortcutAnchorsToTheNearestEdgesTiesKeepingTheEarlier) {
    EnterGame(kGmStartMenuMap);
    Tick();
    Coord2f view{};
    FrameGetPlacement(View(), nullptr, &view, nullptr, nullptr);
    ASSERT_EQ(view.x, 640.0f);
    ASSERT_EQ(view.y, 480.0f);
    // A 24 x 24 shortcut: left and centre tie at x = (640 - 24) / 4 = 154.
    const struct {
        Coord2f point;
        uint32_t anchors;
        uint32_t prefFlags;
    } cases[] = {
        {{0, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 0x1 | 0x4 | 0x20},
        {{154, 114}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 0x1 | 0x4 | 0x20},
        {{155, 115}, 0, 0x1},
        {{616, 456}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0x1 | 0x10 | 0x8},
    };
    const uint32_t item = START_MENU_ITEM_QUEST;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        const FrameId icon = GmStartMenuPlaceShortcut(item, View(), Shortcut(item), c.point);
        FramePosition position{};
        FrameGetPosition(icon, &position);
        EXPECT_EQ(position.anchorFlags, c.anchors);
        EXPECT_EQ(PrefFlags(item), c.prefFlags);
        EXPECT_TRUE(GmStartMenuIsShortcutShown(item));
        EXPECT_EQ(ViewChild(Shortcut(item)), icon);
    }
}

TEST_F(GmStartMenuTest, ShortcutsComeBackOnTheNextMapAndGoWhenRemovedOrDraggingIsTurnedOff) {
    EnterGame(kGmStartMenuMap);
    Tick();
    for (uint32_t item : {START_MENU_ITEM_QUEST, START_MENU_ITEM_FRIENDS})
        GmStartMenuPlaceShortcut(item, View(), Shortcut(item), {30, 40});
    LeaveGame();
    EnterGame(kGmStartMenuMap);
    EXPECT_NE(ViewChild(Shortcut(START_MENU_ITEM_QUEST)), 0u);
    EXPECT_NE(ViewChild(Shortcut(START_MENU_ITEM_FRIENDS)), 0u);
    EXPECT_EQ(ViewChild(Shortcut(START_MENU_ITEM_GUILD)), 0u);  // never placed

    // Dropped back on the start button.
    GmStartMenuRemoveShortcut(START_MENU_ITEM_QUEST, View(), Shortcut(START_MENU_ITEM_QUEST));
    EXPECT_EQ(ViewChild(Shortcut(START_MENU_ITEM_QUEST)), 0u);
    EXPECT_EQ(PrefFlags(START_MENU_ITEM_QUEST), 0x3u);
    EXPECT_FALSE(GmStartMenuIsShortcutShown(START_MENU_ITEM_QUEST));

    // "StartMenuDragging" turned off takes every shortcut away.
    UiMsgPrefChanged off{PREF_FLAG_START_MENU_DRAGGING, 0};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &off, nullptr);
    EXPECT_EQ(ViewChild(Shortcut(START_MENU_ITEM_FRIENDS)), 0u);
    EXPECT_EQ(PrefFlags(START_MENU_ITEM_FRIENDS), 0x3u);
    LeaveGame();
    EnterGame(kGmStartMenuMap);
    EXPECT_EQ(ViewChild(Shortcut(START_MENU_ITEM_FRIENDS)), 0u);
}

namespace {

class GmStartButtonTest : public GmStartMenuTest {
protected:
    FrameId Button() const { return ViewChild(GM_VIEW_CHILD_START_MENU_BAR); }
    FrameId Popup() const { return FrameGetChild(Button(), START_MENU_CHILD_POPUP); }
};

}  // namespace

TEST_F(GmStartButtonTest, TheMenuOpensTowardsTheCentreFromEachQuadrantAndMirrorsItsSides) {
    EnterGame(kGmStartMenuMap);
    ASSERT_NE(Button(), 0u);
    const struct {
        Coord2f at;
        bool up, leftAligned;
        float mirrored[4];
    } cases[] = {
        {{10, 10}, true, true, {1, 2, 3, 4}},     // lower left
        {{540, 10}, true, false, {3, 2, 1, 4}},   // lower right: sides swap
        {{540, 440}, false, false, {3, 4, 1, 2}}, // upper right: both ways
        {{10, 440}, false, true, {1, 4, 3, 2}},   // upper left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        FrameSetRect(Button(), c.at, {84, 21});
        Tick();
        GmStartMenuToggle(Button());
        ASSERT_NE(Popup(), 0u);
        Tick();
        Coord2f offset{}, size{};
        FrameGetPlacement(Popup(), &offset, &size, nullptr, nullptr);
        EXPECT_GE(size.x, 180.0f);
        EXPECT_EQ(offset.y, c.up ? 21 - 15 : 15 - size.y);
        EXPECT_EQ(offset.x, c.leftAligned ? 0 : 84 - size.x);
        float words[4] = {1, 2, 3, 4};
        GmStartMenuMirrorRect(Button(), words);
        EXPECT_EQ(std::vector<float>(words, words + 4), std::vector<float>(c.mirrored, c.mirrored + 4));
        GmStartMenuToggle(Button());
        EXPECT_EQ(Popup(), 0u);
    }
}

}  // namespace GmStartMenuTest_cpp

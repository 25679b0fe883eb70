// The start menu's items (when listed, when choosable, their key actions), what the game
// view does with a chosen item, and the HUD shortcuts: anchored to the nearest edges, kept
// in their window preferences across maps, removed onto flags 0x3.
#include "GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "UiTest.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"
#include "Ui/Game/GmViewDialog.h"

namespace GmStartMenuTest_cpp {

namespace {

constexpr uint32_t kGmStartMenuMap = 11;
// The dialogs of the quest log and friends items.
constexpr uint32_t kGmStartMenuQuest = 40, kGmStartMenuFriends = 13;
constexpr int32_t kEntryIcon = 0;  // an entry's icon child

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
    GmStartButtonTest() { m_withContent = true; }
    void TearDown() override {
        if (FrameIsMouseButtonDown(0))
            FrMouseOnButtonUp(At({0, 0}, 0));
        GmStartMenuTest::TearDown();
        FrGamepadReset();  // pad support, for the tests that follow
    }
    FrameId Button() const { return ViewChild(GM_VIEW_CHILD_START_MENU_BAR); }
    FrameId Popup() const { return FrameGetChild(Button(), START_MENU_CHILD_POPUP); }
    FrameId Entry(uint32_t item) const { return FrameGetChild(Popup(), static_cast<int32_t>(item)); }
    // The frame system's mouse input at a point of the screen (frame units).
    static EvtMouseRecord At(Coord2f p, uint32_t button, uint32_t mask = 0) {
        const Coord2f screen = FrameGetScreenSize();
        return EvtMouseRecord{button, 0, p.x / screen.x, p.y / screen.y, mask, 0};
    }
    static Coord2f Centre(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    static void MoveTo(Coord2f p, bool held) { FrMouseOnMove(At(p, EVT_BUTTON_MOVE, held ? 1 : 0)); }
    // A press of the left button at a point, the pointer then moved to `to` in steps, held.
    void PressAndMove(Coord2f from, Coord2f to) {
        MoveTo(from, false);
        FrMouseOnButtonDown(At(from, 0, 1));
        Tick();
        MoveHeld(from, to);
    }
    // The held pointer moved from `from` to `to` in steps.
    void MoveHeld(Coord2f from, Coord2f to) {
        for (int step = 1; step <= 4; ++step) {
            const float t = static_cast<float>(step) / 4;
            MoveTo(Coord2f{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
        }
        Tick();
    }
    void Release(Coord2f at) {
        FrMouseOnButtonUp(At(at, 0, 0));
        Tick();
    }
    // The window preference of an item's shortcut.
    static PrefWindow Stored(uint32_t item) {
        PrefWindow window{};
        PrefGetWindow(GmStartMenuGetWindowPref(item), &window);
        return window;
    }
    // A mouse message as the frame system gives it, to a frame directly (the gamepad's
    // cursor presses carry flag 0x2, which only a pad makes).
    static void SendMouse(FrameId frame, uint32_t msgId, Coord2f at, uint32_t flags, uint32_t buttonState) {
        FrameMouseMsg mouse{0, flags, at.x, at.y, 1, buttonState, 0};
        FrMsgSend(FrameFromId(frame), msgId, &mouse, nullptr);
    }
    static Coord2f InFrame(FrameId from, Coord2f point, FrameId to) {
        Coord2f out{};
        FrameMapPoint(&out, from, point, to);
        return out;
    }
    void OpenMenu() {
        GmStartMenuToggle(Button());
        Tick();
        ASSERT_NE(Popup(), 0u);
    }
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

// Each entry shows the name of the key bound to its item (none for an unbound one); an
// observer's entries of the own character are grey, their key names too.
TEST_F(GmStartButtonTest, EntriesShowTheirKeysAndGreyWhatTheObserverCannotChoose) {
    // The default map with the observe key action (items 10 and 11) unbound.
    constexpr uint32_t kObserveAction = 194;
    uint32_t keys[KEYS];
    std::copy_n(ConstKeyGetDefaultMap(), KEYS, keys);
    std::replace(keys, keys + KEYS, kObserveAction, 0u);
    FrameSetKeyRemapTable(KEYS, keys);
    EnterGame(kGmStartMenuMap, MISSION_MAP_OUTPOST, 1);
    OpenMenu();
    const auto color = [](FrameId text) {
        uintptr_t argb = 0;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &argb);
        return static_cast<uint32_t>(argb);
    };
    const auto codedText = [](FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        coded.Append(0);
        return std::u16string(coded.Ptr());
    };
    const struct {
        uint32_t item;
        bool enabled, key;
    } cases[] = {
        {START_MENU_ITEM_INVENTORY, false, true},
        {START_MENU_ITEM_QUEST, false, true},
        {START_MENU_ITEM_FRIENDS, true, true},
        {START_MENU_ITEM_LEAVE_OBSERVE, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const FrameId entry = Entry(c.item);
        ASSERT_NE(entry, 0u);
        EXPECT_EQ(color(FrameGetChild(entry, 2)), c.enabled ? 0xFFFFEAB8u : 0xFFA0A0A0u);
        const FrameId key = FrameGetChild(entry, 3);
        ASSERT_EQ(key != 0, c.key);
        if (!key)
            continue;
        uint32_t keyCode = START_MENU_NO_KEY;
        GmStartMenuGetItemKey(c.item, nullptr, &keyCode);
        EXPECT_EQ(codedText(key), std::u16string(ConstKeyGetName(keyCode)));
        if (!c.enabled) {
            EXPECT_EQ(color(key), 0xFFA0A0A0u);
        }
        // The key name stands at the entry's right, clear of its label.
        FrameRect keyRect{}, entryRect{};
        FrameGetOuterRect(key, &keyRect);
        FrameGetOuterRect(entry, &entryRect);
        EXPECT_LE(keyRect.x1, entryRect.x1);
        EXPECT_GE(keyRect.x0, entryRect.x0 + 30);
    }
}

// A press on the button opens the menu; dragging into it and letting go chooses the entry
// under the pointer. A drag shorter than 4 units is no drag: the menu stays open. A press of
// the gamepad's cursor ignores its first release.
TEST_F(GmStartButtonTest, PressDragReleaseChoosesTheEntryUnderThePointerAndAPadPressIgnoresTheFirstRelease) {
    EnterGame(kGmStartMenuMap);
    Tick();
    const Coord2f button = Centre(Button());
    PressAndMove(button, Coord2f{button.x + 1, button.y + 3});
    ASSERT_NE(Popup(), 0u);
    Release(Coord2f{button.x + 1, button.y + 3});
    EXPECT_NE(Popup(), 0u) << "a drag under 4 units chooses nothing";
    EXPECT_NE(CtlSendMsg86Get(Button()), 0u) << "the open menu's button is checked";

    // The second press closes the menu; the third opens it for the drag.
    PressAndMove(button, button);
    Release(button);
    EXPECT_EQ(Popup(), 0u);
    EXPECT_EQ(CtlSendMsg86Get(Button()), 0u);
    MoveTo(button, false);
    FrMouseOnButtonDown(At(button, 0, 1));
    Tick();
    ASSERT_NE(Popup(), 0u);
    const Coord2f quest = Centre(Entry(START_MENU_ITEM_QUEST));
    MoveHeld(button, quest);
    Release(quest);
    EXPECT_EQ(Popup(), 0u);
    EXPECT_NE(DialogGetFrame(View(), kGmStartMenuQuest), 0u);

    // The pad's cursor: the first release after its press chooses nothing.
    GmViewDialogShow(View(), kGmStartMenuQuest, false, nullptr);
    SendMouse(Button(), FRAME_MSG_MOUSE_DOWN, InFrame(0, button, Button()), 0x2, 1);
    Tick();
    ASSERT_NE(Popup(), 0u);
    const Coord2f atQuest = InFrame(Entry(START_MENU_ITEM_QUEST), {60, 12}, Button());
    SendMouse(Button(), FRAME_MSG_MOUSE_MOVE, atQuest, 0x2, 1);
    SendMouse(Button(), FRAME_MSG_MOUSE_UP, atQuest, 0x2, 0);
    Tick();
    EXPECT_NE(Popup(), 0u);
    EXPECT_EQ(DialogGetFrame(View(), kGmStartMenuQuest), 0u);
    SendMouse(Button(), FRAME_MSG_MOUSE_MOVE, atQuest, 0x2, 1);
    SendMouse(Button(), FRAME_MSG_MOUSE_UP, atQuest, 0x2, 0);
    Tick();
    EXPECT_EQ(Popup(), 0u);
    EXPECT_NE(DialogGetFrame(View(), kGmStartMenuQuest), 0u);
}

// With "StartMenuDragging" off an entry dragged away is still chosen when let go; with it
// on, dragged out onto the open world it becomes a shortcut where it was dropped (the drag
// image's lower left), which a short drag clicks, a long one moves and one onto the start
// button takes back.
TEST_F(GmStartButtonTest, AnEntryDraggedOutBecomesAShortcutThatMovesAndGoesBackOntoTheButton) {
    LoadForms();  // the heads-up windows where the program places them, the world open between
    EnterGame(kGmStartMenuMap);
    Tick();
    const uint32_t item = START_MENU_ITEM_FRIENDS;
    const Coord2f world{320, 290};
    OpenMenu();
    PressAndMove(Centre(Entry(item)), world);
    Release(world);
    EXPECT_EQ(ViewChild(Shortcut(item)), 0u);
    EXPECT_NE(DialogGetFrame(View(), kGmStartMenuFriends), 0u) << "without dragging the entry is chosen";
    GmViewDialogShow(View(), kGmStartMenuFriends, false, nullptr);

    UiGetOps()->prefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1);
    OpenMenu();
    PressAndMove(Centre(Entry(item)), world);
    Release(world);
    EXPECT_EQ(Popup(), 0u);
    EXPECT_EQ(DialogGetFrame(View(), kGmStartMenuFriends), 0u);
    const FrameId shortcut = ViewChild(Shortcut(item));
    ASSERT_NE(shortcut, 0u);
    Tick();
    FrameRect r{};
    FrameGetOuterRect(shortcut, &r);
    EXPECT_NEAR(r.x0, world.x - 12, 1);
    EXPECT_NEAR(r.y0, world.y - 12, 1);
    EXPECT_EQ(Stored(item).flags & 0x3u, 0x1u);

    // A short drag is a click: the item opens.
    PressAndMove(Centre(shortcut), Coord2f{Centre(shortcut).x + 5, Centre(shortcut).y});
    Release(Coord2f{Centre(shortcut).x + 5, Centre(shortcut).y});
    EXPECT_NE(DialogGetFrame(View(), kGmStartMenuFriends), 0u);
    EXPECT_EQ(ViewChild(Shortcut(item)), shortcut);
    GmViewDialogShow(View(), kGmStartMenuFriends, false, nullptr);

    // 8 units and more move it.
    const Coord2f moved{200, 150};
    PressAndMove(Centre(shortcut), moved);
    Release(moved);
    Tick();
    const FrameId again = ViewChild(Shortcut(item));
    ASSERT_NE(again, 0u);
    FrameGetOuterRect(again, &r);
    EXPECT_NEAR(r.x0, moved.x - 12, 1);
    EXPECT_NEAR(r.y0, moved.y - 12, 1);
    EXPECT_EQ(DialogGetFrame(View(), kGmStartMenuFriends), 0u);

    // Onto the start button: gone, stored placed and hidden.
    PressAndMove(Centre(again), Centre(Button()));
    Release(Centre(Button()));
    EXPECT_EQ(ViewChild(Shortcut(item)), 0u);
    EXPECT_EQ(Stored(item).flags, 0x3u);
    EXPECT_EQ(Popup(), 0u);
}

// While an entry is dragged its cursor tells whether the spot under it takes the drop: the
// start button takes only shortcuts back, the open world takes an entry (a shortcut is made
// there). An entry's icon shows the hand while the pointer rests on it and the arrow again
// when the pointer leaves.
TEST_F(GmStartButtonTest, ADraggedEntrysCursorTellsWhetherTheDropIsTakenAndAnEntrysIconShowsTheHand) {
    constexpr uint32_t kHand = 134684, kArrow = 8957;
    const auto art = [](uint32_t id) { return std::u16string(UiArtName(id).path); };
    LoadForms();
    UiGetOps()->prefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1);
    EnterGame(kGmStartMenuMap);
    Tick();
    const uint32_t item = START_MENU_ITEM_FRIENDS;
    const Coord2f world{320, 290}, button = Centre(Button());
    OpenMenu();
    const FrameId entry = Entry(item);
    PressAndMove(Centre(entry), button);
    EXPECT_EQ(FrameGetCursorFile(entry), art(START_MENU_CURSOR_NO_DROP_FILE)) << "over the start button";
    MoveHeld(button, world);
    EXPECT_EQ(FrameGetCursorFile(entry), art(START_MENU_CURSOR_DROP)) << "over the open world";
    Release(world);
    ASSERT_NE(ViewChild(Shortcut(item)), 0u);

    OpenMenu();
    const FrameId icon = FrameGetChild(Entry(item), kEntryIcon);
    ASSERT_NE(icon, 0u);
    MoveTo(Centre(icon), false);
    Tick();
    EXPECT_EQ(FrameGetCursorFile(icon), art(kHand));
    MoveTo(Centre(Entry(START_MENU_ITEM_QUEST)), false);
    Tick();
    EXPECT_EQ(FrameGetCursorFile(icon), art(kArrow));
}

// A shortcut's tooltip (the item's text) opens when the pointer rests on it, on the side away
// from the screen edges the shortcut is nearer to: in each quadrant toward the centre.
TEST_F(GmStartButtonTest, AShortcutsTooltipOpensAwayFromTheNearerScreenEdges) {
    LoadForms();
    UiTestTextUseStringFiles();  // the tip's text has its width
    EnterGame(kGmStartMenuMap);
    Tick();
    const uint32_t item = START_MENU_ITEM_FRIENDS;
    const struct {
        Coord2f point;
        bool right, up;  // where the tip lies from the shortcut
    } cases[] = {
        {{300, 130}, true, true},     // lower left
        {{420, 130}, false, true},    // lower right
        {{420, 330}, false, false},   // upper right
        {{200, 330}, true, false},    // upper left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        MoveTo({2, 2}, false);
        Tick();
        const FrameId shortcut = GmStartMenuPlaceShortcut(item, View(), Shortcut(item), c.point);
        Tick();
        const Coord2f at = Centre(shortcut);
        MoveTo(at, false);
        const Frame* tip = nullptr;
        for (int i = 0; i < 100 && !(tip = FrTipGetFrame()); ++i)
            Tick(50);
        ASSERT_NE(tip, nullptr) << "no tooltip over the shortcut";
        Tick();
        FrameRect icon{}, shown{};
        FrameGetOuterRect(shortcut, &icon);
        FrameGetOuterRect(tip->msg.m_id, &shown);
        // Flush with the shortcut's side nearer the edge, running on toward the centre; on top
        // of it in the lower half, under it in the upper.
        if (c.right) {
            EXPECT_NEAR(shown.x0, icon.x0, 0.5f);
            EXPECT_GT(shown.x1, icon.x1);
        } else {
            EXPECT_NEAR(shown.x1, icon.x1, 0.5f);
            EXPECT_LT(shown.x0, icon.x0);
        }
        EXPECT_NEAR(c.up ? shown.y0 : shown.y1, c.up ? icon.y1 : icon.y0, 0.5f);
    }
    MoveTo({2, 2}, false);
    Tick();
}

// The pad chooses the entry its cursor is on with its first action and closes the menu with
// its second; the open menu is the pad's modal scope and its entries are pad targets.
TEST_F(GmStartButtonTest, ThePadsActionsChooseAndCancelAndItsCursorSnapsToTheIcon) {
    UiTestEnableDefaultPadMap();
    EnterGame(kGmStartMenuMap);
    OpenMenu();
    const FrameId quest = Entry(START_MENU_ITEM_QUEST);
    EXPECT_TRUE(FrameFromId(Popup())->gamepad.modal) << "the open menu is the pad's modal scope";
    FrameGamepadSnapResult snap{};
    FrMsgSend(FrameFromId(quest), FRAME_MSG_GAMEPAD_SNAP, nullptr, &snap);
    EXPECT_EQ(snap.frame, FrameGetChild(quest, 0));
    FrameGamepadNavMsg cancel{0, 2, 0};
    FrMsgSend(FrameFromId(quest), FRAME_MSG_GAMEPAD_NAV, &cancel, nullptr);
    Tick();
    EXPECT_EQ(Popup(), 0u);
    EXPECT_EQ(DialogGetFrame(View(), kGmStartMenuQuest), 0u);
    OpenMenu();
    FrameGamepadNavMsg choose{0, 1, 0};
    FrMsgSend(FrameFromId(Entry(START_MENU_ITEM_QUEST)), FRAME_MSG_GAMEPAD_NAV, &choose, nullptr);
    Tick();
    EXPECT_EQ(Popup(), 0u);
    EXPECT_NE(DialogGetFrame(View(), kGmStartMenuQuest), 0u);
}

}  // namespace GmStartMenuTest_cpp

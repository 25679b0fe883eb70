/*
 * Answers, for a start-menu item, what it shows, which key and window preference belong to it, and
 * whether it may be listed or chosen now. The fixed facts come from one constant table indexed by
 * item number, which must be below 17. The listing and enabling queries keep no result: they ask
 * the mission state on each call, so an answer can change with the map or with observing. The
 * shortcut functions tie an item to its window preference: placing a shortcut writes the
 * preference, creating one reads it back, and removing one stores a hidden mark.
 */
#include "Ui/Game/GmStartMenuBase.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliScore.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Pref/PrApi.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/UiOps.h"

namespace {

// Listed bits.
constexpr uint32_t LIST_PRIVILEGED = 0x1, LIST_PRIVILEGED_OR_GM = 0x2, LIST_GAME_MAP = 0x10, LIST_OUTPOST = 0x200,
                   LIST_OBSERVING = 0x100, LIST_NOT_OBSERVING = 0x80, LIST_NOT_HANDHELD = 0x4000;
// Enabled bits.
constexpr uint32_t ENABLE_GAME_MAP_PICK_ALL = 0x800, ENABLE_OUTPOST = 0x400, ENABLE_NOT_OBSERVING = 0x40,
                   ENABLE_MAP_KIND_NOT_4 = 0x4, ENABLE_NO_FLAG_80000 = 0x1000, ENABLE_SCORE = 0x2000,
                   ENABLE_NOT_KIND5_GAME = 0x8;
constexpr uint32_t MAP_FLAG_PICK_ALL = 0x40000, MAP_FLAG_80000 = 0x80000, MAP_KIND_4 = 4;
constexpr uint32_t TEXT_DECK_KIND5 = 78943;

// The flags mix two families of bits: GmStartMenuIsItemShown reads the LIST_ bits and
// GmStartMenuIsItemEnabled the ENABLE_ bits. Each set bit adds a condition that must hold, so 0
// means always listed and enabled.
struct Item {
    uint32_t text;
    uint32_t keyAction;
    uint32_t windowPref;
    uint32_t icon;
    uint32_t flags;
};
// Row order must follow the START_MENU_ITEM_ numbers, as the item is the index. Items 10 and 11
// share key action 194 and preference 48, and items 13 and 14 share 191 and 50; the LIST_ bits of
// each pair exclude one another, so the two are not listed together. Item 10's 0x480 is 0x400
// (enabled in an outpost) plus 0x80 (listed when not observing).
constexpr Item kItems[START_MENU_ITEM_COUNT] = {
    {843, 184, 38, 2, 0x4048},  {844, 138, 39, 0, 0x48},   {35893, 143, 40, 3, 0x40}, {846, 135, 41, 9, 0},
    {847, 185, 42, 8, 0},       {848, 186, 43, 7, 0},      {69098, 228, 44, 17, 0},   {849, 139, 45, 1, 0x48},
    {850, 140, 46, 6, 0},       {851, 182, 47, 12, 0x4},   {852, 194, 48, 14, 0x480}, {853, 194, 48, 15, 0x100},
    {854, 141, 49, 11, 0},      {855, 191, 50, 13, 0x10},  {47732, 191, 50, 13, 0x1200}, {856, 142, 52, 5, 0x40},
    {1151, 189, 53, 10, 0x2000},
};

const Item& Row(uint32_t item) {
    ASSERTMSG(item < START_MENU_ITEM_COUNT, "item < START_MENU_ITEMS");
    return kItems[item];
}

bool GameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool GameMapPickAll() {
    return GameMap() && (MissionCliGetMapFlags() & MAP_FLAG_PICK_ALL);
}

// Of three distances to edges, the anchor of the nearest; ties keep the earlier.
uint32_t NearestAnchor(float start, float end, float centre, uint32_t startAnchor, uint32_t endAnchor) {
    // Distances may be negative, so magnitudes are compared. In a view 800 wide, a 24-wide icon at
    // x 700 gives 700, -76 and 312: the end anchor wins.
    float best = std::fabs(start);
    uint32_t anchor = startAnchor;
    if (std::fabs(end) < best) {
        best = std::fabs(end);
        anchor = endAnchor;
    }
    // 0 adds no anchor bit, so an icon nearest the middle is tied to neither edge on this axis.
    if (std::fabs(centre) < best)
        anchor = 0;
    return anchor;
}

}  // namespace

const char16_t* GmStartMenuGetItemText(uint32_t item) {
    const Item& row = Row(item);
    if (item == START_MENU_ITEM_DECK && MissionCliIsMapKind5())
        return TextEncodeId(TEXT_DECK_KIND5);
    return TextEncodeId(row.text);
}

uint32_t GmStartMenuGetWindowPref(uint32_t item) {
    ASSERTMSG(item < START_MENU_ITEM_COUNT, "No valid case for switch variable 'item'");
    return kItems[item].windowPref;
}

uint32_t GmStartMenuGetItemIcon(uint32_t item) {
    return Row(item).icon;
}

bool GmStartMenuIsItemShown(uint32_t item) {
    const uint32_t f = Row(item).flags;
    const bool observing = MissionCliIsObserver();
    if ((f & LIST_PRIVILEGED) && !MissionCliIsPrivileged())
        return false;
    if ((f & LIST_PRIVILEGED_OR_GM) && !MissionCliIsPrivileged() && !MissionCliIsGameMaster())
        return false;
    if ((f & LIST_GAME_MAP) && !GameMap())
        return false;
    if ((f & LIST_OUTPOST) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return false;
    if ((f & LIST_OBSERVING) && !observing)
        return false;
    if ((f & LIST_NOT_OBSERVING) && observing)
        return false;
    return !((f & LIST_NOT_HANDHELD) && GcPlatformIsHandheld());
}

// Ignores the LIST_ bits, so an unlisted item can still count as enabled;
// GmStartMenuIsItemAvailable joins both tests.
bool GmStartMenuIsItemEnabled(uint32_t item) {
    const uint32_t f = Row(item).flags;
    if ((f & ENABLE_GAME_MAP_PICK_ALL) && !GameMapPickAll())
        return false;
    if ((f & ENABLE_OUTPOST) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return false;
    if ((f & ENABLE_NOT_OBSERVING) && MissionCliIsObserver())
        return false;
    if ((f & ENABLE_MAP_KIND_NOT_4) && MissionCliGetMapKind() == MAP_KIND_4)
        return false;
    if ((f & ENABLE_NO_FLAG_80000) && (MissionCliGetMapFlags() & MAP_FLAG_80000))
        return false;
    // Outside a pick-all game map, one entry found by an enumeration started at 0 is enough to
    // enable the item.
    if (f & ENABLE_SCORE) {
        uint32_t position = 0;
        if (!GameMapPickAll() && !CharCliScoreEnum(&position))
            return false;
    }
    // Fails only when both hold: a map of kind 5 that is not the game map keeps the item enabled.
    return !((f & ENABLE_NOT_KIND5_GAME) && GameMap() && MissionCliIsMapKind5());
}

bool GmStartMenuIsItemAvailable(uint32_t item) {
    if (!GmStartMenuIsItemShown(item) || !GmStartMenuIsItemEnabled(item))
        return false;
    return item != START_MENU_ITEM_PARTY_SEARCH || PartyCliGetPlayerParty() != 0;
}

void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyAction, uint32_t* keyCode) {
    const Item& row = Row(item);
    if (keyAction)
        *keyAction = row.keyAction;
    if (keyCode) {
        // Starting at index 0 yields the first bound key; further bindings are not looked at.
        uint32_t index = 0, key = 0;
        *keyCode = FrameEnumRemappedKeys(row.keyAction, &index, &key) ? key : START_MENU_NO_KEY;
    }
}

// The index counts matches, not table rows, and must start at 0. For key action 191 the calls
// return 13 (index becomes 1), then 14 (index 2), then 17 with the index unchanged.
uint32_t GmStartMenuEnumItemsForKeyAction(uint32_t keyAction, uint32_t* index) {
    uint32_t match = 0;
    for (uint32_t item = 0; item < START_MENU_ITEM_COUNT; ++item) {
        if (kItems[item].keyAction != keyAction)
            continue;
        if (match++ == *index) {
            ++*index;
            return item;
        }
    }
    return START_MENU_ITEM_COUNT;
}

bool GmStartMenuIsShortcutShown(uint32_t item) {
    PrefWindow window{};
    PrefGetWindow(GmStartMenuGetWindowPref(item), &window);
    return !(window.flags & PREF_WINDOW_PLACED);  // the shortcut's "hidden" bit
}

FrameId GmStartMenuCreateShortcut(uint32_t item, FrameId view, int32_t childCode) {
    const uint32_t pref = GmStartMenuGetWindowPref(item);
    // The old child goes first so that its code is free for the new icon.
    if (const FrameId old = FrameGetChild(view, childCode))
        FrameDestroy(old);
    const FrameId icon =
        FrameCreate(view, 0, childCode, GmStartMenuIconProc, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
    PrefWindow window{};
    PrefGetWindow(pref, &window);
    FramePosition position{};
    PrefWindowToFramePosition(window, &position);
    FrameSetPosition(icon, position);
    return icon;
}

// The icon must exist before it can be measured, and its size is needed to judge the distances to
// the far edges and the middle.
FrameId GmStartMenuPlaceShortcut(uint32_t item, FrameId view, int32_t childCode, Coord2f point) {
    const uint32_t pref = GmStartMenuGetWindowPref(item);
    if (const FrameId old = FrameGetChild(view, childCode))
        FrameDestroy(old);
    const FrameId icon =
        FrameCreate(view, 0, childCode, GmStartMenuIconProc, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
    Coord2f size{};
    FrameMeasure(&size, icon, Coord2f{0, 0});
    Coord2f viewSize{};
    FrameGetPlacement(view, nullptr, &viewSize, nullptr, nullptr);
    const uint32_t anchors =
        NearestAnchor(point.x, point.x + size.x - viewSize.x, point.x + size.x / 2 - viewSize.x / 2, FRAME_ANCHOR_LEFT,
                      FRAME_ANCHOR_RIGHT) |
        NearestAnchor(point.y, point.y + size.y - viewSize.y, point.y + size.y / 2 - viewSize.y / 2,
                      FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
    FrameSetAnchors(icon, point, size, anchors);
    // Reading the position back after anchoring makes the stored preference hold the anchored
    // placement, not the raw drop point.
    FramePosition position{};
    FrameGetPosition(icon, &position);
    PrefWindow window{};
    PrefGetWindowForFrame(pref, position, &window);
    // Clearing PREF_WINDOW_PLACED is what makes GmStartMenuIsShortcutShown true again after a
    // removal.
    window.flags = (window.flags & ~PREF_WINDOW_PLACED) | PREF_WINDOW_SHOWN;
    UiGetOps()->prefSetWindow(pref, window);
    return icon;
}

void GmStartMenuRemoveShortcut(uint32_t item, FrameId view, int32_t childCode) {
    const uint32_t pref = GmStartMenuGetWindowPref(item);
    if (const FrameId old = FrameGetChild(view, childCode))
        FrameDestroy(old);
    // Both bits together mark the shortcut hidden; the old position is overwritten with zeros.
    UiGetOps()->prefSetWindow(pref, PrefWindow{PREF_WINDOW_SHOWN | PREF_WINDOW_PLACED, 0, 0, 0, 0});
}

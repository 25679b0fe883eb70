// The fixture of the item windows' tests: the heads-up fixture's game map and own
// character, with the player's inventory and an active hero's seeded by the test game
// server as a map entry sends them.
//
//   inventory 7 (the player's): bag 51 in slot 0, bag 52 in slot 1, bag 53 (carried by bag
//     item 20, holding item 21) in slot 2, bag 54 (carried by the empty bag item 22) in slot 3;
//     a stack of 5 (item 5) in bag 51 at slot 2; item 6 worn in equipment slot 3;
//   hero 5 active as agent 43 with inventory 9: item 8 worn in equipment slot 4.
#pragma once

#include <string>
#include <vector>

#include "Engine/Controls/CtlEdit.h"
#include "GmHudTest.h"
#include "Item/Cli/ItCliCode.h"

inline constexpr uint32_t GM_ITEM_TEST_INVENTORY = 7;
inline constexpr uint32_t GM_ITEM_TEST_HERO = 43;
inline constexpr uint32_t GM_ITEM_TEST_HERO_INVENTORY = 9;

class GmItemTest : public GmHudTest {
public:
    static std::vector<std::string>& ButtonTexts();

protected:
    static constexpr uint32_t kBag0 = 51, kBag1 = 52;
    static constexpr uint32_t kStack = 5, kWorn = 6, kHeroWorn = 8;
    static constexpr uint32_t kFullBagItem = 20, kEmptyBagItem = 22;
    static constexpr uint32_t kFileId = 0x100;

    void SetUp() override {
        GmHudTest::SetUp();
        Serve("words 323 7 0;words 318 7 1 0 51 4 0;words 318 7 1 1 52 4 0;" + Item(kStack, 2, 5) + ";" +
              Item(kWorn, 2, 1) + ";" + Item(kHeroWorn, 2, 1) + ";" + Item(kFullBagItem, ITEM_TYPE_BAG, 1) + ";" +
              Item(21, 2, 1) + ";" + Item(kEmptyBagItem, ITEM_TYPE_BAG, 1) +
              ";words 318 7 1 2 53 4 20;words 318 7 1 3 54 4 22;words 317 7 21 53 0;words 317 7 5 51 2;"
              "words 318 7 2 0 60 9 0;words 317 7 6 60 3;"
              "words 114 5 1;words 113 5 43 9 0;words 323 9 1;words 318 9 2 0 61 9 0;words 317 9 8 61 4");
        Sent();
        ViewCalls();
    }
    // An edit's text.
    static std::u16string EditText(FrameId edit) {
        char16_t text[16] = {};
        CtlEditGetText(edit, 16, text);
        return text;
    }
    // The edit's text replaced (as a paste does) and its change notice.
    static void Enter(FrameId edit, const std::u16string& text) {
        CtlEditSetText(edit, text.c_str());
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // Keeps the coded texts a button is given from now on (in ButtonTexts()).
    static void ProbeButtonTexts(FrameId button);

    // An item with full detail (352): id, file, type, flags, definition 4000 + id, quantity.
    static std::string Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t flags = 0) {
        return "words 352 " + std::to_string(id) + " " + std::to_string(kFileId) + " " + std::to_string(type) +
               " 0 0 0 0 " + std::to_string(flags) + " 10 " + std::to_string(4000 + id) + " " +
               std::to_string(quantity);
    }
};

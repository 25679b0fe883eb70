// The PvP equipment window over the test game server: the character (or hero) seeded with
// its profession and inventory, the equipment records and the account's unlocks served, the
// window made as the game view makes it, its requests read back at the server end.
//
// Constant rows used (the template tests share 330-333 and 380-381):
// - PvP items 330 (profession 9), 331 and 332 (2), 333 (any), all of type 2 (the second
//   weapon page, slot 0); 334 (2, needs rank 9 of attribute 40), 335 (2, needs rank 3 of
//   attribute 41), 336 (any), all of type 5 (the first weapon page); 337 (any), a shield
//   (type 12, the shield page, slot 1); 338 and 339 (never offered) carry an attribute word,
//   339 also a requirement (rank 4 of attribute 40).
// - Unlocks of the first upgrade kind, profession any unless said: 380 (2) and 381 for type
//   2; 382 for type 12 (sort key 5), 383 for class 39 (key 1), 384 for class 40 (key 3), 385
//   for class 37 (key 2), 386 for type 12 but hidden.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../Templates/TemplatesTest.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t kPvpPageAxe = 0, kPvpPageSword = 1, kPvpPageShield = 2;
inline constexpr uint32_t kPvpItemNeeds40 = 334, kPvpItemNeeds41 = 335, kPvpItemAxe = 336, kPvpItemShield = 337;
inline constexpr uint32_t kPvpUnlockShield = 382, kPvpUnlockFocus = 383, kPvpUnlockAny = 384, kPvpUnlockMartial = 385;

class PvpItemTest : public TemplatesTest {
protected:
    // Enters as a PvP character (or not) of the profession, owning the unlocks, with the
    // equipment records of both inventories served (the steps, else empty records), and
    // opens the window on the page.
    void Open(bool pvp, uint32_t profession, const std::vector<uint32_t>& owned, uint32_t heroProfession = 9,
              uint32_t page = kPvpPageSword, const std::string& steps = "");
    // Clicks the page's tab.
    void ShowPage(uint32_t page);
    FrameId Page(uint32_t page) const;
    FrameId List(int32_t code, uint32_t page = kPvpPageSword) const;
    // The codes of a list's shown rows, in order.
    std::vector<int32_t> Rows(int32_t list, uint32_t page = kPvpPageSword) const;
    FrameId Row(int32_t list, int32_t code, uint32_t page = kPvpPageSword) const;
    intptr_t Selected(int32_t list, uint32_t page = kPvpPageSword) const;
    // A press and release of the primary button in the middle of the frame.
    void ClickOn(FrameId frame);
    // The PvP item creation requests sent since the last call.
    std::vector<std::vector<uint32_t>> Creations();

    FrameId m_window = 0;
    // The window's size once opened: room for every page's lists, so that rows can be clicked.
    Coord2f m_windowSize{760, 900};
};

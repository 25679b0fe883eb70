// The storage windows' tests: the player's inventory 7 seeded over the test game server with
// a carried bag, two account storage bags and the material storage, the windows made as the
// game view makes them, their requests read back at the server end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../GmHudTest.h"
#include "Engine/Frame/FrApi.h"

class InvStorageTest : public GmHudTest {
protected:
    InvStorageTest() { m_withContent = true; }
    using Words = std::vector<uint32_t>;
    // Bag slot 0: bag 70 (6 slots) holding a stack of 3 iron (element 3), a sword without
    // element and a stack of 5 of element 2, which the storage does not show. Storage bags
    // 80 and 81 (10 slots each) in bag slots 7 and 8; bag 80 holds a stack of 4 (item 66).
    // Material storage: bag 85 in bag slot 5, 8 slots (elements 0-7), 250 of element 1.
    static constexpr uint32_t kInventory = 7;
    static constexpr uint32_t kIron = 60, kSword = 61, kHidden = 62, kWood = 63, kStored = 66;
    static constexpr uint32_t kBag0 = 70, kStorage0 = 80, kStorage1 = 81, kMaterials = 85;
    static constexpr uint32_t kElementIron = 3, kElementWood = 1, kElementHidden = 2;

    void SetUp() override;
    void TearDown() override;

    // An item with full detail (352): id, type, quantity and its element (none when >= 41).
    static std::string Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t element = 41);
    // The answer of a frame to a drag of kind with the item as payload.
    uint32_t Answer(FrameId target, uint32_t kind, uint32_t item);
    // Starts a drag of the item over target (ended by FrameDragCancel or a release).
    void HoldOver(FrameId target, uint32_t kind, uint32_t item);
    // A drag of the item from the test's source dropped on target.
    void DropOn(FrameId target, uint32_t kind, uint32_t item);
    static Coord2f Centre(FrameId frame);
    FrameId Over(FrameId frame) const;

    FrameId m_source = 0;
};

// The fixture of the weapon bar's and weapon slots' tests: the item fixture's game map and
// player inventory with four weapon-set items, a bar of the test's own under the recording
// parent, and the highlight read from the models the slots draw.
#pragma once

#include <string>

#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/GmItemTest.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/Game/Weapon/GmWeaponSlot.h"
#include "Ui/UiOps.h"

class GmWeaponTest : public GmItemTest {
protected:
    // Every item's icon is a plain square.
    static HGrTexture IconTexture(uint32_t) { return SolidTexture(Coord2u{16, 16}, 0xFF8080FF); }
    static constexpr UiIconOps kIconOps = {IconTexture, nullptr, nullptr, nullptr};

    // Items of the weapon sets: two weapons, an off-hand item, an armour piece, a bundle.
    static constexpr uint32_t kSword = 34201, kShield = 34202, kAxe = 34203, kHelm = 34204, kBundle = 34205;

    void SetUp() override {
        GmItemTest::SetUp();
        UiIconSetOps(&kIconOps);
        Serve(Item(kSword, 2, 1) + ";" + Item(kShield, 12, 1) + ";" + Item(kAxe, 2, 1) + ";" + Item(kHelm, 4, 1) +
              ";" + Item(kBundle, 6, 1) + ";words 317 7 34201 51 0;words 317 7 34202 51 1;words 317 7 34203 51 3;" +
              "words 317 7 34204 52 0;words 317 7 34205 52 1;words 326 7 0 34201 34202;words 326 7 1 34203 0");
        FrameGetKeyRemapTable(KEYS, m_savedKeys);
        Sent();
    }
    void TearDown() override {
        FrameSetKeyRemapTable(KEYS, m_savedKeys);
        GmItemTest::TearDown();
        UiIconSetOps(nullptr);
    }
    // The sets in use (bit n: set n), then a bar of that size.
    FrameId MakeBar(uint32_t sets, Coord2f size = {200, 52}) {
        for (uint32_t set = 0; set < 4; ++set)
            UiGetOps()->prefSetFlag(PREF_FLAG_EQUIP_SET_1 + set, (sets >> set) & 1);
        // In the view, over its other windows, where the pointer reaches it.
        m_bar = Make(GmWeaponBarProc, nullptr, 0, {100, 100}, size, View(), kBarCode);
        FrameSetDepth(m_bar, 20);
        Tick();
        return m_bar;
    }
    // A set's preference changed, announced as the preferences do.
    static void SetInUse(uint32_t set, uint32_t on) {
        UiGetOps()->prefSetFlag(PREF_FLAG_EQUIP_SET_1 + set, on);
        UiMsgPrefChanged changed{PREF_FLAG_EQUIP_SET_1 + set, on};
        FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
    }
    FrameId SlotOf(uint32_t set) const { return FrameGetChild(m_bar, GmWeaponBarSlotCode(set)); }
    void Select(uint32_t set) {
        FrameSendMsg(m_bar, GM_WEAPON_BAR_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{set}), nullptr);
    }
    // Binds engine key to key action.
    static void Bind(uint32_t key, uint32_t action) {
        uint32_t table[KEYS];
        FrameGetKeyRemapTable(KEYS, table);
        table[key] = action;
        FrameSetKeyRemapTable(KEYS, table);
    }
    // A key held or let go, as the event layer sees it.
    static void Hold(uint32_t key, bool down) {
        const uint32_t words[3] = {key, 0, 0};
        EvtOsObserve(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof words, words);
    }
    // The alpha a slot's model is drawn with: 255 lit (its set is active), 0 not, -1 no model.
    static int Alpha(FrameId slot) {
        const auto& models = Models(slot, GM_WEAPON_SLOT_CONTENT_LAYER);
        if (models.empty())
            return -1;
        return static_cast<int>(IGrModelGetSubmodel(IGrModelFromHandle(models[0]), 0)->colour >> 24);
    }
    // The sets drawn lit, after the scale animation has run out.
    std::string Lit() {
        Run(0.3f);
        std::string lit;
        for (uint32_t set = 0; set < 4; ++set)
            if (SlotOf(set) && Alpha(SlotOf(set)) == 255)
                lit += std::to_string(set);
        return lit;
    }

    static constexpr int32_t kBarCode = 300;
    FrameId m_bar = 0;
    uint32_t m_savedKeys[KEYS] = {};
};

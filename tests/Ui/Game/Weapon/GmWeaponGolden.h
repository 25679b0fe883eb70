// The fixture of the weapon bars' golden pictures: item icons drawn as item art is (a disc
// of one colour by item id on a transparent ground, so that a slot's frame shows round it),
// all four weapon sets switched on, and two of them armed in the item module: a sword and a
// shield in set 0, an axe in set 1, set 1 active.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../UiGoldenFixture.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Pref/PrIds.h"
#include "Ui/UiIcon.h"
#include "Ui/UiOps.h"

inline HGrTexture GmWeaponGoldenIcon(uint32_t item) {
    static constexpr uint32_t kColors[3] = {0xFFE0E0E0, 0xFF909090, 0xFFB0B0B0};
    std::vector<uint32_t> pixels(16 * 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) <= 10 * 10)
                pixels[static_cast<size_t>(y * 16 + x)] = kColors[item % 3];
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1, 0);
}
inline constexpr UiIconOps kGmWeaponGoldenIcons = {GmWeaponGoldenIcon, nullptr, nullptr, nullptr};

inline void GmWeaponGoldenArmTwoSets() {
    for (const char* step : {"323 7 0", "352 35701 0x100 2 0 0 0 0 0 10 4001 1", "352 35702 0x100 12 0 0 0 0 0 10 4002 1",
                             "352 35703 0x100 2 0 0 0 0 0 10 4003 1", "326 7 0 35701 35702", "326 7 1 35703 0",
                             "327 7 1"})
        ASSERT_TRUE(UiGoldenServe(std::string("words ") + step, ItCliMsgDispatch)) << step;
}

class GmWeaponGoldenFixture : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        UiIconSetOps(&kGmWeaponGoldenIcons);
        m_before = UiGetOps();
        m_ops = *m_before;
        m_ops.prefFlag = [](uint32_t pref) -> uint32_t {
            return pref >= PREF_FLAG_EQUIP_SET_1 && pref < PREF_FLAG_EQUIP_SET_1 + 4;
        };
        UiSetOps(&m_ops);
        GmWeaponGoldenArmTwoSets();
    }
    void TearDown() override {
        if (m_before) {
            ItCliReset();
            UiIconShutdown();
            UiSetOps(m_before);
            UiIconSetOps(nullptr);
        }
        UiGoldenFixture::TearDown();
    }

    const UiOps* m_before = nullptr;
    UiOps m_ops{};
};

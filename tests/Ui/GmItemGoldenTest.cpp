// Items' golden pictures on the OpenGL ES 3 device: slots tinted by the items' rarity (under
// their icons) with their counts beside an item whose icon file is still being fetched (the
// placeholder), and an item's tooltip with its stack line.
#include "UiGoldenFixture.h"

#include <string>

#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/UiIcon.h"

namespace GmItemGoldenTest_cpp {

namespace {

// Item icons of one colour each by item id.
const UiIconOps kGmItemGoldenIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};
// An icon file the archive holds (a piece of the interface's art) and one it does not.
constexpr uint32_t kGmItemGoldenFileHeld = 108152, kGmItemGoldenFileMissing = 0x7A11;

// An item with full detail as the server sends it: id, icon file, flags, quantity, and the
// coded base name (two characters a word).
std::string GmItemGoldenItem(uint32_t id, uint32_t file, uint32_t flags, uint32_t quantity,
                             const std::u16string& name = u"") {
    std::string step = "words 352 " + std::to_string(id) + " " + std::to_string(file) + " 2 0 0 0 0 " +
                       std::to_string(flags) + " 10 " + std::to_string(4000 + id) + " " + std::to_string(quantity);
    for (size_t i = 0; i < name.size(); i += 2) {
        const uint32_t low = name[i], high = i + 1 < name.size() ? name[i + 1] : 0;
        step += " " + std::to_string(low | high << 16);
    }
    return step;
}

class GmItemGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        m_tintBefore = PrefGetFlag(PREF_FLAG_ITEM_RARITY_TINT);
        UiIconSetOps(&kGmItemGoldenIcons);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            PrefStoreFlag(PREF_FLAG_ITEM_RARITY_TINT, m_tintBefore, false);
            UiIconShutdown();
            UiIconSetOps(nullptr);
        }
        UiGoldenFixture::TearDown();
    }
    uint32_t m_tintBefore = 0;
};

}  // namespace

TEST_F(GmItemGoldenTest, RarityTintsCountsAndAPlaceholderMatchTheirGolden) {
    PrefStoreFlag(PREF_FLAG_ITEM_RARITY_TINT, 1, false);
    // Plain, green, red (green and the second bit), purple and gold items, then one whose icon
    // file is not there yet.
    const uint32_t flags[] = {0, 0x10, 0x10000010, 0x400000, 0x20000, 0};
    UiGoldenServe("words 323 7 0", ItCliMsgDispatch);
    for (uint32_t i = 0; i < 6; ++i)
        UiGoldenServe(GmItemGoldenItem(i + 1, i == 5 ? kGmItemGoldenFileMissing : kGmItemGoldenFileHeld, flags[i],
                                       i + 2),
                      ItCliMsgDispatch);
    CLogCapture log;
    const FrameId ground = StartGround();
    for (uint32_t i = 0; i < 6; ++i) {
        const GmCtlItemImageParam param{GM_CTL_ITEM_STYLE_COUNT, 0, i + 1, GM_CTL_ITEM_TYPE_ITEM};
        Make(ground, GmCtlItemImageProc, &param, 0, {8 + 52.0f * static_cast<float>(i), 100}, {45, 45});
    }
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmItemTints", picture);
}

TEST_F(GmItemGoldenTest, AnItemsTooltipWithItsStackLineMatchesItsGolden) {
    // One item named by text 5, less than a stack of 100; its names uncoloured (the colour
    // wrappers are the item module's texts, which the interface's strings leave out).
    constexpr uint32_t kNameText = 5, kTextFlags = 0xFE;
    UiGoldenServe("words 323 7 0", ItCliMsgDispatch);
    UiGoldenServe(GmItemGoldenItem(1, kGmItemGoldenFileHeld, 0, 1, TextEncodeId(kNameText)), ItCliMsgDispatch);
    CLogCapture log;
    const FrameId ground = StartGround();
    const GmTipItemStackParam param{1, 100, kTextFlags};
    const FrameId tip = Make(ground, GmTipItemStackProc, &param, 0, {20, 100}, {260, 100});
    Settle();
    // Sized as the tooltip measures its content once its texts have come, with its insets.
    Coord2f size{};
    FrameMeasure(&size, tip, Coord2f{260, 200});
    float insets[4] = {};
    FrameGetInsets(tip, insets);
    FrameSetRect(tip, Coord2f{20, 100}, Coord2f{size.x + insets[0] + insets[2], size.y + insets[1] + insets[3]});
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmTipItem", picture);
}

}  // namespace GmItemGoldenTest_cpp

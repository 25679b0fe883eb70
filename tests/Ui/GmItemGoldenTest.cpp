// Items' golden pictures on the OpenGL ES 3 device: slots tinted by the items' rarity (under
// their icons) with their counts beside an item whose icon file is still being fetched (the
// placeholder), and an item's tooltip with its stack line.
#include "UiGoldenFixture.h"

#include <string>

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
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
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        step += ' ';
        step += std::to_string(low | high << 16);
    }
    return step;
}

// Whether the stack tooltip's name and stack line have their decoded texts (the description,
// text 1, decodes to nothing).
bool GmItemGoldenTextsDecoded(FrameId tip) {
    for (const int32_t child : {GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_STACK}) {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(FrameGetChild(tip, child), &text);
        if (!text.Count() || !text[0])
            return false;
    }
    return true;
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
    // One item named by text 5, less than a stack of 100; its names in the common colour.
    constexpr uint32_t kNameText = 5, kTextFlags = 0xFF;
    UiGoldenServe("words 323 7 0", ItCliMsgDispatch);
    UiGoldenServe(GmItemGoldenItem(1, kGmItemGoldenFileHeld, 0, 1, TextEncodeId(kNameText)), ItCliMsgDispatch);
    CLogCapture log;
    const FrameId ground = StartGround();
    const GmTipItemStackParam param{1, 100, kTextFlags};
    const FrameId tip = Make(ground, GmTipItemStackProc, &param, 0, {20, 100}, {260, 100});
    // Sized as the tooltip measures itself (insets included) once its texts have come:
    // a coloured name decodes over more passes than a plain one (its colour's text wraps it),
    // and measured before it, the tooltip is only its insets wide.
    for (int pass = 0; pass < 50 && !GmItemGoldenTextsDecoded(tip); ++pass)
        Settle();
    ASSERT_TRUE(GmItemGoldenTextsDecoded(tip));
    Coord2f size{};
    FrameMeasure(&size, tip, Coord2f{260, 200});
    FrameSetRect(tip, Coord2f{20, 100}, size);
    Settle();
    // From its top down: the name, the (empty) description without the 5 units that only
    // stand above a description with a height, a line, the stack line, each placement taking
    // its own height once, so the stack line stays inside the insets.
    FrameRect inner{}, name{}, description{}, line{};
    FrameGetInnerRect(tip, &inner);
    FrameGetOuterRect(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME), &name);
    FrameGetOuterRect(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), &description);
    FrameGetOuterRect(FrameGetChild(tip, GM_TIP_ITEM_CHILD_STACK), &line);
    EXPECT_FLOAT_EQ(name.y1, inner.y1);
    EXPECT_FLOAT_EQ(description.y1 - description.y0, 0.0f);
    EXPECT_FLOAT_EQ(name.y0 - description.y1, 0.0f);
    EXPECT_FLOAT_EQ(description.y0 - line.y1, FrameGetFontHeight(tip));
    EXPECT_GE(line.y0, inner.y0);
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmTipItem", picture);
}

}  // namespace GmItemGoldenTest_cpp

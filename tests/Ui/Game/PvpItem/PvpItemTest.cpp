// The PvP equipment window's lists: what each offers a character of a profession.
// test-namespaces: global (it defines the members of the fixture its header declares)
#include "PvpItemTest.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/PvpItem/PvpItemCreate.h"
#include "Ui/Game/PvpItem/PvpItemList.h"

// Drives the PvP equipment window the way a player would and reads its state back from the live
// frames. Open comes first: it enters the game, serves the unlocks, shows the window and stores it
// in m_window, which the other helpers look up from. Page, List, Rows, Row and Selected find
// frames by child code, while ShowPage and ClickOn send pointer input. Creations reads the
// requests that result. The tests at the end check the item lists per profession, the empty
// window, the upgrade fit rule and the sort order.
void PvpItemTest::Open(bool pvp, uint32_t profession, const std::vector<uint32_t>& owned, uint32_t heroProfession,
                       uint32_t page, const std::string& steps) {
    TplCharacter who;
    who.pvp = pvp;
    who.primary = profession;
    who.heroPrimary = heroProfession;
    Enter(MISSION_MAP_OUTPOST, who);
    std::string unlocks;
    // One record per unlock, then a closing one: owning 384 gives "words 26 384 0;words 27",
    // owning nothing just "words 27".
    for (uint32_t unlock : owned)
        unlocks += "words 26 " + std::to_string(unlock) + " 0;";
    Serve(unlocks + "words 27");
    GmViewDialogShow(View(), DLG_PVP_ITEM_CREATE, true, nullptr);
    Tick();
    m_window = DialogGetFrame(View(), DLG_PVP_ITEM_CREATE);
    // Sized before the records arrive, so a test wanting another size must set m_windowSize before
    // calling Open.
    FrameSetRect(m_window, Coord2f{100, 40}, m_windowSize);
    // A caller's steps replace the two empty records instead of adding to them, so they must carry
    // their own 347 records.
    Serve(steps.empty() ? "words 347 7 0;words 347 9 0" : steps);
    Tick();
    // A character not made for PvP gets no pages, hence no tab to click.
    if (FrameGetChild(m_window, PVP_CHILD_PAGES))
        ShowPage(page);
    // Drops the requests made while opening, so a test sees only those it causes itself.
    Sent();
}

void PvpItemTest::ShowPage(uint32_t page) {
    // A tab's code is the complement of its page number: page 0 is -1, page 1 is -2.
    ClickOn(FrameGetChild(FrameGetChild(m_window, PVP_CHILD_PAGES), ~static_cast<int32_t>(page)));
}

FrameId PvpItemTest::Page(uint32_t page) const {
    const FrameId pages = FrameGetChild(m_window, PVP_CHILD_PAGES);
    return static_cast<FrameId>(CtlSendMsgArgGet(pages, CTL_PAGE_MSG_GET_PAGE_FRAME, page));
}

FrameId PvpItemTest::List(int32_t code, uint32_t page) const {
    return FrameGetChild(Page(page), code);
}

std::vector<int32_t> PvpItemTest::Rows(int32_t list, uint32_t page) const {
    const FrameId rows = PvpItemListGetRows(List(list, page));
    std::vector<int32_t> codes;
    FrameId frame = 0;
    int32_t code = -1;
    CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    // The cap ends the walk even if the list kept handing out rows.
    while (frame && codes.size() < 400) {
        codes.push_back(code);
        const int32_t last = code;
        // Cleared so that a call finding no further row ends the loop instead of repeating the
        // last one.
        frame = 0;
        CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_AFTER, last, &frame, &code);
    }
    return codes;
}

FrameId PvpItemTest::Row(int32_t list, int32_t code, uint32_t page) const {
    return CtlFrameListGetItemFrameId(PvpItemListGetRows(List(list, page)), code);
}

intptr_t PvpItemTest::Selected(int32_t list, uint32_t page) const {
    return static_cast<intptr_t>(CtlSendMsgGet(List(list, page), PVP_LIST_MSG_GET_SELECTED));
}

void PvpItemTest::ClickOn(FrameId frame) {
    FrameRect rect{};
    FrameGetOuterRect(frame, &rect);
    // The centre must be visible and uncovered, or the click lands on another frame.
    const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
    Move(x, y);
    Down(x, y);
    Up(x, y);
    Tick();
}

std::vector<std::vector<uint32_t>> PvpItemTest::Creations() {
    std::vector<std::vector<uint32_t>> creations;
    // Reading empties the record of sent requests, so other kinds are lost here; a test that wants
    // them must call Sent first.
    for (std::vector<uint32_t>& record : Sent())
        if (!record.empty() && record[0] == 134)
            creations.push_back(std::move(record));
    return creations;
}

namespace {

struct ProfessionCase {
    uint32_t profession;
    std::vector<int32_t> items;
};
class PvpItemProfessionTest : public PvpItemTest, public ::testing::WithParamInterface<ProfessionCase> {};

TEST_P(PvpItemProfessionTest, TheItemListOffersTheItemsOfTheCharactersProfession) {
    Open(true, GetParam().profession, {});
    ASSERT_NE(m_window, 0u);
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS), GetParam().items);
    // No PvP item is worn: the first offered one is chosen.
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), GetParam().items[0]);
}
INSTANTIATE_TEST_SUITE_P(Professions, PvpItemProfessionTest,
                         ::testing::Values(ProfessionCase{9, {330, 333}}, ProfessionCase{2, {331, 332, 333}}));

TEST_F(PvpItemTest, ACharacterNotMadeForPvpSeesAnEmptyWindow) {
    Open(false, 9, {});
    // Without this, the missing children below would prove nothing.
    ASSERT_NE(m_window, 0u);
    for (int32_t code : {PVP_CHILD_ROSTER, PVP_CHILD_CREATE, PVP_CHILD_EQUIP, PVP_CHILD_PAGES, PVP_CHILD_TEXT})
        EXPECT_EQ(FrameGetChild(m_window, code), 0u) << code;
    EXPECT_TRUE(Sent().empty());
}

TEST(PvpItemRows, UpgradesFitTheirItemTypes) {
    struct Case {
        uint32_t itemType;
        std::vector<uint32_t> fits, misses;
    };
    // Class 0 separates types 7 and 11: both refuse 40, but only 7 takes 0.
    const Case cases[] = {
        {12, {39, 40, 12}, {37, 38, 41, 0}},  // a shield
        {2, {37, 38, 40, 2}, {39, 41, 0}},
        {22, {37, 40, 41, 22}, {38, 39}},
        {7, {0, 7}, {37, 40}},
        {PVP_ITEM_TYPE_ANY, {0, 12, 41}, {}},
        {11, {11}, {0, 40}},
    };
    for (const Case& c : cases) {
        for (uint32_t d : c.fits)
            EXPECT_TRUE(PvpUpgradeFitsType(c.itemType, d)) << c.itemType << " " << d;
        for (uint32_t d : c.misses)
            EXPECT_FALSE(PvpUpgradeFitsType(c.itemType, d)) << c.itemType << " " << d;
    }
}

TEST(PvpItemRows, TheEquippedRowLeadsThenUsableItemsThenTheRest) {
    // Both groups start in descending order, so the result also shows each sorted by index: 331,
    // 40 becomes 40, 331. Row 0 leads although the predicate rejects it.
    std::vector<uint32_t> rows{333, 12, 0, 331, 40};
    PvpItemListSort(&rows, [](uint32_t index) { return index == 331 || index == 40; });
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 40, 331, 12, 333}));
}

}  // namespace

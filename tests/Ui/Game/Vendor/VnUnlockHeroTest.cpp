// The merchant's hero unlock page against the test game server: the offered heroes, their
// costs against the reward points, the model of the selected one and the unlock.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Char/Cli/ChCliContext.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/GmItemTest.h"
#include "Ui/UiTest.h"
#include "Ui/UiChFake.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"
#include "Ui/Game/Vendor/VnUnlockHero.h"
#include "fakes/TestFont.h"

namespace VnUnlockHeroTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// Heroes of the table: ids below 13 cost 3000 points, ids from 13 to 25 cost 6000.
constexpr uint32_t kLocked = 3, kOwned = 5, kDear = 14;

std::string N(uint32_t value) {
    return std::to_string(value);
}
void* AsData(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

class VnUnlockHeroTest : public GmItemTest {
protected:
    VnUnlockHeroTest() { m_withContent = true; }
    void SetUp() override {
        GmItemTest::SetUp();
        Points(5000);
        Serve("words 195 33;words 194 14 0");
        Sent();
    }
    void Points(uint32_t points) {
        std::string stats = "words 232";
        for (uint32_t stat = 0; stat < VN_REWARD_POINTS_STAT; ++stat)
            stats += " 0";
        Serve(stats + " " + N(points));
    }
    // The server's offer: {hero, profession, two model words, unlocked} each.
    void Offer(const std::vector<Words>& heroes) {
        std::string step = "words 119 0 " + N(static_cast<uint32_t>(heroes.size()));
        for (const Words& hero : heroes)
            // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
            // for an overlapping copy (-Wrestrict, a false positive).
            for (uint32_t word : hero) {
                step += ' ';
                step += N(word);
            }
        Serve(step);
    }
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    FrameId List() const { return CtlViewGetPage(FrameGetChild(Child(VN_UNLOCK_HERO_CHILD_LIST), VN_HERO_LIST_CHILD_VIEW)); }
    FrameId Entry(uint32_t hero) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(hero)); }
    void Select(uint32_t hero) const { FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, AsData(hero), nullptr); }
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    static void Click(FrameId button) { FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static uint32_t Colour(FrameId text) {
        uintptr_t colour = 0;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        return static_cast<uint32_t>(colour);
    }
    // An entry's cost text and colour.
    std::string EntryCost(uint32_t hero) const {
        const FrameId cost = FrameGetChild(Entry(hero), VN_HERO_ENTRY_CHILD_COST);
        return Text(cost) + " " + std::to_string(Colour(cost) == VN_HERO_COLOR_UNLOCKED ? 0 : Colour(cost) == VN_HERO_COLOR_SHORT ? 1 : 2);
    }
    // How a text frame draws: "halo" when every line carries the halo effect, "plain" when none
    // does, "none" while it draws nothing.
    static std::string TextEffect(FrameId text) {
        size_t lines = 0, halo = 0;
        for (HGrModel model : Models(text, 6))
            if (const TestFontModel* line = TestFontFindModel(model)) {
                ++lines;
                halo += (line->effects & FONT_EFFECT_HALO) ? 1 : 0;
            }
        return lines == 0 ? "none" : halo == lines ? "halo" : halo == 0 ? "plain" : "mixed";
    }
    std::string PageCost() const {
        const FrameId cost = Child(VN_UNLOCK_HERO_CHILD_COST);
        if (!Shown(cost))
            return "";
        return Text(cost) + " " + std::to_string(Colour(cost) == VN_HERO_COLOR_UNLOCKED ? 0 : Colour(cost) == VN_HERO_COLOR_SHORT ? 1 : 2);
    }
};

TEST_F(VnUnlockHeroTest, OfferedHeroesShowTheirCostsAndAnUnlockedOneIsGreyAndNeverUnlockable) {
    ASSERT_NE(Page(), 0u);
    EXPECT_EQ(Text(Child(VN_UNLOCK_HERO_CHILD_POINTS)), "[1070|5000]");
    EXPECT_FALSE(Shown(Child(VN_UNLOCK_HERO_CHILD_COST)));  // nothing offered, nothing selected
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_HERO_CHILD_ACCEPT)));
    CLogCapture log;
    Offer({{kLocked, 1, 0x100, 0x200, 0}, {kOwned, 2, 0x100, 0x200, 1}, {kDear, 3, 0x100, 0x200, 0},
           {38, 1, 0x100, 0x200, 0}, {7, 12, 0x100, 0x200, 0}});
    size_t refused = 0;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        refused += line.rfind("VnUnlockHero", 0) == 0 ? 1 : 0;
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(Entry(38), 0u);
    EXPECT_EQ(Entry(7), 0u);
    EXPECT_EQ(PageCost(), "[54516|3000] 2");  // the first offer starts selected
    // cost text, 0 grey / 1 red / 2 normal
    struct Case {
        uint32_t points, hero;
        std::string entry, page;
        bool accept;
    };
    const Case cases[] = {
        {5000, kLocked, "[4|3000] 2", "[54516|3000] 2", true},
        {5000, kOwned, "[1076] 0", "[54559|[61136]] 0", false},
        {5000, kDear, "[4|6000] 1", "[54516|6000] 1", false},
        {2999, kLocked, "[4|3000] 1", "[54516|3000] 1", false},  // the points dropped below the cost
        {3000, kLocked, "[4|3000] 2", "[54516|3000] 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        Points(c.points);
        Select(c.hero);
        EXPECT_EQ(Text(Child(VN_UNLOCK_HERO_CHILD_POINTS)), "[1070|" + N(c.points) + "]");
        EXPECT_EQ(EntryCost(c.hero), c.entry);
        EXPECT_EQ(PageCost(), c.page);
        EXPECT_EQ(Enabled(Child(VN_UNLOCK_HERO_CHILD_ACCEPT)), c.accept);
    }
    // Offered again, an entry stays one entry; an unlocked one stays unlocked.
    Offer({{kOwned, 2, 0x100, 0x200, 0}});
    Select(kOwned);
    EXPECT_EQ(EntryCost(kOwned), "[1076] 0");
    EXPECT_FALSE(Enabled(Child(VN_UNLOCK_HERO_CHILD_ACCEPT)));
}

TEST_F(VnUnlockHeroTest, AnEntrysNameAndCostDrawWithAHaloThePagesCostWithout) {
    // The texts as the interface's string files have them.
    LoadForms();
    UiTestTextUseStringFiles();
    Offer({{kLocked, 1, 0x100, 0x200, 0}, {kOwned, 2, 0x100, 0x200, 1}});
    FrameSetRect(DialogGetFrame(View(), DLG_VENDOR), Coord2f{20, 20}, Coord2f{480, 440});
    Tick();
    for (int i = 0; i < 4; ++i) {
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
    }
    struct Case {
        const char* what;
        FrameId text;
        const char* effect;
    };
    const Case cases[] = {
        {"locked name", FrameGetChild(Entry(kLocked), VN_HERO_ENTRY_CHILD_NAME), "halo"},
        {"locked cost", FrameGetChild(Entry(kLocked), VN_HERO_ENTRY_CHILD_COST), "halo"},
        {"unlocked name", FrameGetChild(Entry(kOwned), VN_HERO_ENTRY_CHILD_NAME), "halo"},
        {"unlocked tag", FrameGetChild(Entry(kOwned), VN_HERO_ENTRY_CHILD_COST), "halo"},
        {"page cost", Child(VN_UNLOCK_HERO_CHILD_COST), "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextEffect(c.text), c.effect) << c.what;
}

// Every hero of the table is listed by a name of its own, before its profession.
TEST_F(VnUnlockHeroTest, TheListNamesEveryHero) {
    LoadForms();  // the interface's content, its string files among it
    UiTestTextUseStringFiles();
    std::vector<Words> offer;
    for (uint32_t hero = 1; ConstHeroTryGetClientData(hero); ++hero)
        offer.push_back({hero, 1, 0x100, 0x200, 0});
    ASSERT_GT(offer.size(), 1u);
    for (size_t first = 0; first < offer.size(); first += 32)  // a record offers 32 at the most
        Offer({offer.begin() + static_cast<std::ptrdiff_t>(first),
               offer.begin() + static_cast<std::ptrdiff_t>(std::min(first + 32, offer.size()))});
    std::set<std::u16string> names;
    for (const Words& hero : offer) {
        SCOPED_TRACE(hero[0]);
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(Entry(hero[0]), VN_HERO_ENTRY_CHILD_NAME), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr,
                     &coded);
        ASSERT_NE(coded.Count(), 0u);
        const std::u16string shown = UiTestShown(coded.Ptr()), profession = u" (Knight)";
        ASSERT_GT(shown.size(), profession.size());
        EXPECT_EQ(shown.substr(shown.size() - profession.size()), profession);
        names.insert(shown.substr(0, shown.size() - profession.size()));
    }
    EXPECT_EQ(names.size(), offer.size());  // one name each
    EXPECT_EQ(names.count(u""), 0u);
}

TEST_F(VnUnlockHeroTest, AnUnlockIsSentAndItsAnswerMarksTheHeroOrShowsTheRefusal) {
    Offer({{kLocked, 1, 0x100, 0x200, 0}, {kDear, 3, 0x100, 0x200, 0}});
    Select(kLocked);
    const FrameId accept = Child(VN_UNLOCK_HERO_CHILD_ACCEPT);
    ASSERT_TRUE(Enabled(accept));
    Click(accept);
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x0E000000 | kLocked}}));
    EXPECT_FALSE(Enabled(accept));
    Serve("words 197 14 3");
    EXPECT_NE(FrameGetChild(Page(), VN_UNLOCK_HERO_CHILD_ERROR), 0u);
    EXPECT_TRUE(Enabled(accept));
    EXPECT_EQ(EntryCost(kLocked), "[4|3000] 2");
    Click(accept);
    Sent();
    Serve("words 203 14");
    EXPECT_EQ(EntryCost(kLocked), "[1076] 0");
    EXPECT_EQ(PageCost(), "[54559|[61134]] 0");
    EXPECT_FALSE(Enabled(accept));
    // A double click on an entry is the accept button's click.
    Select(kDear);
    Points(6000);
    FrameMouseMsg press{0, 0, 0, 1, 1, 0, 0};
    FrameNotifyParent(Entry(kDear), 9, &press, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{59, 0x0E000000 | kDear}}));
}

TEST_F(VnUnlockHeroTest, TheSelectedHeroIsShownAsAModelUnlessTheListAreaIsTooSmall) {
    const FrameId list = FrameCreate(View(), 0, 906, VnUnlockHeroListProc, nullptr, nullptr);
    const FrameId detail = FrameGetChild(list, VN_HERO_LIST_CHILD_DETAIL);
    const FrameId model = FrameGetChild(detail, VN_HERO_DETAIL_CHILD_MODEL);
    const FrameId entries = CtlViewGetPage(FrameGetChild(list, VN_HERO_LIST_CHILD_VIEW));
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 400});
    Tick();
    EXPECT_FALSE(Shown(model));
    UiChFakeTake();
    CharHeroData hero{};
    hero.hero = kLocked;
    hero.value[0] = 1;
    hero.value[2] = 0x100;
    hero.value[3] = 0x200;
    FrameSendMsg(list, VN_HERO_LIST_MSG_ADD, &hero, nullptr);  // the first starts selected
    EXPECT_EQ(UiChFakeTake({"monster"}), (std::vector<std::string>{"monster 512 256"}));  // the offer's model words
    Tick();
    EXPECT_TRUE(Shown(detail));
    EXPECT_TRUE(Shown(model));
    EXPECT_EQ(Text(FrameGetChild(detail, VN_HERO_DETAIL_CHILD_PROFESSION)), "[97001]");
    // Taller than half the area: hidden.
    constexpr float kDetail = VN_HERO_MODEL_WIDTH + VN_HERO_MODEL_EXTRA;
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 2 * kDetail - 1});
    Tick();
    EXPECT_FALSE(Shown(detail));
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 2 * kDetail});
    Tick();
    EXPECT_TRUE(Shown(detail));
    // Model words that name no file: the hero is shown without a model.
    CLogCapture log;
    CharHeroData bare = hero;
    bare.hero = kDear;
    bare.value[3] = 0;
    FrameSendMsg(list, VN_HERO_LIST_MSG_ADD, &bare, nullptr);
    FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SELECTION, AsData(kDear), nullptr);
    EXPECT_EQ(UiChFakeTake({"monster"}), std::vector<std::string>{});
    EXPECT_FALSE(Shown(model));
    EXPECT_TRUE(Shown(FrameGetChild(detail, VN_HERO_DETAIL_CHILD_NAME)));
    size_t refused = 0;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        refused += line.rfind("VnUnlockHero", 0) == 0 ? 1 : 0;
    EXPECT_EQ(refused, 1u);
    // No selection: the panel's parts go.
    FrameSendMsg(entries, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
    EXPECT_FALSE(Shown(model));
    FrameDestroy(list);
}

// The detail panel places the name and the profession by their measures: a text that changes
// after the panel was laid out (a string file that answers late) lays it out again.
TEST_F(VnUnlockHeroTest, ANameThatChangesAfterTheDetailWasLaidOutKeepsTheProfessionBelowIt) {
    const FrameId list = FrameCreate(View(), 0, 906, VnUnlockHeroListProc, nullptr, nullptr);
    const FrameId detail = FrameGetChild(list, VN_HERO_LIST_CHILD_DETAIL);
    const FrameId name = FrameGetChild(detail, VN_HERO_DETAIL_CHILD_NAME);
    const FrameId profession = FrameGetChild(detail, VN_HERO_DETAIL_CHILD_PROFESSION);
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{300, 400});
    CharHeroData hero{};
    hero.hero = kLocked;
    hero.value[0] = 1;
    FrameSendMsg(list, VN_HERO_LIST_MSG_ADD, &hero, nullptr);
    ServeTexts();
    Tick();
    auto rect = [](FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return r;
    };
    float heights[2] = {};
    int step = 0;
    for (const char16_t* text : {u"Two\nlines", u"One line"}) {
        CtlTextSetText(name, text);
        Tick();
        // Rows run down from the panel's top (y grows upward).
        EXPECT_FLOAT_EQ(rect(name).y1, rect(detail).y1) << step;
        EXPECT_FLOAT_EQ(rect(profession).y1, rect(name).y0) << step;
        heights[step++] = rect(name).y1 - rect(name).y0;
    }
    EXPECT_GT(heights[0], heights[1]);
    EXPECT_GE(heights[1], FrameGetFontHeight(name));
    FrameDestroy(list);
}

}  // namespace

}  // namespace VnUnlockHeroTest_cpp

// The collector and crafting pages against the test game server: trophies counted and handed
// over smallest stacks first, offers crafted from the material stacks with their costs
// against what the player holds, and the server's offers that name no usable recipe.
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnCollect.h"
#include "Ui/Game/Vendor/VnCraft.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnQuantity.h"
#include "Ui/GmItemTest.h"
#include "Ui/Services/UiConstRows.h"

namespace VnCraftTest_cpp {

namespace {

using Words = std::vector<uint32_t>;
using Calls = std::vector<std::string>;

// Drives the collector and crafting pages by serving game messages as text, then checks the child
// frames, the words sent back and the calls made on the view. The fixture substitutes four
// formulas and an empty 24-slot bag, and its helpers fill that bag, open a page through a
// merchant's conversation, and select, type and click in it. Items have to be served before the
// conversation that lists them. Sent and ViewCalls are drained in SetUp, so a test sees only what
// it caused itself.
constexpr uint32_t kCraftMerchant = 33;
constexpr uint32_t kCraftElementModifier = 592;
constexpr uint32_t kCraftIron = 5, kCraftWood = 6;
// The test's formulas: 2 iron a unit; 100 gold; one wood a unit; element 41 and 2 iron.
constexpr uint32_t kCraftIronFormula = 1400, kCraftGoldFormula = 1401, kCraftWoodFormula = 1402,
                   kCraftBadFormula = 1403;
const uint32_t kCraftIronCost[] = {kCraftIron, 2, 0, 0};
const uint32_t kCraftWoodCost[] = {kCraftWood, 1, 0, 0};
// The first element is one past the last valid one, so this formula mixes an unusable material
// with a usable one.
const uint32_t kCraftBadCost[] = {ITEM_ELEMENTS, 1, 0, 0, kCraftIron, 2, 0, 0};
// Indexed by formula id minus kCraftIronFormula, so the order must follow the constants above. A
// new entry also needs the upper bound in CraftFormula moved.
const ConstItemFormulaRec kCraftFormulas[] = {
    {{0, 0, 0, 1}, {kCraftIronCost}},
    {{0, 100, 0, 0}, {nullptr}},
    {{0, 0, 0, 1}, {kCraftWoodCost}},
    {{0, 0, 0, 2}, {kCraftBadCost}},
};
const ConstItemFormulaRec* CraftFormula(uint32_t formula) {
    if (formula >= kCraftIronFormula && formula <= kCraftBadFormula)
        return &kCraftFormulas[formula - kCraftIronFormula];
    return UiConstRowsDefault()->formula(formula);
}

std::string CraftN(uint32_t value) {
    return std::to_string(value);
}

class VnCraftTest : public GmItemTest {
protected:
    // The base fixture comes up first, since the bag is served through it. The formulas are
    // replaced before any page can ask for one.
    void SetUp() override {
        GmItemTest::SetUp();
        m_rows = *UiConstRowsDefault();
        m_rows.formula = CraftFormula;
        UiConstRowsSet(&m_rows);
        // A bag of 24 slots in slot 4 for the materials and trophies.
        Serve(Item(23, ITEM_TYPE_BAG, 1) + ";words 318 7 1 4 55 24 23");
        // Throws away what the setup itself caused, so that the first Sent and ViewCalls of a test
        // start empty.
        Sent();
        ViewCalls();
    }
    void TearDown() override {
        // Must happen before the fixture goes away, because the global rows point at its m_rows.
        UiConstRowsSet(nullptr);
        GmItemTest::TearDown();
    }
    // An item put into the bag of slot 4.
    void Carry(uint32_t id, const std::string& record) {
        // Slots are handed out in order and not checked against the bag's 24. The fullest test
        // uses 18 of them; a test that empties the bag can set m_nextSlot back to 0.
        Serve(record + ";words 317 7 " + CraftN(id) + " 55 " + CraftN(m_nextSlot++));
    }
    void Material(uint32_t id, uint32_t element, uint32_t quantity) {
        Carry(id, Item(id, ITEM_TYPE_MATERIAL, quantity));
        // The element is written straight into the client's item once Carry has made it known. It
        // sits above the low 8 bits, below the modifier: iron (5) gives 0x25000500.
        ItCliItemFind(id)->code = {kCraftElementModifier << 20 | element << 8, ITEM_CODE_TERMINATOR};
    }
    // An offer: formula (none: ITEM_FORMULAS), formula count and flags.
    void Offer(uint32_t id, uint32_t formula, uint32_t count, uint32_t flags = 0x80000) {
        // On the wire 0 means no formula, so real ids are shifted by one: 1400 is sent as 1401.
        const uint32_t coded = formula == ITEM_FORMULAS ? 0 : formula + 1;
        Serve("words 352 " + CraftN(id) + " " + CraftN(kFileId) + " 2 0 0 " + CraftN(coded) + " " + CraftN(count) +
              " " + CraftN(flags) + " 10 " + CraftN(4000 + id) + " 1");
    }
    // The conversation and the messages that follow it go out in one Serve, separated by
    // semicolons, so a page is opened by a single call.
    void Talk(const std::string& closings) { Serve("words 195 " + CraftN(kCraftMerchant) + ";" + closings); }
    // Builds the message that carries a list, with the count before the values: {35040} becomes
    // "words 131 1 35040".
    static std::string List(const Words& values) {
        std::string list = "words 131 " + CraftN(static_cast<uint32_t>(values.size()));
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t value : values) {
            list += ' ';
            list += CraftN(value);
        }
        return list;
    }
    // The server only sends changes, so the difference to the present amount is served. Going from
    // 300 to 99 sends message 334 with 201; an equal amount sends nothing.
    void Gold(uint32_t gold) {
        const uint32_t now = ItemCliGetGold();
        if (gold != now)
            Serve(gold > now ? "words 319 7 " + CraftN(gold - now) : "words 334 7 " + CraftN(now - gold));
    }
    // Looks the page up anew on every call, so a test that opens another conversation gets the
    // page of that one. Gives 0 when there is no vendor window.
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    static FrameId Of(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
    // Notifies the parent directly and does not ask whether the button is enabled. Tests use this
    // to click a disabled button and check that the page itself sends nothing.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    // Gives the coded text in readable form, such as "[4|5]" for text 4 with the argument 5, or an
    // empty string if there is none.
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
    // Walks from the error dialog through its first child and the message body to the page of the
    // view, which holds the text. Without a dialog the result is empty.
    static std::string ErrorText(FrameId dialog) {
        TArray<char16_t> coded;
        if (dialog)
            FrameSendMsg(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY)),
                         CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // The list is the page inside a view, so the message goes there and not to the child itself.
    // The item id travels in the pointer argument as a plain number.
    void Select(int32_t listChild, uint32_t item) const {
        FrameSendMsg(CtlViewGetPage(Child(listChild)), CTL_FRAMELIST_MSG_SET_SELECTION,
                     reinterpret_cast<void*>(uintptr_t{item}), nullptr);
    }
    UiConstRows m_rows{};
    uint32_t m_nextSlot = 0;
};

// ---- The collector ------------------------------------------------------------------------

class VnCollectTest : public VnCraftTest {
protected:
    // A trophy of a definition (a loot definition with flag 0x40).
    void Trophy(uint32_t id, uint32_t def, uint32_t quantity, uint32_t flags = 0, bool carried = true) {
        const std::string record = "words 352 " + CraftN(id) + " " + CraftN(kFileId) + " 2 0 0 0 0 " + CraftN(flags) +
                                   " 10 " + CraftN(def) + " " + CraftN(quantity);
        // A trophy that is not carried is known to the client but lies in no bag. The collector's
        // own trophy is made this way, so that it states what is wanted without counting as held.
        if (carried)
            Carry(id, record);
        else
            Serve(record);
    }
    // The first value of the list is the wanted trophy, 0 for none, and the rest are the rewards.
    // The list is served before message 196, which follows it.
    void OpenCollector(uint32_t trophy, const Words& rewards) {
        Words list{trophy};
        list.insert(list.end(), rewards.begin(), rewards.end());
        Talk(List(list) + ";words 196 2");
    }
};

TEST_F(VnCollectTest, TheSmallestStacksAreHandedOverFirstAndOnlyWhatIsNeeded) {
    struct Case {
        Words stacks;  // quantities of the carried trophies, ids 35010 on
        uint32_t flags;  // of the collector's trophy and the carried ones
        std::string missing;
        Words given, quantities;
    };
    // Five are needed. From stacks of 3, 1 and 4 the order is 1, then 3, then a single one out of
    // the 4, which gives the quantities {1, 3, 1}. Two stacks of 2 leave one missing, so nothing
    // may be sent.
    const Case cases[] = {
        {{3, 1, 4}, 0, "", {35011, 35010, 35012}, {1, 3, 1}},
        {{3, 1, 4}, 0x40, "", {35011, 35010, 35012}, {1, 3, 1}},  // by loot definition
        {{2, 2}, 0, "1", {}, {}},
    };
    Serve(Item(35020, 2, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stacks.size() * 16 + c.flags);
        // The previous case removed its trophies at the end, so its slots are free again.
        m_nextSlot = 0;
        Trophy(35000, 4500, 5, c.flags, false);
        for (uint32_t i = 0; i < c.stacks.size(); ++i)
            Trophy(35010 + i, 4500, c.stacks[i], c.flags);
        // Nine of another definition would cover the need by themselves if the count ignored the
        // kind.
        Trophy(35019, 4501, 9, c.flags);  // another kind
        OpenCollector(35000, {35020});
        ASSERT_NE(Page(), 0u);
        EXPECT_EQ(Text(Child(VN_COLLECT_CHILD_NEEDED)), "[4|5]");
        const FrameId missing = Child(VN_COLLECT_CHILD_MISSING);
        EXPECT_EQ(Shown(missing), !c.missing.empty());
        if (!c.missing.empty()) {
            EXPECT_EQ(Text(missing).rfind("[969|" + c.missing + "|", 0), 0u) << Text(missing);
        }
        Select(VN_COLLECT_CHILD_LIST, 35020);
        EXPECT_EQ(Enabled(Child(VN_COLLECT_CHILD_COLLECT)), c.missing.empty());
        // Clicked in every case: where trophies are missing the button is disabled, and the click
        // must have no effect.
        Click(Child(VN_COLLECT_CHILD_COLLECT));
        const std::vector<Words> sent = Sent();
        if (c.given.empty()) {
            EXPECT_EQ(sent, std::vector<Words>{});
        } else {
            ASSERT_EQ(sent.size(), 1u);
            Words expected{77, CHAR_TRANSACTION_COLLECT, 0, static_cast<uint32_t>(c.given.size())};
            expected.insert(expected.end(), c.given.begin(), c.given.end());
            // Only the leading words are compared here, as the item array has a fixed length and
            // its unused end is of no interest.
            EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + expected.size()), expected);
            // The quantities follow the 16 item words, a byte each.
            uint32_t packed = 0;
            // The first stack takes the lowest byte: {1, 3, 1} packs to 0x10301.
            for (size_t i = 0; i < c.quantities.size(); ++i)
                packed |= c.quantities[i] << (8 * i);
            // Four leading words and 16 item words put the count at index 20 and the packed
            // quantities at 21, so the message needs at least 22 words to be read below.
            ASSERT_GT(sent[0].size(), 21u);
            EXPECT_EQ(Words(sent[0].begin() + 20, sent[0].begin() + 22),
                      (Words{static_cast<uint32_t>(c.quantities.size()), packed}));
            Serve("words 203 2");
            EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23578 0x2042"}));
        }
        // Empties the bag, or the stacks of this case would count towards the next one.
        for (uint32_t i = 0; i < c.stacks.size(); ++i)
            Serve("words 332 7 " + CraftN(35010 + i));
        Serve("words 332 7 35019");
    }
}

// The reward is selected once, at the start, so the button's state afterwards depends on the
// trophies alone. Held against the 5 needed: 2, then 5, then 3, then 1.
TEST_F(VnCollectTest, TrophiesArrivingOrLeavingChangeWhatIsMissing) {
    Serve(Item(35020, 2, 1));
    Trophy(35000, 4500, 5, 0, false);
    Trophy(35010, 4500, 2);
    OpenCollector(35000, {35020});
    Select(VN_COLLECT_CHILD_LIST, 35020);
    EXPECT_EQ(Text(Child(VN_COLLECT_CHILD_MISSING)).rfind("[969|3|", 0), 0u);
    Trophy(35011, 4500, 3);
    EXPECT_FALSE(Shown(Child(VN_COLLECT_CHILD_MISSING)));
    EXPECT_TRUE(Enabled(Child(VN_COLLECT_CHILD_COLLECT)));
    // Message 312 sets the stack to 1 and does not take 1 away: 2 and 1 are held, so 2 are
    // missing.
    Serve("words 312 35011 1");
    EXPECT_EQ(Text(Child(VN_COLLECT_CHILD_MISSING)).rfind("[969|2|", 0), 0u);
    EXPECT_FALSE(Enabled(Child(VN_COLLECT_CHILD_COLLECT)));
    Serve("words 332 7 35010");
    EXPECT_EQ(Text(Child(VN_COLLECT_CHILD_MISSING)).rfind("[969|4|", 0), 0u);
}

// Both cases end in a page without trophy frames whose reward can be taken for nothing. They
// differ in the log: no trophy (0) is silent, while an unknown one is reported exactly once.
TEST_F(VnCollectTest, ACollectorWithoutATrophyOrWithAnUnknownOneGivesForNothing) {
    Serve(Item(35020, 2, 1));
    struct Case {
        uint32_t trophy;
        size_t refusals;
    };
    // 35001: an item the client never heard of, so without a definition.
    for (const Case& c : {Case{0, 0}, Case{35001, 1}}) {
        SCOPED_TRACE(c.trophy);
        // Starts before the page is opened, since the refusal is logged while opening. It is new
        // for each case, so the counts do not add up.
        CLogCapture log;
        OpenCollector(c.trophy, {35020});
        size_t refusals = 0;
        for (const std::string& line : log.Take(LOG_TYPE_ERROR))
            refusals += line.rfind("VnCollect:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(refusals, c.refusals);
        ASSERT_NE(Page(), 0u);
        EXPECT_EQ(Child(VN_COLLECT_CHILD_TROPHY), 0u);
        EXPECT_EQ(Child(VN_COLLECT_CHILD_MISSING), 0u);
        Select(VN_COLLECT_CHILD_LIST, 35020);
        Click(Child(VN_COLLECT_CHILD_COLLECT));
        const std::vector<Words> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // With nothing to hand over the request is message 74 with an item count of 0, not the 77
        // that carries trophies.
        EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 4), (Words{74, CHAR_TRANSACTION_COLLECT, 0, 0}));
        Serve("words 197 2 3");
        EXPECT_EQ(ErrorText(Child(VN_COLLECT_CHILD_ERROR)), "[1083]");
    }
}

// ---- Crafting -------------------------------------------------------------------------------

TEST_F(VnCraftTest, ACraftHandsOverTheSmallestStacksThatCoverTheFormulaTimesTheQuantity) {
    // 285 iron in three stacks, put in out of order of size so that the sorting shows. The offer
    // multiplies the formula's 2 iron by its count of 5, which makes 10 a unit.
    Material(35030, kCraftIron, 25);
    Material(35031, kCraftIron, 10);
    Material(35032, kCraftIron, 250);
    Offer(35040, kCraftIronFormula, 5);
    Talk(List({35040}) + ";words 201 3 0");
    ASSERT_NE(Page(), 0u);
    const FrameId detail = Child(VN_CRAFT_CHILD_DETAIL);
    Select(VN_CRAFT_CHILD_LIST, 35040);
    ASSERT_TRUE(Shown(detail));
    EXPECT_TRUE(Enabled(Child(VN_CRAFT_CHILD_CRAFT)));
    const FrameId quantity = Of(detail, VN_CRAFT_ITEM_CHILD_QUANTITY);
    // Far more than can be made, so the value read back is the limit: 285 / 10, rounded down.
    Enter(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), u"9999");
    uintptr_t most = 0;
    FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &most);
    EXPECT_EQ(most, 28u);  // 285 iron at 10 a unit
    Enter(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), u"3");
    // The cell shows the 30 needed in the held colour.
    const FrameId cell = Of(Of(detail, VN_CRAFT_ITEM_CHILD_FORMULA), 0);
    EXPECT_EQ(Text(Of(cell, VN_CRAFT_CELL_CHILD_NUMBER)), "[4|30]");
    EXPECT_EQ(Colour(Of(cell, VN_CRAFT_CELL_CHILD_NUMBER)), 0xFFFFEAB8u);
    // The formula has a single material, so the second cell stays hidden.
    EXPECT_FALSE(Shown(Of(Of(detail, VN_CRAFT_ITEM_CHILD_FORMULA), 1)));
    Click(Child(VN_CRAFT_CHILD_CRAFT));
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Three units need 30 iron. The stacks of 10 and 25 cover that, so the stack of 250 is not
    // named although it would do alone.
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 6), (Words{77, CHAR_TRANSACTION_CRAFT, 0, 2, 35031, 35030}));
    Serve("words 203 3");
    EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23578 0x2042"}));
    // Iron leaving the bags lowers what can be made; without any, nothing can.
    Serve("words 332 7 35032");
    Enter(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), u"9999");
    FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &most);
    EXPECT_EQ(most, 3u);
    EXPECT_EQ(Colour(Of(cell, VN_CRAFT_CELL_CHILD_NUMBER)), 0xFFFFEAB8u);
    // One stack is set to 5 and the other removed. That is below the 10 of one unit, so the button
    // goes off and the number changes colour.
    Serve("words 312 35030 5;words 332 7 35031");  // 5 iron: not even one
    EXPECT_FALSE(Enabled(Child(VN_CRAFT_CHILD_CRAFT)));
    EXPECT_EQ(Colour(Of(cell, VN_CRAFT_CELL_CHILD_NUMBER)), 0xFFFC423Bu);
}

TEST_F(VnCraftTest, TheMostThatCanBeMadeFollowsGoldAndTheKindsLimit) {
    struct Case {
        uint32_t gold, flags;
        uint32_t most;
    };
    // At 100 gold a unit, 300 pays for 3 and 99 for none. 100000 would pay for 1000, so there the
    // flags decide: 250 with 0x80000, 10 without flags and 1 with flag 2.
    const Case cases[] = {{300, 0x80000, 3}, {99, 0x80000, 0}, {100000, 0x80000, 250}, {100000, 0, 10}, {100000, 2, 1}};
    // Each case gets an offer of its own, so no case picks up the flags of an earlier one.
    uint32_t id = 35041;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        Gold(c.gold);
        Offer(id, kCraftGoldFormula, 1, c.flags);
        Talk(List({id}) + ";words 201 3 0");
        Select(VN_CRAFT_CHILD_LIST, id);
        const FrameId quantity = Of(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_QUANTITY);
        EXPECT_EQ(Shown(quantity), c.most > 1);
        EXPECT_EQ(Enabled(Child(VN_CRAFT_CHILD_CRAFT)), c.most > 0);
        // The quantity field is hidden when at most one can be made, so the limit is read only
        // where a player could type it.
        if (c.most > 1) {
            Enter(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), u"9999");
            uintptr_t most = 0;
            FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &most);
            EXPECT_EQ(most, c.most);
        }
        ++id;
    }
}

// Three kinds of trouble on one page: an offer that needs too many stacks, two that can never be
// made, and one with a material that has to be dropped. All share one bag and one log.
TEST_F(VnCraftTest, MoreThanSixteenStacksAreRefusedHereAndBadRecipesCannotBeCrafted) {
    // The offer needs 17 wood and each stack holds 1, so all 17 stacks are required, one more than
    // the 16 item words of the message.
    for (uint32_t i = 0; i < 17; ++i)
        Material(35050 + i, kCraftWood, 1);
    Material(35070, kCraftIron, 100);
    Offer(35080, kCraftWoodFormula, 17);
    Offer(35081, ITEM_FORMULAS, 1);      // no formula
    Offer(35082, kCraftWoodFormula, 0);  // formula count 0
    Offer(35083, kCraftBadFormula, 1);   // a material of element 41, then 2 iron
    // Must start before the conversation, so that offers refused while the page is filled are
    // caught too.
    CLogCapture log;
    Talk(List({35080, 35081, 35082, 35083}) + ";words 201 3 0");
    ASSERT_NE(Page(), 0u);
    Select(VN_CRAFT_CHILD_LIST, 35080);
    // There is enough wood, so the button is on; the limit on stacks is only applied at the click.
    ASSERT_TRUE(Enabled(Child(VN_CRAFT_CHILD_CRAFT)));
    Click(Child(VN_CRAFT_CHILD_CRAFT));
    EXPECT_EQ(SentIds(), Words{});
    EXPECT_EQ(ErrorText(Child(VN_CRAFT_CHILD_ERROR)), "[976]");
    struct Case {
        uint32_t item;
        bool craftable;
    };
    // 35083 has to stay last: it remains selected, and the checks and the click after the loop
    // work on it.
    for (const Case& c : {Case{35081, false}, Case{35082, false}, Case{35083, true}}) {
        SCOPED_TRACE(c.item);
        Select(VN_CRAFT_CHILD_LIST, c.item);
        EXPECT_EQ(Enabled(Child(VN_CRAFT_CHILD_CRAFT)), c.craftable);
    }
    // The element-41 material is left out: only the iron shows and is handed over.
    const FrameId formula = Of(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_FORMULA);
    EXPECT_TRUE(Shown(Of(formula, 0)));
    EXPECT_FALSE(Shown(Of(formula, 1)));
    Click(Child(VN_CRAFT_CHILD_CRAFT));
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // One unit takes 2 iron, which the single stack of 100 covers, so one item is named.
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 5), (Words{77, CHAR_TRANSACTION_CRAFT, 0, 1, 35070}));
    size_t refusals = 0;
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        refusals += line.rfind("VnCraft:", 0) == 0 ? 1 : 0;
    // Only asks that something was reported, since the number of lines is not part of what is
    // tested.
    EXPECT_GT(refusals, 0u);
}

TEST_F(VnCraftTest, ElementsThirtyEightAndFortyShowEachOthersImage) {
    struct Case {
        uint32_t element;
        int32_t image;
    };
    // 37 and 39 show that only 38 and 40 are swapped. 41 is past the last element and has no
    // image.
    for (const Case& c : {Case{0, 0}, Case{37, 37}, Case{38, 40}, Case{39, 39}, Case{40, 38}, Case{41, -1}})
        EXPECT_EQ(VnCraftElementImage(c.element), c.image) << c.element;
}

// One conversation adds the same crafting service twice. The count must be 25 and not 50, so the
// second page may not add the iron again. Destroying the window takes both pages with it, and
// after a tick the cache must be gone.
TEST_F(VnCraftTest, TwoCraftingPagesShareTheMaterialCountsUntilTheLastCloses) {
    Material(35030, kCraftIron, 25);
    Offer(35040, kCraftIronFormula, 1);
    Talk(List({35040}) + ";words 201 3 0;" + List({35040}) + ";words 201 3 0");
    EXPECT_TRUE(VnElementCacheExists());
    EXPECT_EQ(VnElementCacheCount(kCraftIron), 25u);
    FrameDestroy(DialogGetFrame(View(), DLG_VENDOR));
    Tick();
    EXPECT_FALSE(VnElementCacheExists());
}

}  // namespace

}  // namespace VnCraftTest_cpp

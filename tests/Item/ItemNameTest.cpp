// The item name builder: prefix, suffix and inscription rules, groups of modifier words,
// line blocks and colours, header and footer, name assembly by quantity, words that break
// the rules, and the money texts. Outputs are compared word for word as readable coded
// texts ("[id|param|...]").
#include "Item/Cli/ItemName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Support/CodedText.h"

namespace ItemNameTest_cpp {

namespace {

// Packs one modifier word: the id from bit 20 up, v10 from bit 8 and v8 in the low byte. Nothing
// is masked, so v8 must stay below 256 and v10 below 1024, or they run into the next field or the
// flag bits 18 and 19. W(584, 5, 9) is 584 << 20 | 0x905.
constexpr uint32_t W(uint32_t id, uint32_t v8 = 0, uint32_t v10 = 0) {
    return id << 20 | v10 << 8 | v8;
}
// Bit 19 closes a group of words. Two damage words in one group leave a single line, while two
// groups that each make a line give two blocks joined by [2].
constexpr uint32_t End(uint32_t word) {
    return word | 1u << 19;
}
// Bit 18 makes the builder pass over the word. It is separate from bit 19, so a hidden word can
// still close its group.
constexpr uint32_t Hidden(uint32_t word) {
    return word | 1u << 18;
}
// Prefix, suffix and inscription words naming an item attribute.
constexpr uint32_t Prefix(uint32_t index) {
    // Id 7 keeps the index from bit 1 up, and a clear low bit means prefix. Prefix(1) shows up as
    // [61001] in the expected names.
    return 7u << 20 | index << 1;
}
constexpr uint32_t Suffix(uint32_t index) {
    // The low bit tells a suffix from a prefix of the same index; Suffix(2) gives [61002].
    // Suffix(0) leaves the naming to a later word, as in the rows where word 600 or 546 supplies
    // the text.
    return 7u << 20 | index << 1 | 1;
}
constexpr uint32_t Inscription(uint32_t index) {
    // Bit 17 marks an inscription. It is the top bit of the field W uses for v10, so it stays
    // clear of the hidden bit.
    return 7u << 20 | index << 1 | 0x20000;
}

constexpr uint32_t kItemNameBase = 500;  // the base name's text id
// The id does not fit one byte: 3300 is 0xCE4, so the rows pass 0xE4 as v8 and 0xC as v10, which W
// joins again to 3300 in the low bits.
constexpr uint32_t kSkill = 3300;  // a skill whose progression runs 0 to 30

// One call of ItemNameBuild with the three texts it must give. The rows fill the fields by
// position, so a reordered field silently changes their meaning wherever the types still match.
struct NameCase {
    const char* label;
    std::vector<uint32_t> code;
    uint32_t quantity;
    // Selects rules as well as texts: type 8 takes an inscription as its name, and word 620 gives
    // three lines on type 2 but one on type 4.
    uint32_t type;
    uint32_t callerFlags;
    // The rows use 0x10 for unique, 0x10000010 for unique player-versus-player, 0x400000 for gold
    // and 0x20000 for green. The colour shows in the texts only when callerFlags has
    // ITEM_NAME_COLOR.
    uint32_t itemFlags;
    // Price of a single item: with ITEM_NAME_VALUE, 1500 at quantity 2 is 3000 in all and reads
    // [2499|3]. Type 20 puts this number in the name instead of the quantity.
    uint32_t value;
    uint32_t secondPrice;
    const char* name;
    // Leaves out the count where the quantity is 2 or 3: the name is then [2357|3|[500]] and this
    // one stays [500].
    const char* fullName;
    const char* description;
};

// In the first row Prefix(1) wins over Prefix(2), so the name joins base [500] and [61001] inside
// the colour text 2367. Word 587 makes no line of its own: its 3 turns up as [61023] inside the
// damage line, next to the 5 and 9 of word 584. The second row differs in W(2) replacing the
// second prefix word, and only the colour texts change.
const NameCase kCases[] = {
    {"the first of two prefix words stores its text, both arm the mark",
     {Prefix(1), Prefix(2), W(587, 0, 3), End(W(584, 5, 9))}, 1, 2, ITEM_NAME_COLOR, 0, 0, 0,
     "[2367|[2352|[500]|[61001]]]", "[2367|[2352|[500]|[61001]]]", "[2364|[2441|[2382]|[61023]|5|9]]"},
    {"a damage type without a prefix word colours the damage line plainly",
     {Prefix(1), W(2), W(587, 0, 3), End(W(584, 5, 9))}, 1, 2, ITEM_NAME_COLOR, 0, 0, 0,
     "[2365|[2352|[500]|[61001]]]", "[2365|[2352|[500]|[61001]]]", "[2363|[2441|[2382]|[61023]|5|9]]"},
    {"a unique item takes no prefix or suffix", {Prefix(1), End(Suffix(2))}, 2, 2, 0, 0x10, 0, 0, "[2357|2|[500]]",
     "[500]", ""},
    {"a unique player-versus-player item does", {Prefix(1), End(Suffix(2))}, 2, 2, 0, 0x10000010, 0, 0,
     "[2359|2|[500]|[61001]|[61002]]", "[2353|[500]|[61001]|[61002]]", ""},
    {"a colour suffix", {Prefix(1), End(W(589, 0, 3))}, 2, 2, 0, 0, 0, 0, "[2360|2|[500]|[61001]|[8|[2159]]]",
     "[2354|[500]|[61001]|[8|[2159]]]", "[2442|[2378]|[2159]]"},
    {"a suffix only", {End(Suffix(2))}, 3, 2, 0, 0, 0, 0, "[2361|3|[500]|[61002]]", "[2355|[500]|[61002]]", ""},
    {"words 600 and 601 give one skill line at 601's level", {W(600, kSkill & 0xFF, kSkill >> 8), End(W(601, 1))},
     1, 2, 0, 0, 0, 0, "[500]", "[500]", "[61101|16][2472|[2481]]"},
    {"word 600 alone is level 1 and names the suffix when armed", {Suffix(0), End(W(600, kSkill & 0xFF, kSkill >> 8))},
     1, 2, 0, 0, 0, 0, "[2355|[500]|[8|[2443|[61100]|[2394]]]]", "[2355|[500]|[8|[2443|[61100]|[2394]]]]",
     "[61101|0][2472|[2481]]"},
    {"two damage words give the last line only", {W(584, 5, 9), End(W(584, 7, 11))}, 1, 2, 0, 0, 0, 0, "[500]",
     "[500]", "[2440|[2382]|7|11]"},
    {"type 20 shows its value", {}, 3, 20, 0, 0, 250, 0, "[2357|250|[500]]", "[500]", ""},
    {"other types show the quantity", {}, 3, 2, 0, 0, 250, 0, "[2357|3|[500]]", "[500]", ""},
    {"block 2 alone starts the description", {End(W(603, 0, 2))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]",
     "[37404|[37285]]"},
    {"blocks are joined by line breaks", {End(W(584, 5, 9)), End(W(603, 0, 2))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]",
     "[2440|[2382]|5|9][2][37404|[37285]]"},
    {"unique lines and names", {End(W(528, 4))}, 1, 2, ITEM_NAME_COLOR, 0x10, 0, 0, "[2371|[500]]", "[2371|[500]]",
     "[2371|[2436|[2372]|4]]"},
    {"unique player-versus-player lines and names", {End(W(528, 4))}, 1, 2, ITEM_NAME_COLOR, 0x10000010, 0, 0,
     "[65820|[500]]", "[65820|[500]]", "[65820|[2436|[2372]|4]]"},
    {"gold lines and names", {End(W(528, 4))}, 1, 2, ITEM_NAME_COLOR, 0x400000, 0, 0, "[2370|[500]]",
     "[2370|[500]]", "[2370|[2436|[2372]|4]]"},
    {"green lines and names", {End(W(528, 4))}, 1, 2, ITEM_NAME_COLOR, 0x20000, 0, 0, "[2368|[500]]",
     "[2368|[500]]", "[2368|[2436|[2372]|4]]"},
    {"common lines and names", {End(W(528, 4))}, 1, 2, ITEM_NAME_COLOR, 0, 0, 0, "[2367|[500]]", "[2367|[500]]",
     "[2364|[2436|[2372]|4]]"},
    {"conditions follow their line in their colour", {W(3), End(W(528, 4))}, 1, 2,
     ITEM_NAME_COLOR | ITEM_NAME_COND_A | ITEM_NAME_COND_B, 0, 0, 0, "[2367|[2357|1|[500]]]", "[2367|[2357|1|[500]]]",
     "[2364|[2436|[2372]|4]][2369|[2472|[2477]]]"},
    {"a condition without a line waits for the next group", {End(W(3)), End(W(528, 4))}, 1, 2, 0, 0, 0, 0, "[500]",
     "[500]", "[2436|[2372]|4][2472|[2477]]"},
    {"hidden words add nothing", {Hidden(W(528, 4)), End(Hidden(W(3)))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]", ""},
    {"header, value line and footer", {}, 2, 0, ITEM_NAME_HEADER | ITEM_NAME_FOOTER | ITEM_NAME_VALUE, 0x1, 1500, 0,
     "[2357|2|[500]]", "[500]", "[2461][2][2442|[2393]|[2499|3]][2][2462]"},
    {"the second price", {}, 1, 2, ITEM_NAME_SECOND_PRICE, 0, 0, 1234, "[500][71729]", "[500][71729]",
     "[2442|[71728]|[2500|1|234]]"},
    {"an inscription names a component", {End(Inscription(1))}, 1, 8, 0, 0, 0, 0, "[56261|[61001]]",
     "[56261|[61001]]", ""},
    {"an inscription is a line on other items", {End(Inscription(1))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]",
     "[56261|[61001]]"},
    {"no prefix, suffix or inscription when the caller says so", {Prefix(1), End(Inscription(2))}, 1, 2,
     ITEM_NAME_PLAIN, 0, 0, 0, "[500]", "[500]", ""},
    {"a creature kind suffix two words after the kind", {W(8, 0, 2), Suffix(0), End(W(546, 0, 0x3FB))}, 1, 2, 0, 0,
     0, 0, "[2355|[500]|[61042]]", "[2355|[500]|[61042]]", "[2430|[2382]|5][2472|[2479|[61032]]]"},
    {"requirement lines of an attribute group",
     {W(633, 7, 46), End(W(634, 5, 9))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]",
     "[2440|[2382]|5|9][2472|[2473|[2078]|7]][2][2440|[2382]|5|9][2472|[2473|[2080]|7]][2][2440|[2382]|5|9][2472|[2473|"
     "[2082]|7]][2][2440|[2382]|5|9][2472|[2473|[2084]|7]]"},
    {"a bonus by type takes three lines", {End(W(620, 4))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]",
     "[2436|[2383]|12][2472|[51815]][2][2436|[2383]|8][2472|[51816]][2][2436|[2383]|4][2472|[51817]]"},
    {"a bonus on a shield takes one", {End(W(620, 4))}, 1, 4, 0, 0, 0, 0, "[500]", "[500]", "[2436|[2383]|4]"},
    {"an attribute's line", {End(W(650, 2, 3))}, 1, 2, 0, 0, 0, 0, "[500]", "[500]", "[2438|[100298]|2][2472|[79272]]"},
    // Words that break the builder's rules are skipped.
    {"words past their tables", {W(1, 3, 60), W(8, 0, 12), W(589, 0, 14), W(635, 0, 5), W(641, 0, 5), W(637, 0, 5),
                                 W(606, 0, 10), W(611, 0, 13), W(615, 11), W(609, 0, 5), End(W(651, 1, 1))},
     1, 5, ITEM_NAME_FOOTER, 0, 0, 0, "[500]", "[500]", ""},
    {"an attribute without an evaluation class names no suffix", {Suffix(0), End(W(650, 2, 20))}, 1, 2, 0, 0, 0, 0,
     "[500]", "[500]", ""},
};

class ItemNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        TextRecycleBuffers();
        // Unset before the destroy, so the current context is not left pointing at a freed one.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_P(ItemNameTest, BuildsTheThreeTexts) {
    const NameCase& c = GetParam();
    const std::u16string base = TextEncodeId(kItemNameBase);
    // The outputs start with text in them, so a row that expects an empty description also proves
    // that the builder clears what it was given.
    std::u16string name = u"stale", fullName = u"stale", description = u"stale";
    // The 0 after the type is the extra value, which TheExtraValueScalesARange varies. A row
    // without words passes count 0, and its data pointer may then be null.
    ItemNameBuild(base.c_str(), c.quantity, c.type, 0, c.callerFlags, c.itemFlags, c.value, c.secondPrice,
                  static_cast<uint32_t>(c.code.size()), c.code.data(), &name, &fullName, &description);
    EXPECT_EQ(CodedText(name), c.name) << c.label;
    EXPECT_EQ(CodedText(fullName), c.fullName) << c.label;
    EXPECT_EQ(CodedText(description), c.description) << c.label;
}

// The instances get numbers for names, so the label streamed with each check is what identifies a
// failing row.
INSTANTIATE_TEST_SUITE_P(Cases, ItemNameTest, ::testing::ValuesIn(kCases));

// Uses the parameterised fixture only for its property context; GetParam() must not be called
// here, since no row is attached. Word 573 carries the range 10 to 30. Extra 0 shows both ends, 5
// gives 10 + 5 = 15, and 20 reaches the upper end, 30.
TEST_F(ItemNameTest, TheExtraValueScalesARange) {
    const std::u16string base = TextEncodeId(kItemNameBase);
    const uint32_t code[] = {End(W(573, 10, 30))};
    struct {
        uint32_t extra;
        const char* description;
    } const rows[] = {
        {0, "[2440|[2372]|10|30][2472|[51163]]"},
        {5, "[2438|[2372]|15][2472|[51163]]"},
        {20, "[2438|[2372]|30][2472|[51163]]"},
    };
    for (const auto& row : rows) {
        std::u16string description;
        // Name and full name may be null when only the description is wanted.
        ItemNameBuild(base.c_str(), 1, 2, row.extra, 0, 0, 0, 0, 1, code, nullptr, nullptr, &description);
        EXPECT_EQ(CodedText(description), row.description) << row.extra;
    }
}

// Below 1000 the amount stands alone, and an exact multiple shows just its thousands, 250000 as
// 250. Otherwise thousands and remainder are separate parameters: 4294967295 splits into 4294967
// and 295, with no further grouping into millions.
TEST_F(ItemNameTest, GoldIsFormattedByThousands) {
    struct {
        uint32_t amount;
        // Matters only when there is a remainder: 1234 uses text 2501 in the short form and 2500
        // in the long one.
        bool shortForm;
        const char* text;
    } const rows[] = {
        {0, false, "[2498|0]"},         {999, true, "[2498|999]"},     {1000, false, "[2499|1]"},
        {250000, true, "[2499|250]"},   {1234, false, "[2500|1|234]"}, {1234, true, "[2501|1|234]"},
        {4294967295u, true, "[2501|4294967|295]"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CodedText(ItemCliFormatGold(row.amount, row.shortForm)), row.text) << row.amount;
}

}  // namespace ItemNameTest_cpp

// The item details page (price, buy state and reasons, add, anchors, the skill-list popup)
// and the skill list of a skill pack, on the tests' own items and skills.
#include "StorePagesFixture.h"

#include <map>

#include "Base/Rtl/Log.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Support/LogCapture.h"
#include "Support/FilesIdle.h"
#include "Ui/Store/StoreDetails.h"
#include "Ui/Store/StoreSkillList.h"

namespace StoreDetailsTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// The tests' skills (rows 3405..3409 of their own): chapter, profession, flags, name text
// (texts of the test string file: 4 "Second", 5 "item", 7 "Apply").
struct Skill {
    uint32_t id, chapter, profession, flags, name;
};
constexpr Skill kSkills[] = {
    {3405, 0, 1, 0, 7},        // a core skill of profession 1
    {3406, 2, 1, 0, 5},        //
    {3407, 2, 1, 4, 4},        // elite
    {3408, 2, 3, 0x80000, 7},  // not listed
    {3409, 2, 9, 0, 5},        // beyond the professions of pack 28
};
std::map<uint32_t, ConstSkillRec> s_records;

const StoreSkillOps kSkillOps = {
    [](uint32_t chapter, uint32_t profession, uint32_t* cursor, uint32_t* skillId) {
        for (const Skill& s : kSkills) {
            if (s.id > *cursor && s.chapter == chapter && s.profession == profession) {
                *cursor = *skillId = s.id;
                return true;
            }
        }
        return false;
    },
    [](uint32_t id) { return static_cast<const ConstSkillRec*>(&s_records.at(id)); },
    [](uint32_t) { return 0u; },
};

// The same skills with an icon of the interface's content (the test skill's 64 x 64 icon).
const StoreSkillOps kSkillIconOps = {kSkillOps.next, kSkillOps.skill, [](uint32_t) { return 200001u; }};

class StoreDetailsTest : public StoreTest::PagesTest {
protected:
    StoreDetailsTest() { m_withContent = true; }
    void SetUp() override {
        PagesTest::SetUp();
        for (const Skill& s : kSkills) {
            ConstSkillRec rec{};
            rec.word[0] = s.id;
            rec.word[4] = s.flags;
            rec.word[38] = s.name;
            s_records[s.id] = rec;
        }
        StoreSkillSetOps(&kSkillOps);
    }
    void TearDown() override {
        StoreSkillSetOps(nullptr);
        PagesTest::TearDown();
    }
    // Item i gets layout kind, name, description and file ids.
    void Describe(uint32_t item, uint32_t kind, std::array<uint32_t, 4> files = {}) {
        m_state.items[item].word[4] = 5;  // "item"
        m_state.items[item].word[5] = kind;
        m_state.items[item].word[6] = 7;
        for (uint32_t i = 0; i < 4; ++i)
            m_state.items[item].word[7 + i] = files[i];
    }
    FrameId Details(uint32_t item) {
        const FrameId page = Page(StoreDetailsProc);
        FrameSendMsg(page, STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
        return page;
    }
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    static FrameId Child(FrameId page, int32_t code) { return FrameGetChild(page, code); }
    static std::string Ascii(const char16_t* text) {
        std::string out;
        for (; text && *text; ++text)
            out.push_back(static_cast<char>(*text));
        return out;
    }
};

TEST_F(StoreDetailsTest, TheBuyStateShowsEachReasonByTheCartsAnswer) {
    struct Case {
        uint32_t item;
        const char* reason;  // "" when hidden
        bool canAdd;
    };
    const Case cases[] = {
        {16, "", true},
        {17, "[78980]", false},            // needs a base product
        {37, "[57695]", false},            // needs base product 1
        {50, "[78935|[82763]]", false},    // needs its matching base
        {51, "[78935|[32950]]", false},
        {53, "[78935|[71951]]", false},
        {20, "[54242]", false},            // never sold
    };
    for (const Case& c : cases) {
        Describe(c.item, STORE_KIND_TEXT);
        const FrameId page = Details(c.item);
        const FrameId reason = Child(page, STORE_DETAILS_CHILD_REASON);
        EXPECT_EQ(FrameIsShown(reason) ? Coded(reason) : "", c.reason) << c.item;
        EXPECT_EQ(FrameIsEnabled(Child(page, STORE_DETAILS_CHILD_ADD)), c.canAdd) << c.item;
        EXPECT_EQ(FrameIsShown(Child(page, STORE_DETAILS_CHILD_PRICE)), c.canAdd) << c.item;
        FrameDestroy(page);
    }
    // A full cart gives the generic reason.
    for (uint32_t n = 0; n < STORE_CART_MAX_UNITS; ++n)
        m_cart.m_lines.push_back({StoreItemGet(0), 1});
    const FrameId page = Details(16);
    EXPECT_EQ(Coded(Child(page, STORE_DETAILS_CHILD_REASON)), "[54242]");
}

TEST_F(StoreDetailsTest, AddingFollowsTheCartAndAnItemWithALineShowsNoReasonNorPrice) {
    m_state.Set(16, 1, 0);  // one unit at most
    Describe(16, STORE_KIND_TEXT, {0x01040010, 0x01040011, 0, 0});
    const FrameId page = Details(16);
    EXPECT_EQ(MlText(Child(page, STORE_DETAILS_CHILD_DESCRIPTION)), "[7|17039376|17039377|0|[5]]");
    Heard();
    CtlSendMsgNone(Child(page, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK);
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].rfind("notify 5 7 ", 0), 0u) << heard[0];  // the fly record goes first
    EXPECT_EQ(heard[1], "add 16");
    EXPECT_EQ(StoreCartGetQuantity(&m_cart, 16), 1u);
    EXPECT_FALSE(FrameIsEnabled(Child(page, STORE_DETAILS_CHILD_ADD)));
    EXPECT_FALSE(FrameIsShown(Child(page, STORE_DETAILS_CHILD_REASON)));
    EXPECT_FALSE(FrameIsShown(Child(page, STORE_DETAILS_CHILD_PRICE)));
    // A second click adds nothing; the cart's removal brings the button back.
    CtlSendMsgNone(Child(page, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(StoreCartGetQuantity(&m_cart, 16), 1u);
    StoreCartRemove(&m_cart, 16);
    EXPECT_TRUE(FrameIsEnabled(Child(page, STORE_DETAILS_CHILD_ADD)));
}

TEST_F(StoreDetailsTest, PricesShowTheDiscountsOfTheOpenFlags) {
    Prices(1, {{40, 20.0f}, {2, 10.0f}, {24, 3.99f}});  // codes of items 63, 7 and 49
    struct Case {
        uint32_t flags, item;
        const char* price;
    };
    const Case cases[] = {
        {0x10, 63, "[78936|[33142|21.00]|[33142|10.50]]"},  // half, the full price struck through
        {0, 63, "[33142|21.00]"},
        {0x10, 7, "[33142|11.00]"},  // discounted, but no list price of its own
        {0x800, 49, "[78936|[33142|9.99]|[33142|4.99]]"},
    };
    for (const Case& c : cases) {
        StoreCartSetFlags(&m_cart, c.flags);
        Describe(c.item, STORE_KIND_TEXT);
        const FrameId page = Details(c.item);
        EXPECT_EQ(MlText(Child(page, STORE_DETAILS_CHILD_PRICE)), c.price) << c.item << " " << c.flags;
        FrameDestroy(page);
    }
}

TEST_F(StoreDetailsTest, AnchorsOpenTheItemsLinks) {
    struct Case {
        uint32_t item, anchor;
        int32_t region;
        uint32_t url;
    };
    const Case cases[] = {
        {58, 2, 0, 41}, {58, 3, 0, 46}, {60, 3, 0, 45}, {61, 3, 0, 0}, {62, 3, 0, 47}, {70, 2, 0, 50},
        {88, 2, 0, 51}, {87, 3, 0, 0},  {10, 2, 0, 0},  {10, 1, 2, 49}, {10, 1, 1, 48},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreDetailsAnchorUrl(c.item, c.anchor, c.region), c.url) << c.item << " " << c.anchor;
    // A click on anchor 2 of item 59 asks for link 42 (no site is set in the tests).
    Describe(59, STORE_KIND_TEXT);
    const FrameId page = Details(59);
    CLogCapture log;
    FrameNotifyParent(Child(page, STORE_DETAILS_CHILD_DESCRIPTION), 8, reinterpret_cast<void*>(intptr_t{2}), nullptr);
    const Lines lines = log.Take(LOG_TYPE_DEBUG);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No web address is set for url 42"), lines.end())
        << testing::PrintToString(lines);
}

TEST_F(StoreDetailsTest, ASkillPackCountsItsSkillsAndTogglesItsList) {
    Describe(28, STORE_KIND_SKILL_PACK, {0x01040020, 0x01040021, 0x01040022, 0});
    const FrameId page = Details(28);
    ServeTexts();
    // Core 1 and pack 2: sum, core, pack among the file ids.
    EXPECT_EQ(MlText(Child(page, STORE_DETAILS_CHILD_DESCRIPTION)),
              "[7|17039392|17039393|3|1|2|17039394|[5]]");
    const FrameId button = Child(page, STORE_DETAILS_CHILD_SKILLS_BUTTON);
    const FrameId popup = Child(page, STORE_DETAILS_CHILD_SKILLS);
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_TRUE(FrameIsShown(Child(page, STORE_DETAILS_CHILD_PICTURE)));
    EXPECT_FALSE(FrameIsShown(popup));
    CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
    EXPECT_TRUE(FrameIsShown(popup));
    EXPECT_TRUE(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED));
    CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
    EXPECT_FALSE(FrameIsShown(popup));
    // The popup closing itself unchecks the button.
    CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
    uintptr_t answer = 0;
    FrameNotifyParent(popup, 8, reinterpret_cast<void*>(uintptr_t{1}), &answer);
    EXPECT_FALSE(FrameIsShown(popup));
    EXPECT_FALSE(CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED));
    EXPECT_EQ(answer, 1u);
}

TEST_F(StoreDetailsTest, TheSkillListGroupsSortsAndPairsTheSkills) {
    const FrameId popup = Page(StoreSkillListProc);
    const FrameId view = FrameGetChild(popup, STORE_SKILLS_CHILD_VIEW);
    auto fill = [&](uint32_t item) {
        StoreSkillCounts counts{9, 9};
        FrameSendMsg(popup, STORE_SKILLS_MSG_FILL, reinterpret_cast<void*>(uintptr_t{item}), &counts);
        ServeTexts();
        return std::vector<uint32_t>{counts.core, counts.pack};
    };
    // The shown items in list order: "H<profession>" for a header, "<name>|<name>" for a row.
    auto rows = [&] {
        Lines out;
        for (int32_t code = 0;; ++code) {
            const FrameId item = CtlFrameListGetItemFrameId(view, code);
            if (!item)
                return out;
            if (!FrameIsShown(item))
                continue;
            const FrameId first = FrameGetChild(item, 0), second = FrameGetChild(item, 1);
            if (FrameHasClass(item, StoreSkillHeaderProc)) {
                // A header: its title over the store's bullet.
                EXPECT_NE(second, 0u);
                out.push_back("H" + Coded(first));
                continue;
            }
            TArray<char16_t> a, b;
            CtlTextGetDecodedText(first, &a);
            CtlTextGetDecodedText(second, &b);
            out.push_back(Ascii(a.Ptr()) + "|" + Ascii(b.Ptr()));
        }
    };
    EXPECT_EQ(fill(28), (std::vector<uint32_t>{1, 2}));
    // Professions 0..8 each with a header (core groups never hide theirs); profession 1's
    // three skills sorted by name give two rows; the unlisted skill of profession 3 is left out.
    EXPECT_EQ(rows(), (Lines{"H[57818]", "H[2041]", "Apply|Second", "item|", "H[2042]", "H[2043]", "H[2044]",
                             "H[2045]", "H[2046]", "H[2047]", "H[2048]"}));
    // The elite skill's name is gold, the others light grey.
    const FrameId row = CtlFrameListGetItemFrameId(view, 2);
    EXPECT_EQ(CtlSendMsgGet(FrameGetChild(row, 1), CTL_TEXT_MSG_GET_COLOR), STORE_SKILL_COLOR_ELITE);
    EXPECT_EQ(CtlSendMsgGet(FrameGetChild(row, 0), CTL_TEXT_MSG_GET_COLOR), STORE_SKILL_COLOR);

    // Without the core skills, professions without listed skills hide their headers.
    EXPECT_EQ(fill(51), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(rows(), (Lines{"H[2041]", "Second|item"}));
    EXPECT_EQ(fill(52), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(rows(), Lines{});
    EXPECT_EQ(fill(7), (std::vector<uint32_t>{0, 0}));  // not a skill pack
    EXPECT_EQ(rows(), Lines{});
}

// A row's icon is the icon file's middle under the plain border; an elite skill's has the gold
// border blended over that. Read back from the row's image with its layers combined.
TEST_F(StoreDetailsTest, ASkillIconWearsThePlainBorderAndAnEliteOneTheGoldBorder) {
    StoreSkillSetOps(&kSkillIconOps);
    const FrameId popup = Page(StoreSkillListProc);
    StoreSkillCounts counts{};
    FrameSendMsg(popup, STORE_SKILLS_MSG_FILL, reinterpret_cast<void*>(uintptr_t{51}), &counts);
    ServeTexts();
    // The headless ticks draw nothing: the icon textures load and their copies run as the
    // renderer's frames would do it.
    for (int pass = 0; pass < 40 && (pass < 3 || IGrTextureFileGetPendingCount() || IGrTextureGetPendingCount());
         ++pass) {
        EXPECT_TRUE(WaitFilesIdle(1));
        IGrTextureFrameUpdate();
        Tick();
    }
    // Pack 51 lists profession 1's "Second" (elite) and "item" in its one row.
    FrameId row = 0;
    for (int32_t code = 0; !row && code < 32; ++code) {
        const FrameId item = CtlFrameListGetItemFrameId(FrameGetChild(popup, STORE_SKILLS_CHILD_VIEW), code);
        if (item && FrameHasClass(item, StoreSkillRowProc))
            row = item;
    }
    ASSERT_NE(row, 0u);
    struct Image {
        uint32_t corner, middle;
    };
    auto image = [&](uint32_t column) {
        StoreSkillRowImage where{};
        FrameSendMsg(row, STORE_SKILL_ROW_MSG_GET_IMAGE, &column, &where);
        Coord2f dims{}, pos{};
        HGrTexture texture = FrameImageListCreateImageTexture(where.images, where.index, &dims, &pos);
        IGrTextureFrameUpdate();
        CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(texture));
        EXPECT_TRUE(data->m_ready && data->m_bits[0]);
        if (!data->m_bits[0]) {
            HandleClose(texture);
            return Image{0, 0};
        }
        const auto* bits = static_cast<const uint32_t*>(data->m_bits[0]);
        const uint32_t pitch = data->LevelDims(0).x;
        const Image out{bits[1 * pitch + 1], bits[28 * pitch + 28]};
        HandleClose(texture);
        return out;
    };
    const Image elite = image(0), plain = image(1);
    auto channel = [](uint32_t argb, uint32_t shift) { return argb >> shift & 0xFF; };
    EXPECT_EQ(channel(plain.corner, 16), channel(plain.corner, 0)) << std::hex << plain.corner << ": a grey border";
    EXPECT_GT(channel(elite.corner, 16), channel(elite.corner, 0) + 64) << std::hex << elite.corner << ": a gold border";
    // The middle is the icon's under both borders (the plain border's white may match the icon).
    EXPECT_EQ(elite.middle, plain.middle) << "the same icon shows through both borders";
    EXPECT_NE(elite.middle, elite.corner);
}

}  // namespace

}  // namespace StoreDetailsTest_cpp

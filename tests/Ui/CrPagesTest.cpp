// The creation pages of chapter, profession and sex: their cards, the choice each card
// makes in the creation context and the step a confirmed card asks for.
#include "UiChDlgTest.h"

#include "Const/ConstApi.h"
#include "Char/CharData.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Ui/UiCharModel.h"
#include "Support/Fatal.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrBody.h"
#include "Ui/Game/CharCreate/CrChapter.h"
#include "Ui/Game/CharCreate/CrItemColor.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/UiIcon.h"
#include "Ui/UiPregame.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiCardSelect.h"
#include "UiChFake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace CrPagesTest_cpp {

namespace {

struct CrPagesWorld {
    uint32_t now = 1000;
    std::vector<std::string> requests;
    std::map<uint32_t, uint32_t> equipped;  // item -> equipment slot
};
CrPagesWorld* g_crPagesWorld = nullptr;

// Professions 7 and 8 belong to chapter 2, 9 and 10 to chapter 3, the rest to every chapter.
const CrContextOps kCrPagesOps = {
    [] { return g_crPagesWorld->now; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t msgId, uintptr_t data) { FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr); },
    [](uint32_t chapter, uint32_t profession) {
        g_crPagesWorld->requests.push_back(std::to_string(chapter) + ":" + std::to_string(profession));
    },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t profession) {
        static const std::map<uint32_t, uint32_t> chapters{{7, 2}, {8, 2}, {9, 3}, {10, 3}};
        const auto found = chapters.find(profession);
        return found == chapters.end() ? 0u : found->second;
    },
    [](uint32_t item) {
        const auto found = g_crPagesWorld->equipped.find(item);
        return found == g_crPagesWorld->equipped.end() ? 0u : found->second;
    },
    [](uint32_t) {},
    [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) { *out = {field + 1}; },
};

class CrPagesTest : public UiChDlgTest {
protected:
    void SetUp() override {
        UiChDlgTest::SetUp();
        UiChFakeStart();
        g_crPagesWorld = &m_world;
        CrContextSetOps(&kCrPagesOps);
        m_context = new CrContext(0);
    }
    void TearDown() override {
        CloseDialog();
        delete m_context;
        CrContextSetOps(nullptr);
        g_crPagesWorld = nullptr;
        UiChFakeStop();
        UiChDlgTest::TearDown();
    }
    FrameId Carousel() const { return Child(CR_PAGE_CHILD_CAROUSEL); }
    uint32_t Cards() const {
        std::vector<UiCardSelectCard> cards;
        return UiCardSelectGetCards(Carousel(), &cards);
    }
    int32_t Current() const {
        uint32_t current = 0xDEAD;
        FrameSendMsg(Carousel(), CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
        return static_cast<int32_t>(current);
    }
    void Activate(uint32_t index, uint32_t confirmed) {
        UiCardSelectNotify n{confirmed, index};
        FrameNotifyParent(Carousel(), CARDSELECT_NOTIFY_CURRENT, &n, nullptr);
    }
    // The profession the context asks the server for once its outstanding request is
    // answered and the throttle has passed.
    std::string NextRequest() {
        m_context->OnItemAdded(0);
        m_world.now += 100;
        m_world.requests.clear();
        m_context->Update();
        return m_world.requests.empty() ? "" : m_world.requests.back();
    }

    CrPagesWorld m_world;
    CrContext* m_context = nullptr;
};

TEST_F(CrPagesTest, TheChapterPageStartsOnChapterThreeAndAConfirmedCardAdvances) {
    Open(CrChapterProc, m_context);
    EXPECT_EQ(Cards(), CR_CHAPTERS);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(m_context->Chapter(), 3u);
    struct Case {
        uint32_t index, confirmed, chapter;
        std::vector<uint32_t> raised;
    };
    const Case cases[] = {{0, 0, 1, {}}, {1, 1, 2, {CR_PAGE_NOTIFY_CONFIRMED}}, {2, 1, 3, {CR_PAGE_NOTIFY_CONFIRMED}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Activate(c.index, c.confirmed);
        EXPECT_EQ(m_context->Chapter(), c.chapter);
        EXPECT_EQ(Raised(), c.raised);
    }
}

TEST_F(CrPagesTest, EachChapterOffersItsProfessionsAndACardChoosesItsOwn) {
    struct Case {
        uint32_t chapter;
        std::vector<uint32_t> professions;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, {1, 2, 3, 4, 5, 6, 9, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chapter);
        m_context->SetChapter(c.chapter);
        Open(CrProfessionProc, m_context);
        ASSERT_EQ(Cards(), c.professions.size());
        EXPECT_EQ(Current(), 0);
        for (uint32_t card = 0; card < c.professions.size(); ++card) {
            Activate(card, card & 1);
            EXPECT_EQ(NextRequest(), std::to_string(c.chapter) + ":" + std::to_string(c.professions[card])) << card;
            EXPECT_EQ(Raised(), (card & 1) ? std::vector<uint32_t>{CR_PAGE_NOTIFY_CONFIRMED} : std::vector<uint32_t>{});
        }
    }
    // A change of chapter rebuilds the cards.
    m_context->SetChapter(1);
    EXPECT_EQ(Cards(), 6u);
}

TEST_F(CrPagesTest, TheProfessionsNameLineShowsOnlyInSomeLanguages) {
    Open(CrProfessionProc, m_context);
    const FrameId name = Child(CR_PROFESSION_CHILD_NAME);
    for (uint32_t language = 0; language < 12; ++language) {
        const bool shown = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(CrProfessionNameShown(language), shown) << language;
        FrameSetFontSet(language, 1);  // the change told, the fonts kept
        EXPECT_EQ(FrameIsShown(name), shown) << language;
    }
    // The texts follow the context's profession: its name, and its description around it.
    m_context->OnProfessionConfirmed(9);
    EXPECT_EQ(TextOf(name), "[" + std::to_string(ConstCharGetProfessionName(9)) + "]");
    EXPECT_EQ(TextOf(Child(CR_PROFESSION_CHILD_DESCRIPTION)),
              "[31546|[" + std::to_string(ConstCharGetProfessionName(9)) + "]]");
}

TEST_F(CrPagesTest, TheSexPageShowsTheContextsSexAndACardChoosesIt) {
    Open(CrSexProc, m_context);
    EXPECT_EQ(Cards(), 2u);
    EXPECT_EQ(Current(), static_cast<int32_t>(m_context->Sex()));
    for (uint32_t sex : {1u, 0u}) {
        Activate(sex, 1);
        EXPECT_EQ(m_context->Sex(), sex);
        EXPECT_EQ(Raised(), std::vector<uint32_t>{CR_PAGE_NOTIFY_CONFIRMED});
    }
}

TEST_F(CrPagesTest, TheSexPagesFiguresWearEachSexsLookAndTheChaptersStarterOutfit) {
    g_chWorld.starters = {{1u << 16 | 1, 501}, {2u << 16 | 1, 502}};
    auto items = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.rfind("create ", 0) == 0 || line.rfind("item ", 0) == 0)
                found.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        }
        return found;
    };
    char words[2][32];
    for (uint32_t sex = 0; sex < 2; ++sex)
        std::snprintf(words[sex], sizeof(words[sex]), "create %#x", m_context->WordFor(sex));
    // No chapter chosen yet: chapter 1's outfit.
    Open(CrSexProc, m_context);
    EXPECT_EQ(items(UiChFakeTake()),
              (std::vector<std::string>{words[0], "item 501", words[1], "item 501"}));
    // A chosen chapter dresses both figures again (their bodies stay).
    m_context->SetChapter(2);
    EXPECT_EQ(items(UiChFakeTake()), (std::vector<std::string>{"item 502", "item 502"}));
}

TEST_F(CrPagesTest, TheSexCardsAreDrawnIntoSharedTargetsMadeAgainAfterAResetAndShowStillsWithout) {
    auto materials = [this] {
        std::vector<UiCardSelectCard> cards;
        UiCardSelectGetCards(Carousel(), &cards);
        std::vector<void*> found;
        for (const UiCardSelectCard& card : cards)
            found.push_back(card.material);
        return found;
    };
    // The textures bound as render targets since the last call.
    auto binds = [this] {
        uint32_t count = 0;
        for (const FakeGrRecord& record : m_fake.Records(DDI_CMD_SET_RENDER_TARGET))
            count += record.As<DdiCmdSetRenderTarget>().colorId != DDI_INVALID_ID;
        m_fake.Clear();
        return count;
    };
    struct Case {
        int32_t caps, bindStatus;
        bool live;
    };
    const Case cases[] = {{0, 0, false}, {0x100000, 0, true}, {0x100000, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        SCOPED_TRACE(c.bindStatus);
        if (GrDeviceGetMode(m_device) >= GR_MODES)
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, c.caps);
        m_fake.SetCommandStatus(DDI_CMD_SET_RENDER_TARGET, c.bindStatus);
        binds();
        const uint32_t lightUsers = UiCharModelLightsUsers();
        Open(CrSexProc, m_context);
        EXPECT_EQ(UiCharModelLightsUsers(), lightUsers + 1);  // the shared character lights
        const std::vector<void*> first = materials();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[0], nullptr);
        EXPECT_NE(first[1], nullptr);
        EXPECT_NE(first[0], first[1]);
        // Live: each of the two 256 x 512 targets is bound once as it is made (a failed
        // bind stops at the first and shows the pictures).
        EXPECT_EQ(binds(), c.live ? 2u : c.bindStatus ? 1u : 0u);
        m_fake.SetCommandStatus(DDI_CMD_SET_RENDER_TARGET, 0);
        // A second page shares live targets (and tries anew where the first one failed).
        const FrameId second = Make(CrSexProc, m_context, 0, {0, 0}, {640, 480});
        EXPECT_EQ(binds(), !c.live && c.caps ? 2u : 0u);
        FrameDestroy(second);
        // Each frame draws both figures into their targets.
        float seconds = 0.25f;
        FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
        EXPECT_EQ(binds(), c.live ? 2u : 0u);
        EXPECT_EQ(materials(), first);
        // A device reset: the live cards get new targets on the next frame, the pictures stay.
        GrDeviceRefresh(m_device);
        FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
        const std::vector<void*> after = materials();
        EXPECT_EQ(after[0] != first[0], c.live);
        EXPECT_EQ(after[1] != first[1], c.live);
        EXPECT_EQ(binds(), c.live ? 4u : 0u);  // made and bound, then drawn into
        FrameDestroy(m_dialog);
        m_dialog = 0;
        EXPECT_EQ(UiCharModelLightsUsers(), lightUsers);
    }
}

float g_span[2] = {0, 0};

// The pre-game scene as the body page sees it: the new character's span on screen.
uintptr_t SpanSceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == PREGAME_MSG_GET_CREATION_SCREEN_SPAN) {
        static_cast<float*>(result)[0] = g_span[0];
        static_cast<float*>(result)[1] = g_span[1];
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(CrPagesTest, EveryBodyScaleStoresItsFourBitsAndReadsBack) {
    Open(CrBodyScaleProc, m_context);
    const FrameId slider = Child(CR_BODY_CHILD_SLIDER);
    for (int32_t value = CR_BODY_SCALE_MIN; value <= CR_BODY_SCALE_MAX; ++value) {
        SCOPED_TRACE(value);
        FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_RELEASED, reinterpret_cast<void*>(static_cast<intptr_t>(value)),
                          nullptr);
        const uint32_t field = m_context->Field(CHAR_APPEARANCE_HEIGHT);
        EXPECT_EQ(field, static_cast<uint32_t>(value) & 0xF);
        EXPECT_EQ(CrBodyScaleValue(field), value);
        // The slider reads the stored value back when the look changes.
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, nullptr, nullptr);
        FrameBroadcast(CR_MSG_APPEARANCE, nullptr, nullptr);
        uintptr_t shown = 99;
        FrameSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, nullptr, &shown);
        EXPECT_EQ(static_cast<int32_t>(shown), value);
    }
    EXPECT_EQ(CrBodyScaleValue(8), -8);  // the four bits 1000
}

TEST_F(CrPagesTest, WithoutAUsableSpanTheSliderFadesOutAndComesBackWithIt) {
    struct Span {
        float low, high;
        bool usable;
    };
    const Span spans[] = {{0.2f, 0.8f, true}, {0, 0, false}, {-0.5f, 0.5f, true}, {0.2f, 1.5f, false},
                          {-1.5f, 0.5f, false}, {0.3f, 0.9f, true}};
    for (const Span& span : spans)
        EXPECT_EQ(CrBodySpanUsable(span.low, span.high), span.usable) << span.low << " " << span.high;
    const FrameId scene = Make(SpanSceneProc, nullptr, 0, {0, 0}, {640, 480});
    CrContext context(scene);
    Open(CrBodyScaleProc, &context);
    const FrameId slider = Child(CR_BODY_CHILD_SLIDER);
    for (const Span& span : spans) {
        SCOPED_TRACE(span.low);
        g_span[0] = span.low;
        g_span[1] = span.high;
        for (int i = 0; i < 8; ++i) {
            float seconds = 0.25f;
            FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
            Tick(250);
        }
        EXPECT_NEAR(FrameGetOpacity(slider), span.usable ? 1.0f : 0.0f, 0.01f);
    }
    FrameDestroy(m_dialog);
    m_dialog = 0;
    FrameDestroy(scene);
}

TEST(CrBodyThumb, TheThumbStretchesLeftOfAFixedRightPart) {
    struct Case {
        FrameRect rect;
        float seam;
    };
    const Case cases[] = {
        {{0, 0, 320, 32}, 233},  // the right part keeps its 87 units
        {{10, 5, 200, 37}, 113},
        {{0, 0, 60, 32}, 0},     // narrower than the fixed part: it is squeezed, nothing stretches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.x1);
        FrModelVertex v[6];
        CrBodyThumbVertices(c.rect, v);
        const float w = c.rect.x1 - c.rect.x0;
        const float xs[3] = {c.rect.x0, c.seam, c.rect.x1}, us[3] = {0.5f / w, 0.830078125f, 1 - 0.5f / w};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, xs[i]);
            EXPECT_FLOAT_EQ(v[i + 3].x, xs[i]);
            EXPECT_FLOAT_EQ(v[i].u, us[i]);
            EXPECT_FLOAT_EQ(v[i + 3].u, us[i]);
            EXPECT_FLOAT_EQ(v[i].y, c.rect.y1);
            EXPECT_FLOAT_EQ(v[i].v, 0.984375f);
            EXPECT_FLOAT_EQ(v[i + 3].y, c.rect.y0);
            EXPECT_FLOAT_EQ(v[i + 3].v, 0.015625f);
        }
    }
}

TEST_F(CrPagesTest, TheSliderSpansHalfTheScreenWithAThumbWhoseTextureThePageSways) {
    g_span[0] = 0.2f;
    g_span[1] = 0.8f;
    const FrameId scene = Make(SpanSceneProc, nullptr, 0, {0, 0}, {640, 480});
    CrContext context(scene);
    Open(CrBodyScaleProc, &context);
    const FrameId slider = Child(CR_BODY_CHILD_SLIDER);
    // The page takes the right half of the screen.
    const Coord2f screen = FrameGetScreenSize();
    const float half = screen.x / 2;
    FrameRect page{};
    FrameGetOuterRect(m_dialog, &page);
    EXPECT_EQ(page.x0, half);
    EXPECT_EQ(page.x1, screen.x);
    EXPECT_EQ(page.y1 - page.y0, screen.y);
    CtlSliderMetrics metrics{};
    FrameSendMsg(slider, CTL_SLIDER_MSG_GET_METRICS, &metrics, nullptr);
    EXPECT_EQ(metrics.trackThickness, 16.0f);
    EXPECT_EQ(metrics.thumbHeight, 32.0f);
    EXPECT_EQ(metrics.thumbWidth, half);
    float elapsed = 0.25f;
    FrMsgBroadcast(FRAME_MSG_PREPARE, &elapsed, nullptr);
    Tick();
    // No track of the slider's own; the page's strip runs up its right edge to the screen's top.
    EXPECT_TRUE(Models(slider, 4).empty());
    ASSERT_EQ(Models(m_dialog, 0).size(), 1u);
    const Quad strip = QuadOf(Models(m_dialog, 0)[0]);
    EXPECT_EQ(strip.rect.x0, half - 16);
    EXPECT_EQ(strip.rect.x1, half);
    EXPECT_EQ(strip.rect.y1, screen.y);
    EXPECT_FLOAT_EQ(strip.v1, 0.693359375f);
    // One thumb model across the whole slider, its texture swaying with the page's time.
    ASSERT_EQ(Models(slider, 5).size(), 1u);
    const HGrModel thumb = Models(slider, 5)[0];
    EXPECT_EQ(QuadOf(thumb).rect.x0, 0.0f);
    EXPECT_EQ(QuadOf(thumb).rect.x1, half);
    float time = 0.25f;
    for (float step : {0.1f, 0.3f}) {
        FrMsgBroadcast(FRAME_MSG_PREPARE, &step, nullptr);
        time += step;
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(thumb), &count, &slots);
        ASSERT_GE(count, 1u);
        EXPECT_NEAR(slots[0].m[0][3], 0.011021f * std::sin(5.737337f * time), 1e-6f) << time;
        EXPECT_EQ(slots[0].m[1][3], 0.0f);
    }
    FrameDestroy(m_dialog);
    m_dialog = 0;
    FrameDestroy(scene);
}

// The item module as the colour page sees it: an item's profession is its hundreds.
const CrItemColorOps kItemColorOps = {[](uint32_t item) { return item / 100; }};
const UiIconOps kIconOps = {[](uint32_t) { return CtlTest::SolidTexture(Coord2u{16, 16}, 0xFF808080); }, nullptr,
                            nullptr, nullptr};

class CrItemColorTest : public CrPagesTest {
protected:
    CrItemColorTest() { m_withContent = true; }
    void SetUp() override {
        CrPagesTest::SetUp();
        char16_t forms[FILE_ID_PATH_CHARS];
        FileMakeIdPath(96337, forms);
        FrameLoadFormFile(forms);
        CrItemColorSetOps(&kItemColorOps);
        UiIconSetOps(&kIconOps);
    }
    void TearDown() override {
        CloseDialog();
        UiIconShutdown();
        UiIconSetOps(nullptr);
        CrItemColorSetOps(nullptr);
        FrFormShutdown();  // the forms stay loaded otherwise, for the tests that follow
        CrPagesTest::TearDown();
    }
    FrameId Picker(uint32_t slot) const { return Child(static_cast<int32_t>(slot)); }
    FrameId Colors(uint32_t slot) const { return FrameGetChild(Picker(slot), CR_SLOT_PICKER_CHILD_COLORS); }
    FrameId ShowHead() const { return FrameGetChild(Picker(0), CR_SLOT_PICKER_CHILD_SHOW_HEAD); }
    static bool Checked(FrameId button) {
        uintptr_t checked = 0;
        FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    uintptr_t Selection(uint32_t slot) const {
        uintptr_t index = 99;
        FrameSendMsg(Colors(slot), GM_CTL_COLOR_MSG_GET_SELECTION, nullptr, &index);
        return index;
    }
    // The player clicks a colour of a slot.
    void Pick(uint32_t slot, int32_t index) {
        FrameSendMsg(FrameGetChild(Colors(slot), index), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }
    bool ShowsHead() const { return m_context->Flags(CR_FLAG_SHOW_HEAD) != 0; }
};

TEST_F(CrItemColorTest, FivePickersShowTheirDyesAndTheHoveredOrProfessionsSlotStandsOut) {
    m_context->SetDye(2, CR_DYES[5]);
    struct Case {
        uint32_t profession, lit;
    };
    for (const Case& c : {Case{1, 0}, Case{6, 1}, Case{9, 0}}) {
        SCOPED_TRACE(c.profession);
        m_context->OnProfessionConfirmed(c.profession);
        Open(CrItemColorProc, m_context);
        const char16_t* names[5] = {u"Head", u"Torso", u"Legs", u"Hands", u"Feet"};
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
            EXPECT_EQ(FrameGetChildByName(m_dialog, names[slot]), Picker(slot));
            // Appended, not joined: gcc 12 at -O3 takes `"[" + std::string&&` for an
            // overlapping copy (-Wrestrict, a false positive).
            EXPECT_EQ(TextOf(Child(CR_ITEM_COLOR_CHILD_LABEL + static_cast<int32_t>(slot))),
                      std::string("[").append(std::to_string(385 + slot)).append("]"));
            EXPECT_NE(FrameGetChild(Colors(slot), 7), 0u);
            EXPECT_EQ(FrameGetChild(Colors(slot), 8), 0u);
            EXPECT_EQ(FrameGetOpacity(Picker(slot)), slot == c.lit ? 1.0f : 0.1f) << slot;
            EXPECT_EQ(FrameGetChild(Picker(slot), CR_SLOT_PICKER_CHILD_SHOW_HEAD) != 0, slot == 0);
        }
        // Each slot's stored dye is the one selected, without a pick of the player's.
        EXPECT_EQ(Selection(2), 5u);
        EXPECT_EQ(Selection(0), static_cast<uintptr_t>(std::find(CR_DYES, CR_DYES + CR_DYE_COUNT, m_context->Dye(0)) - CR_DYES));
        EXPECT_TRUE(Raised().empty());
        EXPECT_FALSE(ShowsHead());
    }
    // The pointer over a part of the legs' picker brings that one forward, the others back.
    const FrameHoverChangedMsg hover{FrameGetChild(Colors(2), 3), 0};
    FrMsgBroadcast(FRAME_MSG_HOVER_CHANGED, const_cast<FrameHoverChangedMsg*>(&hover), nullptr);
    for (int i = 0; i < 20; ++i)
        Tick(50);
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
        EXPECT_NEAR(FrameGetOpacity(Picker(slot)), slot == 2 ? 1.0f : 0.1f, 0.01f) << slot;
}

TEST_F(CrItemColorTest, PickingAHeadColourChecksShowHeadAndTheBoxTogglesTheHead) {
    Open(CrItemColorProc, m_context);
    EXPECT_FALSE(Checked(ShowHead()));
    // A head colour: stored, and the head item shown with the box checked.
    Pick(0, 3);
    EXPECT_EQ(m_context->Dye(0), CR_DYES[3]);
    EXPECT_TRUE(ShowsHead());
    EXPECT_TRUE(Checked(ShowHead()));
    // The box hides the head again; a torso colour leaves it so.
    FrameSendMsg(ShowHead(), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(ShowsHead());
    Pick(1, 6);
    EXPECT_EQ(m_context->Dye(1), CR_DYES[6]);
    EXPECT_FALSE(ShowsHead());
    EXPECT_FALSE(Checked(ShowHead()));
    // A head item arriving shows its stored dye; that is no pick.
    g_crPagesWorld->equipped[301] = 4;
    m_context->OnItemAdded(301);
    EXPECT_EQ(Selection(0), 3u);
    EXPECT_FALSE(ShowsHead());
    // The same head colour again still shows the head.
    Pick(0, 3);
    EXPECT_TRUE(ShowsHead());
    EXPECT_TRUE(Checked(ShowHead()));
}

TEST_F(CrItemColorTest, AChangedProfessionRedressesTheWornSlotsAndMovesTheHighlight) {
    Open(CrItemColorProc, m_context);
    g_crPagesWorld->equipped[301] = 2;
    g_crPagesWorld->equipped[302] = 4;
    g_crPagesWorld->equipped[303] = 3;
    for (uint32_t item : {301u, 302u, 303u})
        m_context->OnItemAdded(item);
    m_context->SetDye(1, CR_DYES[7]);
    // The torso's picker learns the new dye with the profession's change, not before.
    EXPECT_NE(Selection(1), 7u);
    m_context->OnProfessionConfirmed(6);
    for (int i = 0; i < 10; ++i)
        Tick(50);
    EXPECT_EQ(Selection(1), 7u);
    // The slots that wear something take the profession's highlight.
    EXPECT_NEAR(FrameGetOpacity(Picker(1)), 1.0f, 0.01f);
    EXPECT_NEAR(FrameGetOpacity(Picker(0)), 0.1f, 0.01f);
    EXPECT_NEAR(FrameGetOpacity(Picker(2)), 0.1f, 0.01f);
    EXPECT_TRUE(Raised().empty());
}

TEST_F(CrItemColorTest, HeadItemsOfProfessionsSixAndNineTakeNoColour) {
    Open(CrItemColorProc, m_context);
    struct Case {
        uint32_t item, equipSlot, slot;
        bool colors;
    };
    const Case cases[] = {
        {301, 4, 0, true}, {601, 4, 0, false}, {901, 4, 0, false}, {1001, 4, 0, true},
        {602, 2, 1, true},  // only the head goes without
        {902, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        g_crPagesWorld->equipped[c.item] = c.equipSlot;
        m_context->OnItemAdded(c.item);
        Tick();
        uintptr_t shown = 0;
        FrameSendMsg(FrameGetChild(Picker(c.slot), CR_SLOT_PICKER_CHILD_ICON), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr,
                     &shown);
        EXPECT_EQ(shown, c.item);
        EXPECT_EQ(FrameIsShown(Colors(c.slot)), c.colors);
    }
    // The new character entered: the pickers show no item, the head its colours again.
    FrameBroadcast(UI_MSG_LEAVE_RESULT, nullptr, nullptr);
    uintptr_t shown = 99;
    FrameSendMsg(FrameGetChild(Picker(0), CR_SLOT_PICKER_CHILD_ICON), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, 0u);
    EXPECT_TRUE(FrameIsShown(Colors(0)));
}

TEST(CrAppearancePicker, KeysMoveThroughTheGridAndWrapWithinTheChoices) {
    struct Case {
        uint32_t key;
        int32_t from, count, to;
    };
    const Case cases[] = {
        {CR_PICKER_KEY_DOWN, 2, 5, 2},   // 6 is past the choices: back to the first row
        {CR_PICKER_KEY_DOWN, 0, 5, 4},
        {CR_PICKER_KEY_DOWN, 7, 16, 11},
        {CR_PICKER_KEY_UP, 1, 5, 1},     // -3 + 8 = 5 is past the choices, less a row
        {CR_PICKER_KEY_UP, 0, 5, 4},
        {CR_PICKER_KEY_UP, 3, 16, 15},
        {CR_PICKER_KEY_UP, 6, 16, 2},
        {CR_PICKER_KEY_LEFT, 0, 5, 4},
        {CR_PICKER_KEY_LEFT, 3, 5, 2},
        {CR_PICKER_KEY_RIGHT, 4, 5, 0},
        {CR_PICKER_KEY_RIGHT, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrPickerKeyMove(c.key, c.from, c.count), c.to) << c.key << " from " << c.from << " of " << c.count;
    // A current choice past the choices is a caller's fault.
    EXPECT_FATAL(CrPickerKeyMove(CR_PICKER_KEY_LEFT, 9, 5), "newValue >= 0 && newValue < (signed)valueCount");
}

TEST(CrAppearancePicker, TheGridPlacesChoicesInFourColumnsFromTheTop) {
    struct Size {
        uint32_t count;
        float height;
    };
    for (const Size& s : {Size{1, 100}, Size{4, 100}, Size{5, 173}, Size{16, 319}}) {
        EXPECT_EQ(CrPickerSize(s.count).x, 308.0f);
        EXPECT_EQ(CrPickerSize(s.count).y, s.height) << s.count;  // ceil(n / 4) x 73 + 27
    }
    struct Cell {
        uint32_t index;
        float x, fromTop;
    };
    const float h = 319;
    for (const Cell& c : {Cell{0, 8, 96}, Cell{3, 227, 96}, Cell{5, 81, 169}, Cell{15, 227, 315}}) {
        const Coord2f cell = CrPickerCell(c.index, h);
        EXPECT_EQ(cell.x, c.x) << c.index;
        EXPECT_EQ(cell.y, h - c.fromTop) << c.index;
    }
}

TEST(CrAppearancePicker, AFacesValueAddsTheEarlierLookSetsCountsAndMapsBack) {
    const uint32_t counts[3] = {10, 6, 8};
    struct Case {
        uint32_t index, lookSet, value;
    };
    const Case cases[] = {{0, 0, 0}, {9, 0, 9}, {0, 1, 10}, {5, 1, 15}, {0, 2, 16}, {7, 2, 23}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrFaceValue(c.index, c.lookSet, counts), c.value) << c.index << " in " << c.lookSet;
        EXPECT_EQ(CrFaceIndex(c.value, counts), c.index) << c.value;
    }
    EXPECT_EQ(CrFaceIndex(30, counts), 30u);  // past every look set: the value itself
}

}  // namespace

}  // namespace CrPagesTest_cpp

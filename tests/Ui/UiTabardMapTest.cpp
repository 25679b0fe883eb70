// Tabards and their shared cache, the map picture control and the re-authentication panel.
#include "UiSvcFake.h"
#include "UiTest.h"

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Services/UiMapPicture.h"
#include "Ui/UiTabard.h"

namespace UiTabardMapTest_cpp {

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kEmblem[UI_TABARD_EMBLEM_WORDS] = {1, 2, 3, 4, 5, 6, 7};
// Differs from kEmblem in the last word alone, so a comparison that stopped short of it would take
// the two for one.
constexpr uint32_t kOtherEmblem[UI_TABARD_EMBLEM_WORDS] = {1, 2, 3, 4, 5, 6, 8};

// Runs each test on the fake service operations with a world of its own, and remembers how many
// tabards the cache held at the start.
class UiTabardTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        // The world is in place before the table that reads it; TearDown goes the other way round
        // and removes the table before the pointer.
        g_svc = &m_svc;
        UiSvcSetOps(&kUiSvcFake);
        // Cache counts are checked relative to this number, so entries that already exist do not
        // disturb a test.
        m_entries = UiTabardCacheCount();
    }
    void TearDown() override {
        UiSvcSetOps(nullptr);
        g_svc = nullptr;
        UiFrameTest::TearDown();
    }
    // The record is handed over as the creation parameter, null for the own guild's style. The
    // default size already has the tabard's one to two shape.
    FrameId Tabard(const UiTabardRecord* record, uint32_t styles = 0, Coord2f size = {40, 80}) {
        return Make(UiTabardProc, record, styles, {10, 10}, size);
    }
    // Hands over the lines since the last call and empties the journal, so each check sees only
    // what happened in between.
    static Lines Take() { return std::exchange(g_svc->journal, {}); }

    SvcWorld m_svc;
    uint32_t m_entries = 0;
};

TEST_F(UiTabardTest, EqualTabardsShareOneIdThatOutlivesOneControl) {
    const UiTabardRecord record{0x11, kEmblem};
    const FrameId a = Tabard(&record), b = Tabard(&record);
    // The id is there before the first Tick, while the paint line is looked for only after it.
    const uint32_t id = UiTabardGetId(a);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(UiTabardGetId(b), id);
    EXPECT_EQ(UiTabardGetRefCount(id), 2u);
    EXPECT_EQ(UiTabardCacheCount(), m_entries + 1);
    // Painted once for both.
    Tick();
    EXPECT_EQ(Take(), Lines{"paint 1 00000011 emblem"});
    FrameDestroy(a);
    // Each control holds one reference: the count goes from 2 to 1 with the first control, and the
    // entry leaves the cache with the second.
    EXPECT_EQ(UiTabardGetRefCount(id), 1u);
    EXPECT_EQ(UiTabardGetId(b), id);
    FrameDestroy(b);
    EXPECT_EQ(UiTabardCacheCount(), m_entries);
}

TEST_F(UiTabardTest, StylesAndEmblemsMakeSeparateEntries) {
    const UiTabardRecord record{0x22, kEmblem}, other{0x22, kOtherEmblem}, plain{0x22, nullptr};
    struct Case {
        const char* name;
        const UiTabardRecord* record;
        uint32_t styles;
        const char* painted;
    };
    // The first, second and fourth cases paint the same line, so only their ids tell them apart.
    // The first number is the resolution: 0 with the full style, 1 without it.
    const Case cases[] = {
        {"half resolution", &record, 0, "paint 1 00000022 emblem"},
        {"an overlay", &record, UI_TABARD_STYLE_OVERLAY, "paint 1 00000022 emblem"},
        {"full resolution", &record, UI_TABARD_STYLE_FULL, "paint 0 00000022 emblem"},
        {"another emblem", &other, 0, "paint 1 00000022 emblem"},
        {"no emblem", &plain, 0, "paint 1 00000022 plain"},
    };
    std::vector<uint32_t> ids;
    // The controls stay alive until all cases have run. A released id is given out again, so
    // destroying each one at once could make a later case repeat an earlier id.
    std::vector<FrameId> controls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.push_back(Tabard(c.record, c.styles));
        const uint32_t id = UiTabardGetId(controls.back());
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
        ids.push_back(id);
        Tick();
        EXPECT_EQ(Take(), Lines{c.painted});
    }
    for (FrameId control : controls)
        FrameDestroy(control);
    EXPECT_EQ(UiTabardCacheCount(), m_entries);
}

TEST_F(UiTabardTest, TheOwnGuildShowsItsEmblemFromLevelTwenty) {
    // Below the emblem level the guild client has no emblem: no tabard.
    m_svc.emblem = nullptr;
    // There is no record here: the emblem comes from the service operations, and id 0 means that
    // the control holds no tabard.
    const FrameId own = Tabard(nullptr, UI_TABARD_STYLE_OWN_GUILD);
    EXPECT_EQ(UiTabardGetId(own), 0u);
    Tick();
    EXPECT_EQ(Take(), Lines{});
    // The guild reached the level: the guild message shows its emblem.
    m_svc.emblem = kEmblem;
    FrameBroadcast(UI_MSG_GUILD_307, nullptr, nullptr);
    const uint32_t id = UiTabardGetId(own);
    EXPECT_NE(id, 0u);
    // Colour 0 with the same emblem gives the same key as the own guild's tabard, so this control
    // joins the existing entry as its second holder.
    const UiTabardRecord same{0, kEmblem};
    const FrameId other = Tabard(&same);
    EXPECT_EQ(UiTabardGetId(other), id);
    // Gone again: the control shows none and lets its entry go.
    m_svc.emblem = nullptr;
    FrameBroadcast(UI_MSG_GUILD_307, nullptr, nullptr);
    EXPECT_EQ(UiTabardGetId(own), 0u);
    // Two controls held the entry; the own guild's has let go, which leaves the reference of the
    // other.
    EXPECT_EQ(UiTabardGetRefCount(id), 1u);
    FrameDestroy(other);
    FrameDestroy(own);
}

// Works on the cache directly, without controls, so every acquire here needs a release of its own.
TEST_F(UiTabardTest, AReleasedIdIsReusedAndUnknownIdsAreFatal) {
    const UiTabardKey a{1, 0, {}}, b{2, 0, {}}, c{3, 0, {}};
    const uint32_t first = UiTabardAcquire(a), second = UiTabardAcquire(b);
    EXPECT_NE(first, second);
    UiTabardRelease(first);
    // The freed id goes to the next new key, whereas acquiring b again finds its entry and adds a
    // reference. That is why second is released twice below and first only once more.
    EXPECT_EQ(UiTabardAcquire(c), first);
    EXPECT_EQ(UiTabardAcquire(b), second);
    UiTabardRelease(second);
    UiTabardRelease(second);
    UiTabardRelease(first);
    EXPECT_EQ(UiTabardCacheCount(), m_entries);
    // The last reference is already gone, so the id is no longer valid; 0 is refused separately,
    // as the id that stands for no tabard.
    EXPECT_FATAL(UiTabardRelease(first), "m_idMgr.Validate(tabardId)");
    EXPECT_FATAL(UiTabardGetMaterial(0), "m_tabardId");
}

TEST_F(UiTabardTest, TheTabardStandsOneToTwoAndMeasuresSo) {
    const UiTabardRecord record{0x33, kEmblem};
    struct Case {
        Coord2f size;
        FrameRect quad;
    };
    // A narrow control: full width, twice as high; a wide one: half the height wide.
    for (const Case& c : {Case{{40, 100}, {0, 10, 40, 90}}, Case{{100, 60}, {35, 0, 65, 60}}}) {
        const FrameId tabard = Tabard(&record, 0, c.size);
        Tick();
        const auto& models = Models(tabard, 5);
        ASSERT_EQ(models.size(), 1u);
        const Quad quad = QuadOf(models[0]);
        EXPECT_FLOAT_EQ(quad.rect.x1 - quad.rect.x0, c.quad.x1 - c.quad.x0);
        EXPECT_FLOAT_EQ(quad.rect.y1 - quad.rect.y0, c.quad.y1 - c.quad.y0);
        FrameDestroy(tabard);
    }
    const FrameId tabard = Tabard(&record);
    Coord2f size{};
    // With room to spare the tabard asks for 64 by 128. A height of 64 halves both sides to 32 by
    // 64, although the width would allow more.
    FrameMeasure(&size, tabard, Coord2f{100, 300});
    EXPECT_EQ(size.x, 64.0f);
    EXPECT_EQ(size.y, 128.0f);
    FrameMeasure(&size, tabard, Coord2f{100, 64});
    EXPECT_EQ(size.x, 32.0f);
    EXPECT_EQ(size.y, 64.0f);
    FrameDestroy(tabard);
}

// ---- Map picture and re-authentication -------------------------------------------------

TEST_F(UiTabardTest, AMapWithoutAPictureIsSolidMagentaInASquare) {
    struct Case {
        uint32_t mapId;
        Lines requested;
        bool magenta;
    };
    m_svc.mapPictures[12] = 4321;
    // Map 5 has no entry, so nothing is requested and the image is magenta. Map 12 requests its
    // scripted file. Map 0 has no entry either, yet requests a fixed file and is not magenta.
    const Case cases[] = {{5, {}, true}, {12, {"request 4321 1"}, false}, {0, {"request 164483 1"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapId);
        const FrameId picture =
            Make(UiMapPictureProc, reinterpret_cast<void*>(uintptr_t{c.mapId}), 0, {0, 0}, {128, 128});
        // Checked before the first Tick: the request belongs to the creation of the control.
        EXPECT_EQ(Take(), c.requested);
        Tick();
        const auto& models = Models(FrameGetChild(picture, UI_MAP_PICTURE_CHILD_IMAGE), 5);
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(IsSolid(models[0], UI_MAP_PICTURE_MAGENTA), c.magenta);
        FrameDestroy(picture);
    }
    // No map: nothing loads until one is named.
    const FrameId picture = Make(UiMapPictureProc, reinterpret_cast<void*>(uintptr_t{UI_MAP_NONE}), 0, {0, 0}, {128, 128});
    EXPECT_EQ(Take(), Lines{});
    FrameSendMsg(picture, UI_MAP_PICTURE_MSG_LOAD, reinterpret_cast<void*>(uintptr_t{12}), nullptr);
    EXPECT_EQ(Take(), Lines{"request 4321 1"});
    Coord2f size{};
    // The square takes the shorter side of the room offered: 300 by 200 gives 200 by 200.
    FrameMeasure(&size, picture, Coord2f{300, 200});
    EXPECT_EQ(size.x, 200.0f);
    EXPECT_EQ(size.y, 200.0f);
    EXPECT_NE(FrameGetChild(picture, UI_MAP_PICTURE_CHILD_CAPTION), 0u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(picture, UI_MAP_PICTURE_CHILD_IMAGE), UiCtlTipProc));
    FrameDestroy(picture);
    // Without border and caption the caption child is absent and the image is no longer of the tip
    // class.
    const FrameId bare = Make(UiMapPictureProc, reinterpret_cast<void*>(uintptr_t{UI_MAP_NONE}),
                              UI_MAP_PICTURE_STYLE_NO_BORDER | UI_MAP_PICTURE_STYLE_NO_CAPTION, {0, 0}, {128, 128});
    EXPECT_EQ(FrameGetChild(bare, UI_MAP_PICTURE_CHILD_CAPTION), 0u);
    EXPECT_FALSE(FrameHasClass(FrameGetChild(bare, UI_MAP_PICTURE_CHILD_IMAGE), UiCtlTipProc));
    FrameDestroy(bare);
}

TEST_F(UiTabardTest, TheReauthenticationButtonWaitsForTheDialogsAnswer) {
    const FrameId panel = Make(UiReauthProc, nullptr, 0, {0, 0}, {400, 200});
    Tick();
    const FrameId button = FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON);
    const FrameId text = FrameGetChild(panel, UI_REAUTH_CHILD_TEXT);
    Coord2f offset{}, size{};
    // Offsets count from the bottom left. The text's top lies 90 below the top of the 200 high
    // panel; with its height of 100, that leaves 10 beneath it.
    FrameGetPlacement(text, &offset, &size, nullptr, nullptr);
    EXPECT_EQ(offset.x, 50.0f);
    EXPECT_EQ(size.x, 300.0f);
    EXPECT_EQ(size.y, 100.0f);
    EXPECT_EQ(offset.y, 10.0f);  // its top 45 % below the panel's top
    FrameGetPlacement(button, &offset, &size, nullptr, nullptr);
    // The button is compared by its centre, so its own size does not matter here.
    EXPECT_FLOAT_EQ(offset.x + size.x / 2, 200.0f);
    EXPECT_FLOAT_EQ(offset.y + size.y / 2, 150.0f);
    struct Case {
        uint32_t answer;
        bool enabledAfter;
    };
    for (const Case& c : {Case{7, true}, Case{8, false}}) {
        SCOPED_TRACE(c.answer);
        // Each case starts from an enabled button, whatever the answer before it left behind.
        FrameEnable(button, 1);
        // The click is reported to the panel directly, without mouse input; the button is disabled
        // and the dialog exists as soon as the call returns.
        FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        EXPECT_FALSE(FrameIsEnabled(button));
        const FrameId dialog = FrameGetChild(panel, UI_REAUTH_CHILD_DIALOG);
        ASSERT_NE(dialog, 0u);
        // The answer is sent as the dialog's notification code: 7 enables the button again, 8
        // leaves it disabled.
        FrameNotifyParent(dialog, c.answer, nullptr, nullptr);
        EXPECT_EQ(FrameIsEnabled(button), c.enabledAfter);
        // Removes this round's dialog, so that the next lookup of the child finds the one its own
        // click opened.
        FrameDestroy(dialog);
    }
    FrameDestroy(panel);
}

}  // namespace

}  // namespace UiTabardMapTest_cpp

// Skill images: the icon cache (loads once, use order, trim, preload, conversion), the rules
// of frame cells, bar colours and requirements, the control's overlays and their priority,
// icon references by skill and preference, the overlay effects (recharge fraction and
// adrenaline blinking, duration bar, pending icon, capture brightness) and the clock sweep.
#include "UiTest.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexFile.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Ui/Game/Controls/GmCtlSkCapture.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"
#include "Ui/Game/GmClock.h"
#include "Ui/UiArt.h"
#include "Ui/UiInput.h"
#include "Ui/UiOps.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace GmCtlSkImageTest_cpp {

namespace {

// Test rows of the constant table: 3426 has the icons 200001 (normal) and 200002 (high
// resolution).
constexpr uint32_t kIconSkill = 3426, kIcon = 200001, kHdIcon = 200002;
// Used as the time left of an effect that does not run out.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Many of the image's messages carry a number in the data pointer itself, so the result must not
// be dereferenced.
void* Word(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

// Each reference yields a handle that is closed on its own, so tests compare the texture objects
// behind the handles to see whether two of them share one texture.
CIGrTexture* Object(HGrTexture texture) {
    return IGrTextureFromHandle(texture);
}

// The icon the skill shows: the high-resolution one only while both switches are on.
bool g_hdFeature, g_hdFlag;

class GmCtlSkImageTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        g_hdFeature = g_hdFlag = false;
        // The table is static because UiSetOps receives its address and it must outlive this
        // function. It starts as a copy of the defaults, so only the two switches are faked; both
        // are cleared first, as they would otherwise carry over from the test before.
        static UiOps s_ops = *UiDefaultOps();
        s_ops.featureOn = [](uint32_t) { return g_hdFeature; };
        s_ops.prefFlag = [](uint32_t pref) { return pref == PREF_FLAG_HD_UI ? uint32_t{g_hdFlag} : 0u; };
        UiSetOps(&s_ops);
    }
    void TearDown() override {
        // The faked operations are withdrawn and the key glyphs' lists freed before the base takes
        // the frame system down.
        UiSetOps(nullptr);
        UiInputShutdown();  // the key glyphs' image lists
        UiFrameTest::TearDown();
    }
    FrameId MakeImage(uint32_t styles = 0) {
        return Make(GmCtlSkImageProc, nullptr, styles, Coord2f{10, 10}, Coord2f{64, 64});
    }
    static FrameId Child(FrameId image, int32_t code) { return FrameGetChild(image, code); }
    static void Send(FrameId frame, uint32_t msg, void* data = nullptr) { FrameSendMsg(frame, msg, data, nullptr); }
    // The process cache exists only while something holds a reference to it, so this may be called
    // only after an image was made or GmCtlSkImageAddRef was called.
    static GmCtlTextureCache& Cache() { return *GmCtlSkImageGetIconCache(); }
    // Writes a small file under the id into the test's archive.
    static void WriteFile(uint32_t fileId) {
        HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        // The content does not matter: the tests that call this need only the id to exist in the
        // archive, not a picture that can be read.
        const char bytes[4] = {1, 2, 3, 4};
        FileWrite(file, bytes, sizeof bytes);
        // The file is closed before the wait, so that the write is finished and the id can be
        // found when the function returns.
        HandleClose(file);
        EXPECT_TRUE(WaitFilesIdle(1));
    }
};

// ---- Icon cache ----

TEST_F(GmCtlSkImageTest, TwoReferencesLoadAFileOnceAndReleasedRecordsStayCached) {
    // This cache is the test's own and separate from the process-wide one, so its counts are not
    // touched by skill images.
    GmCtlTextureCache cache;
    HGrTexture a = nullptr, b = nullptr;
    cache.AddRef(kIcon, &a);
    cache.AddRef(kIcon, &b);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetReferenceCount(kIcon), 2u);
    EXPECT_EQ(Object(a), Object(b));
    // The handles and the cache's count are separate: closing both handles leaves the count at 2,
    // which is why the two releases below are still accepted.
    HandleClose(a);
    HandleClose(b);
    cache.Release(kIcon);
    cache.Release(kIcon);
    EXPECT_TRUE(cache.Has(kIcon));
    EXPECT_EQ(cache.GetReferenceCount(kIcon), 0u);

    HGrTexture t = nullptr;
    // Two failures are told apart here: a cached record without a reference fails on its count,
    // while id 5, which was never loaded, fails for want of a record.
    EXPECT_FATAL(cache.GetTexture(kIcon, &t), "textureRecord->GetReferenceCount()");
    EXPECT_FATAL(cache.Release(kIcon), "m_referenceCount");
    EXPECT_FATAL(cache.GetTexture(5, &t), "textureRecord");
    EXPECT_FATAL(cache.Release(5), "textureRecord");
    // A reference is taken first so that the null output is the only thing left to refuse. The
    // call also shows that AddRef needs no output handle.
    cache.AddRef(kIcon);
    EXPECT_FATAL(cache.GetTexture(kIcon, nullptr), "texture");
    cache.Release(kIcon);
}

// The 150 preloaded ids split into 30 multiples of 5 without a reference and 120 others with one.
// Only the 30 may ever be trimmed, and the counts below follow from that.
TEST_F(GmCtlSkImageTest, TrimFreesUnreferencedRecordsOldestFirstAndPreloadKeepsOrderAndReferences) {
    GmCtlTextureCache cache;
    for (uint32_t id = 1; id <= 150; ++id)
        cache.Preload(id);
    // 120 referenced (every id but the multiples of 5), used from the newest to the oldest.
    for (uint32_t id = 150; id >= 1; --id) {
        if (id % 5 == 0)
            continue;
        HGrTexture t = nullptr;
        // AddRef moves the record to the end of the use order. After the loop the order is 5, 10
        // up to 150, then 149 down to 1.
        cache.AddRef(id, &t);
        HandleClose(t);
    }
    ASSERT_EQ(cache.GetUseOrder().front(), 5u);  // the unreferenced kept their places
    EXPECT_EQ(cache.GetUseOrder().back(), 1u);

    cache.Preload(150);  // cached: neither referenced nor moved
    EXPECT_EQ(cache.GetReferenceCount(150), 0u);
    EXPECT_EQ(cache.GetUseOrder().front(), 5u);

    // The count is already 150, so a limit of 150 frees nothing.
    cache.Trim(150);
    EXPECT_EQ(cache.GetCount(), 150u);
    // The limit is a wish and not a guarantee: referenced records stay even when the count remains
    // above it.
    cache.Trim(100);  // only 30 may go
    EXPECT_EQ(cache.GetCount(), 120u);
    for (uint32_t id = 5; id <= 150; id += 5)
        EXPECT_FALSE(cache.Has(id)) << id;

    for (uint32_t id = 151; id <= 155; ++id)
        cache.Preload(id);
    HGrTexture t = nullptr;
    cache.AddRef(151, &t);  // referenced and now the newest
    HandleClose(t);
    // The count is 120 + 5 = 125, so three have to go. The use order of the new ids is 152, 153,
    // 154, 155, 151, and 151 is referenced, which leaves 155 as the only unreferenced survivor.
    cache.Trim(122);  // three of the four unreferenced go, oldest first
    EXPECT_EQ(cache.GetCount(), 122u);
    EXPECT_TRUE(cache.Has(151));
    EXPECT_FALSE(cache.Has(152));
    EXPECT_FALSE(cache.Has(154));
    EXPECT_TRUE(cache.Has(155));
    // Ids already trimmed, such as 5, are asked for too and count 0; the check keeps Release from
    // being called on them, which would be fatal.
    for (uint32_t id = 1; id <= 151; ++id)
        if (cache.GetReferenceCount(id))
            cache.Release(id);
}

TEST_F(GmCtlSkImageTest, AConversionFormatAppliesOnlyToIconsLoadedAfterIt) {
    GmCtlTextureCache cache;
    HGrTexture before = nullptr, after = nullptr;
    cache.AddRef(kIcon, &before);
    const GmCtlTextureFormat format{15, 64, 64};
    // The format is set between the two loads, so the first icon came in without it and the second
    // with it.
    cache.SetConvertFormat(&format);
    cache.AddRef(kHdIcon, &after);
    // Loading the same files directly gives something to compare with: an icon kept as it was is
    // the very object the file yields, while a converted one is a different object.
    HGrTexture fileBefore = GrTextureCreateFromFile(UiArtName(kIcon), 0x30);
    HGrTexture fileAfter = GrTextureCreateFromFile(UiArtName(kHdIcon), 0x30);
    EXPECT_EQ(Object(before), Object(fileBefore));
    EXPECT_NE(Object(after), Object(fileAfter));
    for (HGrTexture t : {before, after, fileBefore, fileAfter})
        HandleClose(t);
    cache.Release(kIcon);
    cache.Release(kHdIcon);
}

TEST_F(GmCtlSkImageTest, TheProcessCacheLivesFromTheFirstToTheLastReference) {
    ASSERT_EQ(GmCtlSkImageGetIconCache(), nullptr);
    EXPECT_FATAL(GmCtlSkImageRelease(), "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    GmCtlSkImageAddRef();
    GmCtlSkImageAddRef();
    ASSERT_NE(GmCtlSkImageGetIconCache(), nullptr);
    // A count of 0 allows a null list; with a count of 1 the same null is fatal.
    GmCtlSkImagePreloadIcons(0, nullptr);
    EXPECT_EQ(Cache().GetCount(), 0u);
    EXPECT_FATAL(GmCtlSkImagePreloadIcons(1, nullptr), "iconFileIdFirst");
    const uint32_t ids[3] = {7, 8, 9};
    GmCtlSkImagePreloadIcons(3, ids);
    // Preloaded ids enter the use order as they stand in the list, so the first of them is also
    // the first to be trimmed.
    EXPECT_EQ(Cache().GetUseOrder(), (std::vector<uint32_t>{7, 8, 9}));
    // The first of two releases leaves one reference and the cache stays; the second destroys it,
    // and trimming then fails because there is no cache.
    GmCtlSkImageRelease();
    EXPECT_NE(GmCtlSkImageGetIconCache(), nullptr);
    GmCtlSkImageRelease();
    EXPECT_EQ(GmCtlSkImageGetIconCache(), nullptr);
    EXPECT_FATAL(GmCtlSkImageTrimIcons(), "Controls::SkillImage::s_iconTextureCache");
}

// ---- Rules ----

ConstSkillRec Skill(uint32_t type, uint32_t flags = 0, uint32_t profession = 0) {
    // The record starts all zero and only the words the rules under test read are filled: 3 for
    // the type, 4 for the flags and 10 for the profession.
    ConstSkillRec skill{};
    skill.word[3] = type;
    skill.word[4] = flags;
    skill.word[10] = profession;
    return skill;
}

// Without the frame style, or without a skill, the plain pair 8 and 9 is used. Flag 4 moves on to
// the next geoset and cell and leaves the colour alone, so type 8 goes from geoset 0, cell 4 to
// geoset 1, cell 5. Type 6 also looks at the profession: 10 gives geoset 10 and 3 gives geoset 2.
TEST(GmCtlSkImageRulesTest, FrameCellsAndBarColoursFollowTheSkillsType) {
    constexpr uint32_t F = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES;
    struct Case {
        uint32_t styles;
        bool skill;
        ConstSkillRec rec;
        uint32_t geoset, cell, color;
    };
    const Case cases[] = {
        {F, false, {}, 8, 0, 0xFFFFFFFF},
        {0, true, Skill(8), 8, 0, 0xFFC3C1BB},
        {0, true, Skill(8, 4), 9, 1, 0xFFC3C1BB},
        {F, true, Skill(8), 0, 4, 0xFFDFB13E},
        {F, true, Skill(8, 4), 1, 5, 0xFFDFB13E},
        {F, true, Skill(6, 0, 10), 10, 10, 0xFFBE9F49},
        {F, true, Skill(6, 4, 10), 11, 11, 0xFFBE9F49},
        {F, true, Skill(6, 0, 3), 2, 6, 0xFFA8D438},
        {F, true, Skill(4), 4, 8, 0xFFE93DB5},
        {F, true, Skill(17), 6, 2, 0xFF4E9C49},
        {F, true, Skill(17, 4), 7, 3, 0xFF4E9C49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.geoset));
        // Having no skill is passed as a null record, which the rules must accept; it gives a
        // white bar.
        const ConstSkillRec* rec = c.skill ? &c.rec : nullptr;
        EXPECT_EQ(GmCtlSkImageGetGeoset(c.styles, rec), c.geoset);
        EXPECT_EQ(GmCtlSkImageGetGeosetCell(c.geoset), c.cell);
        EXPECT_EQ(GmCtlSkImageGetBarColor(c.styles, rec), c.color);
    }
}

TEST(GmCtlSkImageRulesTest, WeaponAndComboRequirementsShowAsTheStyleAsks) {
    constexpr uint32_t W = GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, NONE = GM_CTL_SKILL_COMBO_NONE,
                       NO_WEAPON = SKILL_STIPULATIONS_WEAPON_TYPES;
    // Word 7 is a mask of the weapons that will do. 0xB9 contains bit 1 but not bit 2, so it
    // accepts the armed state and refuses the wrong arm; 0x46 lacks bit 1 and refuses the armed
    // one.
    auto weapon = [](uint32_t bits) {
        ConstSkillRec s = Skill(17);
        s.word[7] = bits;
        return s;
    };
    // Word 6 is the mask of combo steps the target must satisfy, and bit value 2 comes out as
    // required combo 1. The step the skill itself provides sits in the top byte of word 13, hence
    // the shift by 24.
    auto combo = [](uint32_t bits, uint32_t provides = 0) {
        ConstSkillRec s = Skill(17);
        s.word[6] = bits;
        s.word[13] = provides << 24;
        return s;
    };
    const GmCtlSkRequirementState armed{true, true, false, 0, 0, 0, false, 2};     // weapon bit 1
    const GmCtlSkRequirementState wrongArm{true, true, false, 0, 0, 0, false, 5};  // weapon bit 2
    const GmCtlSkRequirementState emptyHand{true, true, false, 0, 0, 0, false, 0};
    const GmCtlSkRequirementState watching{true, true, false, 0, 0, 0, true, 0};
    const GmCtlSkRequirementState dazedFoe{true, true, true, 3, 1, 0, false, 0};     // satisfies bit 2
    const GmCtlSkRequirementState bleedingFoe{true, true, true, 3, 2, 0, false, 0};  // satisfies bit 4
    const GmCtlSkRequirementState friendDazed{true, true, true, 1, 1, 0, false, 0};
    struct Case {
        const char* what;
        uint32_t styles;
        ConstSkillRec skill;
        GmCtlSkRequirementState state;
        GmCtlSkillRequirements out;
    };
    const Case cases[] = {
        {"0xB9 warns as kind 4", W, weapon(0xB9), wrongArm, {NONE, NONE, 4, 1}},
        {"0x46 warns as kind 5", W, weapon(0x46), armed, {NONE, NONE, 5, 1}},
        {"an empty hand fails", W, weapon(0x80), emptyHand, {NONE, NONE, 8, 1}},
        {"the right weapon passes", W, weapon(0xB9), armed, {NONE, NONE, NO_WEAPON, 0}},
        {"an observer never fails", W, weapon(0x20), watching, {NONE, NONE, NO_WEAPON, 0}},
        {"bit 4 alone names no kind", W, weapon(4), emptyHand, {NONE, NONE, NO_WEAPON, 0}},
        {"no warning style shows no weapon", 0, weapon(0xB9), wrongArm, {NONE, NONE, NO_WEAPON, 0}},
        {"combo kept without the style", 0, combo(2), bleedingFoe, {NONE, 1, NO_WEAPON, 0}},
        {"combo hidden while satisfied", W, combo(2), dazedFoe, {NONE, NONE, NO_WEAPON, 0}},
        {"combo shown while failed", W, combo(2), bleedingFoe, {NONE, 1, NO_WEAPON, 1}},
        {"a friend satisfies nothing", W, combo(2), friendDazed, {NONE, 1, NO_WEAPON, 1}},
        {"status 0x800 satisfies bit 16", W, combo(16), {true, true, true, 2, 0, 0x800, false, 0},
         {NONE, NONE, NO_WEAPON, 0}},
        {"another agent's bar asks nothing", W, combo(2), {true, false, true, 3, 2, 0, false, 0},
         {NONE, NONE, NO_WEAPON, 0}},
        {"combo byte 3 provides link 0", 0, combo(0, 3), emptyHand, {0, NONE, NO_WEAPON, 0}},
        {"type 25 provides link 5", 0, Skill(25), emptyHand, {5, NONE, NO_WEAPON, 0}},
    };
    for (const Case& c : cases) {
        // The warning style changes both what is shown and what fails. For combo 2 against the
        // bleeding foe the step is shown either way, but failed is 1 only with the style; against
        // the dazed foe the style hides the step because it is satisfied.
        const GmCtlSkillRequirements r = GmCtlSkImageComputeRequirements(c.styles, &c.skill, c.state);
        EXPECT_EQ(r.providedCombo, c.out.providedCombo) << c.what;
        EXPECT_EQ(r.requiredCombo, c.out.requiredCombo) << c.what;
        EXPECT_EQ(r.requiredWeaponType, c.out.requiredWeaponType) << c.what;
        EXPECT_EQ(r.failed, c.out.failed) << c.what;
    }
}

// ---- The control ----

TEST_F(GmCtlSkImageTest, TheIconReferenceFollowsTheSkill) {
    const FrameId image = MakeImage();
    Tick();
    EXPECT_EQ(GmCtlSkImageGetInfo(image).geoset, 8u);  // the empty skill's frame
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(kIconSkill));
    // Setting the same skill twice must not take a second reference, or the single release on
    // clearing would leave the icon held for good.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(kIconSkill));
    EXPECT_EQ(GmCtlSkImageGetInfo(image).iconFileId, kIcon);
    EXPECT_EQ(Cache().GetReferenceCount(kIcon), 1u);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(0));
    Tick();
    EXPECT_EQ(GmCtlSkImageGetInfo(image).iconFileId, 0u);
    EXPECT_EQ(Cache().GetReferenceCount(kIcon), 0u);
    // Clearing the skill gives back the reference but not the record, so showing the skill again
    // needs no new load until a trim removes it.
    EXPECT_TRUE(Cache().Has(kIcon));
    EXPECT_EQ(GmCtlSkImageGetInfo(image).geoset, 8u);

    // A skill id a server could send beyond the table is taken as none.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(kIconSkill));
    // The id 3434 replaces a valid skill here, so the reference to the old icon has to be dropped
    // as it is with skill 0.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(3434));
    EXPECT_EQ(GmCtlSkImageGetInfo(image).skillId, 0u);
    EXPECT_EQ(Cache().GetReferenceCount(kIcon), 0u);
}

TEST_F(GmCtlSkImageTest, PreferenceNinetySevenRepointsTheIconOnlyWhenTheFileChanges) {
    const FrameId image = MakeImage();
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(kIconSkill));
    auto prefChanged = [](uint32_t value) {
        // The switch is set before the broadcast, so an image that asks for the preference while
        // handling the message already gets the new value.
        g_hdFlag = value != 0;
        UiMsgPrefChanged msg{PREF_FLAG_HD_UI, value};
        FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &msg, nullptr);
    };
    prefChanged(1);  // without the high-resolution interface: the same file
    EXPECT_EQ(GmCtlSkImageGetInfo(image).iconFileId, kIcon);
    EXPECT_EQ(Cache().GetReferenceCount(kIcon), 1u);

    g_hdFeature = true;
    // The preference was 1 before as well; only the feature has changed. The image therefore has
    // to work out the file again on the message and cannot skip it because the value is the same.
    prefChanged(1);
    EXPECT_EQ(GmCtlSkImageGetInfo(image).iconFileId, kHdIcon);
    EXPECT_EQ(Cache().GetReferenceCount(kIcon), 0u);
    EXPECT_EQ(Cache().GetReferenceCount(kHdIcon), 1u);
    prefChanged(0);
    EXPECT_EQ(GmCtlSkImageGetInfo(image).iconFileId, kIcon);
    EXPECT_EQ(Cache().GetReferenceCount(kHdIcon), 0u);
}

TEST_F(GmCtlSkImageTest, RechargeShowsItsFractionAndGoesWhenDone) {
    const FrameId image = MakeImage();
    // The pairs are the time passed and the total: 1 of 4 gives the fraction 0.25, and 5 of 5 is
    // complete, which removes the overlay just as null does.
    const GmCtlSkillRecharge quarter{1, 4}, done{5, 5};
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, const_cast<GmCtlSkillRecharge*>(&quarter));
    ASSERT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE), 0u);
    EXPECT_EQ(GmCtlSkImageEffectGetRecharge(Child(image, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE))->fraction, 0.25f);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, const_cast<GmCtlSkillRecharge*>(&done));
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE), 0u);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, const_cast<GmCtlSkillRecharge*>(&quarter));
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, nullptr);
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE), 0u);
    // Null clears a recharge but is fatal for the adrenaline timer, so callers cannot treat the
    // two messages alike.
    EXPECT_FATAL(Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER, nullptr),
                 "Clearing the adrenaline timer on a skill image is not supported");
}

TEST_F(GmCtlSkImageTest, TheUnusableShadeHidesClockSweepAndRechargeAndKeepsTheIdleMarkAway) {
    const FrameId image = MakeImage();
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_IDLE_MARK, Word(1));
    EXPECT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_IDLE), 0u);
    GmCtlSkillTimes clock{3, 4};
    const GmCtlSkillRecharge recharge{1, 4};
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, &clock);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, const_cast<GmCtlSkillRecharge*>(&recharge));
    // A covered overlay still exists and is only hidden, so this asks whether it is shown. The
    // idle mark is removed altogether while something keeps it away, so it is tested by its child
    // being 0.
    auto shown = [&](int32_t code) { return FrameIsShown(Child(image, code)); };
    EXPECT_TRUE(shown(GM_CTL_SKILL_IMAGE_CHILD_CLOCK));
    EXPECT_TRUE(shown(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE));  // with the clock
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_IDLE), 0u);
    // The sweep ranks below the clock and is hidden itself, yet it still hides the recharge, which
    // the clock alone did not.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP, Word(1));
    EXPECT_FALSE(shown(GM_CTL_SKILL_IMAGE_CHILD_SWEEP));     // under the clock
    EXPECT_FALSE(shown(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE));  // under the sweep

    Send(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE, Word(1));
    EXPECT_FALSE(shown(GM_CTL_SKILL_IMAGE_CHILD_CLOCK));
    EXPECT_FALSE(shown(GM_CTL_SKILL_IMAGE_CHILD_SWEEP));
    EXPECT_FALSE(shown(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE));

    // With the clock, sweep and recharge gone, the shade alone still keeps the idle mark away. The
    // image remembers the request from the start of the test, so the mark returns once the shade
    // goes, without being asked for again.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, nullptr);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP, Word(0));
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, nullptr);
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_IDLE), 0u);  // the shade still there
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE, Word(0));
    EXPECT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_IDLE), 0u);
}

TEST_F(GmCtlSkImageTest, KeyActionsOutsideTheKeyRangeShowNoGlyph) {
    const FrameId image = MakeImage();
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION, Word(164));
    ASSERT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH), 0u);
    EXPECT_EQ(GmCtlSkImageEffectGetKeyAction(Child(image, GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH)), 164u);
    // The image answers 298 by taking away the glyph it showed for 164, while the glyph frame
    // itself treats an action outside its range as fatal.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION, Word(298));
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH), 0u);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION, Word(297));
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION, Word(0));
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH), 0u);
    // The glyph itself takes only what the image checked.
    const FrameId glyph = Make(GmCtlSkImageEffectKeyGlyphProc, nullptr, 0, Coord2f{0, 0}, Coord2f{24, 24});
    EXPECT_FATAL(Send(glyph, GM_CTL_SKILL_EFFECT_MSG_SET_KEY_ACTION, Word(127)),
                 "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
}

TEST_F(GmCtlSkImageTest, AMissingIconShowsThePendingImageUntilTheArchiveHasItThenFades) {
    const FrameId image = MakeImage();
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, Word(kIconSkill));
    Tick();
    ASSERT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_PENDING), 0u);
    // Three seconds pass without the file, so the pending image is shown to wait for the archive
    // and not for a time limit.
    for (int i = 0; i < 3; ++i)
        Tick(1000);
    EXPECT_NE(Child(image, GM_CTL_SKILL_IMAGE_CHILD_PENDING), 0u);
    WriteFile(kIcon);
    ASSERT_TRUE(FileIdExists(nullptr, kIcon, 0));
    // One second is enough for the image to notice the new file. The pending child is still there
    // after it, because it fades out before it is removed.
    Tick(1000);
    const FrameId pending = Child(image, GM_CTL_SKILL_IMAGE_CHILD_PENDING);
    ASSERT_NE(pending, 0u);
    Tick(750);
    EXPECT_LT(FrameGetOpacity(pending), 1.0f);
    Tick(1000);
    Tick();
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_PENDING), 0u);
}

TEST_F(GmCtlSkImageTest, EachCaptureIsANewAnimationBrightestInTheMiddle) {
    const FrameId image = MakeImage();
    Send(image, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE);
    uint32_t captures = 0;
    // Both captures have the same child code, so a lookup by code could not count them; the test
    // walks all children instead.
    for (FrameId c = FrameGetRelative(image, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(image, FRAME_RELATION_CHILD_NEXT, c))
        captures += FrameGetChildCode(c) == GM_CTL_SKILL_IMAGE_CHILD_CAPTURE;
    EXPECT_EQ(captures, 2u);
    struct Case {
        float t, b;
    };
    // The brightness rises evenly over the first 0.3 s, stays at 1 until 2.7 s and falls evenly to
    // 0 at 3 s, so 0.15 and 2.85 both give 0.5. Later times stay at 0.
    for (const Case c : {Case{0, 0}, {0.15f, 0.5f}, {0.3f, 1}, {1.5f, 1}, {2.7f, 1}, {2.85f, 0.5f}, {3, 0}, {4, 0}})
        EXPECT_NEAR(GmCtlSkCaptureBrightness(c.t), c.b, 1e-4) << c.t;
}

// ---- Effects ----

TEST_F(GmCtlSkImageTest, RechargeFractionsAreClampedAndAdrenalineBlinksFasterUntilItHides) {
    const FrameId recharge = Make(GmCtlSkImageEffectRechargeProc, nullptr, 0, Coord2f{0, 0}, Coord2f{64, 64});
    for (const auto& [in, stored] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}}) {
        float value = in;
        Send(recharge, GM_CTL_SKILL_EFFECT_MSG_SET_FRACTION, &value);
        EXPECT_EQ(GmCtlSkImageEffectGetRecharge(recharge)->fraction, stored) << in;
    }
    float seconds = 3;
    Send(recharge, GM_CTL_SKILL_EFFECT_MSG_SET_ADRENALINE, &seconds);
    std::vector<float> toggles;
    bool hidden = false;
    // The loop runs 3.2 s in steps of 10 ms, a little past the 3 s timer, so it also covers the
    // moment the timer reaches 0.
    for (uint32_t ms = 10; ms <= 3200; ms += 10) {
        Tick(10);
        const GmCtlSkRechargeState* s = GmCtlSkImageEffectGetRecharge(recharge);
        // Only changes while time is left count as blinks; the final hiding at 0 is left out,
        // since it would add a gap that does not belong to the rhythm.
        if (s->hidden != hidden && s->adrenaline > 0)
            toggles.push_back(static_cast<float>(ms) / 1000);
        hidden = s->hidden;
    }
    ASSERT_GE(toggles.size(), 8u);
    EXPECT_LE(toggles.front(), 0.011f);  // at once
    for (size_t i = 1; i < toggles.size(); ++i) {
        const float gap = toggles[i] - toggles[i - 1];
        // A toggle is seen only at the end of a tick, so each gap may be off by one 10 ms step;
        // the extra millisecond covers rounding. The gaps themselves lie between 1/16 s and 1/3 s.
        EXPECT_GE(gap, 0.0625f - 0.011f) << i;
        EXPECT_LE(gap, 0.3334f + 0.011f) << i;
    }
    EXPECT_TRUE(GmCtlSkImageEffectGetRecharge(recharge)->hidden);  // hidden at 0

    seconds = 6;  // longer timers start blinking with 4 s left
    Send(recharge, GM_CTL_SKILL_EFFECT_MSG_SET_ADRENALINE, &seconds);
    // After 1.9 s there are 4.1 s left and nothing blinks yet. Another 0.2 s leaves 3.9 s, shortly
    // after the first toggle at 4 s and before the next one.
    for (int i = 0; i < 190; ++i)
        Tick(10);
    EXPECT_FALSE(GmCtlSkImageEffectGetRecharge(recharge)->hidden);
    for (int i = 0; i < 20; ++i)
        Tick(10);
    EXPECT_TRUE(GmCtlSkImageEffectGetRecharge(recharge)->hidden);
}

TEST_F(GmCtlSkImageTest, TheDurationBarStaysFullForeverDrainsInTimeAndFlashesWhenRenewed) {
    const FrameId duration = Make(GmCtlSkImageEffectDurationProc, nullptr, 0, Coord2f{0, 0}, Coord2f{64, 64});
    const FrameId bar = GmCtlSkImageEffectGetDurationBar(duration);
    // The value runs from 0 to 10000 for an empty to a full bar, so it is the time left divided by
    // the total, times 10000.
    auto value = [&] {
        uintptr_t v = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &v);
        return v;
    };
    // With an infinite time left the bar must stay full, although dividing it by the total of 10
    // gives no usable share.
    GmCtlSkillTimes forever{kInf, 10};
    Send(duration, GM_CTL_SKILL_EFFECT_MSG_SET_TIMES, &forever);
    for (int i = 0; i < 20; ++i)
        Tick(100);
    EXPECT_EQ(value(), 10000u);
    EXPECT_EQ(FrameGetOpacity(bar), 1.0f);

    GmCtlSkillTimes half{5, 10};
    Send(duration, GM_CTL_SKILL_EFFECT_MSG_SET_TIMES, &half);
    EXPECT_EQ(value(), 5000u);
    for (int i = 0; i < 25; ++i)
        Tick(100);
    // 2.5 of the 5 s have run, which leaves a quarter of the total of 10. The tolerance of 30
    // equals 0.03 s.
    EXPECT_NEAR(static_cast<double>(value()), 2500, 30);
    for (int i = 0; i < 26; ++i)
        Tick(100);
    // By now 5.1 s have passed, more than the 5 s given, and the bar has to stop at 0.
    EXPECT_EQ(value(), 0u);

    GmCtlSkillTimes renewed{8, 10};
    Send(duration, GM_CTL_SKILL_EFFECT_MSG_SET_TIMES, &renewed);
    // No tick lies between the message and this check, so the flash starts within the message
    // itself.
    EXPECT_LT(FrameGetOpacity(bar), 1.0f);  // the flash
    EXPECT_EQ(value(), 8000u);
}

TEST_F(GmCtlSkImageTest, TheClockRunsOutThenTellsItsOwnerAndStays) {
    const FrameId image = MakeImage();
    GmCtlSkillTimes times{1, 4};
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, &times);
    const FrameId clock = Child(image, GM_CTL_SKILL_IMAGE_CHILD_CLOCK);
    float elapsed = 0, total = 0;
    GmCtlSkImageEffectGetClock(clock, &elapsed, &total);
    // The message gives the time left and the total, while the clock keeps the time passed: 4 - 1
    // = 3.
    EXPECT_EQ(elapsed, 3);
    EXPECT_EQ(total, 4);
    m_notices.clear();
    for (int i = 0; i < 12; ++i)
        Tick(100);
    GmCtlSkImageEffectGetClock(clock, &elapsed, &total);
    // 1.2 s were ticked with only 1 s left, so the time passed is held at the total and does not
    // become 4.2.
    EXPECT_EQ(elapsed, 4);
    // Running out neither removes nor replaces the clock; the owner learns of it from the notice
    // and has to clear the clock itself.
    EXPECT_EQ(Child(image, GM_CTL_SKILL_IMAGE_CHILD_CLOCK), clock);
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().notifyId, GM_CTL_SKILL_EFFECT_NOTIFY_CLOCK_DONE);
}

// ---- Clock sweep ----

TEST(GmClockTest, AQuarterCoversFromTheMiddleOfTheRightSideRoundToTheTop) {
    GmClockVertex v[GM_CLOCK_MAX_VERTICES];
    // One quarter has passed, so the fan covers the other three. Its four triangles share the
    // centre (1, 1) and run clockwise with y upwards, from (2, 1) over the corners (2, 0), (0, 0)
    // and (0, 2) to (1, 2), the middle of the top.
    ASSERT_EQ(GmClockBuildFan(1, 4, FrameRect{0, 0, 2, 2}, v), 12u);
    const float expected[12][2] = {{1, 1}, {2, 1}, {2, 0}, {1, 1}, {2, 0}, {0, 0},
                                   {1, 1}, {0, 0}, {0, 2}, {1, 1}, {0, 2}, {1, 2}};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-5) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-5) << i;
        EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
    }
    // The full sweep starts at the top's middle and passes all four corners, which makes five
    // triangles and 15 vertices.
    ASSERT_EQ(GmClockBuildFan(0, 4, FrameRect{0, 0, 2, 2}, v), 15u);  // all covered, from the top's middle
    EXPECT_NEAR(v[1].x, 1, 1e-5);
    EXPECT_NEAR(v[1].y, 2, 1e-5);
    // When the time passed equals the total nothing is left to cover, so no vertices are written.
    EXPECT_EQ(GmClockBuildFan(4, 4, FrameRect{0, 0, 2, 2}, v), 0u);
    EXPECT_EQ(GmClockBuildFan(0, 0, FrameRect{0, 0, 2, 2}, v), 0u);  // total 0 draws nothing
    // The left edge 2 lies beyond the right edge 0, and such a rectangle is refused, not turned
    // round.
    EXPECT_FATAL(GmClockBuildFan(0, 4, FrameRect{2, 0, 0, 2}, v), "MathRectIsValid(rect)");
}

}  // namespace

}  // namespace GmCtlSkImageTest_cpp

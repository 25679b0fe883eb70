// Character actions: footstep sounds of surface and gear, the single sound slot, held weapons
// and stances, skills timed to their impact, dances, class animations, shots and weapon
// swings, on character views whose composites are models written by the test.
#include "AvCharMotion.h"
namespace AvTest {
namespace AvCharActionsTest_cpp {
namespace {

// Sounds as handles numbered from 1, with which still play and what became of them.
struct Sounds {
    // A sound's handle is its place in this list counted from 1, so clearing the list also starts
    // the handles again at 1.
    std::vector<std::pair<std::u16string, uint32_t>> played;  // name, flags
    // Holds first handles only. A test ends a sound by erasing its number, and the copy made from
    // it ends with it.
    std::set<uintptr_t> playing;
    std::vector<uintptr_t> closed, stopped;
    uint32_t moves = 0;
};
// The operations below are lambdas that capture nothing, so what they record has to live at
// namespace scope. A test that installs them resets this first, or it would see the sounds of the
// test before it.
Sounds s_sounds;
constexpr AvSoundOps kRecordingSounds = {
    .play3d = [](const char16_t* name, uint32_t flags, const Coord3f&, float) {
        // The name goes in before the handle is formed from the size, so the first sound gets
        // handle 1 and a null handle is never given out.
        s_sounds.played.push_back({name, flags});
        s_sounds.playing.insert(s_sounds.played.size());
        return reinterpret_cast<HSound>(uintptr_t(s_sounds.played.size()));
    },
    // A second handle of sound n is n + 1000, playing while n plays.
    .isPlaying = [](HSound sound) { return s_sounds.playing.count(reinterpret_cast<uintptr_t>(sound) % 1000) != 0; },
    .setPosition = [](HSound, const Coord3f&) { return ++s_sounds.moves, true; },
    .stop = [](HSound sound, uint32_t) { s_sounds.stopped.push_back(reinterpret_cast<uintptr_t>(sound)); },
    .close = [](HSound sound) { s_sounds.closed.push_back(reinterpret_cast<uintptr_t>(sound)); },
    .duplicate = [](HSound sound) { return reinterpret_cast<HSound>(reinterpret_cast<uintptr_t>(sound) + 1000); },
    .level = [](HSound) { return 0.5f; },
};

// Follows one slot through refusal, movement, replacement and the character's end. Sound 1 fills
// the slot and its copy 1001 drives the mouth. While 1 plays, the second request is dropped; once
// 1 has ended, the third takes the slot as handle 2.
TEST_F(AvCharMotionTest, TheSingleSoundSlotRefusesASecondSoundWhileTheFirstPlays) {
    Rows(0x5F00, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    s_sounds = {};
    AvSoundSetOps(&kRecordingSounds);
    CViewChar* view = Char(1, kMonster + 1, 7);
    view->PlaySound(u"first", 0x40 | 0x10000 | 0x1);
    EXPECT_EQ(view->m_lipSyncSound, reinterpret_cast<HSound>(uintptr_t(1001))) << "0x10000: the mouth follows it";
    AvCharPlaySound(1, u"second", 0x1);
    AvCharPlaySound(99, u"no view", 0x1);
    // One entry proves both refusals: the slot of character 1 was taken, and agent 99 has no view.
    // The flags reach the sound operations translated, 0x10041 arriving as 0x2001.
    EXPECT_EQ(s_sounds.played, (std::vector<std::pair<std::u16string, uint32_t>>{{u"first", 0x2001}}));
    Step(0.05f);
    EXPECT_EQ(s_sounds.moves, 1u) << "the slot's sound follows the character";
    // Ends both handles, because 1001 % 1000 is 1 as well. The slot's handle 1 is closed by the
    // next PlaySound, while the mouth's copy 1001 stays open until the next step notices that it
    // ended.
    s_sounds.playing.erase(1);
    view->PlaySound(u"third", 0x1);
    EXPECT_EQ(s_sounds.closed, std::vector<uintptr_t>{1});
    EXPECT_EQ(s_sounds.played.back().first, u"third");
    Step(0.05f);
    EXPECT_EQ(view->m_lipSyncSound, nullptr) << "the ended voice lets the mouth go";
    EXPECT_EQ(s_sounds.closed, (std::vector<uintptr_t>{1, 1001}));
    Gone(1);
    // Only handle 2 is in the list: sounds 1 and 1001 ended by themselves and were closed without
    // a stop, while 2 still played when the character went.
    EXPECT_EQ(s_sounds.stopped, std::vector<uintptr_t>{2}) << "stopped with the character";
    EXPECT_EQ(s_sounds.closed, (std::vector<uintptr_t>{1, 1001, 2}));
    // The operations are taken away only after Gone, whose stop and close must still reach the
    // recorder.
    AvSoundSetOps(nullptr);
}

// Each case builds a fresh character on ground, water and gear of its own, fires one footstep
// trigger and compares the files played and the ghosts added. The order of the files counts: the
// surface's sound comes before the gear's.
TEST_F(AvCharMotionTest, AFootstepSoundsOfItsSurfaceAndGearAndSplashesForTheViewAgent) {
    // Step sounds of the model by surface group (surface / 4) for gaits 2 and 3, foot 0.
    constexpr uint32_t kStep = 0x7000, kCostumeStep = 0x7100;
    // For foot 0, gait 2 on group 1 gives 20 + 4 - 22 = 2, gait 3 on the same group gives 4, and
    // gait 2 on group 11 gives 220 + 4 - 22 = 202.
    auto event = [](uint32_t gait, uint32_t group) { return AvSoundFootstepEvent(20 * group + 2 * gait - 22); };
    std::vector<std::pair<uint32_t, uint32_t>> sounds;
    for (uint32_t group : {1u, 3u, 8u, 9u, 11u})
        sounds.push_back({event(2, group), kStep + group});
    // The one gait 3 sound has a file of its own, so the costume case cannot pass by falling back
    // to the gait 2 step of the same ground.
    sounds.push_back({event(3, 1), kCostumeStep + 1});
    std::sort(sounds.begin(), sounds.end());  // the model looks its sounds up by event id
    FakeCharCompositeState().modelFile = File(0x5E00, {Code(2)}, 1.0f, {}, 0, sounds);
    File(9167, {1});   // the splashes of the plain ground and of kind 44
    File(51367, {1});
    Class(kMonster + 1, kClassOneOff);
    // Unlike the plain class, this record has flag 0x20 set in its fifth field and a profession in
    // its sixth. The costume case shows that the pair changes the step from gait 2 to gait 3.
    s_script.classes[kMonster + 2] = {1234, 0, 0, 0, kClassOneOff | 0x20, 3, 0, 1};  // wears profession 3
    const float rect[4] = {-10000.0f, -1000.0f, 10000.0f, 1000.0f};
    std::copy(rect, rect + 4, MapGet()->parameters.rect);
    s_sounds = {};
    AvSoundSetOps(&kRecordingSounds);
    // The sound quality is a setting shared by the whole process. The old value is kept here and
    // put back at the end, so that later tests don't run at the 2 which this one needs for its
    // expected lists.
    const uint32_t quality = SndGetQuality();
    SndSetQuality(2);
    constexpr uint32_t kGearCloth = 0x382FB, kGearLeather = 0x382B9;
    const struct Case {
        const char* what;
        uint32_t classId, playerId;
        bool viewAgent;
        // The kind picks the surface group by division: 12 / 4 = 3 and 44 / 4 = 11. Kind 0 is the
        // exception, since it sounds as group 1 and not as group 0.
        uint32_t tileKind;
        // A height of 1 lies below the feet and leaves the ground dry. At -10 the water is 10 deep
        // and gives group 8, at -30 it is 30 deep and gives group 9, and both override the tile's
        // own kind.
        float waterHeight;  // z grows downwards: the character at 0 stands below water above it
        uint32_t mapId;
        // Both player cases set 0x8 on slot 2; bit 0x10 on slot 3 then decides between the two
        // gear files. The cases with player 0 leave both at zero and expect the surface's sound
        // alone.
        uint32_t flags3, flags2;  // item class flags of slots 3 and 2
        std::vector<uint32_t> sounds;
        uint32_t splashes;
    } cases[] = {
        {"ground without a kind", kMonster + 1, 0, true, 0, 1.0f, 0, 0, 0, {kStep + 1}, 1},
        {"not the view agent", kMonster + 1, 0, false, 0, 1.0f, 0, 0, 0, {kStep + 1}, 0},
        {"a kind without a splash", kMonster + 1, 0, true, 12, 1.0f, 0, 0, 0, {kStep + 3}, 0},
        {"a kind with a splash of its own", kMonster + 1, 0, true, 44, 1.0f, 0, 0, 0, {kStep + 11}, 1},
        {"shallow water", kMonster + 1, 0, true, 12, -10.0f, 0, 0, 0, {kStep + 8}, 0},
        {"deep water", kMonster + 1, 0, true, 12, -30.0f, 0, 0, 0, {kStep + 9}, 0},
        {"water of a map without water steps", kMonster + 1, 0, true, 12, -10.0f, 677, 0, 0, {kStep + 3}, 0},
        {"the costume's profession", kMonster + 2, 0, false, 0, 1.0f, 0, 0, 0, {kCostumeStep + 1}, 0},
        {"a player's cloth", kMonster + 1, 9, false, 0, 1.0f, 0, 0x10, 0x8, {kStep + 1, kGearCloth}, 0},
        {"a player's leather", kMonster + 1, 9, false, 0, 1.0f, 0, 0, 0x8, {kStep + 1, kGearLeather}, 0},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_world->tileKind = c.tileKind;
        m_world->waterHeight = c.waterHeight;
        s_script.mapId = c.mapId;
        FakeCharCompositeState().slotClassFlags[3] = c.flags3;
        FakeCharCompositeState().slotClassFlags[2] = c.flags2;
        // A new id for each case gives a view that has no trigger, sound or gear left from the
        // case before.
        CViewChar* view = Char(++id, c.classId, c.playerId);
        AvSetViewAgent(c.viewAgent ? id : 0);
        Step(0.05f);
        // A ghost may still be pending or already be live when it is counted, so both numbers are
        // added and only the growth over this baseline is compared.
        const uint32_t ghostsBefore = AvGhostGetLive() + AvCharPendingGhostCount();
        // Drops whatever the character's creation and first step played, leaving only the
        // footstep's sounds to compare.
        s_sounds.played.clear();
        // Trigger type 10 is the footstep. It is due after 0.01 s, so the 0.05 s step that follows
        // fires it exactly once.
        view->TriggerCreate(0.01f, 10, 0, 0);
        Step(0.05f);
        std::vector<uint32_t> files;
        // The sounds are played by path. Turning each path back into its file id lets the list be
        // compared with the numbers in the table.
        for (const auto& [name, flags] : s_sounds.played)
            files.push_back(ExtractArchiveFileId(name.c_str(), nullptr));
        EXPECT_EQ(files, c.sounds);
        EXPECT_EQ(AvGhostGetLive() + AvCharPendingGhostCount() - ghostsBefore, c.splashes);
        Gone(id);
    }
    AvSetViewAgent(0);
    SndSetQuality(quality);
    AvSoundSetOps(nullptr);
}

// The kind travels in status bits 16 to 23. Kind 3 leaves the held kind-15 item alone, kind 4
// empties both slots and hangs two linked models in their place, and status 0 brings the equipment
// back.
TEST_F(AvCharMotionTest, AStatusWeaponKindReplacesTheHeldModelsButKindThreeOnlyForStavesAndHammers) {
    Rows(0x6000, {{Code(2), 1.0f}});
    Class(kMonster + 1, kClassOneOff);
    s_script.itemTypes = {{1, 15}, {2, 24}};
    CViewChar* view = Char(1, kMonster + 1, 7);
    view->SetEquipment(0, 1);
    view->SetEquipment(1, 2);
    // Setting the equipment makes composite calls too. They are cleared so that an empty list
    // really means the status caused none.
    FakeCharCompositeState().calls.clear();
    view->EffectStatus(3u << 16, true);
    view->EffectFlush();
    EXPECT_TRUE(FakeCharCompositeState().calls.empty()) << "kind 3 with a kind-15 item changes nothing";
    EXPECT_TRUE(view->m_linkObjects.empty());
    view->EffectStatus(4u << 16, true);
    view->EffectFlush();
    // Both composite slots are emptied although only one status was given: the main hand's
    // replacement is a link object of kind 9 and the other hand's one of kind 8. The stance
    // changes with them, to variant 9.
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 0", "#1 slot 1 item 0"}));
    ASSERT_EQ(view->m_linkObjects.size(), 2u);
    EXPECT_EQ(view->m_linkObjects[0]->kind, 9u);
    EXPECT_EQ(view->m_linkObjects[1]->kind, 8u);
    EXPECT_EQ(view->m_animVariant, 9u);
    FakeCharCompositeState().calls.clear();
    view->EffectStatus(0, true);
    view->EffectFlush();
    EXPECT_EQ(FakeCharCompositeState().calls, (std::vector<std::string>{"#1 slot 0 item 1", "#1 slot 1 item 2"}))
        << "the items come back";
    // Item 2 is of kind 24, the shield, which wins over the main hand here: kind 15 without a
    // shield would stand in variant 3.
    EXPECT_EQ(view->m_animVariant, 1u) << "the shield's stance again";
}

// A plain table test of a function that needs no view, which is why it runs without the fixture.
// Variant and sound class are checked apart because they vary separately: kind 22 keeps variant 7
// in every row while its sound class changes with the subtype.
TEST(AvCharStanceTest, TheMainHandKindPicksVariantAndSoundClassAndAShieldMostStances) {
    struct Case {
        // Kind 46 is an empty hand and 24 a shield. With the shield, kinds 2, 27 and 46 stand in
        // variant 1, but 22 and 36 keep their own 7 and 11.
        uint32_t kind0, kind1;
        // Matters for kind 6 in this table: with the option it stands in variant 3, without it in
        // variant 6.
        bool heldOption;
        // Separates the sound classes of kinds 22 and 26. Several subtypes may share one, as 7 and
        // 13 both give 10, and an unknown subtype such as 99 falls back to 3 for kind 22.
        uint32_t subtype;
        uint32_t variant, soundClass;
    };
    const Case cases[] = {
        {5, 46, false, 0, 4, 1},   {27, 24, false, 0, 1, 7},  {22, 24, false, 3, 7, 9},  {36, 24, false, 0, 11, 6},
        {2, 24, false, 0, 1, 2},   {6, 46, true, 0, 3, 0},    {6, 46, false, 0, 6, 0},   {15, 46, false, 0, 3, 3},
        {26, 46, false, 4, 8, 12}, {26, 46, false, 5, 8, 13}, {22, 46, false, 6, 7, 8},  {22, 46, false, 7, 7, 10},
        {22, 46, false, 13, 7, 10}, {22, 46, false, 8, 7, 14}, {22, 46, false, 11, 7, 11}, {22, 46, false, 99, 7, 3},
        {28, 46, false, 0, 5, 0},  {42, 46, false, 0, 5, 0},  {32, 46, false, 0, 9, 4},  {35, 46, false, 0, 10, 5},
        {46, 46, false, 0, 0, 0},  {46, 24, false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const AvCharStance stance = AvCharStanceOf(c.kind0, c.kind1, c.heldOption, c.subtype);
        EXPECT_EQ(stance.variant, c.variant) << c.kind0 << "/" << c.kind1 << " subtype " << c.subtype;
        EXPECT_EQ(stance.soundClass, c.soundClass) << c.kind0 << "/" << c.kind1 << " subtype " << c.subtype;
    }
}

// Runs the same change of weapon twice, once at rest and once during an ambient animation. Variant
// and sound class follow the new item at once in both; only the sequence being played waits in the
// second run.
TEST_F(AvCharMotionTest, NewHeldItemsShowAtOnceWhenRestingElseFromTheNextChoice) {
    const uint32_t idle = CharAnimGetRow(2).sequenceId, ambient = CharAnimGetRow(6).sequenceId;
    // Idle exists in the 'u' and the 'b' form, ambient only in 'u'. The bow's arrival can
    // therefore be told from the sequence id alone.
    Rows(0x5900, {{SeqCode(idle, 'u'), 1.0f}, {SeqCode(idle, 'b'), 1.0f}, {SeqCode(ambient, 'u'), 0.5f}});
    Class(kMonster + 1, kClassOneOff);
    s_script.itemTypes = {{1, 5}};  // a bow
    for (const bool resting : {true, false}) {
        SCOPED_TRACE(resting);
        CViewChar* view = Char(1, kMonster + 1);
        if (!resting)
            view->PlayAnimation(6);
        Step(0.0f);
        view->SetEquipment(0, 1);
        EXPECT_EQ(view->m_animVariant, 4u);
        EXPECT_EQ(view->m_soundClass, 1u);
        EXPECT_EQ(view->m_sequenceId, resting ? SeqCode(idle, 'b') : SeqCode(ambient, 'u'));
        if (!resting) {
            // Fires the pending type-3 trigger by hand instead of letting the ambient sequence run
            // out. The choice it makes returns to idle and is the first to use the bow's form.
            AvTriggerFire(Pending(view, 3));
            EXPECT_EQ(view->m_animation, 2u);
            EXPECT_EQ(view->m_sequenceId, SeqCode(idle, 'b'));
        }
        // Item 999 has no entry in the scripted item types, so the hand counts as kind 46. The
        // bow's variant 4 and sound class 1 must both drop back to 0, not linger.
        view->SetHeldItems(999, 0);
        EXPECT_EQ(view->m_heldKind[0], 46u) << "an item the client lacks holds nothing";
        EXPECT_EQ(view->m_animVariant, 0u);
        EXPECT_EQ(view->m_soundClass, 0u);
        Gone(1);
    }
}

// What the windows were told of skills starting.
std::vector<AvUiCharSkill> s_skills;
// Copies the skill out of the message instead of keeping the pointer, and passes each message on
// to the base procedure, so the listener still behaves as an ordinary frame.
uintptr_t SkillListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_AV_CHAR_SKILL_START)
        s_skills.push_back(*static_cast<const AvUiCharSkill*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

constexpr uint32_t kSkillPlain = 3400;      // activation 0
constexpr uint32_t kSkillAttack = 3430;     // type 14, 1 s, its own swings 0x6A10 and 0x6A11, streak 5
constexpr uint32_t kSkillOwnCast = 3431;    // type 22 with flag 0x100, 1 s
constexpr uint32_t kSkillQuick = 3432;      // 0.05 s, effect 2000 (model 0x6A00)

// The end animation has its event 1 at 0.3 s, so it must start 0.3 s before the impact: a 1.2 s
// skill starts it at 0.9 s, a 2 s skill at 1.7 s. Until then a casting animation plays, 36 on
// oneself and 37 on another. Skills under 0.1 s skip both and leave the character in idle.
TEST_F(AvCharMotionTest, ASkillCastsSoThatItsEndAnimationLandsOnTheImpactAndTellsTheWindows) {
    // End animations with their event 1 at 0.3 s; the own cast's end has none.
    std::vector<SeqSpec> rows = {{Code(2), 1.0f}, {Code(36), 1.0f}, {Code(37), 1.0f}, {Code(38), 1.0f},
                                 {Code(46), 0.8f}};
    // All five ends share the same event time, so the cases differ only by which end is picked for
    // the duration and the target. The row for 46 above has no event, which makes its end start on
    // the impact itself.
    for (uint32_t end : {48u, 49u, 50u, 51u, 52u})
        rows.push_back({Code(end), 1.0f, {{1, 0.3f}}});
    Rows(0x6B00, rows);
    Class(kMonster + 1, kClassOneOff);
    FrameId listener = FrameCreate(0, 0, 1, SkillListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_AV_CHAR_SKILL_START);
    struct Case {
        const char* what;
        uint32_t skill;
        // Negative stands for no override because a duration is a number from zero up; the skill's
        // recorded activation time then decides.
        float override;  // the next-skill duration, negative: none
        // Both 0 and 1 mean the caster itself, as the view under test is agent 1. Any other id is
        // another target, and agent 2 need not exist for that.
        uint32_t target;
        uint32_t now;    // the animation playing at once
        // Differs from 1 only in the stretched case. An impact at 0.36 s would leave just 0.06 s
        // for the cast, so the end plays at once at 0.3 / 0.36, about 0.83, and its event still
        // falls on 0.36 s.
        float speed;
        float endDue;    // the type-5 trigger, negative: none
        uint32_t end;    // the animation the type-5 trigger plays
    };
    const Case cases[] = {
        {"instant", kSkillPlain, -1.0f, 0, 2, 1.0f, -1.0f, 0},
        {"under 0.1 s by the record", kSkillQuick, -1.0f, 0, 2, 1.0f, -1.0f, 0},
        {"under 0.1 s by the override", kSkillPlain, 0.09f, 2, 2, 1.0f, -1.0f, 0},
        {"short, on itself", kSkillPlain, 0.6f, 0, 36, 1.0f, 0.3f, 52},
        {"medium, on another", kSkillPlain, 1.2f, 2, 37, 1.0f, 0.9f, 51},
        {"medium, on itself", kSkillPlain, 1.5f, 1, 36, 1.0f, 1.2f, 50},
        {"long, on another", kSkillPlain, 2.0f, 2, 37, 1.0f, 1.7f, 49},
        {"long, on itself", kSkillPlain, 2.0f, 0, 36, 1.0f, 1.7f, 48},
        {"too close to the end's event: stretched", kSkillPlain, 0.36f, 0, 52, 0.3f / 0.36f, -1.0f, 0},
        {"own cast of a chant, its end without an event", kSkillOwnCast, -1.0f, 2, 38, 1.0f, 1.0f, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewChar* view = Char(1, kMonster + 1);
        ASSERT_EQ(view->m_animation, 2u);
        s_skills.clear();
        if (c.override >= 0.0f)
            view->ActionSetSkillDuration(c.override);
        view->ActionSkillInstant(c.target, c.skill);
        view->ActionProcess();
        const float t = c.override >= 0.0f ? c.override : AvCharSkillActivation(c.skill);
        ASSERT_EQ(s_skills.size(), 1u);
        EXPECT_EQ(s_skills[0].agentId, 1u);
        EXPECT_EQ(s_skills[0].skillId, c.skill);
        EXPECT_EQ(s_skills[0].impact, t);
        EXPECT_EQ(s_skills[0].activation, t);
        EXPECT_EQ(view->m_runningSkill, c.skill);
        EXPECT_EQ(view->m_animation, c.now);
        EXPECT_NEAR(view->m_animSpeed, c.speed, 1e-5f);
        // The type-6 trigger marks the impact and is there in every case, even for a skill with no
        // duration, where it is due at once.
        ASSERT_EQ(Due(view, 6).size(), 1u);
        EXPECT_NEAR(Due(view, 6)[0], t, 1e-5f);
        const std::vector<float> end = Due(view, 5);
        ASSERT_EQ(end.size(), c.endDue < 0.0f ? 0u : 1u);
        if (!end.empty()) {
            EXPECT_NEAR(end[0], c.endDue, 1e-5f);
            // Fires the end's trigger without moving the clock, so the animation it starts can be
            // checked apart from the impact trigger, which stays pending.
            AvTriggerFire(Pending(view, 5));
            EXPECT_EQ(view->m_animation, c.end);
            EXPECT_EQ(view->m_animSpeed, 1.0f) << "its event 1 falls on the impact at its own pace";
        }
        Gone(1);
    }
    // The override serves one skill only; the record's effect shows as a ghost.
    File(0x6A00, {1});
    const uint32_t ghosts = AvCharPendingGhostCount() + AvGhostGetLive();
    CViewChar* view = Char(1, kMonster + 1);
    // Two skills run in one ActionProcess after a single override. The first takes the 2 s; the
    // second must report its own 0.05 s again, which fails if the override is not used up.
    view->ActionSetSkillDuration(2.0f);
    view->ActionSkillInstant(0, kSkillPlain);
    view->ActionSkillInstant(0, kSkillQuick);
    view->ActionProcess();
    // The list is not cleared after the loop, so the last case's entry is still at index 0 and the
    // two new skills stand at 1 and 2.
    ASSERT_EQ(s_skills.size(), 3u);
    EXPECT_EQ(s_skills[2].impact, AvCharSkillActivation(kSkillQuick));
    EXPECT_EQ(AvCharPendingGhostCount() + AvGhostGetLive(), ghosts + 1) << "effect 2000 of the quick skill";
    Gone(1);
    FrameDestroy(listener);
}

// Checks when the blow of an attack skill lands and which sequence carries it. The skill's 1 s is
// scaled by the attack modifier for the impact, but the activation told to the windows stays the
// recorded time.
TEST_F(AvCharMotionTest, AnAttackSkillSwingsItsOwnSequenceOrThePlainAttackOnItsTiming) {
    Rows(0x6C00, {{Code(2), 1.0f}, {Code(35), 1.0f}, {Code(41), 1.0f, {{1, 0.3f}}}, {Code(42), 1.0f, {{1, 0.3f}}},
                  {0x6A10, 1.0f, {{1, 0.5f}}}});
    Class(kMonster + 1, kClassOneOff);
    FrameId listener = FrameCreate(0, 0, 1, SkillListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_AV_CHAR_SKILL_START);
    struct Case {
        uint32_t skill;
        bool alternate;
        // Equal values mean that there is no wind-up. The own swing's event at 0.5 s is later than
        // its impact at 0.4 s, so it starts at once; attack 42 has its event at 0.3 s and leaves
        // room for wind-up 35.
        uint32_t now, after;  // at once, and after the wind-up
        uint32_t sequence;
        // For the alternate, 1 s x 0.8 x 1.25 gives 1 s, and 40 % of that is 0.4 s, the same as
        // half of 0.8 s for the plain swing.
        float impact;
    };
    const Case cases[] = {
        // 1 s x modifier 0.8: impact at 0.4 s, before the own swing's event at 0.5 s.
        {kSkillAttack, false, 45, 45, 0x6A10, 0.4f},
        // The alternate's own swing 0x6A11 is missing: the alternate attack, 1.25 x, at 40 %.
        {kSkillAttack, true, 35, 42, Code(42), 0.4f},
        // Not an attack skill: no swing, the activation time is the impact.
        {kSkillPlain, false, 2, 2, Code(2), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skill << (c.alternate ? " alternate" : ""));
        CViewChar* view = Char(1, kMonster + 1);
        CViewChar* target = Char(2, kMonster + 1);
        view->SetAttackSpeed(1.5f, 0.8f);
        s_skills.clear();
        // The mark names no character, so it is set right before the attack that is to use it.
        if (c.alternate)
            AvCharSetAlternateAttack();
        view->ActionAttack(21, 2, c.skill);
        view->ActionProcess();
        ASSERT_EQ(s_skills.size(), 1u);
        EXPECT_NEAR(s_skills[0].impact, c.impact, 1e-5f);
        EXPECT_EQ(s_skills[0].activation, AvCharSkillActivation(c.skill));
        EXPECT_EQ(view->m_runningSkill, c.skill);
        EXPECT_EQ(view->m_animation, c.now);
        // Only the alternate case has a type-4 trigger pending. The others skip this and must show
        // the same animation as before.
        if (CTrigger* windUp = Pending(view, 4))
            AvTriggerFire(windUp);
        EXPECT_EQ(view->m_animation, c.after);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        const bool attack = c.skill == kSkillAttack;
        EXPECT_EQ(Due(view, 6).size(), attack ? 1u : 0u);
        EXPECT_EQ((target->m_state2 & AV_CHAR_COMBAT) != 0, attack) << "the target takes its stance";
        Gone(1);
        Gone(2);
        Step(0.05f);
    }
    FrameDestroy(listener);
}

// One requested dance ends in one of three ways: with a ghost partner, with an aura linked to the
// dancer, or as the solo sequence. Later steps check that a running partner is neither doubled nor
// left behind.
TEST_F(AvCharMotionTest, ADanceRegistersOnePartnerForItsProfessionsAndOthersDanceAlone) {
    constexpr uint32_t kDance = 0x43394F1D, kAlone = 0x31939CBB, kWave = 0x6D10;
    Rows(0x6D00, {{Code(2), 1.0f}, {kDance, 2.0f}, {kAlone, 2.0f}, {kWave, 1.0f}});
    File(193187, {kDance});
    File(272500, {1});
    Class(kMonster + 1, kClassOneOff);
    const auto linked = [](CViewChar* view, uint32_t kind) {
        return std::count_if(view->m_linkObjects.begin(), view->m_linkObjects.end(),
                             [kind](const IAgentView::LinkObject* o) { return o->kind == kind; });
    };
    // Partners and auras by profession and flags.
    struct Case {
        // Flag 0x2 works for profession 7 and brings the partner, 0x4 works for 9 and brings the
        // aura. The crossed pairs, like 7 with 0x4, are turned into kAlone, which still plays as
        // animation 12.
        uint32_t profession, flags;
        uint32_t sequence;
        uint32_t ghosts;
        long auras;
    };
    const Case cases[] = {
        {7, 0x2, kDance, 1, 0}, {3, 0x2, kAlone, 0, 0}, {7, 0x4, kAlone, 0, 0},
        {9, 0x4, kDance, 0, 1}, {9, 0x2, kAlone, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profession " << c.profession << " flags " << c.flags);
        CViewChar* view = Char(1, kMonster + 1);
        view->SetProfessions(c.profession, 0);
        view->ActionAnimation(kDance, 0, c.flags);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, 12u);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        EXPECT_EQ(AvGhostGetLive(), c.ghosts);
        EXPECT_EQ(linked(view, 1), c.auras);
        Gone(1);
        EXPECT_EQ(AvGhostGetLive(), 0u) << "the partner goes with the dancer";
    }
    CViewChar* view = Char(1, kMonster + 1);
    view->SetProfessions(7, 0);
    view->ActionAnimation(kDance, 0, 0x2);
    // Bit 0x8 keeps the dance, so the second request finds the partner already there. The state
    // bit checked below remembers that and holds the count at one.
    view->ActionAnimation(kDance, 0, 0x2 | 0x8);
    view->ActionProcess();
    EXPECT_EQ(AvGhostGetLive(), 1u) << "a second dance adds none";
    EXPECT_TRUE(view->m_state2 & AV_CHAR_DANCE_GHOST);
    // Another emote with the restart mark and without keeping the dance sends the partner off.
    view->ActionAnimation(kWave, 0, 0x10);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 13u);
    EXPECT_EQ(view->m_sequenceId, kWave);
    EXPECT_EQ(AvGhostGetLive(), 0u);
    EXPECT_FALSE(view->m_state2 & AV_CHAR_DANCE_GHOST);
    // The same sequence again with restart and keep changes nothing; one the model lacks rests.
    view->ActionAnimation(kWave, 0, 0x10 | 0x8);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 13u);
    // Sequence 0x6DFF is not among the rows given to the model, so the character falls back to
    // idle rather than staying in the wave.
    view->ActionAnimation(0x6DFF, 0, 0);
    view->ActionProcess();
    EXPECT_EQ(view->m_animation, 2u);
    Gone(1);
}

// The sequence depends on two things, the appearance bit and the profession. Profession 3 alone
// gives 0x51A96BA6, with the bit it gives 0x4EF90442; profession 0 gives the same sequence either
// way.
TEST_F(AvCharMotionTest, AClassAnimationIsChosenByAppearanceAndProfession) {
    struct Case {
        bool field6;
        uint32_t profession;
        uint32_t sequence;
    };
    const Case cases[] = {
        {false, 1, 0x3730E023}, {false, 3, 0x51A96BA6}, {false, 7, 0x352AB742}, {false, 9, 0xD18C4B3A},
        {false, 2, 0x3730E013}, {true, 3, 0x4EF90442},  {true, 7, 0x3730E015},  {true, 9, 0xD18C4B39},
        {true, 1, 0x3730E013},  {true, 0, 0x3730E023},  {false, 0, 0x3730E023},
    };
    std::vector<SeqSpec> rows = {{Code(2), 1.0f}};
    // The eleven cases share eight sequences, so a set is used to give the model one row for each
    // id.
    std::set<uint32_t> sequences;
    for (const Case& c : cases)
        sequences.insert(c.sequence);
    for (uint32_t id : sequences)
        rows.push_back({id, 1.0f});
    Rows(0x6E00, rows);
    Class(kMonster + 1, kClassOneOff);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field6 << " profession " << c.profession);
        CViewChar* view = Char(1, kMonster + 1);
        view->SetProfessions(c.profession, 0);
        if (c.field6)
            view->m_state2 |= AV_CHAR_APPEARANCE_6;
        // The id 0x1234 is neither in the model nor in the table. Whatever plays must therefore
        // have been chosen from the character's look.
        view->ActionClassAnimation(6, 0x1234, 0);
        view->ActionProcess();
        EXPECT_EQ(view->m_animation, 12u);
        EXPECT_EQ(view->m_sequenceId, c.sequence);
        Gone(1);
    }
}

// Shots: what was played, where, and the script values set.
struct Shots {
    std::vector<std::pair<std::u16string, Coord3f>> played;
    std::vector<std::pair<uint32_t, int32_t>> values;
};
Shots s_shots;
constexpr AvSoundOps kRecordingShots = {
    .play3d = [](const char16_t* name, uint32_t, const Coord3f& at, float) {
        // The position is kept as well as the name, because the whoosh has to sound near the
        // target and not at the archer.
        s_shots.played.push_back({name, at});
        return static_cast<HSound>(nullptr);
    },
    .setScriptValue = [](HSound, uint32_t key, int32_t value) { s_shots.values.push_back({key, value}); },
    .release = [](HSound) {},
};

// A shot requested by ActionProjectile waits for the strike, then leaves the hand. The cases vary
// stance, flight time, effect and held item to separate three results: whether something flies,
// whether it whooshes, and that the arrival is reported regardless.
TEST_F(AvCharMotionTest, AParkedShotLeavesAtTheStrikeForTheGroundAtItsPointAndLongBowShotsWhoosh) {
    Rows(0x6F00, {{Code(2), 1.0f}});
    const std::u16string arrow = File(0x6A00, {PROJ_FLIGHT_SEQUENCE});  // the model of effect 2000
    Preloaded(arrow.c_str());
    File(14392, {1});
    // Item 7 is a thrown weapon (kind 36) with a model of its own, item 8 a bow; effect 143
    // has no model.
    Preloaded(File(0x6A10, {PROJ_FLIGHT_SEQUENCE}).c_str());
    s_script.itemTypes = {{7, 36}, {8, 5}};
    s_script.itemFiles = {{7, 0x6A10}, {8, 0x6A10}};
    Class(kMonster + 1, kClassOneOff);
    AvSoundSetOps(&kRecordingShots);
    char16_t whoosh[FILE_ID_PATH_CHARS];
    FileMakeIdPath(AV_SOUND_FILE_WHOOSH, whoosh);
    struct Case {
        uint32_t variant;
        float seconds;
        uint32_t effect;
        bool flies, whooshes;
        uint32_t held = 0;
    };
    const Case cases[] = {
        {4, 0.5f, 2000, true, true},     // a bow shot of more than 0.25 s
        {4, 0.25f, 2000, true, false},   // not longer than 0.25 s
        {0, 0.5f, 2000, true, false},    // not a bow
        {4, 0.5f, 5, false, false},      // an effect without a model: no shot, the arrival still comes
        {0, 0.5f, 143, true, false, 7},  // a thrown weapon flies as its own model
        {0, 0.5f, 5, false, false, 7},   // ... only for effect 143
        {4, 0.5f, 143, false, false, 8}, // ... and only when it is thrown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " " << c.seconds << " s effect " << c.effect
                                        << " holding " << c.held);
        s_shots = {};
        CViewChar* view = Char(1, kMonster + 1);  // at (100, 0)
        view->SetHeldItems(c.held, 0);
        // Written after SetHeldItems, which picks a variant itself and would overwrite the case's
        // value, for instance with 0 for empty hands.
        view->m_animVariant = c.variant;
        // The drawn arrow (type 2) hangs on the character until it leaves.
        view->TriggerCreate(0.0f, 2, 0, 0);
        AvTriggerFire(Pending(view, 2));
        ASSERT_EQ(view->m_linkObjects.size(), 1u);
        const float point[3] = {700.0f, 0.0f, 0.0f};
        view->ActionProjectile(point, c.seconds, 9, c.effect);
        view->ActionProcess();
        EXPECT_EQ(AvProjGetLive(), 0u) << "parked until the strike";
        ASSERT_NE(Pending(view, 6), nullptr);
        // Type 6 is the strike. It removes the drawn arrow from the character even in the cases
        // where no shot can fly.
        AvTriggerFire(Pending(view, 6));
        EXPECT_TRUE(view->m_linkObjects.empty());
        EXPECT_EQ(AvProjGetLive(), c.flies ? 1u : 0u);
        // The type-14 trigger is the arrival, due after the full flight time counted from the
        // strike. It carries the effect and the 9 passed with the shot, so the hit can be handled
        // without a projectile.
        ASSERT_EQ(Due(view, 14).size(), 1u);
        EXPECT_NEAR(Due(view, 14)[0], c.seconds, 1e-5f);
        EXPECT_EQ(Pending(view, 14)->data, c.effect);
        EXPECT_EQ(Pending(view, 14)->value, 9u);
        // Counts by name, since the strike may play other sounds through the same operation.
        const auto whooshes = std::count_if(s_shots.played.begin(), s_shots.played.end(),
                                            [&](const auto& p) { return p.first == whoosh; });
        EXPECT_EQ(whooshes, c.whooshes ? 1 : 0);
        if (c.whooshes) {
            // Near the end of a flight from the hand, kept above the ground, to 24 above the ground.
            const Coord3f at = s_shots.played.back().second;
            // The flight covers 600 from x = 100 to 700, so the whoosh must sound beyond 100 + 510
            // = 610 but short of the target. Its negative z puts it above the ground.
            EXPECT_GT(at.x, 100.0f + 0.85f * 600.0f);
            EXPECT_LT(at.x, 700.0f);
            EXPECT_LT(at.z, 0.0f);
            EXPECT_EQ(s_shots.values, (std::vector<std::pair<uint32_t, int32_t>>{{AV_SOUND_KEY_WHOOSH_MS, 280}}));
        }
        Gone(1);
        // Runs past the end of the flight, so no shot is left alive to spoil the next case's
        // count.
        Run(c.seconds + 0.2f);
        EXPECT_EQ(AvProjGetLive(), 0u);
    }
    AvSoundSetOps(nullptr);
}

// A streak needs a collected model and a visible character. Each case does the same swing and
// fires the wind-up's trigger by hand; the attack animation 41 follows in all of them, even where
// no streak may appear.
TEST_F(AvCharMotionTest, ASwingTrailsItsWeaponUntilTheStrikeOnceSeenAndVisible) {
    // No impact event: every swing comes after a wind-up, whose end starts the streak.
    FakeCharCompositeState().modelFile =
        File(0x6F10, {Code(2), Code(35), Code(41)}, 1.0f, {STREAK_POINT_ID, STREAK_POINT_ID});
    Class(kMonster + 1, kClassOneOff);
    struct Case {
        const char* what;
        bool collected;
        uint8_t opacity;
        uint32_t weaponKind;  // status bits 16..23
        uint32_t streaks;
    } cases[] = {
        {"an empty hand trails the body", true, 255, 0, 1},
        {"weapon kind 14: class 21", true, 255, 14, 1},
        {"weapon kind 15: class 12", true, 255, 15, 1},
        {"models not collected yet", false, 255, 6, 0},
        {"invisible", true, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CViewChar* view = Char(1, kMonster + 1);
        // Sets the two streak points 10 apart along z, which gives the trail an edge to sweep.
        PlacePoints(view->m_model, STREAK_POINT_ID, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f}});
        // The step collects the models. The case that skips it has its points placed but was never
        // collected, and so must swing without a trail.
        if (c.collected)
            Step(0.05f);
        view->m_opacity = c.opacity;
        // Writes the kind straight into status bits 16 to 23, so 14 becomes 0xE0000. The swing
        // then sees the kind without the change of held models that EffectStatus would bring.
        view->m_dataVisible.status |= c.weaponKind << 16;
        view->SetAttackSpeed(1.0f, 1.0f);
        view->ActionAttack(3, 0, 0);
        view->ActionProcess();
        ASSERT_EQ(view->m_animation, 35u);
        const uint32_t before = AvStreakGetLive();  // earlier cases' may still fade
        AvTriggerFire(Pending(view, 4));
        EXPECT_EQ(view->m_animation, 41u);
        EXPECT_EQ(AvStreakGetLive(), before + c.streaks);
        Gone(1);
    }
}

}  // namespace
}  // namespace AvCharActionsTest_cpp
}  // namespace AvTest

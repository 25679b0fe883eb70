// The pre-game scene on the OpenGL ES 3 device: the stage written by our own model writer
// with the composite writer's sample character in the standard camera mode (3), after a fixed run
// of ticks, compared with its golden picture.
#include "CtlGolden.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "ModelWriter/StageWriter.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrChapter.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Pregame/PgCamera.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiOps.h"
#include "Ui/UiPregame.h"
#include "Ui/UiStartup.h"
#include "UiChFake.h"
#include "UiGameFake.h"
#include "UiTest.h"
#include "UiTestFiles.h"

#include <cstring>
#include <string>
#include <vector>

namespace UiPregameGoldenTest_cpp {

namespace {

// The scene's files come from the archive; it plays no sound.
const PgOps kQuietScene = {
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](const Coord3f&, const Coord3f&) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](uint32_t fileId) { return FileIdExists(nullptr, fileId, 0); },
};

class UiPregameGolden : public CtlGoldenFixture {
protected:
    void SetUp() override {
        CtlGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        m_archive = UiTestOpenContentArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        // The archive stays open.
        ASSERT_NO_FATAL_FAILURE(
            UiTestWriteFiles(StageWriterFiles(UI_PREGAME_MODEL_FILES, UI_PREGAME_STAGE_POINT, CPS_DATA_FILE_ID)));
        UiTestStartServices();
        UiGameFakeStart();
        PgSetOps(&kQuietScene);
        // A fixed start into the idle sequence, so the pose is the same every run.
        m_charOps = UiCharGetOps();
        m_charOps.random = [] { return 0u; };
        UiCharSetOps(&m_charOps);
        m_uiOps = *UiDefaultOps();
        m_uiOps.eventRegister = [](uint32_t, EvtHandler) {};
        m_uiOps.eventUnregister = [](uint32_t, EvtHandler) {};
        UiSetOps(&m_uiOps);
        CpsInitialize();
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        if (m_forms)
            FrFormShutdown();  // the forms stay loaded otherwise, for the tests that follow
        // The stage's post-processing keeps its render targets until it is turned off, as
        // the program's shutdown does; left on, they would outlive the test's device.
        PostProcDisable();
        if (m_archive) {
            UiSetOps(nullptr);
            UiCharSetOps(nullptr);
            PgSetOps(nullptr);
            UiGameFakeStop();
            UiTestStopServices();
            HandleClose(m_archive);
            EXPECT_TRUE(WaitFilesIdle());
            GcAcctReset();
        }
        CtlGoldenFixture::TearDown();
    }

    // The scene with the test character as the selection screen announces it, then selected,
    // seen on the stage in the standard camera.
    FrameId StageTestCharacter(FrameId ground);

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    bool m_forms = false;
    UiCharOps m_charOps{};
    UiOps m_uiOps{};
};

FrameId UiPregameGolden::StageTestCharacter(FrameId ground) {
    const FrameId scene = Make(ground, UiPregameProc, nullptr, FRAME_STYLE_FILL_PARENT, {0, 0}, {kWidth, kHeight});
    Tick();
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    GcCharacterEntry entry{};
    StrCopy(entry.name, u"Test Tester", GC_CHAR_NAME_CHARS);
    std::memcpy(entry.summary, packed.Ptr(), packed.Count());
    entry.summaryBytes = packed.Count();
    UiChModel* model = UiChModel::Create();
    UiChSelectPrepare prepare{&entry, model};
    const FrameId select = FrameGetChild(scene, UI_PREGAME_CHILD_SELECT);
    EXPECT_NE(select, 0u);
    FrameNotifyParent(select, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare, nullptr);
    model->Release();
    FrameNotifyParent(select, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(u"Test Tester"), nullptr);
    FrameShow(select, 0);
    // The empty account list sent the scene on to the type choice; the stage is seen without it.
    if (const FrameId type = FrameGetChild(scene, UI_PREGAME_CHILD_TYPE))
        FrameShow(type, 0);
    uint32_t result = 0;
    FrameSendMsg(scene, PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<void*>(uintptr_t{PREGAME_CAMERA_STANDARD}), &result);
    return scene;
}

TEST_F(UiPregameGolden, TheStageWithTheTestCharacterInTheStandardCameraMatchesItsGolden) {
    StageTestCharacter(StartGround());
    // The springs settle and the parts' files land over a fixed run of ticks.
    for (int i = 0; i < 20; ++i) {
        Tick();
        WaitFilesIdle(1);  // the archive stays open
    }
    // The dressed composite keeps its skeleton's head point, so the focus effect and the
    // portrait aim at the head, not at the fallback in the torso; the idle sway only tilts it.
    static_assert(CPS_SAMPLE_HEAD_POINT == UI_PREGAME_FOCUS_POINT);
    uint32_t slot = 0;
    while (slot < 4 && std::u16string(UiPregameGetSlotName(slot)) != u"Test Tester")
        ++slot;
    UiChModel* const staged = UiPregameGetSlotModel(slot);
    ASSERT_NE(staged, nullptr);
    TArray<Coord3f> points, orientations;
    staged->GetActionPoints(UI_PREGAME_FOCUS_POINT, &points, &orientations);
    ASSERT_EQ(points.Count(), 1u);
    const float scale = staged->GetScale() * STAGE_CHARACTER_SIZE;
    EXPECT_GT(-points[0].z, 0.8f * -CPS_SAMPLE_HEAD_Z * scale);
    EXPECT_LE(-points[0].z, -CPS_SAMPLE_HEAD_Z * scale + 0.01f);
    Check("Ui/UiPregame", Picture());
}

TEST_F(UiPregameGolden, TheSelectionScreenWithTheTestCharactersCardMatchesItsGolden) {
    // The account's current character, so the screen selects it and the scene stands it on the stage.
    GcCharacterEntry entry{};
    StrCopy(entry.name, u"Test Tester", GC_CHAR_NAME_CHARS);
    entry.id[0] = 1;
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    std::memcpy(entry.summary, packed.Ptr(), packed.Count());
    entry.summaryBytes = packed.Count();
    GcAcct().characters.push_back(entry);
    StrCopy(GcAcct().characterName, u"Test Tester", GC_CHAR_NAME_CHARS);
    // The interface's forms, as the program loads them at start-up: the screen's buttons and
    // cards take their places from them (without them the picture depended on whether an
    // earlier test of the process had loaded them).
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    m_forms = true;
    const FrameId ground = StartGround();
    const FrameId scene = Make(ground, UiPregameProc, nullptr, FRAME_STYLE_FILL_PARENT, {0, 0}, {kWidth, kHeight});
    Tick();
    ASSERT_NE(FrameGetChild(scene, UI_PREGAME_CHILD_SELECT), 0u);
    EXPECT_EQ(FrameGetChild(scene, UI_PREGAME_CHILD_TYPE), 0u);
    for (int i = 0; i < 20; ++i) {
        Tick();
        WaitFilesIdle(1);
    }
    Check("Ui/UiChSelect", Picture());
}

TEST_F(UiPregameGolden, TheSexStepWithItsTwoLiveCardsMatchesItsGolden) {
    g_chWorld.choiceCounts = {{CHAR_APPEARANCE_FACE, 1}, {CHAR_APPEARANCE_HAIR_COLOR, 1}, {CHAR_APPEARANCE_HAIR_STYLE, 1},
                              {CHAR_APPEARANCE_SKIN_COLOR, 1}};
    CrContextSetOps(UiChFakeCreationOps());
    // The page over the pre-game scene (which runs the figures' composite jobs), without the
    // scene's own selection or type choice.
    const FrameId ground = StartGround();
    const FrameId scene = Make(ground, UiPregameProc, nullptr, FRAME_STYLE_FILL_PARENT, {0, 0}, {kWidth, kHeight});
    Tick();
    for (const int32_t child : {UI_PREGAME_CHILD_SELECT, UI_PREGAME_CHILD_TYPE})
        if (const FrameId frame = FrameGetChild(scene, child))
            FrameShow(frame, 0);
    {
        CrContext context(scene);
        const FrameId page = Make(ground, CrSexProc, &context, FRAME_STYLE_FILL_PARENT, {0, 0}, {kWidth, kHeight});
        for (int i = 0; i < 24; ++i) {
            Tick();
            WaitFilesIdle(1);
        }
        Check("Ui/CrSex", Picture());
        FrameDestroy(page);
    }
    CrContextSetOps(nullptr);
}

TEST_F(UiPregameGolden, TheAppearanceStepWithFourPickersBesideTheCharacterMatchesItsGolden) {
    // The sample has one face and one hair style; its colours are the game's.
    g_chWorld.choiceCounts = {{CHAR_APPEARANCE_FACE, 1}, {CHAR_APPEARANCE_HAIR_COLOR, 5}, {CHAR_APPEARANCE_HAIR_STYLE, 1},
                      {CHAR_APPEARANCE_SKIN_COLOR, 4}};
    CrContextSetOps(UiChFakeCreationOps());
    const FrameId ground = StartGround();
    const FrameId scene = StageTestCharacter(ground);
    {
        CrContext context(scene);
        const FrameId page =
            Make(ground, CrAppearanceProc, &context, FRAME_STYLE_FILL_PARENT, {0, 0}, {kWidth, kHeight});
        context.SetStep(3);
        for (int i = 0; i < 20; ++i) {
            Tick();
            WaitFilesIdle(1);
        }
        Check("Ui/CrAppearance", Picture());
        FrameDestroy(page);
    }
    CrContextSetOps(nullptr);
}

}  // namespace

}  // namespace UiPregameGoldenTest_cpp

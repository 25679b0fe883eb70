// Golden pictures of the game's notices on the OpenGL ES 3 device: the map-name banner, an
// unlock blurb of a reward, a mission medal with its notes and rewards, the cinematic bars
// with a subtitle and the notice blurb.
#include "UiGoldenFixture.h"

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliQuest.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Ui/Game/GmBlurb.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "ModelWriter/MedalWriter.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmQuestComplete.h"
#include "Ui/Game/GmUnlockBlurb.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Services/UiFrameQueue.h"

namespace GmNoticeGoldenTest_cpp {

namespace {

// The notices' chat lines go nowhere here.
const GmViewOps kNoChat{};

// A parent that, as the game view's queue does for the blurb it shows, answers that its
// blurb is the active one.
uintptr_t ActiveQueueHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.notifyId == UI_QUEUE_NOTIFY_IS_ACTIVE && notify.result)
            *static_cast<bool*>(notify.result) = true;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmNoticeGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        GmViewSetOps(&kNoChat);
    }
    void TearDown() override {
        GmViewSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    static std::u16string Literal(const char16_t* text) { return TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END); }
    static void Run(int ticks) {
        for (int i = 0; i < ticks; ++i)
            Tick();
    }
};

}  // namespace

TEST_F(GmNoticeGoldenTest, TheMapNameBannerMatchesItsGolden) {
    const FrameId ground = StartGround();
    const std::u16string title = Literal(u"Harbour of Kesterun"), subtitle = Literal(u"Outpost");
    GmLabelCreate(ground, 0, GmLabelParams{title.c_str(), subtitle.c_str(), 0, 60, 0xffffffff});
    Settle();
    Run(12);  // the title's fade, then the subtitle's
    Check("Ui/GmBanner", SteadyPicture());
    GmLabelCloseAll();
}

TEST_F(GmNoticeGoldenTest, AnUnlockBlurbOfARewardMatchesItsGolden) {
    const FrameId ground = StartGround();
    const std::u16string name = Literal(u"Harbour Banner"),
                         description = Literal(u"A banner of the harbour guard, to hang in your hall.");
    AcctUiItemUnlocked reward{5, name.c_str(), description.c_str(), 134731};
    const GmUnlockBlurbRecord record{UNLOCK_TYPE_CUSTOM, &reward};
    // It shows once its description has decoded and it knows how long to stay.
    const FrameId host = Make(ground, ActiveQueueHostProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    Make(host, GmUnlockBlurbProc, &record, 0, {40, 80}, {240, 80});
    // Texts and ticks advance together until the description has decoded (later on a busy
    // machine) and the blurb has faded in; it then stays well past the picture.
    for (int i = 0; i < 3; ++i)
        Settle();
    Check("Ui/GmUnlockBlurb", SteadyPicture());
    FrameDestroy(host);
}

TEST_F(GmNoticeGoldenTest, AMissionMedalsNotesAndRewardsMatchTheirGolden) {
    const bool ownMission = PropGet(PROP_ID_MISSION) == nullptr, ownParty = PropGet(PROP_ID_PARTY) == nullptr;
    if (ownMission)
        PropSet(PROP_ID_MISSION, MsCliCreate());
    if (ownParty)
        PropSet(PROP_ID_PARTY, PyCliContextCreate());
    // The celebration's map is in region 2, whose medal model our own writer makes.
    static ConstMissionRec s_region2Map{};
    s_region2Map.word[1] = 2;
    MsCliOps missionOps = *MsCliGetOps();
    missionOps.mapRecord = [](uint32_t) -> const ConstMissionRec* { return &s_region2Map; };
    MsCliSetOps(&missionOps);
    const uint32_t mapBefore = MsCliContextGet()->mapId;
    MsCliContextGet()->mapId = 1;
    const GmQuestCompleteModel medalModel = GmQuestCompleteMedalModel(2, false, 2);
    const MdlBytes medalFile = ModelWriterMedal({medalModel.sequence});
    HFile file = FileOpenById(medalModel.file, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, medalFile.data(), static_cast<uint32_t>(medalFile.size()));
    HandleClose(file);
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, GmQuestCompleteProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    const std::u16string notes = Literal(u"The harbour is safe again.");
    std::vector<CharAccumEntry> rewards{CharAccumEntry{{2, 1500, 200, 50}}, CharAccumEntry{{1, 500, 100, 0}}};
    CharUiEntryList medal{2, notes.c_str(), static_cast<uint32_t>(rewards.size()), rewards.data()};
    FrameSendMsg(window, UI_MSG_CHAR_ENTRY_LIST, &medal, nullptr);
    Settle();
    Run(4);
    Check("Ui/GmQuestComplete", SteadyPicture());
    FrameDestroy(window);
    MsCliContextGet()->mapId = mapBefore;
    MsCliSetOps(nullptr);
    if (ownParty) {
        PyCliContextDestroy(PropGet(PROP_ID_PARTY));
        PropSet(PROP_ID_PARTY, nullptr);
    }
    if (ownMission) {
        MsCliDestroy(PropGet(PROP_ID_MISSION));
        PropSet(PROP_ID_MISSION, nullptr);
    }
}

TEST_F(GmNoticeGoldenTest, CinematicBarsWithASubtitleMatchTheirGolden) {
    const FrameId ground = StartGround();
    const FrameId layer = Make(ground, GmCinematicEffectsProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    uint32_t show = 1;
    FrameBroadcast(UI_MSG_CINEMATIC_BARS, &show, nullptr);
    const std::u16string line = Literal(u"The tide turns at dawn.");
    UiMsgCinematicCaption caption{line.c_str(), 60000};
    FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &caption, nullptr);
    Settle();
    Run(4);
    Check("Ui/GmCinematicBars", SteadyPicture());
    FrameDestroy(layer);
}

TEST_F(GmNoticeGoldenTest, TheNoticeBlurbMatchesItsGolden) {
    const bool ownChar = PropGet(PROP_ID_CHAR) == nullptr;
    if (ownChar)
        PropSet(PROP_ID_CHAR, ChCliContextCreate());
    const FrameId ground = StartGround();
    const std::u16string heading = Literal(u"Harbour watch"), first = Literal(u"Light the beacon."),
                         second = Literal(u"Report to the harbour master.");
    CharCliTaskLineAdd(heading.c_str(), GM_BLURB_LINE_HEADING);
    CharCliTaskLineAdd(first.c_str(), 0);
    CharCliTaskLineAdd(second.c_str(), 0);
    const FrameId blurb = Make(ground, GmBlurbProc, nullptr, 0, {60, 90}, {200, 70});
    Settle();
    FrameSendMsg(blurb, UI_QUEUE_ITEM_MSG_ACTIVE, nullptr, nullptr);
    Run(6);
    Check("Ui/GmNoticeBlurb", SteadyPicture());
    FrameDestroy(blurb);
    CharCliTaskLinesClear();
    if (ownChar) {
        ChCliContextDestroy(PropGet(PROP_ID_CHAR));
        PropSet(PROP_ID_CHAR, nullptr);
    }
}

}  // namespace GmNoticeGoldenTest_cpp

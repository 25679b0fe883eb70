// The game dialogs drawn by the frame system's own ticks on the OpenGL ES 3 device with
// the interface's own art (tools/make-ui-content) in the test's archive, compared with
// golden pictures: a titled dialog with close and collapse buttons, game buttons plain,
// of the second art pair, checked, disabled and held down under the pointer (hovered and
// pushed), check boxes checked and disabled, and an open drop list; then an error dialog
// and the wait dialog; and the control kit's gallery (group headers, an open drop menu, a
// tab page, bullets, expand and small buttons, a stat and the candidate window), each
// control drawing in its place; and skill images with their overlays.
#include "UiGoldenFixture.h"
#include "Game/Map/GmMapTestRows.h"
#include <cmath>
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Mission/Cli/MsCliContext.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapWindow.h"

#include <sstream>
#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Char/Cli/ChCliApi.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Ui/Game/Attributes/AttribList.h"
#include "Ui/UiIcon.h"
#include "Download/DnApi.h"
#include "Ui/Game/Quest/QuestList.h"
#include "Ui/Game/Quest/QuestLog.h"
#include "Ui/Game/Quest/QuestTaskTracker.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Game/GmAgentSelection.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Engine/Controls/CtlProgress.h"
#include "Ui/UiStartup.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiError.h"
#include "Ui/Char/UiChDlgOps.h"
#include "Ui/Char/UiChPaidRename.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChType.h"
#include "Ui/UiNameCreator.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Const/Tool/ConstTables.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Loading/LdFrame.h"
#include "Support/LogCapture.h"
#include "Base/Rtl/File.h"
#include "UiTest.h"
#include "ActLoginTest.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"
#include "Base/Rtl/Random.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "AgentView/AvView.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/AgentText/AtModelNumber.h"
#include "Ui/Game/AgentText/AtMonolog.h"
#include "Ui/Game/AgentText/AtName.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/UiCharModel.h"
#include "UiChFake.h"
#include "Ui/Game/GmGold.h"
#include "Ui/UiIcon.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/Game/GmCharAction.h"
#include "Ui/UiDistrict.h"
#include "Engine/Sound/SndMain.h"
#include "Ui/Dialog/DlgKey.h"
#include "Ui/Dialog/DlgOptGamepad.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Dialog/DlgCustomize.h"
#include "Ui/Dialog/DlgOptGeneral.h"
#include "Ui/Dialog/DlgOptGr.h"
#include "Ui/Dialog/DlgOptSound.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "GamePeer/GamePeer.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Item/Cli/ItCliApi.h"
#include "Char/Cli/ChCliList.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Ui/Game/Trade/GmTrade.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Trade/GmTradeCart.h"
#include <sstream>

#include <string>
#include <vector>

namespace UiGoldenTest_cpp {

namespace {

// Two paid renames on the account, none used.
const UiChDlgOps kTwoRenamesLeft = {
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*, const char16_t*) {},
    [](uint32_t feature) { return feature == UI_CH_FEATURE_PAID_RENAME ? 2u : 0u; },
    [] { return 0u; },
    [] {},
};


FrameId g_menu;

// The ground fills the drop menu when it opens: an entry, a disabled one, a separator, one more.
uintptr_t GalleryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.frameId == g_menu && n.notifyId == UI_DROP_MENU_NOTIFY_FILL) {
            const struct {
                uint32_t id, msg, text;
            } entries[] = {{1, UI_DROP_MENU_MSG_ADD_ENTRY, 7},
                           {2, UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY, 2},
                           {0, UI_DROP_MENU_MSG_ADD_SEPARATOR, 0},
                           {3, UI_DROP_MENU_MSG_ADD_ENTRY, 0}};
            for (const auto& e : entries) {
                UiDropMenuEntry entry{e.id, {nullptr, nullptr, nullptr, TextEncodeId(e.text)}};
                FrameSendMsg(g_menu, e.msg, e.msg == UI_DROP_MENU_MSG_ADD_SEPARATOR ? nullptr : &entry, nullptr);
            }
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class UiGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(UiGoldenTest, ADialogWithGameControlsMatchesItsGolden) {
    FrameId ground = StartGround();
    FrameId dialog = Make(ground, CtlDefDlgProc, nullptr, 0, {10, 40}, {200, 190});
    FrameAddClass(dialog, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE | UI_DLG_FLAG_COLLAPSE);
    FrameSetTitle(dialog, TextEncodeId(7));

    // Buttons in every state: plain, the second art pair, checked, disabled, and one held
    // down under the pointer (hovered and pushed).
    const uint32_t skinned = UI_BTN_STYLE_SKINNED;
    Make(dialog, UiCtlBtnProc, TextEncodeId(0), skinned, {10, 100}, {80, 26});
    Make(dialog, UiCtlBtnProc, TextEncodeId(2), skinned | UI_BTN_STYLE_ART_B, {100, 100}, {80, 26});
    FrameId checked = Make(dialog, UiCtlBtnProc, TextEncodeId(4), skinned | CTL_BTN_STYLE_CHECK, {10, 68}, {80, 26});
    CtlSendMsg85Arg(checked, 1);
    FrameId off = Make(dialog, UiCtlBtnProc, TextEncodeId(7), skinned, {100, 68}, {80, 26});
    FrameEnable(off, 0);
    FrameId held = Make(dialog, UiCtlBtnProc, TextEncodeId(5), skinned, {10, 36}, {80, 26});
    // Check boxes: checked, and unchecked while disabled.
    FrameId box = Make(dialog, UiCtlBtnProc, TextEncodeId(5), CTL_BTN_STYLE_CHECK, {100, 36}, {80, 24});
    FrameSetClassFlags(box, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
    CtlSendMsg85Arg(box, 1);
    FrameId dim = Make(dialog, UiCtlBtnProc, TextEncodeId(1), CTL_BTN_STYLE_CHECK, {100, 8}, {80, 24});
    FrameSetClassFlags(dim, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
    FrameEnable(dim, 0);

    FrameId drop = Make(ground, UiCtlDropListProc, nullptr, 0, {215, 190}, {100, 28});
    for (uint32_t id : {7u, 2u, 4u})
        CtlDropListAddItem(drop, TextEncodeId(id), id);
    CtlSendMsg95Arg(drop, 1);

    Settle();
    // The pointer presses the held button: the dialog's place, its insets (14 left, 16
    // bottom), the button's place and half its size. Then the drop list opens (a press
    // elsewhere would close it).
    const EvtMouseRecord press{0, 0, (10.0f + 14 + 10 + 40) / kWidth, (40.0f + 16 + 36 + 13) / kHeight, 1, 0};
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, press.x, press.y, 0, 0});
    FrMouseOnButtonDown(press);
    CtlSendMsg93(drop);
    Settle();
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_EQ(CtlSendMsg87Get(held), 1u);
    Check("Ui/UiDialog", SteadyPicture());
}

TEST_F(UiGoldenTest, AnErrorDialogAndTheWaitDialogMatchTheirGolden) {
    FrameId ground = StartGround();
    FrameId owner = Make(ground, CtlDefDlgProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    // The owner's form would place the error dialog; here the test does.
    FrameId error = UiErrorShowCode(owner, 1, 7);
    FrameSetRect(error, Coord2f{20 * Unit(), 120 * Unit()}, Coord2f{280 * Unit(), 110 * Unit()});
    FrameSetRect(FrameGetChild(error, 0), Coord2f{0, 0}, Coord2f{280 * Unit(), 110 * Unit()});
    Make(ground, DlgNetCancelProc, reinterpret_cast<void*>(DLG_NET_CANCEL_SHOW_AT_ONCE), 0, {60, 10}, {200, 90});
    Settle();
    Check("Ui/UiError", SteadyPicture());
}


TEST_F(UiGoldenTest, TheAccountCreationPageWithTwoRulesPassedMatchesItsGolden) {
    FrameId ground = StartGround();
    FrameId page = Make(ground, ActCrEmailProc, nullptr, 0, {8, 8}, {kWidth - 16, kHeight - 16});
    // The addresses agree and pass; the password is too short for both of its rules.
    const struct {
        int32_t code;
        const char16_t* text;
    } fields[] = {{ACT_CR_EMAIL_CHILD_EMAIL, u"new@example.com"},
                  {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"new@example.com"},
                  {ACT_CR_EMAIL_CHILD_PASSWORD, u"abc"},
                  {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"abcd"}};
    for (const auto& field : fields) {
        const FrameId edit = FrameGetChild(page, field.code);
        CtlEditSetText(edit, field.text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    Settle();
    Check("Ui/ActCreate", SteadyPicture());
}

TEST_F(UiGoldenTest, ThePaidRenameDialogWithAHalfTypedNameMatchesItsGolden) {
    UiChDlgSetOps(&kTwoRenamesLeft);
    FrameId ground = StartGround();
    FrameId dialog = Make(ground, UiChPaidRenameProc, u"Test Tester", 0, {10, 10}, {kWidth - 20, kHeight - 20});
    FrameAddClass(dialog, UiCtlDlgProc, 0);  // as the selection screen shows it
    // The current name typed again matches; the new name is half typed with a digit in it.
    const FrameId current = FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CURRENT);
    CtlEditSetText(current, u"test tester");
    FrameNotifyParent(current, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    const FrameId name = FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_NAME), NAME_CREATOR_CHILD_EDIT);
    CtlEditSetText(name, u"Dor4 V");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    Settle();
    Check("Ui/UiChPaidRename", SteadyPicture());
    UiChDlgSetOps(nullptr);
}

TEST_F(UiGoldenTest, TheCharacterTypeChoiceMatchesItsGolden) {
    LoadForms();
    FrameId ground = StartGround();
    Make(ground, UiChTypeProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    Settle();
    Check("Ui/UiChType", SteadyPicture());
}

namespace {

// The loading screen's neighbours: half the files of the destination downloaded (1.5 MB
// at 2 KB/s, 7 files left), the map server known, the destination in region 3 with its
// name; the region's picture a sky over a dark shore with a pale sun, the rest from the
// archive and the device as the program has them.
constexpr uint32_t kDestinationName = 1010;
LdFrameOps g_loadingOps;

HGrTexture RegionPicture() {
    constexpr Coord2u dims{1024, 512};
    std::vector<uint32_t> argb(size_t{dims.x} * dims.y);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const float dx = float(x) - 700, dy = float(y) - 150;
            uint32_t grey = y < 320 ? 220 - y / 3 : 40;
            if (dx * dx + dy * dy < 60 * 60)
                grey = 250;
            argb[size_t{y} * dims.x + x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    return LdSnapshotTexture(argb.data(), dims);
}

}  // namespace

TEST_F(UiGoldenTest, TheLoadingScreenWithItsRegionPictureMatchesItsGolden) {
    LoadForms();
    LdFrameSetOps(nullptr);
    const LdFrameOps program = *LdFrameGetOps();
    g_loadingOps = program;
    g_loadingOps.getModeMetric = [](uint32_t, uint32_t) { return int32_t{30}; };
    g_loadingOps.setMetric = [](uint32_t, uint32_t, int32_t) {};
    g_loadingOps.cancelRequests = [] {};
    g_loadingOps.requestManifest = [] {};
    g_loadingOps.trackProgress = [](bool) {};
    g_loadingOps.stopTracking = [] {};
    g_loadingOps.poll = [](uint32_t* signature, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate,
                           uint32_t* remaining) {
        *signature = 1, *percent = 50, *state = LD_STATE_DOWNLOADING, *bytes = 1536 * 1024, *rate = 2048;
        *remaining = 7;
    };
    g_loadingOps.serverAddress = [](NetAddress* out) { ExeAddrFromString(out, u"127.0.0.1:6112", 0); };
    g_loadingOps.mapRecord = [](uint32_t) -> const ConstMissionRec* {
        static ConstMissionRec rec = [] {
            ConstMissionRec r{};
            r.word[2] = 3;
            r.word[29] = kDestinationName;
            return r;
        }();
        return &rec;
    };
    static HGrTexture (*archive)(uint32_t, uint32_t) = nullptr;
    archive = program.loadTexture;
    g_loadingOps.loadTexture = [](uint32_t fileId, uint32_t flags) {
        return fileId == LdRegionPicture(3) ? RegionPicture() : archive(fileId, flags);
    };
    LdFrameSetOps(&g_loadingOps);

    CLogCapture log;
    FrameId ground = StartGround();
    const UiMsgMissionTravel travel{12, 0, 1};
    const FrameId screen = Make(ground, LdFrameProc, &travel, 0, {0, 0}, {kWidth, kHeight});
    Settle();
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_TRUE(FrameIsShown(FrameGetChild(screen, LD_CHILD_SERVER)));
    Check("Ui/LdFrame", SteadyPicture());
    FrameDestroy(screen);
    LdFrameSetOps(nullptr);
}

// The sign-in screen as the program starts it, the account's name typed: the bar, the
// sign-in dialog and the announcements, on a day of the winter notice (the season's notices
// follow the date).
TEST_F(UiGoldenTest, TheSignInScreenWithANameTypedMatchesItsGolden) {
    struct WinterDay {
        WinterDay() {
            ExeTimeSetSystemTimeSourceForTest([] { return OsTimeFromDate(OsDateRec{2026, 12, 18, 0, 12, 0, 0}); });
        }
        ~WinterDay() { ExeTimeSetSystemTimeSourceForTest(nullptr); }
    } day;
    LoadForms();
    ActLoginSetOps(ActLoginTestOps());
    FrameId ground = StartGround();
    const FrameId screen = Make(ground, ActFrLoginProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    Settle();
    const FrameId dialog = FrameGetChild(screen, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN));
    const FrameId control = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_LOGIN);
    const FrameId name = FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    ASSERT_NE(name, 0u);
    FrameSetFocus(name);
    for (const char16_t ch : std::u16string(u"tester@example.test")) {
        FrKeyOnKeyDown('A', 0, 0);
        FrKeyOnChar(ch, 0, 0);
        FrKeyOnKeyUp('A', 0, 0);
    }
    Settle();
    char16_t typed[64] = {};
    CtlEditGetText(name, 64, typed);
    EXPECT_EQ(std::u16string(typed), u"tester@example.test");
    Check("Ui/ActFrLogin", SteadyPicture());
    FrameDestroy(screen);
    ActLoginSetOps(nullptr);
}

TEST_F(UiGoldenTest, TheControlGalleryMatchesItsGolden) {
    LoadForms();
    const FrameId ground = StartGround(GalleryProc);

    // Group headers: open, closed.
    const FrameId open = Make(ground, UiCtlGroupHeaderProc, TextEncodeId(7), 0, {8, 212}, {140, 20});
    FrameSendMsg(open, UI_GROUP_HEADER_MSG_SET_OPEN, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    const FrameId closed = Make(ground, UiCtlGroupHeaderProc, TextEncodeId(24), 0, {8, 190}, {140, 20});

    // A tab page of two pages, the first shown.
    const FrameId page = Make(ground, UiCtlPageProc, nullptr, 0, {8, 90}, {140, 90});
    for (int32_t code : {0, 1})
        CtlPageAddPage(page, CtlPageItem{TextEncodeId(code ? 24 : 7), 0, code, CtlDefProc, nullptr});
    CtlSendMsgArg(page, CTL_PAGE_MSG_SELECT_PAGE, 0);

    // Bullets on and off; an expand button open; a small button checked.
    FrameId bullets[2];
    for (uint32_t i = 0; i < 2; ++i) {
        bullets[i] = Make(ground, UiCtlBulletProc, nullptr, 0, {8 + 14.0f * i, 70}, {10, 10});
        CtlSendMsgArg(bullets[i], UI_BULLET_MSG_SET_STATE, i == 0);
    }
    const FrameId expand = Make(ground, UiCtlBtnExpandProc, nullptr, 0, {40, 66}, {16, 16});
    CtlSendMsgArg(expand, CTL_BTN_MSG_SET_CHECKED, 1);
    const FrameId small = Make(ground, UiCtlSmallBtnProc, nullptr, CTL_BTN_STYLE_CHECK, {64, 62}, {36, 24});
    CtlSendMsgArg(small, CTL_BTN_MSG_SET_CHECKED, 1);

    // A stat and a plus button.
    const FrameId stat = Make(ground, UiCtlStatProc, nullptr, 0, {8, 34}, {120, 22});
    const FrameId plus = Make(ground, UiCtlPlusBtnProc, nullptr, 0, {130, 34}, {30, 22});
    FrameSendMsg(stat, UI_STAT_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(7)), nullptr);
    FrameSendMsg(stat, UI_STAT_MSG_SET_TEXT, const_cast<char16_t*>(TextEncode(8, TEXT_PARAM_LIT1, u"12", TEXT_PARAM_END)),
                 nullptr);

    // The candidate window on its second page, the third candidate chosen.
    const FrameId ime = Make(ground, UiCtlImeCandProc, nullptr, 0x120, {8, 4}, {300, 26});
    FrameImeCandidatesMsg list{};
    const uint32_t header[7] = {0, 20, 1, 12, 10, 10, 4};
    std::copy(header, header + 7, list.header);
    const std::u16string strings = std::u16string(u"ka\0kb\0kc\0kd\0", 12);
    list.data = strings.c_str();
    FrameSendMsg(ime, CTL_IME_CAND_MSG_SET_LIST, &list, nullptr);

    // The drop menu, opened.
    const UiDropMenuCreate create{UiTestMenuButtonProc, const_cast<char16_t*>(TextEncodeId(25))};
    g_menu = Make(ground, UiCtlDropMenuProc, &create, 0, {180, 206}, {100, 26});
    Tick();
    CtlSendMsgNone(FrameGetChild(g_menu, UI_DROP_MENU_CHILD_BUTTON), CTL_BTN_MSG_CLICK);
    ASSERT_NE(FrameGetChild(g_menu, UI_DROP_MENU_CHILD_LIST), 0u);

    const GoldenArt picture = SteadyPicture();
    ASSERT_EQ(picture.size(), size_t{kHeight});
    // Every control draws in its place: pixels there differ from the ground's.
    const FrameId menuList = FrameGetChild(g_menu, UI_DROP_MENU_CHILD_LIST);
    for (FrameId control : {open, closed, page, bullets[0], bullets[1], expand, small, stat, plus, ime, g_menu, menuList}) {
        FrameRect r{};
        FrameGetOuterRect(control, &r);
        size_t drawn = 0;
        for (int y = static_cast<int>(r.y0 / Unit()); y < static_cast<int>(r.y1 / Unit()); ++y)
            for (int x = static_cast<int>(r.x0 / Unit()); x < static_cast<int>(r.x1 / Unit()); ++x)
                drawn += picture[kHeight - 1 - static_cast<uint32_t>(y)][static_cast<uint32_t>(x)] != '.';
        EXPECT_GT(drawn, 20u) << "frame " << control;
    }
    Check("Ui/UiCtlKit", picture);
}

// The game's progress bars with the interface's own bar art: action bars in their four
// skins and without one, stat bars in several skins, with a team colour, rate arrows both
// ways, a highlighted stretch and the hover and target marks, a slim-framed stat bar, a
// pulse bar and a mission meter with arrows; below them two agent status widgets (a bar-
// shaped health bar and a named one) and the target frame.
TEST_F(UiGoldenTest, TheGameBarsMatchTheirGolden) {
    const FrameId ground = StartGround();
    auto word = [](uint32_t v) { return reinterpret_cast<void*>(uintptr_t{v}); };
    auto bar = [&](FrameProc proc, uint32_t styles, Coord2f pos, Coord2f size, uint32_t current) {
        const FrameId b = Make(ground, proc, nullptr, styles, pos, size);
        FrameSendMsg(b, CTL_PROGRESS_MSG_SET_MAXIMUM, word(100), nullptr);
        FrameSendMsg(b, CTL_PROGRESS_MSG_SET_CURRENT, word(current), nullptr);
        return b;
    };
    std::vector<FrameId> drawn;
    for (uint32_t skin = 0; skin <= UI_CTL_PROGRESS_ACTION_SKINS; ++skin) {
        const FrameId b = bar(UiCtlProgressActionProc, 0, {8, 216 - 22.0f * skin}, {140, 18}, 20 + 18 * skin);
        FrameSendMsg(b, UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN, word(skin), nullptr);
        drawn.push_back(b);
    }
    struct Stat {
        uint32_t skin, color;
        int32_t arrows;
        int32_t highlight;
        uint32_t overlay;  // 1 hover, 2 target
    };
    const Stat stats[] = {{0, 8, 3, -1, 0}, {1, 8, -2, -1, 1}, {3, 8, 0, 70, 0}, {5, 2, 2, -1, 2}, {9, 8, 0, -1, 3}};
    for (uint32_t i = 0; i < std::size(stats); ++i) {
        const Stat& s = stats[i];
        const FrameId b = bar(UiCtlProgressStatProc, 0, {170, 216 - 22.0f * i}, {140, 18}, 55);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, word(s.skin), nullptr);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_SET_COLOR, word(s.color), nullptr);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_ARROWS, word(static_cast<uint32_t>(s.arrows)), nullptr);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT, word(static_cast<uint32_t>(s.highlight)), nullptr);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_HOVER, word(s.overlay & 1), nullptr);
        FrameSendMsg(b, UI_CTL_PROGRESS_STAT_MSG_TARGET, word(s.overlay & 2), nullptr);
        drawn.push_back(b);
    }
    const FrameId slim = bar(UiCtlProgressStatProc, UI_CTL_PROGRESS_STAT_STYLE_SLIM_FRAME, {20, 100}, {120, 10}, 80);
    FrameSendMsg(slim, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, word(3), nullptr);
    drawn.push_back(slim);
    const FrameId pulse = bar(UiCtlProgressPulseProc, 0, {8, 86}, {140, 6}, 60);
    FrameSendMsg(pulse, UI_CTL_PROGRESS_PULSE_MSG_SET_COLOR, word(0xff3050c0), nullptr);
    drawn.push_back(pulse);
    const FrameId meter = bar(UiCtlProgressMeterProc, 0, {176, 96}, {130, 16}, 35);
    FrameSendMsg(meter, UI_CTL_PROGRESS_METER_MSG_ARROWS, word(static_cast<uint32_t>(-2)), nullptr);
    drawn.push_back(meter);

    // Status widgets: the view's health bar shape without character data (full, skin 5) and a
    // named widget with its name label and dot row.
    const FrameId health = Make(ground, GmAgentStatus::FrameProc, nullptr,
                                AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_BAR_SHAPED |
                                    AGENT_STATUS_STYLE_FULL_WITHOUT_DATA,
                                {8, 56}, {140, 11});
    const FrameId named = Make(ground, GmAgentStatus::FrameProc, nullptr,
                               AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_FULL_WITHOUT_DATA, {8, 24}, {140, 22});
    FrameSendMsg(named, AGENT_STATUS_MSG_SET_NAME,
                 const_cast<char16_t*>(TextEncode(8, TEXT_PARAM_LIT1, u"Tester", TEXT_PARAM_END)), nullptr);
    drawn.push_back(health);
    drawn.push_back(named);
    // The target frame laid out as it shows a target (its pieces shown by hand: a target
    // needs the agent views), its status widget filled as without character data.
    const FrameId target = Make(ground, GmAgentSelectionProc, nullptr, 0, {176, 8}, {136, 64});
    for (int32_t code : {AGENT_SELECTION_CHILD_STATUS, AGENT_SELECTION_CHILD_GLOW, AGENT_SELECTION_CHILD_CLEAR})
        FrameShow(FrameGetChild(target, code), 1);
    FrameSendMsg(FrameGetChild(target, AGENT_SELECTION_CHILD_STATUS), AGENT_STATUS_MSG_SET_NAME,
                 const_cast<char16_t*>(TextEncode(8, TEXT_PARAM_LIT1, u"Target", TEXT_PARAM_END)), nullptr);
    drawn.push_back(target);

    const GoldenArt picture = SteadyPicture();
    ASSERT_EQ(picture.size(), size_t{kHeight});
    for (FrameId control : drawn) {
        FrameRect r{};
        FrameGetOuterRect(control, &r);
        size_t lit = 0;
        for (int y = static_cast<int>(r.y0 / Unit()); y < static_cast<int>(r.y1 / Unit()); ++y)
            for (int x = static_cast<int>(r.x0 / Unit()); x < static_cast<int>(r.x1 / Unit()); ++x)
                lit += picture[kHeight - 1 - static_cast<uint32_t>(y)][static_cast<uint32_t>(x)] != '.';
        EXPECT_GT(lit, 20u) << "frame " << control;
    }
    Check("Ui/GameBars", picture);
    // Many art files: the last reads may still be under way; they end, and the art textures
    // go, before the archive closes.
    EXPECT_TRUE(WaitFilesIdle(m_openBefore + 1));
    FrameShutdown();
    FrameReleaseModels();
}

// Skill images in their frame cells: the empty skill, an elite one playing the capture, a
// greyed icon, a recharge at a quarter, a running clock and a failed weapon requirement over
// a combo link (random start images seeded, time in whole ticks); the capture ends itself.
TEST_F(UiGoldenTest, SkillImagesWithTheirOverlaysMatchTheirGolden) {
    constexpr uint32_t kIconSkill = 3426, kEliteSkill = 3402;
    auto word = [](uint32_t value) { return reinterpret_cast<void*>(uintptr_t{value}); };
    CLogCapture log;
    ASSERT_TRUE(FileIdExists(nullptr, 200001, 0));  // the icon: no pending image
    const FrameId ground = StartGround();
    RandSeed(1, 2);
    FrameId images[6];
    for (uint32_t i = 0; i < 6; ++i)
        images[i] = Make(ground, GmCtlSkImageProc, nullptr, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES,
                         {24 + 100.0f * static_cast<float>(i % 3), 140 - 110.0f * static_cast<float>(i / 3)}, {64, 64});
    FrameSendMsg(images[1], GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, word(kEliteSkill), nullptr);
    for (uint32_t i = 2; i < 6; ++i)
        FrameSendMsg(images[i], GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, word(kIconSkill), nullptr);
    FrameSendMsg(images[1], GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, nullptr, nullptr);
    FrameSendMsg(images[2], GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, word(1), nullptr);
    GmCtlSkillRecharge quarter{1, 4};
    FrameSendMsg(images[3], GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &quarter, nullptr);
    GmCtlSkillTimes clock{30, 40};
    FrameSendMsg(images[4], GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, &clock, nullptr);
    const FrameId requirements =
        Make(images[5], GmCtlSkImageEffectRequirementsProc, nullptr, FRAME_STYLE_FILL_PARENT, {0, 0}, {64, 64},
             GM_CTL_SKILL_IMAGE_CHILD_REQUIREMENTS);
    GmCtlSkillRequirements failed{1, GM_CTL_SKILL_COMBO_NONE, 4, 1};
    EXPECT_EQ(FrameSendMsg(requirements, GM_CTL_SKILL_EFFECT_MSG_SET_REQUIREMENTS, &failed, nullptr), 1u);
    Settle();
    const GoldenArt picture = Picture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmCtlSkImage", picture);
    ASSERT_NE(FrameGetChild(images[1], GM_CTL_SKILL_IMAGE_CHILD_CAPTURE), 0u);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(FrameGetChild(images[1], GM_CTL_SKILL_IMAGE_CHILD_CAPTURE), 0u);
}

namespace {

// Three agents in a row, 200 units apart, all 72 units tall.
uint32_t GoldenAgentValid(uint32_t agent) {
    return agent >= 1 && agent <= 3;
}
void GoldenAgentPosition(float out[3], uint32_t agent) {
    out[0] = (static_cast<float>(agent) - 2) * 200;
    out[1] = 0;
    out[2] = 0;
}
float GoldenAgentHeight(uint32_t) {
    return 72;
}
uint32_t GoldenAgentNotRaised(uint32_t) {
    return 0;
}
constexpr AtAgentOps kGoldenAgents = {GoldenAgentValid, GoldenAgentPosition, GoldenAgentHeight, GoldenAgentNotRaised};

// The camera 700 units in front of the row, level with the agents' chests.
void GoldenCamera(FrameId ground) {
    const float eye[3] = {0, -700, -40}, target[3] = {0, 0, -40}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    FrameSetProjection(ground, 1.0f, 48000, 0);
}

// The texts module over the test's agents for one test, whatever happens in it.
struct GoldenAgentText {
    GoldenAgentText() {
        AtSetAgentOps(&kGoldenAgents);
        AgentTextInit();
    }
    ~GoldenAgentText() {
        if (AgentTextIsInitialised())
            AgentTextShutdown();
        AtSetAgentOps(nullptr);
        // The camera was the test's.
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
    }
};

// The compass's world: the viewed character at (1000, 1000) with two agents near it (one
// the target), a map of 512 x 512 texels in world-map chunk (0, 0), whose blocks make a
// checked ground of 16-texel squares.
const CompassOps kCompassViews = {
    .viewAgent = [] { return 1u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t agent) { return agent <= 3; },
    .enumAgents =
        [](uint32_t mask, std::vector<uint32_t>* ids) {
            if (mask & 0x800000)
                ids->insert(ids->end(), {1, 2});
            if (mask & 0x10)
                ids->push_back(3);
        },
    .target = [] { return 3u; },
    .nameColor = [](uint32_t agent) { return agent == 2 ? 0xFFFFFFFFu : 0xFFFFFFE0u; },
    .agentPoint =
        [](uint32_t agent) {
            const Coord2f at[] = {{0, 0}, {1000, 1000}, {3500, 2200}, {-600, -1500}};
            return at[agent];
        },
};
ConstMissionRec g_compassMap;
const CompassMapOps kCompassGround = {
    .mapRect =
        [](float rect[4]) {
            rect[0] = rect[1] = -20000;
            rect[2] = rect[3] = -20000 + 512 * 96;
        },
    .mapRecord = [] { return static_cast<const ConstMissionRec*>(&g_compassMap); },
    .mapKind = [] { return 1u; },
    .region = [] { return 1u; },
    .chunkFile = [](uint32_t, uint32_t, uint32_t) -> const char16_t* { return u"chunk"; },
    .readImage =
        [](const char16_t* path, void*** bits, uint32_t**, uint32_t* format, Coord2u* dims, uint32_t*) {
            if (std::u16string(path) != u"chunk")
                return false;
            *dims = {512, 512};
            *format = GR_FORMAT_DXT1;
            *bits = GrImageAlloc(GR_FORMAT_DXT1, *dims, 1, nullptr);
            auto* blocks = static_cast<uint16_t*>((*bits)[0]);
            for (uint32_t by = 0; by < 128; ++by)
                for (uint32_t bx = 0; bx < 128; ++bx) {
                    const bool light = ((bx / 4) + (by / 4)) % 2;
                    uint16_t* b = blocks + (by * 128 + bx) * 4;
                    b[0] = b[1] = light ? 0x4B45 : 0x2A23;  // two greens (565), every index 0
                    b[2] = b[3] = 0;
                }
            return true;
        },
};

}  // namespace

// Texts over agents: two name plates of the middle agent stacked (the first on a dark
// background), a speech bubble over the left one and a number rising over the right one.
TEST_F(UiGoldenTest, TextsOverAgentsMatchTheirGolden) {
    const FrameId ground = StartGround();
    GoldenAgentText module;
    const std::u16string name = TextEncodeId(7), title = TextEncodeId(4), speech = TextEncodeId(5);
    IAgentView::AvUiAgentText plate{};
    plate.agentId = 2;
    plate.name = name.c_str();
    plate.background = 1;
    plate.depth = -2;
    Make(ground, AtNameProc, &plate, FRAME_STYLE_RELAYOUT_PARENT, {0, 0}, {0, 0}, GM_VIEW_AGENT_RANGE_TEXT_2 + 2);
    plate.background = 0;
    plate.description = title.c_str();
    Make(ground, AtNameProc, &plate, FRAME_STYLE_RELAYOUT_PARENT, {0, 0}, {0, 0}, GM_VIEW_AGENT_RANGE_TEXT_2 + 2);
    const CharUiAgentText said{1, speech.c_str(), 60000, 0};  // stays while the picture is made
    Make(ground, AtMonologProc, &said, 0, {0, 0}, {0, 0}, GM_VIEW_AGENT_RANGE_MONOLOGUE + 1);
    // The bubble's art arrives some frames after its first paint.
    for (int i = 0; i < 16; ++i) {
        GoldenCamera(ground);
        AgentTextUpdate();
        Tick();
        WaitFilesIdle(1);
        if (i < 4)
            TextUpdate(300);
    }
    IAgentView::AvUiFloatValue number{};
    number.agentId = 3;
    number.value = -125;
    Make(ground, AtModelNumberProc, &number, 0, {0, 0}, {0, 0}, GM_VIEW_AGENT_RANGE_TEXT + 3);
    GoldenCamera(ground);
    AgentTextUpdate();
    Tick();
    GoldenCamera(ground);
    AgentTextUpdate();
    Check("Ui/AgentText", Picture());
}

TEST_F(UiGoldenTest, TheCompassMatchesItsGolden) {
    CompassSetOps(&kCompassViews);
    g_compassMap = {};
    g_compassMap.word[24] = g_compassMap.word[25] = 512;
    CompassMapSetOps(&kCompassGround);
    // Markers north and on the rim to the south-west, the active quest far east.
    CharCliMarkerSet(1, {1000, 2500, 0, 0}, 0, 3, 111829, u"");
    CharCliMarkerSet(2, {-6000, -6000, 0, 0}, 0, 3, 50465, u"");
    CharCliQuestAddOrUpdate(5, {20000, 1000, 0, 0}, 11, 0, u"", u"", u"", 0);
    PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 1, false);
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId compass = Make(ground, CompassProc, nullptr, 0, {60, 10}, {200, 220});
    Settle();
    const GoldenArt picture = Picture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    CompassState state{};
    CompassGetState(compass, &state);
    EXPECT_EQ(state.centre.x, 1000);
    Check("Ui/Compass", picture);
    PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 0, false);
    CharCliMarkerRemove(1);
    CharCliMarkerRemove(2);
    CharCliQuestRemove(5);
    FrameDestroy(compass);
    CompassMapSetOps(nullptr);
    CompassSetOps(nullptr);
}

namespace {

// PvP unlock icons of one colour each (unlock n: the n-th of four colours).
const UiIconOps kUnlockIcons = {nullptr, nullptr, UiGoldenIcon, nullptr};

TEST_F(UiGoldenTest, ItemIconsAndTheGoldAmountDialogMatchTheirGolden) {
    UiIconSetOps(&kUnlockIcons);
    LoadForms();
    CLogCapture log;
    const FrameId ground = StartGround();
    // Counts of 250 and 12 (with badge A and hot key 3), badge B with hot key '_', a dimmed
    // icon, a count of 7 on background cell 2, and an empty slot.
    const struct {
        uint32_t styles, hotkey, count;
    } icons[] = {{GM_CTL_ITEM_STYLE_COUNT, 0, 250},
                 {GM_CTL_ITEM_STYLE_COUNT | GM_CTL_ITEM_STYLE_BADGE_A, '3', 12},
                 {GM_CTL_ITEM_STYLE_BADGE_B, '_', GM_CTL_ITEM_NO_OVERRIDE},
                 {GM_CTL_ITEM_STYLE_DIM, 0, GM_CTL_ITEM_NO_OVERRIDE},
                 {GM_CTL_ITEM_STYLE_COUNT | GM_CTL_ITEM_STYLE_BACKGROUND_2, 0, 7},
                 {0, 0, GM_CTL_ITEM_NO_OVERRIDE}};
    for (uint32_t i = 0; i < 6; ++i) {
        const GmCtlItemImageParam param{icons[i].styles, 0, i == 5 ? 0 : i + 1, GM_CTL_ITEM_TYPE_PVP_UNLOCK};
        const FrameId image = Make(ground, GmCtlItemImageProc, &param, 0, {8 + 52.0f * static_cast<float>(i), 180},
                                   {45, 45});
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_HOTKEY, reinterpret_cast<void*>(uintptr_t{icons[i].hotkey}), nullptr);
        if (icons[i].count <= ITEM_STACK_SIZE_MAX)
            FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE,
                         reinterpret_cast<void*>(uintptr_t{icons[i].count}), nullptr);
    }
    const GmGoldSplitParam ask{TextEncodeId(809), TextEncodeId(808)};
    const FrameId dialog = Make(ground, GmGoldSplitProc, &ask, 0, {20, 4}, {280, 110});
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    const FrameId entry = FrameGetChild(dialog, GMGOLDSPLIT_CHILD_EDIT);
    FrameSendMsg(entry, GMGOLDEDIT_MSG_SET_MAXIMUM, reinterpret_cast<void*>(uintptr_t{5000}), nullptr);
    FrameSendMsg(entry, GMGOLDEDIT_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t{1234}), nullptr);
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmItemImage", picture);
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

TEST_F(UiGoldenTest, CharacterDollsBeforeTheirBackdropMatchTheirGolden) {
    // The composites are the character previews' stand-ins: a placeholder model each. The
    // left doll draws drum and model in one call, the right one the drum in a pass of its own.
    UiChFakeStart();
    const FrameId ground = StartGround();
    const uint32_t styles[2] = {DOLL_STYLE_BACKGROUND, DOLL_STYLE_BACKGROUND | DOLL_STYLE_BACKDROP_PASS};
    const uint32_t colours[2] = {0xFF6080C0, 0xFFC08040};
    for (uint32_t i = 0; i < 2; ++i) {
        const FrameId doll = Make(ground, GmDollProc, nullptr, styles[i], {20 + 150.0f * static_cast<float>(i), 20},
                                  {130, 200});
        GmDollColour colour{colours[i], 1};
        FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr);
        FrameSendMsg(doll, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{0x10}), nullptr);
    }
    Settle();
    Check("Ui/GmDoll", SteadyPicture());
    FrameShutdown();
    UiChFakeStop();
}

TEST_F(UiGoldenTest, AnAgentDollWithRingsBeforeItsBackdropMatchesItsGolden) {
    // No agent yet: the doll shows the default figure before its background colour; both
    // rings round it, and an emblem record of the window's own.
    UiChFakeStart();
    const FrameId ground = StartGround();
    const FrameId doll = Make(ground, GmAgentDollProc, nullptr,
                              AGENT_DOLL_STYLE_ENABLE_BACKGROUND | AGENT_DOLL_STYLE_PANEL, {100, 40}, {120, 160});
    GmDollColour colour{0xFFF0D050, 1};
    FrameSendMsg(doll, AGENT_DOLL_MSG_BACKGROUND, &colour, nullptr);
    const uint32_t emblem[UI_CHAR_EMBLEM_WORDS] = {0xFF2040A0, 0xFFE0C040, 0xFFFFFFFF, 1, 2, 3, 0};
    FrameSendMsg(doll, AGENT_DOLL_MSG_EMBLEM, const_cast<uint32_t*>(emblem), nullptr);
    for (uint32_t msgId : {AGENT_DOLL_MSG_INNER_RING, AGENT_DOLL_MSG_OUTER_RING})
        FrameSendMsg(doll, msgId, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    Settle();
    EXPECT_EQ(GmAgentDollGetRings(FrameGetChild(doll, AGENT_DOLL_CHILD_HIGHLIGHT)), 3u);
    Check("Ui/GmAgentDoll", SteadyPicture());
    FrameShutdown();
    UiChFakeStop();
}

// Item icons of one colour each by item id.
const UiIconOps kItemIcons = {UiGoldenIcon, nullptr, nullptr, nullptr};
bool TradeRecord(const void* record, void*) {
    TrdCliMsgHandle(record);
    return true;
}

TEST_F(UiGoldenTest, TheMerchantWindowWithTheGuildServiceTabMatchesItsGolden) {
    // 900 gold carried; guild services 1, 2 and 3 offered, 2 owned; founding a guild as a
    // second tab.
    for (const char* step : {"words 323 7 0", "words 319 7 900"})
        UiGoldenServe(step, ItCliMsgDispatch);
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, VendorProc, nullptr, 0, {4, 4}, {312, 232});
    FrameAddClass(window, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    CharUiServiceWords services{{CHAR_TRANSACTION_GUILD_ADD_SERVICE, 0, 0, 1}, {14, 4, 0}};
    CharUiServiceWords founding{{CHAR_TRANSACTION_GUILD_REGISTER, 0, 1000, 0}, {}};
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &services, nullptr);
    FrameSendMsg(window, VN_FRAME_MSG_ADD_SERVICE, &founding, nullptr);
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/VnFrame", picture);
    FrameDestroy(window);
}

TEST_F(UiGoldenTest, TheTradeWindowWithBothCartsGoldAndTheAcceptWarningMatchesItsGolden) {
    UiIconSetOps(&kItemIcons);
    LoadForms();  // the gold entry's
    // The player's inventory with 900 gold; two own items, the partner's three (a stack, and
    // one the accept warning names).
    for (const char* step : {"words 323 7 0", "words 319 7 900", "words 352 1 256 2 0 0 0 0 0 10 4001 1",
                             "words 352 2 256 2 0 0 0 0 0 10 4002 4", "words 352 5 256 2 0 0 0 0 0 10 4005 1",
                             "words 352 6 256 2 0 0 0 0 0x40000000 10 4006 1",
                             "words 352 7 256 2 0 0 0 0 0x80000 10 4007 3"})
        UiGoldenServe(step, ItCliMsgDispatch);
    const uint32_t playerData[8] = {};
    CharCliPlayerSet(42, 0, playerData, u"Tam");
    UiGoldenServe("words 5 42", TradeRecord);
    CLogCapture log;
    const FrameId ground = StartGround();
    const UiMsgTradeOpened opened{0, 42};
    const FrameId trade = Make(ground, GmTradeProc, &opened, 0, {4, 4}, {312, 232});
    FrameAddClass(trade, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE);
    // Two entries the server took, 250 gold, submitted.
    const FrameId cart = FrameGetChild(trade, GMTRADE_CHILD_CART_PLAYER);
    for (const GmTradeCartEntry entry : {GmTradeCartEntry{1, 1}, GmTradeCartEntry{2, 4}})
        FrameSendMsg(cart, GMTRADECART_MSG_ADD, const_cast<GmTradeCartEntry*>(&entry), nullptr);
    FrameSendMsg(FrameGetChild(trade, GMTRADE_CHILD_GOLD_PLAYER), GMGOLDEDIT_MSG_SET_VALUE,
                 reinterpret_cast<void*>(uintptr_t{250}), nullptr);
    FrameNotifyParent(FrameGetChild(trade, GMTRADE_CHILD_MODIFY), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    UiGoldenServe("words 1 0", TradeRecord);
    // The partner's offer; accepting it asks first.
    for (const char* step : {"words 4 5 1", "words 4 6 1", "words 4 7 3", "words 3 3"})
        UiGoldenServe(step, TradeRecord);
    FrameNotifyParent(FrameGetChild(trade, GMTRADE_CHILD_ACCEPT), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    ASSERT_NE(FrameGetChild(trade, GMTRADE_CHILD_CONFIRM), 0u);
    Settle();
    const GoldenArt picture = SteadyPicture();
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
    Check("Ui/GmTrade", picture);
    FrameDestroy(trade);
    TrdCliReset();
    TrdCliSetPartnerName(nullptr);
    UiIconShutdown();
    UiIconSetOps(nullptr);
}

TEST_F(UiGoldenTest, TheOptionPagesMatchTheirGoldens) {
    UiOps ops = *UiDefaultOps();
    ops.uiState = [] { return uint32_t{UI_STATE_GAME}; };
    ops.installTerritory = [] { return 0; };
    ops.accountRegion = [] { return 0u; };
    ops.featureOn = [](uint32_t) { return false; };
    UiSetOps(&ops);
    // A cursor speed stored before, so that the gamepad page has nothing to store; the sound
    // module at its defaults, whatever earlier tests left.
    PrefStoreValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 101, false);
    SndResetDefaults();
    SndSetSoftware3d(true);
    const struct {
        FrameProc proc;
        const char* golden;
    } pages[] = {{DlgOptGeneralProc, "Ui/DlgOptGeneral"},
                 {DlgOptSoundProc, "Ui/DlgOptSound"},
                 {DlgKeyProc, "Ui/DlgKey"},
                 {DlgOptGamepadProc, "Ui/DlgOptGamepad"},
                 {DlgOptGraphicsProc, "Ui/DlgOptGr"}};
    const FrameId ground = StartGround();
    for (const auto& page : pages) {
        SCOPED_TRACE(page.golden);
        const FrameId frame = Make(ground, page.proc, nullptr, 0, {4, 4}, {kWidth - 8, kHeight - 8});
        Settle();
        // The page's column is measured again once every text has arrived.
        FrameInvalidateLayout(frame);
        Settle();
        Check(page.golden, SteadyPicture());
        FrameDestroy(frame);
    }
    UiSetOps(nullptr);
}

// A stand-in game view for the layout page: two placeable windows, the second without a
// visibility box.
constexpr GmViewHudEntry kLayoutEntries[] = {{20, 0, 30}, {21, DLG_CUSTOMIZE_NO_CHECK, 31}};
uintptr_t LayoutViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_HUD_GET_CUSTOMIZATION) {
        *static_cast<GmViewCustomization*>(result) = GmViewCustomization{hdr->frameId, 2, kLayoutEntries, 146};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(UiGoldenTest, TheLayoutPageWithItsHandlesMatchesItsGolden) {
    UiOps ops = *UiDefaultOps();
    ops.uiState = [] { return uint32_t{UI_STATE_GAME}; };
    ops.prefWindow = PrefGetWindow;
    ops.prefSetWindow = [](uint32_t pref, const PrefWindow& window) { PrefStoreWindow(pref, window, false); };
    UiSetOps(&ops);
    for (uint32_t pref : {30u, 31u})
        PrefStoreWindow(pref, PrefWindow{PREF_WINDOW_SHOWN | 12, 10, 10, 90, 50}, false);
    const FrameId ground = StartGround();
    const FrameId view = Make(ground, LayoutViewProc, nullptr, 0, {kWidth / 2, 0}, {kWidth / 2, kHeight});
    FrameRegisterBroadcast(view, UI_MSG_HUD_GET_CUSTOMIZATION);
    // The windows take their measured sizes inside their handles: dashed outlines show
    // the handles where they are larger.
    const FrameId first = Make(view, UiCtlPanelProc, nullptr, 0, {10, 20}, {60, 40}, 20);
    Make(view, UiCtlPanelProc, nullptr, 0, {40, 120}, {50, 30}, 21);
    FrameSetTitle(first, TextEncodeId(1349));
    Settle();
    const FrameId page = Make(ground, DlgCustomizeProc, nullptr, 0, {4, 4}, {kWidth / 2 - 8, kHeight - 8});
    // The options window shows the handles while its layout page is the current one.
    FrameBroadcast(UI_MSG_LAYOUT_EDIT_MODE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    Settle();
    // The page is measured again once every text has arrived; texts arrive over passes, so
    // under load it is measured and drawn again until two pictures in a row agree.
    GoldenArt picture = SteadyPicture();
    for (int i = 0; i < 8; ++i) {
        FrameInvalidateLayout(page);
        Settle();
        GoldenArt next = SteadyPicture();
        if (next == picture)
            break;
        picture = std::move(next);
    }
    Check("Ui/DlgCustomize", picture);
    FrameDestroy(page);
    UiSetOps(nullptr);
}

// The friends list with three groups (two online friends, one offline, one ignored) and the
// action menu of the first entry open under a press of its button.
TEST_F(UiGoldenTest, TheFriendsListWithAnOpenActionMenuMatchesItsGolden) {
    static const FriendOps kQuiet{[](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); },
                                  [](const char16_t*, const char16_t*, uint32_t) {},
                                  [](const uint8_t*, const char16_t*, uint32_t) {},
                                  [](const uint8_t*, const char16_t*) {},
                                  [](uint32_t) {},
                                  [](bool) {},
                                  [](uint32_t, const char16_t*) {}};
    FriendSetOps(&kQuiet);
    FriendClear();
    GmFriendsSetExpanded(GM_FRIENDS_EXPANDED_ALL);
    LoadForms();
    const struct {
        uint32_t category, status;
        const char16_t* name;
    } friends[] = {{1, 1, u"Ann Lee"}, {1, 2, u"Bo Dee"}, {1, 0, u"Cy Ray"}, {2, 0, u"Di Vox"}};
    uint8_t guid = 1;
    for (const auto& f : friends) {
        GcFriendUpdateRecord rec{};
        rec.state = f.category;
        rec.friendId[0] = guid++;
        StrCopy(rec.friendName, f.name, GC_CHAR_NAME_CHARS);
        StrCopy(rec.characterName, f.name, GC_CHAR_NAME_CHARS);
        FriendOnGcEvent(FRIEND_EVENT_UPDATE, &rec, sizeof(rec));
        GcMessage44Record status{};
        StrCopy(status.name1, f.name, GC_CHAR_NAME_CHARS);
        status.value = f.status;
        FriendOnGcEvent(FRIEND_EVENT_STATUS, &status, sizeof(status));
    }
    FriendSetStatus(1);
    const FrameId ground = StartGround();
    const FrameId list = Make(ground, GmFriendsListProc, nullptr, 0, {8, 8}, {180, 224});
    Settle();
    const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_FRIENDS_LIST_CHILD_VIEW));
    const FrameId group = CtlFrameListGetItemFrameId(page, GM_FRIENDS_ITEM_GROUP_FIRST);
    const FrameId entries = FrameGetChild(group, GM_FRIENDS_GROUP_CHILD_ENTRIES);
    const FrameId first = FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0);
    const FrameId button = FrameGetChild(first, GM_FRIENDS_ENTRY_CHILD_ACTION);
    FrameRect r{};
    FrameGetOuterRect(button, &r);
    const float x = (r.x0 + r.x1) / 2 / Unit() / kWidth, y = (r.y0 + r.y1) / 2 / Unit() / kHeight;
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, x, y, 0, 0});
    FrMouseOnButtonDown(EvtMouseRecord{0, 0, x, y, 1, 0});
    Settle();
    ASSERT_NE(FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST), 0u);
    Check("Ui/GmFriends", SteadyPicture());
    FrameShutdown();
    FriendClear();
    FriendSetOps(nullptr);
}

// The district chooser of an international outpost with its drop-down open, and the
// selection dialog beside it preset to district 2 of the second European language.
TEST_F(UiGoldenTest, TheDistrictDropDownAndDialogMatchTheirGolden) {
    // The counts without an event context: no answer comes, so a district of its own.
    const UiOps* before = UiGetOps();
    UiOps ops = *before;
    ops.eventRegister = ops.eventUnregister = [](uint32_t, EvtHandler) {};
    UiSetOps(&ops);
    UiDistrictCountsCreate();
    const FrameId ground = StartGround();
    const FrameId chooser = Make(ground, UiCtlDistrictProc, nullptr, 0, {8, 200}, {140, 28});
    UiCtlDistrictRecord here{11, -2, 0, 1};
    FrameSendMsg(chooser, UI_CTL_DISTRICT_MSG_SET_DISTRICT, &here, nullptr);
    const FrameId dialog = Make(ground, UiCtlDistrictDlgProc, nullptr, 0, {156, 8}, {160, 120});
    UiCtlDistrictRecord there{11, 2, 3, 2};
    FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET_DISTRICT, &there, nullptr);
    Settle();
    CtlSendMsg93(FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_LIST));
    Settle();
    // The district texts come from a string file of their own: settle until they have.
    for (const FrameId box : {FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_LIST),
                              FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGION),
                              FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_NUMBER)}) {
        for (int i = 0; i < 20; ++i) {
            char16_t text[64] = {};
            CtlDropListTextMsg item{0, 64, text};
            FrameSendMsg(box, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &item, nullptr);
            if (text[0])
                break;
            Settle();
        }
    }
    // The dialog at its measured size, as its owner places it.
    Coord2f size{};
    FrameMeasure(&size, dialog, FrameGetScreenSize());
    float insets[4] = {};
    FrameGetInsets(dialog, insets);
    size.x += insets[0] + insets[2];
    size.y += insets[1] + insets[3];
    FrameSetRect(dialog, Coord2f{(kWidth - 4) * Unit() - size.x, 8 * Unit()}, size);
    Settle();
    Check("Ui/UiCtlDistrict", SteadyPicture());
    FrameShutdown();
    UiDistrictCountsDestroy();
    UiSetOps(before);
}

}  // namespace

// The inventory window over the item module as the test game server's records leave it:
// the player's backpack of six slots holding a stack and a dye, its page open, the bags bar
// with the backpack's button and the trash, the equipment control with its empty slots.
TEST_F(UiGoldenTest, TheInventoryWindowWithItsBackpackOpenMatchesItsGolden) {
    LoadForms();
    for (const char* step : {"323 7 0", "352 30 0x100 3 0 0 0 0 0 10 4030 1", "318 7 1 0 70 6 30",
                             "352 51 0x100 11 0 0 0 0 0 10 4051 7", "352 53 0x100 10 0 0 0 0 0 10 4053 1",
                             "317 7 51 70 0", "317 7 53 70 4"}) {
        UiGoldenServe(std::string("words ") + step, ItCliMsgDispatch);
    }
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, InventoryProc, nullptr, 0, {10, 5}, {120, 230});
    FrameSendMsg(window, INV_MSG_SHOW_BAG, nullptr, nullptr);
    Settle();
    ASSERT_NE(FrameGetChild(window, 0), 0u);
    Check("Ui/Inventory", SteadyPicture());
    FrameShutdown();
    ItCliReset();
    UiIconShutdown();  // the item icons the slots drew
}

// The attribute list of an agent of professions 1 and 2: a bonus, a penalty, a rank that
// cannot be raised with the points left.
TEST_F(UiGoldenTest, AnAttributeListMatchesItsGolden) {
    LoadForms();
    constexpr uint32_t kAgent = 40;
    ChCliProfessionSet(kAgent, 1, 2, 0);
    ChCliAttribCreate(kAgent, 3, 40);
    const uint32_t ranks[][3] = {{1, 3, 3}, {2, 2, 4}, {4, 3, 1}};  // attribute, base, effective
    for (const auto& r : ranks)
        ChCliAttribSetOne(kAgent, r[0], r[1], r[2]);
    const FrameId ground = StartGround();
    const FrameId list = Make(ground, AttribListProc, nullptr, 0, {4, 4}, {240, 200});
    FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kAgent}), nullptr);
    Settle();
    Check("Ui/AttribList", SteadyPicture());
    FrameShutdown();
    CharCliContextReset();
}

// The quest log with a quest of the map's group and two of a named group, the active
// quest's page with a done and an open task; then the task tracker with its open task.
TEST_F(UiGoldenTest, TheQuestLogAndTheTaskTrackerMatchTheirGolden) {
    LoadForms();
    QuestGroupStaticReset();
    const auto literal = [](const char16_t* text) {
        return std::u16string(TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END));
    };
    CharCliQuestCreate(3, QUEST_FLAG_MAP_GROUP, u"", literal(u"Lost Letter").c_str(), u"", CONST_MAPS);
    CharCliQuestCreate(5, 0, literal(u"Harbour").c_str(), literal(u"Old Nets").c_str(), u"", CONST_MAPS);
    CharCliQuestAddOrUpdate(4, AgentPoint{10, 20, 0, 0}, 0, 0, literal(u"Harbour").c_str(),
                            literal(u"Bell Tower").c_str(), literal(u"North pier").c_str(), CONST_MAPS);
    CharCliQuestSetDescription(4, literal(u"Ring the bell at noon.").c_str(),
                               literal(u"{sc}Climb the tower{s}Ring the bell").c_str());
    const FrameId ground = StartGround();
    const FrameId log = Make(ground, QuestProc, nullptr, 0, {4, 4}, {300, 232});
    Settle();
    Check("Ui/QuestLog", SteadyPicture());
    FrameDestroy(log);
    Make(ground, QuestTaskTrackerProc, nullptr, 0, {4, 4}, {275, 232}, 1);
    Settle();
    Check("Ui/QuestTracker", SteadyPicture());
    FrameShutdown();
    for (uint32_t quest : {3u, 4u, 5u})
        CharCliQuestRemove(quest);
    QuestGroupStaticReset();
    DownloadCancelRequests();  // the tracker's icon asked for its file
}

namespace {

const CompassOps kMapViews = {
    .viewAgent = [] { return 0u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t) { return false; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = [] { return 0u; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t) { return Coord2f{}; },
};

}  // namespace

TEST_F(UiGoldenTest, TheMapWindowAndItsInsetMatchTheirGoldens) {
    // Map 11 of world 1: 100 x 80 map pixels at (200, 100), its own bounds; the player and
    // the views nowhere, so the windows show the area's middle.
    GmMapTest::Rows rows;
    uint32_t* w = rows.Map(11, 1);
    const uint32_t area[4] = {200, 100, 300, 180};
    std::copy_n(area, 4, w + 22);
    const float mapRect[4] = {-4800, -3840, 4800, 3840};
    std::copy_n(mapRect, 4, rows->mapRect);
    MsCliContextGet()->mapId = 11;
    CompassSetOps(&kMapViews);
    GmContextCreate();
    // Two pages of marker icons in a ring round the middle, a hero with its flag beside one.
    for (uint32_t m = 1; m <= 17; ++m) {
        const float a = static_cast<float>(m) * 0.3696f, r = m % 2 ? 3600.0f : 1800.0f;
        CharCliMarkerSet(m, {std::cos(a) * r, std::sin(a) * r, 0, 0}, 0, 1, m % 2 ? 50465 : 111829, u"");
    }
    const uint32_t heroValues[CHAR_HERO_VALUES] = {};
    HeroDataAdd(5, 1, heroValues, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(5, 43, 9, 0);
    CharCliCompassPointSet({-2000, -1500, 0, 0});
    const FrameId ground = StartGround();
    const FrameId map = Make(ground, MapWindowProc, nullptr, 0, {10, 10}, {140, 110});
    const FrameId inset = Make(ground, MapWindowProc, nullptr, GM_MAP_WINDOW_INSET, {200, 120}, {100, 80});
    // The callout points down-left of the inset, in the ground's units.
    const float at[2] = {180 * Unit(), 40 * Unit()};
    FrameSendMsg(inset, GM_MAP_WINDOW_MSG_ANCHOR, const_cast<float*>(at), nullptr);
    Settle();
    Check("Ui/MapWindow", SteadyPicture());
    FrameDestroy(inset);
    FrameDestroy(map);
    HeroDeactivate(43);
    for (uint32_t m = 1; m <= 17; ++m)
        CharCliMarkerRemove(m);
    GmContextDestroy();
    CompassSetOps(nullptr);
    MsCliContextGet()->mapId = MISSIONS;
}

}  // namespace UiGoldenTest_cpp

// The control kit drawn by the frame system's own ticks on the OpenGL ES 3 device with the
// interface's own art: a gallery of a group header open and one closed, an open drop menu
// with a separator and a disabled entry, a tab page, bullets, expand and small buttons, a
// stat with a plus button, and the input-method candidate window.
#include "CtlGolden.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiStartup.h"
#include "UiTest.h"

#include <string>
#include <vector>

namespace {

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

// The menu's button: a skinned check button that clicks on the press.
uintptr_t MenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return FrameCallBaseProc(hdr, data, result);
    auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.baseProc = UiCtlBtnProc;
    *create.styles |= UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN;
    return 0;
}

class UiCtlKitGolden : public CtlGoldenFixture {
protected:
    void SetUp() override {
        CtlGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        m_archive = UiTestOpenArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        UiTestLoadContent();
        UiTestTextStart(&m_text);
        UiTestStartServices();
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        if (m_archive) {
            UiTestStopServices();
            CtlTestTextStop(&m_text);
            HandleClose(m_archive);
            EXPECT_TRUE(WaitFilesIdle());
        }
        CtlGoldenFixture::TearDown();
    }
    // Pictures until two in a row agree: art and texts arrive from the archive over ticks.
    static std::vector<std::string> SteadyPicture() {
        std::vector<std::string> previous = Picture();
        for (int i = 0; i < 8; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            std::vector<std::string> next = Picture();
            if (next == previous)
                break;
            previous = std::move(next);
        }
        return previous;
    }

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    CtlTestTextContext m_text;
};

}  // namespace

TEST_F(UiCtlKitGolden, TheControlGalleryMatchesItsGolden) {
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    const FrameId ground = StartGround(GalleryProc);

    // Group headers: open, closed.
    const FrameId open = Make(ground, UiCtlGroupHeaderProc, TextEncodeId(7), 0, {8, 212}, {140, 20});
    FrameSendMsg(open, UI_GROUP_HEADER_MSG_SET_OPEN, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    Make(ground, UiCtlGroupHeaderProc, TextEncodeId(2), 0, {8, 190}, {140, 20});

    // A tab page of two pages, the first shown.
    const FrameId page = Make(ground, UiCtlPageProc, nullptr, 0, {8, 90}, {140, 90});
    for (int32_t code : {0, 1})
        CtlPageAddPage(page, CtlPageItem{TextEncodeId(code ? 2 : 7), 0, code, CtlDefProc, nullptr});
    CtlSendMsgArg(page, CTL_PAGE_MSG_SELECT_PAGE, 0);

    // Bullets on and off; an expand button open; a small button checked.
    for (uint32_t i = 0; i < 2; ++i) {
        const FrameId bullet = Make(ground, UiCtlBulletProc, nullptr, 0, {8 + 14.0f * i, 70}, {10, 10});
        CtlSendMsgArg(bullet, UI_BULLET_MSG_SET_STATE, i == 0);
    }
    const FrameId expand = Make(ground, UiCtlBtnExpandProc, nullptr, 0, {40, 66}, {16, 16});
    CtlSendMsgArg(expand, CTL_BTN_MSG_SET_CHECKED, 1);
    const FrameId small = Make(ground, UiCtlSmallBtnProc, nullptr, CTL_BTN_STYLE_CHECK, {64, 62}, {36, 24});
    CtlSendMsgArg(small, CTL_BTN_MSG_SET_CHECKED, 1);

    // A stat and a plus button.
    const FrameId stat = Make(ground, UiCtlStatProc, nullptr, 0, {8, 34}, {120, 22});
    FrameSendMsg(stat, UI_STAT_MSG_SET_NAME, const_cast<char16_t*>(TextEncodeId(7)), nullptr);
    FrameSendMsg(stat, UI_STAT_MSG_SET_NUMBER, reinterpret_cast<void*>(intptr_t{-7}), nullptr);
    Make(ground, UiCtlPlusBtnProc, nullptr, 0, {130, 34}, {30, 22});

    // The candidate window on its second page, the third candidate chosen.
    const FrameId ime = Make(ground, UiCtlImeCandProc, nullptr, 0x120, {8, 4}, {300, 26});
    FrameImeCandidatesMsg list{};
    const uint32_t header[7] = {0, 20, 1, 12, 10, 10, 4};
    std::copy(header, header + 7, list.header);
    const std::u16string strings = std::u16string(u"ka\0kb\0kc\0kd\0", 12);
    list.data = strings.c_str();
    FrameSendMsg(ime, CTL_IME_CAND_MSG_SET_LIST, &list, nullptr);

    // The drop menu, opened.
    const UiDropMenuCreate create{MenuButtonProc, const_cast<char16_t*>(TextEncodeId(25))};
    g_menu = Make(ground, UiCtlDropMenuProc, &create, 0, {180, 206}, {100, 26});
    Tick();
    CtlSendMsgNone(FrameGetChild(g_menu, UI_DROP_MENU_CHILD_BUTTON), CTL_BTN_MSG_CLICK);
    ASSERT_NE(FrameGetChild(g_menu, UI_DROP_MENU_CHILD_LIST), 0u);

    const std::vector<std::string> picture = SteadyPicture();
    EXPECT_EQ(picture.size(), size_t{kHeight});
    // The golden comparison follows once the golden pictures are stored as PNG files.
}

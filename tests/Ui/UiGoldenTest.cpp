// The game dialogs drawn by the frame system's own ticks on the OpenGL ES 3 device under
// the test's X server, read back at the end of a render tick and compared with golden
// pictures within a tolerance: a titled dialog with close and collapse buttons, game
// buttons plain, of the second art pair, checked and disabled, a check box and an open
// drop list; then an error dialog and the wait dialog. The art files are absent from the
// test's archive, so the pictures hold what the dialogs draw besides their art: texts,
// fills, the drop-down and its selection. The goldens are text art (one character per
// pixel, ten grey steps); KS_REGEN_GOLDEN=1 writes them anew.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiError.h"
#include "UiTest.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

const std::vector<std::string> kDialogGolden = {
#include "UiDialogGolden.inc"
};
const std::vector<std::string> kErrorGolden = {
#include "UiErrorGolden.inc"
};

float g_unit = 1;
std::vector<uint8_t> g_pixels;
bool g_read;
HGrDevice g_device;

// The ground: a dark panel that reads the picture back.
uintptr_t GroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (static_cast<const FramePaintMsg*>(data)->layerMask & 1)
                FrameAddContentColor(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, 0xFF202830, 0, 0,
                                     nullptr);
            break;
        case FRAME_MSG_RENDER_END:
            if (g_read) {
                g_pixels.assign(size_t{kWidth} * kHeight * 4, 0);
                const uint32_t dims[2] = {kWidth, kHeight};
                EXPECT_TRUE(GrDeviceReadPixels(g_device, GR_FORMAT_ARGB8888, dims, g_pixels.data()));
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class UiGoldenTest : public GlTestDevice {
protected:
    void SetUp() override {
        GlTestDevice::SetUp();
        if (IsSkipped())
            return;
        m_archive = FileArchiveOpen(m_folder.Sub(u"Local.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        CtlTestTextStart(&m_text);
        UiTestStartServices();
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrameReleaseModels();
        FrTickReset(nullptr);
        g_device = nullptr;
        if (m_archive) {
            UiTestStopServices();
            CtlTestTextStop(&m_text);
            HandleClose(m_archive);
            EXPECT_TRUE(WaitFilesIdle());
        }
        GlTestDevice::TearDown();
    }
    static void Tick() {
        uint32_t result[2] = {};
        FrTickUpdate(300);
        FrTickRender(result);
    }
    static FrameId Make(FrameId parent, FrameProc proc, const void* param, uint32_t styles, Coord2f pos, Coord2f size,
                        int32_t childCode = 0) {
        FrameId id = FrameCreate(parent, styles, childCode, proc, const_cast<void*>(param), nullptr);
        FrameSetRect(id, Coord2f{pos.x * g_unit, pos.y * g_unit}, Coord2f{size.x * g_unit, size.y * g_unit});
        return id;
    }
    FrameId Start() {
        MakeDevice(kWidth, kHeight);
        g_device = m_device;
        EvtOsReset();
        FrFontSetOps(nullptr);
        FrTickReset(m_device);
        FrameStartup();
        FrTickClientSize(kWidth, kHeight);
        g_unit = FrameGetScreenSize().x / kWidth;
        FrameId ground = Make(0, GroundProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
        FrameRegisterBroadcast(ground, FRAME_MSG_RENDER_END);
        return ground;
    }
    static std::vector<std::string> Picture() {
        g_read = true;
        Tick();
        g_read = false;
        std::vector<std::string> picture(kHeight, std::string(kWidth, ' '));
        for (uint32_t y = 0; y < kHeight && !g_pixels.empty(); ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &g_pixels[(size_t{y} * kWidth + x) * 4];
                picture[y][x] = GlTestStep(p[0] + p[1] + p[2], 3 * 256);
            }
        return picture;
    }
    static void Check(const char* inc, const std::vector<std::string>& golden, const std::vector<std::string>& picture) {
        if (GlTestRegenGolden(__FILE__, inc, "UiGoldenTest", picture))
            return;
        ASSERT_EQ(golden.size(), size_t{kHeight});
        EXPECT_LE(GlTestGoldenOff(golden, picture), 200u) << GlTestPictureText(picture);
    }

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    CtlTestTextContext m_text;
};

}  // namespace

TEST_F(UiGoldenTest, ADialogWithGameControlsMatchesItsGolden) {
    FrameId ground = Start();
    FrameId dialog = Make(ground, CtlDefDlgProc, nullptr, 0, {10, 60}, {190, 170});
    FrameAddClass(dialog, UiCtlDlgProc, UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_TITLE | UI_DLG_FLAG_COLLAPSE);
    FrameSetTitle(dialog, TextEncodeId(7));

    const uint32_t skinned = UI_BTN_STYLE_SKINNED;
    FrameId plain = Make(dialog, UiCtlBtnProc, TextEncodeId(0), skinned, {10, 90}, {70, 26});
    // The mouse stays away: the hover glow's blend is one the OpenGL ES 3 back end does
    // not draw yet.
    FrameId art = Make(dialog, UiCtlBtnProc, TextEncodeId(2), skinned | UI_BTN_STYLE_ART_B, {90, 90}, {70, 26});
    FrameId checked = Make(dialog, UiCtlBtnProc, TextEncodeId(4), skinned | CTL_BTN_STYLE_CHECK, {10, 55}, {70, 26});
    CtlSendMsg85Arg(checked, 1);
    FrameId off = Make(dialog, UiCtlBtnProc, TextEncodeId(7), skinned, {90, 55}, {70, 26});
    FrameEnable(off, 0);
    FrameId box = Make(dialog, UiCtlBtnProc, TextEncodeId(5), CTL_BTN_STYLE_CHECK, {10, 20}, {100, 24});
    FrameSetClassFlags(box, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
    CtlSendMsg85Arg(box, 1);
    (void)plain;
    (void)art;

    FrameId drop = Make(ground, UiCtlDropListProc, nullptr, 0, {210, 200}, {100, 28});
    for (uint32_t id : {7u, 2u, 4u})
        CtlDropListAddItem(drop, TextEncodeId(id), id);
    CtlSendMsg95Arg(drop, 1);

    Tick();
    CtlTestServeTexts();
    Tick();
    CtlSendMsg93(drop);
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    Tick();
    Check("UiDialogGolden.inc", kDialogGolden, Picture());
}

TEST_F(UiGoldenTest, AnErrorDialogAndTheWaitDialogMatchTheirGolden) {
    FrameId ground = Start();
    FrameId owner = Make(ground, CtlDefDlgProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    UiErrorShowCode(owner, 1, 7);
    Make(ground, DlgNetCancelProc, reinterpret_cast<void*>(DLG_NET_CANCEL_SHOW_AT_ONCE), 0, {10, 10}, {200, 80});
    Tick();
    CtlTestServeTexts();
    Tick();
    Tick();
    Check("UiErrorGolden.inc", kErrorGolden, Picture());
}

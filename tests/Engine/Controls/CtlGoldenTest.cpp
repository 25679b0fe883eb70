// A dialog of the standard controls drawn by the frame system's own ticks on the OpenGL ES
// 3 device under the test's X server, read back at the end of a render tick and compared
// with a golden picture within a tolerance: buttons plain, pushed, checked and disabled,
// static text, an image fitted into a square, an image-list image, a link, a selected and
// a plain list line, and a vertical and a horizontal scroll bar; and a second picture of a
// scrolling view with both bars, a multi-column list with a header, a selection and a
// disabled row, and an open drop list; a message box with a mark-up body, icon and check
// box; a slider, a progress bar with its text and tabbed pages. The goldens are text art (one character per pixel,
// ten grey steps); KS_REGEN_GOLDEN=1 writes them anew.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "CtlTest.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Support/FilesIdle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

const std::vector<std::string> kGolden = {
#include "CtlGolden.inc"
};
const std::vector<std::string> kListsGolden = {
#include "CtlListsGolden.inc"
};
const std::vector<std::string> kMsgBoxGolden = {
#include "CtlMsgBoxGolden.inc"
};
const std::vector<std::string> kSliderGolden = {
#include "CtlSliderGolden.inc"
};

float g_unit = 1;  // frame units per pixel of the picture
std::vector<uint8_t> g_pixels;  // read back at the end of the render tick, B G R A
bool g_read;
HGrDevice g_device;

// The dialog: a dark panel under CtlDefDlgProc that reads the picture back.
uintptr_t DialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefDlgProc; return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1)
                FrameAddContentColor(hdr->frameId, paint.inner, 0xFF202830, 0, 0, nullptr);
            break;
        }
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

class CtlGoldenTest : public GlTestDevice {
protected:
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrameReleaseModels();
        FrTickReset(nullptr);
        g_device = nullptr;
        GlTestDevice::TearDown();
    }
    static void Tick() {
        uint32_t result[2] = {};
        FrTickUpdate(300);
        FrTickRender(result);
    }
    // Positions and sizes in pixels of the picture.
    static FrameId Make(FrameId parent, FrameProc proc, const void* param, uint32_t styles, Coord2f pos, Coord2f size) {
        FrameId id = FrameCreate(parent, styles, 0, proc, const_cast<void*>(param), nullptr);
        FrameSetRect(id, Coord2f{pos.x * g_unit, pos.y * g_unit}, Coord2f{size.x * g_unit, size.y * g_unit});
        return id;
    }
    // The device, the frame system and the dialog that reads the picture back.
    FrameId StartDialog() {
        MakeDevice(kWidth, kHeight);
        g_device = m_device;
        EvtOsReset();
        FrFontSetOps(nullptr);
        FrTickReset(m_device);
        FrameStartup();
        FrTickClientSize(kWidth, kHeight);
        const Coord2f screen = FrameGetScreenSize();
        g_unit = screen.x / kWidth;
        FrameId dialog = Make(0, DialogProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
        FrameRegisterBroadcast(dialog, FRAME_MSG_RENDER_END);
        return dialog;
    }
    // One tick read back as text art.
    static std::vector<std::string> Picture() {
        g_read = true;
        Tick();
        g_read = false;
        EXPECT_EQ(g_pixels.size(), size_t{kWidth} * kHeight * 4);
        std::vector<std::string> picture(kHeight, std::string(kWidth, ' '));
        for (uint32_t y = 0; y < kHeight && !g_pixels.empty(); ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &g_pixels[(size_t{y} * kWidth + x) * 4];
                picture[y][x] = GlTestStep(p[0] + p[1] + p[2], 3 * 256);
            }
        return picture;
    }
    static FrameId Button(FrameId dialog, uint32_t styles, const char16_t* text, Coord2f pos) {
        FrameId id = Make(dialog, CtlBtnProc, nullptr, styles, pos, {70, 24});
        CtlBtnSetText(id, text);
        return id;
    }
};

}  // namespace

TEST_F(CtlGoldenTest, ADialogOfStandardControlsMatchesItsGolden) {
    FrameId dialog = StartDialog();

    Button(dialog, 0, u"OK", {10, 206});
    FrameId pushed = Button(dialog, 0, u"Push", {90, 206});
    FrameId checked = Button(dialog, CTL_BTN_STYLE_CHECK, u"Check", {170, 206});
    CtlSendMsg85Arg(checked, 1);
    FrameId off = Button(dialog, 0, u"Off", {170, 176});
    FrameEnable(off, 0);
    CtlTextSetText(Make(dialog, CtlTextProc, nullptr, 0, {10, 176}, {150, 20}), u"Static text");

    HGrMaterial orange = GrMaterialCreateSolidEx(0xFFE0A020, CTL_SOLID_MATERIAL_FLAGS, 0);
    CtlImgRecord image{orange, {1, 1}, {0, 0}, {200, 100}};
    Make(dialog, CtlImgProc, &image, CTL_IMG_STYLE_FIT, {250, 150}, {40, 40});
    HandleClose(orange);
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, {16, 16});
    FrameImageListAllocIndex(list);
    std::vector<uint32_t> green(32 * 32, 0xFF30C040);
    void* levels[1] = {green.data()};
    HGrTexture source = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {32, 32}, 1, GR_TEXTURE_BLIT_SOURCE);
    FrameImageListSetImage(list, 0, source, {0, 0}, 0, 0);
    HandleClose(source);
    CtlImageListImage listImage{list, 0};
    Make(dialog, CtlImageListProc, &listImage, 0, {250, 120}, {16, 16});
    HandleClose(list);

    CtlTextBtnSetText(Make(dialog, CtlTextBtnProc, nullptr, 0, {10, 146}, {100, 20}), u"A link", 100);
    FrameId line1 = Make(dialog, CtlTextSelectableProc, nullptr, CTL_TEXTSEL_STYLE_SINGLE_LINE, {10, 116}, {120, 18});
    FrameSendMsg(line1, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t*>(u"Line one"), nullptr);
    CtlSendMsgNone(line1, CTL_TEXTSEL_MSG_SELECT);
    FrameId line2 = Make(dialog, CtlTextSelectableProc, nullptr, CTL_TEXTSEL_STYLE_SINGLE_LINE, {10, 96}, {120, 18});
    FrameSendMsg(line2, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t*>(u"Line two"), nullptr);

    FrameId vertical = Make(dialog, CtlScrollProc, nullptr, 0, {296, 10}, {16, 130});
    CtlScrollRange range{0, 99};
    CtlSendMsg93Arg(vertical, reinterpret_cast<uintptr_t>(&range));
    CtlSendMsg91Arg(vertical, 10);
    CtlSendMsg92Arg(vertical, 30);
    FrameId horizontal = Make(dialog, CtlScrollProc, nullptr, CTL_SCROLL_STYLE_HORIZONTAL, {10, 10}, {200, 16});
    CtlScrollRange few{0, 9};
    CtlSendMsg93Arg(horizontal, reinterpret_cast<uintptr_t>(&few));
    CtlSendMsg91Arg(horizontal, 3);

    // The pushed button is held down by the mouse.
    Tick();
    const EvtMouseRecord press{0, 0, 120.0f / kWidth, 218.0f / kHeight, 1, 0};
    FrMouseOnMove(EvtMouseRecord{EVT_BUTTON_MOVE, 0, press.x, press.y, 0, 0});
    FrMouseOnButtonDown(press);
    ASSERT_EQ(CtlSendMsg87Get(pushed), 1u);
    Tick();
    const std::vector<std::string> picture = Picture();
    if (GlTestRegenGolden(__FILE__, "CtlGolden.inc", "CtlGoldenTest", picture))
        return;
    ASSERT_EQ(kGolden.size(), size_t{kHeight});
    EXPECT_LE(GlTestGoldenOff(kGolden, picture), 200u) << GlTestPictureText(picture);
}

namespace {

// A page of 300 x 200 units in three bands, so the view's scrolling shows.
uintptr_t BandsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{300 * g_unit, 200 * g_unit};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<const FramePaintMsg*>(data)->layerMask & 0x10)) {
        const float u = g_unit;
        CtlDrawSolidQuad(hdr->frameId, FrameRect{0, 0, 300 * u, 200 * u}, 0xFF3050A0, 4, nullptr);
        CtlDrawSolidQuad(hdr->frameId, FrameRect{0, 60 * u, 300 * u, 100 * u}, 0xFFE0E0E0, 4, nullptr);
        CtlDrawSolidQuad(hdr->frameId, FrameRect{80 * u, 0, 120 * u, 200 * u}, 0xFFA0A020, 4, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

TEST_F(CtlGoldenTest, AViewAListAndAnOpenDropListMatchTheirGolden) {
    CtlTestTextContext text;
    CtlTestTextStart(&text);
    FrameId dialog = StartDialog();

    CtlViewPageDesc page{0, BandsProc, nullptr};
    FrameId view = Make(dialog, CtlViewProc, &page, CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM,
                        {10, 130}, {120, 100});

    // Two columns under a header; row 2 selected, row 3 disabled.
    const float widths[1] = {0.6f};
    CtlListItem header[2] = {};
    std::u16string quit = TextEncodeId(6), apply = TextEncodeId(7);
    header[0].fieldMask = header[1].fieldMask = CtlListItem::FIELD_TEXT;
    header[0].text = quit.c_str();
    header[1].text = apply.c_str();
    CtlListCreate create{2, widths, header};
    FrameId list = Make(dialog, CtlListProc, &create, CTL_LIST_STYLE_HEADER, {150, 130}, {160, 100});
    std::vector<std::u16string> texts;
    for (uint32_t id : {0u, 2u, 4u, 5u, 3u, 1u, 0u, 2u})
        texts.push_back(TextEncodeId(id));
    for (uint32_t row = 0; row < 4; ++row) {
        CtlListItem items[2] = {};
        for (uint32_t c = 0; c < 2; ++c) {
            items[c].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_FLAGS;
            items[c].text = texts[row * 2 + c].c_str();
            items[c].flags = row == 3 ? CTL_LIST_FLAG_DISABLED : 0;
        }
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    }
    CtlSendMsg102Arg(list, 3);  // data row 2: the header is row 0

    FrameId drop = Make(dialog, CtlDropListProc, nullptr, 0, {150, 90}, {120, 20});
    for (uint32_t id : {7u, 2u, 4u})
        CtlDropListAddItem(drop, TextEncodeId(id), id);
    CtlSendMsg95Arg(drop, 1);

    Tick();
    CtlTestServeTexts();
    Tick();
    CtlViewSetScrollPosH(view, static_cast<int32_t>(30 * g_unit));
    CtlSendMsg93(drop);
    Tick();
    Tick();
    const std::vector<std::string> picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    if (GlTestRegenGolden(__FILE__, "CtlListsGolden.inc", "CtlGoldenTest", picture))
        return;
    ASSERT_EQ(kListsGolden.size(), size_t{kHeight});
    EXPECT_LE(GlTestGoldenOff(kListsGolden, picture), 200u) << GlTestPictureText(picture);
}

TEST_F(CtlGoldenTest, AMessageBoxWithMarkupMatchesItsGolden) {
    CtlTestTextContext text;
    CtlTestTextStart(&text);
    FrameId dialog = StartDialog();
    // The body: bold, a colour, a list, an anchor and an image beside the text.
    std::u16string body = std::u16string(TextEncodeId(0)) + CONCAT_LITERAL +
                          u" <b>Bold</b> <c=@Warning>red</c><li>one</li><li>two</li>"
                          u"<img=0 size=(24,24)>Text beside the image <a=1>a link</a>" +
                          TERM_INTERMEDIATE;
    FrameId box = Make(dialog, DlgMsgProc, body.c_str(),
                       DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_ICON_1,
                       {10, 10}, {300, 220});
    HGrMaterial blue = GrMaterialCreateSolidEx(0xFF4080E0, CTL_SOLID_MATERIAL_FLAGS, 0);
    CtlImgRecord icon{blue, {1, 1}, {0, 0}, {56, 56}};
    FrameSendMsg(box, DLG_MSG_MSG_SET_IMAGE, &icon, nullptr);
    FrameId page = CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_BODY));
    const char16_t* noFiles[1] = {u"golden-none.tga"};
    CtlTextMlImagesMsg images{body.c_str(), 1, noFiles};
    FrameSendMsg(page, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &images, nullptr);
    HandleClose(blue);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(0)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(2)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN3_TEXT, const_cast<char16_t*>(TextEncodeId(7)), nullptr);
    CtlSendMsg88Arg(box, 1);
    Tick();
    CtlTestServeTexts();
    Tick();
    Tick();
    const std::vector<std::string> picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    EXPECT_TRUE(WaitFilesIdle());
    if (GlTestRegenGolden(__FILE__, "CtlMsgBoxGolden.inc", "CtlGoldenTest", picture))
        return;
    ASSERT_EQ(kMsgBoxGolden.size(), size_t{kHeight});
    EXPECT_LE(GlTestGoldenOff(kMsgBoxGolden, picture), 200u) << GlTestPictureText(picture);
}

namespace {

// A page that fills itself with a shade by its code.
uintptr_t PanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<const FramePaintMsg*>(data)->layerMask & 0x10)) {
        const uint32_t shade = 0x40 + 0x30 * static_cast<uint32_t>(FrameGetChildCode(hdr->frameId));
        CtlDrawSolidQuad(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner,
                         0xFF000000 | shade << 16 | shade << 8 | 0x80, 4, nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

TEST_F(CtlGoldenTest, ASliderAProgressBarAndTabbedPagesMatchTheirGolden) {
    CtlTestTextContext text;
    CtlTestTextStart(&text);
    FrameId dialog = StartDialog();
    CtlSliderRange range{0, 10};
    FrameId slider = Make(dialog, CtlSliderProc, &range, 0, {10, 200}, {140, 20});
    CtlSendMsg85Arg(slider, 3);
    FrameId vertical = Make(dialog, CtlSliderProc, &range, CTL_SLIDER_STYLE_VERTICAL, {260, 20}, {20, 140});
    CtlSendMsg85Arg(vertical, 8);
    FrameId bar = Make(dialog, CtlProgressProc, nullptr, CTL_PROGRESS_STYLE_PERCENT, {170, 200}, {110, 22});
    CtlSendMsg86Arg(bar, 40);
    FrameId pages = Make(dialog, CtlPageProc, nullptr, 0, {10, 10}, {220, 160});
    for (int32_t i = 0; i < 3; ++i)
        CtlPageAddPage(pages, CtlPageItem{TextEncodeId(static_cast<uint32_t>(i) * 2), 0, i, PanelProc, nullptr});
    CtlSendMsg91Arg(pages, 1);
    Tick();
    CtlTestServeTexts();
    Tick();
    Tick();
    const std::vector<std::string> picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    if (GlTestRegenGolden(__FILE__, "CtlSliderGolden.inc", "CtlGoldenTest", picture))
        return;
    ASSERT_EQ(kSliderGolden.size(), size_t{kHeight});
    EXPECT_LE(GlTestGoldenOff(kSliderGolden, picture), 200u) << GlTestPictureText(picture);
}

// A dialog of the standard controls drawn by the frame system's own ticks on the OpenGL ES
// 3 device under the test's X server, read back at the end of a render tick and compared
// with a golden picture within a tolerance: buttons plain, pushed, checked and disabled,
// static text, an image fitted into a square, an image-list image, a link, a selected and
// a plain list line, and a vertical and a horizontal scroll bar; and a second picture of a
// scrolling view with both bars, a multi-column list with a header, a selection and a
// disabled row, and an open drop list; a message box with a mark-up body, icon and check
// box; a slider, a progress bar with its text and tabbed pages; single-line edits with a
// selection, a password and a hint, a scrolled multi-line edit and a composition with its
// candidate window. The goldens are PNG files of text art (Support/Golden.h);
// KS_REGEN_GOLDEN=1 writes them anew.
#include "CtlGolden.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "CtlTest.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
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

namespace CtlGoldenTest_cpp {

namespace {

class CtlGoldenTest : public CtlGoldenFixture {
protected:
    // The dialog over the whole picture: a dark panel under CtlDefDlgProc.
    FrameId StartDialog() { return StartGround(CtlDefDlgProc); }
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
    const GoldenArt picture = Picture();
    Check("Engine/Controls/Ctl", picture);
}

namespace {

// A page of 300 x 200 units in three bands, so the view's scrolling shows.
uintptr_t BandsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const float u = CtlGoldenFixture::Unit();
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{300 * u, 200 * u};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<const FramePaintMsg*>(data)->layerMask & 0x10)) {
        const float u = CtlGoldenFixture::Unit();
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
    CtlViewSetScrollPosH(view, static_cast<int32_t>(30 * Unit()));
    CtlSendMsg93(drop);
    Tick();
    Tick();
    const GoldenArt picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    Check("Engine/Controls/CtlLists", picture);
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
    const GoldenArt picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    EXPECT_TRUE(WaitFilesIdle());
    Check("Engine/Controls/CtlMsgBox", picture);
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
    const GoldenArt picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    Check("Engine/Controls/CtlSlider", picture);
}

TEST_F(CtlGoldenTest, EditsAndACompositionWithItsCandidatesMatchTheirGolden) {
    CtlTestTextContext text;
    CtlTestTextStart(&text);
    FrameId dialog = StartDialog();

    FrameId selected = Make(dialog, CtlEditProc, nullptr, 0, {10, 206}, {140, 24});
    CtlEditSetText(selected, u"Some text");
    CtlEditSetSelection(selected, 4, 0);
    FrameId password = Make(dialog, CtlEditProc, nullptr, CTL_EDIT_STYLE_PASSWORD, {10, 176}, {140, 24});
    CtlEditSetText(password, u"secret");
    FrameId hinted = Make(dialog, CtlEditProc, nullptr, 0, {10, 146}, {140, 24});
    CtlEditSetHint(hinted, TextEncodeId(4));
    FrameId lines = Make(dialog, CtlEditProc, nullptr, CTL_EDIT_STYLE_MULTILINE, {170, 196}, {140, 34});
    CtlEditSetText(lines, u"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight");

    // A composition of two clauses with its candidate window under the caret.
    FrameId composing = Make(dialog, CtlEditProc, nullptr, CTL_EDIT_STYLE_ENABLE_IME, {10, 100}, {160, 24});
    FrameSetFocus(composing);
    uint32_t state[2] = {0, 1};
    FrMsgSend(FrameFromId(composing), FRAME_MSG_IME_STATE, state, nullptr);
    const std::u16string typed = u"abkana";
    uint32_t clauses[6] = {2, 4, 1, 4, 6, 0};
    FrameImeCompositionMsg composition{{2, 6, 0, 1, 0}, typed.c_str(), 6, clauses, 2};
    FrMsgSend(FrameFromId(composing), FRAME_MSG_IME_COMPOSITION, &composition, nullptr);
    const std::u16string candidates(u"kana\0KANA\0Kana", 15);
    FrameImeCandidatesMsg list{{0, 3, 1, 1, 0, 3, 3, 0}, candidates.c_str()};
    FrMsgSend(FrameFromId(composing), FRAME_MSG_IME_CANDIDATES_OPEN, &list, nullptr);

    Tick();
    CtlTestServeTexts();
    Tick();
    // The multi-line text scrolled down by two lines.
    FrameId bar = FrameGetChild(lines, CTL_EDIT_CHILD_SCROLL);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(uintptr_t{2}), nullptr);
    Tick();
    Tick();
    const GoldenArt picture = Picture();
    FrameShutdown();
    CtlTestTextStop(&text);
    Check("Engine/Controls/CtlEdit", picture);
}

}  // namespace CtlGoldenTest_cpp

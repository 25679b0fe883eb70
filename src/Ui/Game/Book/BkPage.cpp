/*
 * Fills and draws one half of an open book: a left page with picture and buttons, a right page
 * with title, text and number, or a contents half with one row per page. Each half is a frame
 * class on top of BkPageBackgroundProc, which keeps the side and blank state, paints the paper and
 * gives the insets; a half reaches that base by sending itself BK_PAGE_MSG_SIDE. BK_PAGE_MSG_SHOW
 * brings a page index or a contents range, the half fills its children and sets which are shown,
 * and layout follows those shown states. Clicks travel up as BK_HALF_NOTIFY_ codes, and the parent
 * acts on them. The book context is read afresh at each use, so it must be there before a half is
 * shown, measured or painted.
 */
#include "Ui/Game/Book/BkPage.h"

#include "Base/Rtl/Handle.h"
#include "Char/Composite/CpsApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Book/BkArt.h"
#include "Ui/Game/Book/BkButton.h"
#include "Ui/Game/Book/BkContext.h"
#include "Ui/Game/Book/BkUtil.h"
#include "Ui/UiArt.h"

namespace {

// Passed as the last argument of FrameSetMouseFlags, the mask to clear, so that the frame takes no
// mouse input.
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFF;
// Start value of the page fields. It differs from a real index, so the first ShowPage, even for
// page 0, counts as a change of page.
constexpr uint32_t PAGE_NONE = 0xFFFFFFFF;
constexpr uint32_t TEXT_TAKE_OUT = 69950, TEXT_ACTION = 31437, TEXT_MISSING_ADD = 69948, TEXT_MISSING = 69949;
constexpr uint32_t TEXT_CONTENTS = 71972, TEXT_NUMBER = 4, TEXT_LEADER = 8;
// Bits of ItemPageDef::flags. The first picks the loader of the picture, the second its size, the
// third whether the page can be taken out again.
constexpr uint32_t PAGE_FLAG_MODEL_PICTURE = 0x1, PAGE_FLAG_ICON = 0x2, PAGE_FLAG_REMOVABLE = 0x4;
constexpr uint32_t BUTTON_STYLES = 0x40100, SEPARATOR_STYLES = 0x1100, CHILD_STYLES = 0x100, VIEW_STYLES = 0x20100;
constexpr uint32_t TOP_FULL = 0x130, BOTTOM_CENTRE = 0x103, CENTRE = 0x02, TOP_CENTRE = 0x112, FULL = 0x30;
constexpr uint32_t FILL = 0x60;
// Edge bits for FrameMarginsShrink and FrameMarginsReserve: they say which side of the margins
// moves inwards.
constexpr uint32_t EDGE_TOP = 0x10, EDGE_BOTTOM = 0x01, EDGE_LEFT = 0x04, EDGE_RIGHT = 0x08;
constexpr char16_t kLeader[] = u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";

// Answers FRAME_MSG_CLASS_CREATE by naming the class underneath. Messages that a half does not
// handle itself, such as BK_PAGE_MSG_SIDE, depend on this to reach the background.
void SetBase(void* data, FrameProc base) {
    *static_cast<FrameClassCreateMsg*>(data)->baseProc = base;
}
// Accepts a null frame, unlike a bare FrameShow, so callers can pass the result of Child without
// testing it.
void Show(FrameId frame, bool show) {
    if (frame)
        FrameShow(frame, show);
}
// A missing child counts as hidden, so layout code skips it in the same way as one that is not
// shown.
bool Shown(FrameId frame) {
    return frame && FrameIsShown(frame);
}
FrameId Child(FrameId self, int32_t code) {
    return FrameGetChild(self, code);
}
// An empty string takes the plain text path, which clears what the previous page left behind and
// keeps an empty code string away from the coded text call.
void SetCoded(FrameId text, const std::u16string& coded) {
    if (coded.empty())
        CtlTextSetText(text, u"");
    else
        CtlTextSetCodedText(text, coded.c_str());
}
Coord2f Measured(FrameId frame) {
    Coord2f size{};
    FrameGetPreferredSize(&size, frame);
    return size;
}
// Asks the context every time instead of keeping a copy, so the art, insets and contents rows
// follow the book that is loaded now.
bool IsModelBook() {
    return BkContextGet()->bookDef.bookType == BOOK_TYPE_MODEL;
}
// Creates a scroll view whose inner page is of the given class; callers reach that page with
// CtlViewGetPage. The descriptor lives on this stack frame, so it is valid only while FrameCreate
// runs.
FrameId MakeView(FrameId self, int32_t code, FrameProc page) {
    const CtlViewPageDesc desc{0, page, nullptr};
    // The view and not the page is returned: showing, hiding and scrolling go to the view, while
    // text and list items go to its page.
    const FrameId view = FrameCreate(self, VIEW_STYLES, code, BkScrollViewProc, const_cast<CtlViewPageDesc*>(&desc),
                                     nullptr);
    FrameSetMouseFlags(view, 0, ALL_MOUSE_FLAGS);
    return view;
}

// ---- Background ----

struct Background : CUiCtlInstance {
    // Nonzero picks the left paper without a picture area. LeftPage sets it through
    // BK_PAGE_MSG_BLANK; on a right page that message is taken by BkRightPageProc and does not
    // arrive here.
    uint32_t blank = 0;
    // Until a half has named its side, OnPaint draws no paper at all.
    uint32_t side = BK_SIDE_NONE;
    void OnCreate(void*) override { FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE_FLAGS); }
    // Shared by the blank and side messages. It repaints only when the value really changes, so a
    // refresh that sends the same state again costs no redraw.
    void Set(uint32_t* field, uint32_t value) {
        if (*field != value) {
            *field = value;
            FrameInvalidate(m_frameId);
        }
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Layer bit 1 is the paper. The halves draw their page corners under bit 2 in their own
        // OnPaint.
        if (!(paint.layerMask & 1) || side == BK_SIDE_NONE)
            return;
        // The order of the tests matters: a model book uses one paper for both sides, and blank is
        // looked at only for a left half. For example side right with blank 1 still gives
        // BK_ART_RIGHT.
        const uint32_t file = IsModelBook()            ? BK_ART_MODEL_HALF
                              : side == BK_SIDE_RIGHT ? BK_ART_RIGHT
                              : blank                 ? BK_ART_LEFT_BLANK
                                                      : BK_ART_LEFT_PICTURE;
        const Coord2f dims = BkArtGetDims(file);
        HGrMaterial material = BkArtGetMaterial(file);
        // The paper covers 256 x 450 texels at the top left of its texture, so the size is turned
        // into a fraction of the file. A 512 x 512 file would give 0.5 and about 0.879.
        FrameAddContentMaterial(m_frameId, paint.inner, material, Coord2f{256 / dims.x, 450 / dims.y}, Coord2f{0, 0},
                                0, nullptr);
        // BkArtGetMaterial hands out a handle that the caller has to close, here and in
        // RightPage::OnCreate, or one would leak with each paint.
        HandleClose(material);
    }
};

// Takes the values as left, top, right, bottom and reorders them for the frame. SetInsets(result,
// 20, 12, 8, 24) stores 20, 24, 8, 12.
void SetInsets(void* result, float left, float top, float right, float bottom) {
    // Our insets run left, bottom, right, top.
    float* insets = static_cast<float*>(result);
    insets[0] = left;
    insets[1] = bottom;
    insets[2] = right;
    insets[3] = top;
}

// ---- Left half ----

struct LeftPage : CUiCtlInstance {
    uint32_t page = PAGE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        // The button captions go in as encoded text through the creation parameter, which is not
        // const; the cast only fits that signature.
        FrameCreate(self, BUTTON_STYLES, BK_LEFT_CHILD_TAKE_OUT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_TAKE_OUT)), nullptr);
        FrameCreate(self, BUTTON_STYLES, BK_LEFT_CHILD_ACTION, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACTION)), nullptr);
        FrameCreate(self, SEPARATOR_STYLES, BK_LEFT_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
        FrameCreate(self, CHILD_STYLES, BK_LEFT_CHILD_PICTURE, BkPictureProc, nullptr, nullptr);
        FrameCreate(self, CHILD_STYLES, BK_LEFT_CHILD_NAME, BkTitleTextProc, nullptr, nullptr);
        // Sent to this same frame: LeftPage has no case for it, so it falls through to the
        // background class, which then picks the left paper and insets.
        FrameSendMsg(self, BK_PAGE_MSG_SIDE, FrameWord(BK_SIDE_LEFT), nullptr);
    }
    // Refills the half for a page index and can be called again for the same page after the book's
    // data has changed. The book name is set each time as well, because the book may be another
    // one.
    void ShowPage(uint32_t pageIndex) {
        const FrameId self = m_frameId;
        page = pageIndex;
        BkPageInfo info;
        BkUtilGetPageInfo(page, &info);
        SetCoded(Child(self, BK_LEFT_CHILD_NAME), BkUtilGetBookName());
        const FrameId picture = Child(self, BK_LEFT_CHILD_PICTURE);
        const ItemPageDef* def = info.itemPageDef;
        // A picture needs all three: the page is in the book, it has a definition, and that names
        // a file. Otherwise the picture is hidden and the paper switches to its blank form, so the
        // two always change together.
        if (info.present && def && def->fileId) {
            // Flags 0 ask for a file picture at placement 1, which is 240 x 330; flags 0x3 ask for
            // a model picture at placement 0, which is 64 x 64. The request is on the stack, and
            // BkPictureProc uses it up while the message is being sent.
            const BkPictureRequest request{!(def->flags & PAGE_FLAG_MODEL_PICTURE), def->fileId,
                                           (def->flags & PAGE_FLAG_ICON) ? 0u : 1u, 0};
            FrameSendMsg(picture, BK_PICTURE_MSG_SET, const_cast<BkPictureRequest*>(&request), nullptr);
            FrameShow(picture, 1);
            FrameSendMsg(self, BK_PAGE_MSG_BLANK, FrameWord(0), nullptr);
        } else {
            FrameShow(picture, 0);
            FrameSendMsg(self, BK_PAGE_MSG_BLANK, FrameWord(1), nullptr);
        }
        const FrameId takeOut = Child(self, BK_LEFT_CHILD_TAKE_OUT);
        const bool removable = info.present && def && (def->flags & PAGE_FLAG_REMOVABLE);
        // Layout gives room only to shown buttons, so it has to run again when this one appears or
        // goes, and is spared when nothing changed.
        if (Shown(takeOut) != removable) {
            FrameShow(takeOut, removable);
            FrameInvalidateLayout(self);
        }
        const FrameId action = Child(self, BK_LEFT_CHILD_ACTION);
        // The button is there for books with the action flag, but it can be pressed only while the
        // current map is an outpost.
        FrameShow(action, (BkContextGet()->bookDef.flags & BOOK_FLAG_ACTION) != 0);
        FrameEnable(action, MissionCliGetMap() == MISSION_MAP_OUTPOST);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        // No page index goes along with either notification, so the parent has to know which page
        // this half shows.
        if (notify.childCode == BK_LEFT_CHILD_TAKE_OUT)
            FrameNotifyParent(m_frameId, BK_HALF_NOTIFY_TAKE_OUT, nullptr, nullptr);
        else if (notify.childCode == BK_LEFT_CHILD_ACTION)
            FrameNotifyParent(m_frameId, BK_HALF_NOTIFY_ACTION, nullptr, nullptr);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 2)
            BkArtDrawCorner(m_frameId, 1, paint.inner);
    }
    // The same margins run through every call, so the order of the calls is the order of stacking:
    // name and separator from the top, buttons from the bottom, and the picture centred in what is
    // left.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId self = m_frameId;
        float insets[4];
        FrameGetInsets(self, insets);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(self, BK_LEFT_CHILD_NAME), TOP_FULL, &margins, nullptr);
        FramePlaceInMargins(Child(self, BK_LEFT_CHILD_SEPARATOR), TOP_FULL, &margins, nullptr);
        // The action button is placed first and so comes first to the bottom edge. A hidden button
        // is skipped, or it would leave a gap under the picture.
        for (int32_t code : {BK_LEFT_CHILD_ACTION, BK_LEFT_CHILD_TAKE_OUT}) {
            const FrameId button = Child(self, code);
            if (!Shown(button))
                continue;
            FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, 100, 0, 0, 0, 0, 0};
            FramePlaceInMargins(button, BOTTOM_CENTRE, &margins, &params);
        }
        if (Shown(Child(self, BK_LEFT_CHILD_PICTURE)))
            FramePlaceInMargins(Child(self, BK_LEFT_CHILD_PICTURE), CENTRE, &margins, nullptr);
    }
};

// ---- Right half ----

struct RightPage : CUiCtlInstance {
    // Kept for three uses after ShowPage: the add notification, the lookup of the page item and
    // the test for the last page.
    uint32_t page = PAGE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        const FrameId slot = FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_SLOT, BkSlotButtonProc, nullptr, nullptr);
        FrameSendMsg(slot, BK_SLOT_MSG_ROW, FrameWord(4), nullptr);
        FrameCreate(self, SEPARATOR_STYLES, BK_RIGHT_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
        const FrameId art = FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_ART, CtlImgProc, nullptr, nullptr);
        HGrMaterial material = BkArtGetMaterial(BK_ART_RIGHT_PICTURE);
        // The picture fills 101 x 103 texels of a 128 x 128 texture, so the fractions are about
        // 0.789 and 0.805, and it is drawn at its own size.
        CtlImgSetImage(art, material, Coord2f{101, 103}, Coord2f{101.0f / 128, 103.0f / 128}, Coord2f{0, 0});
        HandleClose(material);
        MakeView(self, BK_RIGHT_CHILD_BODY, BkBodyTextProc);
        FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_MISSING_ADD, BkTitleTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_MISSING_ADD)), nullptr);
        FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_TITLE, BkTitleTextProc, nullptr, nullptr);
        FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_MISSING, BkTitleTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_MISSING)), nullptr);
        FrameCreate(self, CHILD_STYLES, BK_RIGHT_CHILD_NUMBER, BkLabelTextProc, nullptr, nullptr);
        FrameSendMsg(self, BK_PAGE_MSG_SIDE, FrameWord(BK_SIDE_RIGHT), nullptr);
    }
    // Fills the children as if the page were present and leaves the rest to ShowMissing, which
    // hides the body and title again if it is not. ShowMissing must therefore come last, and page
    // must be set before it because it looks up the item of that page.
    void ShowPage(uint32_t pageIndex) {
        const FrameId self = m_frameId;
        const uint32_t previous = page;
        page = pageIndex;
        FrameInvalidate(self);
        BkPageInfo info;
        BkUtilGetPageInfo(page, &info);
        const FrameId view = Child(self, BK_RIGHT_CHILD_BODY);
        if (!info.body.empty()) {
            FrameShow(view, 1);
            CtlTextMlSetCodedText(CtlViewGetPage(view), info.body.c_str());
            // Scrolls to the top only for another page. A refresh of the same page keeps the
            // reader's place in the text.
            if (page != previous)
                CtlViewSetScrollPosV(view, 0);
        } else {
            FrameShow(view, 0);
        }
        CtlTextSetCodedText(Child(self, BK_RIGHT_CHILD_NUMBER),
                            TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, page, TEXT_PARAM_END));
        const std::u16string title = BkUtilGetPageTitle(info);
        SetCoded(Child(self, BK_RIGHT_CHILD_TITLE), title);
        FrameShow(Child(self, BK_RIGHT_CHILD_TITLE), !title.empty());
        ShowMissing(!info.present);
    }
    // Switches between the page and its missing notice. The slot and its text show only if
    // BkUtilGetPageItem also finds an item for the page; without one, only the art and the plain
    // notice appear. Passing false does not bring the body and title back, since only ShowPage
    // knows whether they have text.
    void ShowMissing(bool missing) {
        const FrameId self = m_frameId;
        const bool canAdd = missing && BkUtilGetPageItem(page) != 0;
        Show(Child(self, BK_RIGHT_CHILD_SLOT), canAdd);
        Show(Child(self, BK_RIGHT_CHILD_MISSING_ADD), canAdd);
        Show(Child(self, BK_RIGHT_CHILD_MISSING), missing);
        Show(Child(self, BK_RIGHT_CHILD_ART), missing);
        Show(Child(self, BK_RIGHT_CHILD_SEPARATOR), !missing);
        if (missing)
            Show(Child(self, BK_RIGHT_CHILD_BODY), false);
        if (missing)
            Show(Child(self, BK_RIGHT_CHILD_TITLE), false);
        FrameInvalidateLayout(self);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Sends the page index along, unlike the left half, so the parent knows which page to add.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED && notify.childCode == BK_RIGHT_CHILD_SLOT)
            FrameNotifyParent(m_frameId, BK_HALF_NOTIFY_ADD, FrameWord(page), nullptr);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // The corner is left out on the last page. Indexes start at 0, so in a book of 5 pages
        // page 4 has none.
        if ((paint.layerMask & 2) && page + 1 != BkContextGet()->bookDef.pageCount)
            BkArtDrawCorner(m_frameId, 0, paint.inner);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId self = m_frameId;
        FrameRect margins{0, 0, layout.width, layout.height};
        const float line = FrameGetFontHeight(self);
        // The art is shown exactly when ShowMissing was last called with true, so it stands in for
        // a separate missing flag here.
        if (!Shown(Child(self, BK_RIGHT_CHILD_ART))) {
            FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_TITLE), TOP_FULL, &margins, nullptr);
            FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_SEPARATOR), TOP_FULL, &margins, nullptr);
            FrameMarginsShrink(line / 2, EDGE_TOP, &margins);
            FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_NUMBER), 0x03, &margins, nullptr);
            // Keeps a strip of 32 at the bottom free, so the body view, which fills the remaining
            // margins, ends above it.
            FrameMarginsShrink(32, EDGE_BOTTOM, &margins);
            FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_BODY), FULL, &margins, nullptr);
            return;
        }
        FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_NUMBER), 0x03, &margins, nullptr);
        FrameMarginsShrink(100, EDGE_TOP, &margins);
        FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_ART), TOP_CENTRE, &margins, nullptr);
        FrameMarginsShrink(20, EDGE_TOP, &margins);
        FramePlaceInMargins(Child(self, BK_RIGHT_CHILD_MISSING), TOP_CENTRE, &margins, nullptr);
        FrameMarginsShrink(20, EDGE_TOP, &margins);
        const FrameId slot = Child(self, BK_RIGHT_CHILD_SLOT), add = Child(self, BK_RIGHT_CHILD_MISSING_ADD);
        // Without an item to add, the notice is complete and there is no row to centre.
        if (!Shown(slot))
            return;
        const Coord2f slotSize = Measured(slot), addSize = Measured(add);
        // Centres the slot, a gap of 10 and the text as one row. With 228 between the margins, a
        // slot 32 wide and a text 120 wide, the row takes 162 and the left margin moves in by 33.
        FrameMarginsShrink((margins.x1 - margins.x0 - (slotSize.x + 10 + addSize.x)) / 2, EDGE_LEFT, &margins);
        FramePlaceInMargins(slot, 0x94, &margins, nullptr);
        FrameMarginsShrink(10, EDGE_LEFT, &margins);
        // Lowers the text to the middle of the slot's height: a slot 32 high and a text 14 high
        // give 9.
        FrameMarginsShrink((slotSize.y - addSize.y) / 2, EDGE_TOP, &margins);
        FramePlaceInMargins(add, 0x14, &margins, nullptr);
    }
};

// ---- Contents half ----

struct TocHalf : CUiCtlInstance {
    uint32_t empty = 0;
    // A copy for this class's own OnPaint; the background holds another, set by the message in
    // ShowRange. Both have to be given the same value.
    uint32_t side = BK_SIDE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        FrameCreate(self, SEPARATOR_STYLES, BK_TOC_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
        FrameCreate(self, CHILD_STYLES, BK_TOC_CHILD_COVER, BkPictureProc, nullptr, nullptr);
        const FrameId view = MakeView(self, BK_TOC_CHILD_LIST, CtlFrameListProc);
        FrameSetMouseFlags(CtlViewGetPage(view), 0, ALL_MOUSE_FLAGS);
        // The list, the cover and its text share this half: the list shows for a range with pages,
        // the other two only for an empty one.
        FrameCreate(self, 0x24000, BK_TOC_CHILD_COVER_TEXT, BkTitleTextProc, nullptr, nullptr);
        FrameCreate(self, CHILD_STYLES, BK_TOC_CHILD_NAME, BkLabelTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CONTENTS)), nullptr);
    }
    // Shows the pages from first up to but not including term: 3 and 6 give rows for 3, 4 and 5.
    // When both are equal the half turns into the cover, with the picture and text that the book
    // definition names, each shown only if it is set.
    void ShowRange(const BkTocRange& range) {
        const FrameId self = m_frameId;
        const BkContext* context = BkContextGet();
        empty = range.first == range.term;
        side = range.right;
        // The range's right field is used directly as a side value, both for the background and
        // for the corner in OnPaint.
        FrameSendMsg(self, BK_PAGE_MSG_SIDE, FrameWord(range.right), nullptr);
        const FrameId cover = Child(self, BK_TOC_CHILD_COVER);
        if (empty && context->bookDef.coverFileId) {
            const BkPictureRequest request{1, context->bookDef.coverFileId, 1, 0};
            FrameSendMsg(cover, BK_PICTURE_MSG_SET, const_cast<BkPictureRequest*>(&request), nullptr);
            FrameShow(cover, 1);
        } else {
            FrameShow(cover, 0);
        }
        const FrameId view = Child(self, BK_TOC_CHILD_LIST);
        const FrameId list = CtlViewGetPage(view);
        FrameSendMsg(view, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        ASSERTMSG(range.first <= range.term, "tocDef.pageRange.min <= tocDef.pageRange.max");
        for (uint32_t page = range.first; page < range.term; ++page) {
            // The page index serves as the item code in the list. That allows the lookup here, and
            // it is how OnChildNotify gets the page back.
            FrameId entry = CtlFrameListGetItemFrameId(list, static_cast<int32_t>(page));
            if (!entry)
                entry = CtlFrameListAddItem(list, 0, static_cast<int32_t>(page), BkTocEntryProc, nullptr);
            FrameSendMsg(entry, BK_ENTRY_MSG_SET, FrameWord(page), nullptr);
        }
        FrameShow(view, !empty);
        const FrameId coverText = Child(self, BK_TOC_CHILD_COVER_TEXT);
        const bool hasCoverText = empty && context->bookDef.coverTextId != TEXT_ID_NONE;
        if (hasCoverText)
            CtlTextSetCodedText(coverText, TextEncodeId(context->bookDef.coverTextId));
        FrameShow(coverText, hasCoverText);
        // The child is created with the contents caption, and the book's name replaces it as soon
        // as a range is shown.
        SetCoded(Child(self, BK_TOC_CHILD_NAME), BkUtilGetBookName());
        FrameInvalidateLayout(self);
    }
    // A click in a row comes from TocEntry to the list, which wraps it in an item notification.
    // This unwraps it and passes on the two known codes with the item code as the page; others are
    // dropped.
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode != BK_TOC_CHILD_LIST || notify.notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
            return;
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(notify.data);
        if (item.notifyId == BK_HALF_NOTIFY_ADD || item.notifyId == BK_HALF_NOTIFY_ACTION)
            FrameNotifyParent(m_frameId, item.notifyId, FrameWord(static_cast<uint32_t>(item.code)), nullptr);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Only a right contents half has a corner, and there is no test for a last page as in
        // RightPage.
        if ((paint.layerMask & 2) && side == BK_SIDE_RIGHT)
            BkArtDrawCorner(m_frameId, 0, paint.inner);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId self = m_frameId;
        FrameRect margins{0, 0, layout.width, layout.height};
        const float line = FrameGetFontHeight(self);
        FramePlaceInMargins(Child(self, BK_TOC_CHILD_NAME), TOP_FULL, &margins, nullptr);
        FramePlaceInMargins(Child(self, BK_TOC_CHILD_SEPARATOR), TOP_FULL, &margins, nullptr);
        FrameMarginsShrink(line / 2, EDGE_TOP, &margins);
        // List and cover are not shown together, so each shrinks the margins only for its own
        // case. The cover text then fills what the cover picture leaves, or the whole area if
        // there is no picture.
        if (Shown(Child(self, BK_TOC_CHILD_LIST))) {
            FrameMarginsShrink(32, EDGE_BOTTOM, &margins);
            FramePlaceInMargins(Child(self, BK_TOC_CHILD_LIST), FULL, &margins, nullptr);
        }
        if (Shown(Child(self, BK_TOC_CHILD_COVER))) {
            FramePlaceInMargins(Child(self, BK_TOC_CHILD_COVER), TOP_CENTRE, &margins, nullptr);
            FrameMarginsShrink(line / 2, EDGE_TOP, &margins);
        }
        if (Shown(Child(self, BK_TOC_CHILD_COVER_TEXT)))
            FramePlaceInMargins(Child(self, BK_TOC_CHILD_COVER_TEXT), FULL, &margins, nullptr);
    }
};

// ---- Contents entry ----

struct TocEntry : CUiCtlInstance {
    uint32_t page = PAGE_NONE;
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        FrameCreate(self, 0x40300, BK_ENTRY_CHILD_SLOT, BkSlotButtonProc, nullptr, nullptr);
        const FrameId title = FrameCreate(self, 0x300, BK_ENTRY_CHILD_TITLE, CtlTextBtnProc, nullptr, nullptr);
        FrameSendMsg(title, CTL_TEXTBTN_MSG_SET_COLOR, FrameWord(0xFF054B50), nullptr);
        FrameSendMsg(title, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, FrameWord(0xFF09828B), nullptr);
        const FrameId leader = FrameCreate(self, 0x80000, BK_ENTRY_CHILD_LEADER, BkSmallTextProc, nullptr, nullptr);
        CtlTextSetCodedText(leader, TextEncode(TEXT_LEADER, TEXT_PARAM_LIT1, kLeader, TEXT_PARAM_END));
        FrameCreate(self, 0x300, BK_ENTRY_CHILD_NUMBER, BkSmallTextProc, nullptr, nullptr);
        // The row itself takes no input; only its title, and its slot when a page can be added,
        // react to the mouse.
        FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
    }
    // Sets the row for one of three states: page present, page missing with an item to add, and
    // page missing without one. The slot stays in place in each of them, so the titles stay
    // aligned.
    void ShowPage(uint32_t pageIndex) {
        const FrameId self = m_frameId;
        page = pageIndex;
        BkPageInfo info;
        BkUtilGetPageInfo(page, &info);
        const FrameId slot = Child(self, BK_ENTRY_CHILD_SLOT);
        const bool model = IsModelBook();
        // Adding needs both: the page is not in the book yet, and there is an item for it.
        const bool canAdd = !info.present && info.pageItem != 0;
        if (info.present) {
            FrameSendMsg(slot, BK_SLOT_MSG_ROW, FrameWord(3), nullptr);
            FrameSendMsg(slot, BK_SLOT_MSG_COLUMN, FrameWord(0), nullptr);
        } else {
            FrameSendMsg(slot, BK_SLOT_MSG_COLUMN, FrameWord(BK_SLOT_COLUMN_STATE), nullptr);
            // A missing page with an item uses row 2 in a model book and row 4 in others; without
            // an item the slot gets no row.
            FrameSendMsg(slot, BK_SLOT_MSG_ROW, FrameWord(info.pageItem ? (model ? 2 : 4) : BK_SLOT_ROW_NONE), nullptr);
        }
        FrameEnable(slot, canAdd);
        // When adding is possible, the two input bits are set and none are cleared; otherwise
        // every bit is cleared, so the slot takes no mouse input.
        FrameSetMouseFlags(slot, canAdd ? 0x11 : 0, canAdd ? 0 : ALL_MOUSE_FLAGS);
        const FrameId number = Child(self, BK_ENTRY_CHILD_NUMBER);
        FrameShow(number, !model);
        // Only a first setting: for books that are not model books, Arrange shows or hides the
        // leader again by the room that is left.
        Show(Child(self, BK_ENTRY_CHILD_LEADER), !model);
        if (!model)
            CtlTextSetCodedText(number, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, page, TEXT_PARAM_END));
        const std::u16string title = BkUtilGetPageTitle(info);
        const FrameId titleButton = Child(self, BK_ENTRY_CHILD_TITLE);
        if (!title.empty())
            CtlTextBtnSetCodedText(titleButton, title.c_str());
        // The old caption stays in the button when the new title is empty, so the button must be
        // hidden then.
        FrameShow(titleButton, !title.empty());
        FrameInvalidateLayout(self);
    }
    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        if (notify.childCode == BK_ENTRY_CHILD_SLOT && notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_HALF_NOTIFY_ADD, FrameWord(page), nullptr);
        else if (notify.childCode == BK_ENTRY_CHILD_TITLE && notify.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_HALF_NOTIFY_ACTION, FrameWord(page), nullptr);
    }
    // Placed, or with occupied only measured.
    void Arrange(float width, float height, Coord2f* occupied) {
        // One routine serves both passes so that the measured height matches the later placement.
        // A change to the order or the gaps must apply to both, which is why each gap has a
        // Reserve and a Shrink form.
        const FrameId self = m_frameId;
        FrameRect margins{0, 0, width, height};
        const float line = FrameGetFontHeight(self);
        // Chooses between measuring and placing by whether occupied was given. It captures margins
        // by reference, so each child works on what the earlier ones left.
        auto put = [&](FrameId child, uint32_t flags, FrameMarginsParams* params) {
            if (occupied)
                FrameMeasureInMargins(child, flags, &margins, occupied, params);
            else
                FramePlaceInMargins(child, flags, &margins, params);
        };
        put(Child(self, BK_ENTRY_CHILD_SLOT), 0x86, nullptr);
        if (occupied)
            FrameMarginsReserve(2, EDGE_LEFT, &margins, occupied);
        else
            FrameMarginsShrink(2, EDGE_LEFT, &margins);
        const FrameId number = Child(self, BK_ENTRY_CHILD_NUMBER);
        if (Shown(number)) {
            const Coord2f size = Measured(number);
            // The number gets its own measured size plus 4 in width: a number 12 wide is given 16.
            FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                                      size.x + 4, size.y, 0, 0, 0, 0};
            put(number, 0x8A, &params);
            if (occupied)
                FrameMarginsReserve(line / 2, EDGE_RIGHT, &margins, occupied);
            else
                FrameMarginsShrink(line / 2, EDGE_RIGHT, &margins);
        }
        const FrameId title = Child(self, BK_ENTRY_CHILD_TITLE);
        if (Shown(title)) {
            // Limits the title to the height of two text lines; with a font height of 16 that is
            // 32.
            FrameMarginsParams params{FrameMarginsParams::INPUT_MAX_HEIGHT, 0, 2 * line, 0, 0, 0, 0};
            put(title, 0x86, &params);
        }
        // The leader only fills spare room, so it is not part of the measured size. Returning here
        // also keeps the measuring pass from changing what is shown.
        if (occupied)
            return;
        const FrameId leader = Child(self, BK_ENTRY_CHILD_LEADER);
        if (!leader || IsModelBook())
            return;
        // With a font height of 16 the leader needs more than 32 of free width; at exactly 32 it
        // is hidden. Half a line is then kept free between it and the title.
        if (margins.x1 - margins.x0 > 2 * line) {
            FrameMarginsShrink(line / 2, EDGE_LEFT, &margins);
            FrameShow(leader, 1);
            FramePlaceInMargins(leader, 0x22, &margins, nullptr);
        } else {
            FrameShow(leader, 0);
        }
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Arrange(layout.width, layout.height, nullptr);
    }
};

// Common procedure of the left and right page, which differ only in the instance type and the
// method that shows a page. The message data is the page index itself and not a pointer, so
// TocHalf, which is sent a range, cannot use it.
template <class T>
uintptr_t HalfProc(const FrameMsgHdr* hdr, void* data, void* result, void (T::*show)(uint32_t)) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, BkPageBackgroundProc); return 0;
        case BK_PAGE_MSG_SHOW: (UiCtlInstanceGet<T>(hdr)->*show)(FrameWordOf(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<T>(hdr, data, result);
}

}  // namespace

// Base of the three half classes and owner of their paper. It works on the Background instance,
// not on that of the half, so a half can change this state only by message.
uintptr_t BkPageBackgroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_PAGE_MSG_BLANK: UiCtlInstanceGet<Background>(hdr)->Set(&UiCtlInstanceGet<Background>(hdr)->blank, FrameWordOf(data)); return 0;
        case BK_PAGE_MSG_SIDE: UiCtlInstanceGet<Background>(hdr)->Set(&UiCtlInstanceGet<Background>(hdr)->side, FrameWordOf(data)); return 0;
        case FRAME_MSG_GET_INSETS:
            // Left and right mirror each other across the fold: the inner edge has 8 and the outer
            // edge 20. A model book has one paper for both sides and so one set of insets.
            if (IsModelBook())
                SetInsets(result, 8, 12, 16, 24);
            else if (UiCtlInstanceGet<Background>(hdr)->side == BK_SIDE_RIGHT)
                SetInsets(result, 8, 20, 20, 24);
            else
                SetInsets(result, 20, 12, 8, 24);
            return 0;
        // The size is fixed, whatever room is offered, and matches the 256 x 450 texels that
        // Background::OnPaint draws.
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{256, 450};
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<Background>(hdr, data, result);
}

// Keeps no state of its own: each request builds a material and hands it to the single image
// child, and layout and measuring ask that child.
uintptr_t BkPictureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // A picture takes no input: a press on it turns the page under it.
            FrameSetMouseFlags(FrameCreate(self, 0x380, BK_PICTURE_CHILD_IMAGE, CtlImgProc, nullptr, nullptr), 0,
                               ALL_MOUSE_FLAGS);
            FrameSetMouseFlags(self, 0, ALL_MOUSE_FLAGS);
            return 0;
        case BK_PICTURE_MSG_SET: {
            const auto& request = *static_cast<const BkPictureRequest*>(data);
            // Stays null for id 0 or if loading gives nothing. The material is then null too, and
            // the image child is still updated, so an earlier picture does not remain.
            HGrTexture texture = nullptr;
            if (!request.id)
                ;  // no picture
            else if (request.isFile)
                texture = GrTextureCreateFromFile(UiArtName(request.id), request.dim ? 0x70 : 0x30);
            else
                texture = CpsLoadUiTexture(request.id);
            // A dimmed picture is loaded with one more flag bit, 0x70 instead of 0x30, and
            // adjusted before the material is made from it. The requests built by the halves leave
            // dim at 0.
            if (texture && request.dim)
                GrTextureAdjust(texture, 0, 1, 0, 0.3f, 0.8f);
            const uint32_t op = 7, param = 402;
            HGrMaterial material =
                texture ? GrMaterialCreate(1, &texture, &op, &param, nullptr, nullptr, 0x20003E0, 0) : nullptr;
            // The local texture handle is finished with once the material exists, as is the
            // material after CtlImgSetImage. Both can be null here, hence the Safe form.
            HandleCloseSafe(texture);
            // A placement other than 0 or 1 keeps this size of zero, so the image takes no room.
            Coord2f size{0, 0}, texSize{1, 1};
            if (request.placement == 0) {
                size = Coord2f{64, 64};
            } else if (request.placement == 1) {
                size = Coord2f{240, 330};
                // The picture uses 240 x 330 of a 256 x 512 texture: 240 / 256 is 0.9375 and 330 /
                // 512 is 0.64453125.
                texSize = Coord2f{0.9375f, 0.64453125f};
            }
            CtlImgSetImage(FrameGetChild(self, BK_PICTURE_CHILD_IMAGE), material, size, texSize, Coord2f{0, 0});
            HandleCloseSafe(material);
            FrameInvalidateLayout(self);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(FrameGetChild(self, BK_PICTURE_CHILD_IMAGE), FILL, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // A width or height that is not positive means no limit was given, so a very large one
            // is used, and the image's own size decides.
            FrameRect margins{0, 0, measure.width > 0 ? measure.width : 100000,
                              measure.height > 0 ? measure.height : 100000};
            Coord2f occupied{0, 0};
            FrameMeasureInMargins(FrameGetChild(self, BK_PICTURE_CHILD_IMAGE), 0x14, &margins, &occupied, nullptr);
            *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The message cases are in HalfProc; this only binds them to LeftPage.
uintptr_t BkLeftPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return HalfProc<LeftPage>(hdr, data, result, &LeftPage::ShowPage);
}

uintptr_t BkRightPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // On a right page this message shows or hides the missing notice without reloading the page.
    // It has to be caught before HalfProc, which would pass it down to the background's blank
    // field.
    if (hdr->msgId == BK_PAGE_MSG_BLANK) {
        UiCtlInstanceGet<RightPage>(hdr)->ShowMissing(FrameWordOf(data) != 0);
        return 0;
    }
    return HalfProc<RightPage>(hdr, data, result, &RightPage::ShowPage);
}

// Repeats the cases of HalfProc because the show message carries a pointer to a BkTocRange.
// ShowRange reads it during the call and does not keep the pointer.
uintptr_t BkTocHalfProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: SetBase(data, BkPageBackgroundProc); return 0;
        case BK_PAGE_MSG_SHOW: UiCtlInstanceGet<TocHalf>(hdr)->ShowRange(*static_cast<const BkTocRange*>(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<TocHalf>(hdr, data, result);
}

// Unlike the halves, a row names no base class, so it has no paper and answers the insets and
// measure messages itself.
uintptr_t BkTocEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case BK_ENTRY_MSG_SET: UiCtlInstanceGet<TocEntry>(hdr)->ShowPage(FrameWordOf(data)); return 0;
        case FRAME_MSG_GET_INSETS: SetInsets(result, 0, 4, 0, 4); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f occupied{0, 0};
            // Runs Arrange in its measuring form. The list may give no limit in one direction, and
            // 100000 then stands for unlimited, as in BkPictureProc.
            UiCtlInstanceGet<TocEntry>(hdr)->Arrange(measure.width > 0 ? measure.width : 100000,
                                                     measure.height > 0 ? measure.height : 100000, &occupied);
            *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<TocEntry>(hdr, data, result);
}

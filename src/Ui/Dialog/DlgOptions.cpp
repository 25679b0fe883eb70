/*
 * Builds the options window and keeps its tabs, its stored placement and the layout edit mode in
 * step. Creation adds the version line and the tab control, fills the tabs from one page table,
 * selects a page and then applies the stored placement. Later selections arrive as child
 * notifications, which update the remembered page and broadcast whether the layout page is
 * current. The end of a move or a resize writes back the preference that the next creation reads.
 */
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Product.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgCustomize.h"
#include "Ui/Dialog/DlgKey.h"
#include "Ui/Dialog/DlgOptGamepad.h"
#include "Ui/Dialog/DlgOptGeneral.h"
#include "Ui/Dialog/DlgOptGr.h"
#include "Ui/Dialog/DlgOptSound.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_VERSION = 1346;
constexpr uint32_t VERSION_TEXT_STYLE = 16;
constexpr uint32_t TABS_STYLE = 0x20000;
constexpr uint32_t SCROLL_VIEW_STYLE = 0x20000;
constexpr uint32_t FEATURE_GAMEPAD = 1;
constexpr uint32_t PLACE_IN_MARGINS = 261;
// The stored placement: left and bottom anchors, the rectangle bottom-up.
constexpr uint32_t PLACEMENT_FLAGS = PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_BOTTOM;

// The scrolled flag is read in two places that must agree: AddPage wraps the procedure in a view
// and a list because of it, and DlgOptionsGetPage undoes the same nesting to find the page's own
// frame.
struct PageRow {
    int32_t code;
    uint32_t title;
    FrameProc proc;
    bool scrolled;
};
const PageRow kPages[] = {
    {DLG_OPTIONS_PAGE_GENERAL, 38697, DlgOptGeneralProc, true},
    {DLG_OPTIONS_PAGE_GRAPHICS, 38700, DlgOptGraphicsProc, true},
    {DLG_OPTIONS_PAGE_SOUND, 38701, DlgOptSoundProc, true},
    {DLG_OPTIONS_PAGE_KEYS, 38699, DlgKeyProc, false},
    {DLG_OPTIONS_PAGE_LAYOUT, 38698, DlgCustomizeProc, false},
    {DLG_OPTIONS_PAGE_GAMEPAD, 79605, DlgOptGamepadProc, true},
};

// Lives only as long as the process: nothing here writes it to a preference, so a new run begins
// on the general page.
int32_t s_rememberedPage = DLG_OPTIONS_PAGE_GENERAL;

bool IsPregame(FrameId self) {
    return FrameTestStyles(self, DLG_OPTIONS_STYLE_PREGAME) != 0;
}

bool OpensOnLayout(FrameId self) {
    return FrameTestStyles(self, DLG_OPTIONS_STYLE_LAYOUT) != 0;
}

uint32_t WindowPref(FrameId self) {
    return IsPregame(self) ? DLG_OPTIONS_PREF_WINDOW_PREGAME : DLG_OPTIONS_PREF_WINDOW;
}

void BroadcastLayoutMode(int32_t page) {
    // The flag travels in the pointer value itself, 1 or 0, so a receiver must not dereference it.
    FrameBroadcast(UI_MSG_LAYOUT_EDIT_MODE, reinterpret_cast<void*>(uintptr_t{page == DLG_OPTIONS_PAGE_LAYOUT}),
                   nullptr);
}

void AddPage(FrameId tabs, const PageRow& row, bool pregame) {
    CtlPageItem item{TextEncodeId(row.title), 0, row.code, row.proc, nullptr};
    if (row.scrolled) {
        // A scrolled page is the only item of a frame list inside a game scroll view.
        static const CtlViewPageDesc kList{0, CtlFrameListProc, nullptr};
        item = CtlPageItem{item.title, SCROLL_VIEW_STYLE, row.code, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kList)};
    }
    const FrameId page = CtlPageAddPage(tabs, item);
    if (row.scrolled)
        CtlFrameListAddItem(CtlViewGetPage(page), 0, 0, row.proc, nullptr);
    const bool gameOnly = row.code == DLG_OPTIONS_PAGE_KEYS || row.code == DLG_OPTIONS_PAGE_LAYOUT;
    // Before the game these two tabs are still added but disabled, so IsPageEnabled turns them
    // down when one of them is the remembered page.
    if (pregame && gameOnly)
        FrameSendMsg(tabs, CTL_PAGE_MSG_DISABLE_PAGE, reinterpret_cast<void*>(intptr_t{row.code}), nullptr);
}

bool IsPageEnabled(FrameId tabs, int32_t page) {
    // The child is looked up under the complement of the page code, -6 for page 5, which is not
    // the page frame that DlgOptionsGetPage finds under 5. Without that child the answer is false
    // and the control is not asked.
    if (!FrameGetChild(tabs, ~page))
        return false;
    uintptr_t enabled = 0;
    FrameSendMsg(tabs, CTL_PAGE_MSG_IS_PAGE_ENABLED, reinterpret_cast<void*>(intptr_t{page}), &enabled);
    return enabled != 0;
}

void SelectPage(FrameId tabs, int32_t page) {
    FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(intptr_t{page}), nullptr);
}

void Place(FrameId self) {
    PrefWindow window{};
    UiGetOps()->prefWindow(WindowPref(self), &window);
    // Apart from the shown bit the flags must match exactly. Any other value, such as the zeroes
    // the record starts with, leaves the frame's placement alone.
    if ((window.flags & ~PREF_WINDOW_SHOWN) != PLACEMENT_FLAGS)
        return;
    // The record holds edges while the frame takes an offset and a size: left 100 and right 500
    // give a width of 400.
    FrameSetAnchors(self, Coord2f{window.left, window.bottom},
                    Coord2f{window.right - window.left, window.top - window.bottom}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
}

void SavePlacement(FrameId self) {
    const uint32_t pref = WindowPref(self);
    PrefWindow stored{};
    // The old record is read first because its shown and toggled bits must survive; the write
    // below replaces the whole record.
    UiGetOps()->prefWindow(pref, &stored);
    Coord2f offset{}, size{};
    FrameGetPlacement(self, &offset, &size, nullptr, nullptr);
    const PrefWindow window{PLACEMENT_FLAGS | (stored.flags & (PREF_WINDOW_SHOWN | PREF_WINDOW_TOGGLED)), offset.x,
                            offset.y, offset.x + size.x, offset.y + size.y};
    UiGetOps()->prefSetWindow(pref, window);
}

void Create(FrameId self) {
    FrameSetGamepadFlags(self, FRAME_GAMEPAD_TARGET, 0);
    const FrameId version = FrameCreate(
        self, 0, DLG_OPTIONS_CHILD_VERSION, CtlTextProc,
        const_cast<char16_t*>(TextEncode(TEXT_VERSION, TEXT_PARAM_NUM1, ProductGetBuildId(), TEXT_PARAM_LIT1,
                                         ProductGetShortName(), TEXT_PARAM_END)),
        nullptr);
    FrameSetTextStyle(version, VERSION_TEXT_STYLE);
    const FrameId tabs = FrameCreate(self, TABS_STYLE, DLG_OPTIONS_CHILD_TABS, UiCtlPageProc, nullptr, nullptr);
    const bool pregame = IsPregame(self);
    for (const PageRow& row : kPages)
        if (row.code != DLG_OPTIONS_PAGE_GAMEPAD || UiGetOps()->featureOn(FEATURE_GAMEPAD))
            AddPage(tabs, row, pregame);
    // The layout style wins over the remembered page. When the remembered page is missing or
    // disabled, for example the key page before the game, nothing is selected or broadcast from
    // here.
    if (OpensOnLayout(self)) {
        SelectPage(tabs, DLG_OPTIONS_PAGE_LAYOUT);
        BroadcastLayoutMode(DLG_OPTIONS_PAGE_LAYOUT);
    } else if (IsPageEnabled(tabs, s_rememberedPage)) {
        SelectPage(tabs, s_rememberedPage);
        BroadcastLayoutMode(s_rememberedPage);
    }
    Place(self);
}

void Layout(FrameId self, const FrameLayoutMsg& layout) {
    if (layout.width == 0 || layout.height == 0)
        return;
    FrameRect margins{0, 0, layout.width, layout.height};
    if (const FrameId version = FrameGetChild(self, DLG_OPTIONS_CHILD_VERSION))
        FramePlaceInMargins(version, PLACE_IN_MARGINS, &margins, nullptr);
    if (const FrameId tabs = FrameGetChild(self, DLG_OPTIONS_CHILD_TABS)) {
        // The height is read from the margins after the version line was placed in them, so that
        // line must come first; if it took 20 of 400, the tabs would get 380.
        FrameMarginsParams params{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, margins.y1 - margins.y0, 0, 0, 0, 0};
        FramePlaceInMargins(tabs, PLACE_IN_MARGINS | FRAME_MARGINS_FULL_WIDTH, &margins, &params);
    }
}

}  // namespace

uintptr_t DlgOptionsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(self); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.childCode != DLG_OPTIONS_CHILD_TABS || notify.notifyId != CTL_PAGE_NOTIFY_SELECTED)
                break;
            const auto page = static_cast<int32_t>(reinterpret_cast<intptr_t>(notify.data));
            // A window opened for the layout page must not overwrite the page last chosen in an
            // ordinary one.
            if (!OpensOnLayout(self))
                s_rememberedPage = page;
            BroadcastLayoutMode(page);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(self, *static_cast<const FrameLayoutMsg*>(data)); break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_SIZE_END: SavePlacement(self); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId DlgOptionsGetPage(FrameId options, int32_t page) {
    const FrameId tabs = FrameGetChild(options, DLG_OPTIONS_CHILD_TABS);
    const FrameId frame = tabs ? FrameGetChild(tabs, page) : 0;
    if (!frame)
        return 0;
    // AddPage put the procedure's frame into the list as item 0; the frame found under the tab
    // control is only the scroll view around it.
    for (const PageRow& row : kPages)
        if (row.code == page && row.scrolled)
            return CtlFrameListGetItemFrameId(CtlViewGetPage(frame), 0);
    return frame;
}

int32_t DlgOptionsGetRememberedPage() {
    return s_rememberedPage;
}

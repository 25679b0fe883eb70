// The skill list's menu buttons: a drop menu whose button shows the current choice's icon
// and whose entries offer the sort methods, the view modes or the sealed-deck options.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <iterator>

namespace {

constexpr uint32_t MENU_STYLES = 0x280;
constexpr uint32_t SHEET_ART = 277156, SHEET_IMAGES = 36;
// ICON_NONE lies one past the 17 icons of SHEET_IMAGE, so it must never reach
// GmCtlSkListMenuSheetImage, which would assert.
constexpr uint32_t ICON_NONE = 17, TEXT_NONE = 100298, TEXT_DISABLED_TIP = 3;
// The order arrays list choice values in the order the menu shows them. The second sort entry, for
// example, is method 4. Reordering a menu therefore changes neither the values reported nor the
// tables below.
constexpr uint32_t SORT_ORDER[] = {0, 4, 6, 2, 7, 5, 3, 1};
constexpr uint32_t VIEW_ORDER[] = {2, 1, 0};
constexpr uint32_t DECK_ORDER[] = {1, 0};

// These tables are indexed by the choice value, not by menu position.
constexpr GmCtlSkListMenuChoice SORT[SKILL_LIST_SORT_METHODS] = {
    {5, 901, 57811},     {6, 57812, 57813},  {7, 57814, 57815},  {2, 59867, 59868},
    {8, 57816, 57817},   {9, 57823, 57824},  {10, 57825, 57826}, {11, 57827, 57828},
};
constexpr GmCtlSkListMenuChoice VIEW[SKILL_LIST_VIEW_MODES] = {{12, 57753, 57754}, {13, 57755, 57756}, {14, 57751, 57752}};
constexpr GmCtlSkListMenuChoice DECK[2] = {{16, 89072, 89073}, {15, 89070, 89071}};
// The icon sheet's image of each icon.
constexpr uint32_t SHEET_IMAGE[] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};

// One sheet shared by all menus, created at class initialisation and closed at class shutdown.
// While it is null, buttons and entries go without images.
HFrameImageList s_sheet = nullptr;

// One menu button. The kind selects the tables used; the drop menu is child 0 and owns the actual
// button.
class CMenu : public CUiCtlInstance {
public:
    FrameId Menu() const { return FrameGetChild(m_frameId, 0); }
    FrameId Button() const {
        FrameId button = 0;
        FrameSendMsg(Menu(), UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
        return button;
    }

    void OnCreate(void*) override {
        UiDropMenuCreate create{UiCtlBtnProc, nullptr};
        FrameCreate(m_frameId, MENU_STYLES, 0, UiCtlDropMenuProc, &create, nullptr);
    }
    // The kind is stored before the refill, because Fill reads it when the menu asks for its
    // entries. The same kind again only updates the button, so changing the value does not rebuild
    // the menu.
    void SetKind(uint32_t kind, uint32_t value) {
        if (kind != m_kind) {
            m_kind = kind;
            FrameSendMsg(Menu(), UI_DROP_MENU_MSG_REFILL, nullptr, nullptr);
        }
        Show(GmCtlSkListMenuChoiceOf(kind, value));
    }
    void Show(const GmCtlSkListMenuChoice& choice) {
        // Kept because UpdateTip needs the choice again when the enabled state changes.
        m_choice = choice;
        const FrameId button = Button();
        if (s_sheet)
            CtlBtnSetImage(button, s_sheet, GmCtlSkListMenuSheetImage(choice.icon));
        UpdateTip();
    }
    void UpdateTip() {
        const FrameId button = Button();
        // The whole parent chain counts: a menu inside a disabled parent also gets the disabled
        // tip.
        const uint32_t tip = FrameIsEnabledInTree(m_frameId) ? m_choice.tip : TEXT_DISABLED_TIP;
        const char16_t* coded = TextEncodeId(tip);
        // The size is in bytes and includes the terminator: 10 characters give 22.
        FrameSetTip(button, 0, UiTipTextProc, const_cast<char16_t*>(coded),
                    (StrLen(coded) + 1) * static_cast<uint32_t>(sizeof(char16_t)));
    }
    // Adds the entries of the current kind when the drop menu asks for them; without a kind the
    // menu stays empty.
    void Fill() {
        const uint32_t* order = nullptr;
        size_t count = 0;
        switch (m_kind) {
            case GM_CTL_SKILL_LIST_MENU_SORT: order = SORT_ORDER, count = std::size(SORT_ORDER); break;
            case GM_CTL_SKILL_LIST_MENU_VIEW: order = VIEW_ORDER, count = std::size(VIEW_ORDER); break;
            case GM_CTL_SKILL_LIST_MENU_DECK: order = DECK_ORDER, count = std::size(DECK_ORDER); break;
            default: return;
        }
        for (size_t i = 0; i < count; ++i) {
            const GmCtlSkListMenuChoice choice = GmCtlSkListMenuChoiceOf(m_kind, order[i]);
            // The icon and the entry live for one pass of the loop, so their addresses are valid
            // only while ADD_ENTRY is being handled.
            CtlImageListImage icon{s_sheet, static_cast<int32_t>(GmCtlSkListMenuSheetImage(choice.icon))};
            // The choice value identifies the entry and comes back as the data of the CHOSEN
            // notification.
            UiDropMenuEntry entry{order[i], {nullptr, s_sheet ? CtlImageListProc : nullptr, &icon,
                                             TextEncodeId(choice.label)}};
            FrameSendMsg(Menu(), UI_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
        }
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != 0)
            return;
        if (n.notifyId == UI_DROP_MENU_NOTIFY_FILL) {
            Fill();
        } else if (n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN) {
            const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
            // The button shows the new choice before the parent hears of it. The parent is told
            // last, so nothing here depends on this menu surviving the call.
            Show(GmCtlSkListMenuChoiceOf(m_kind, value));
            // View modes and deck options share one notification; the parent has to know which
            // kind the menu has.
            FrameNotifyParent(m_frameId,
                              m_kind == GM_CTL_SKILL_LIST_MENU_SORT ? GM_CTL_SKILL_LIST_MENU_NOTIFY_SORT
                                                                    : GM_CTL_SKILL_LIST_MENU_NOTIFY_VALUE,
                              n.data, nullptr);
        }
    }
    void OnEnable(void* data) override {
        FrameEnable(Menu(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        // The tip depends on the enabled state, so it is chosen anew after each change.
        UpdateTip();
    }
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        FrameMeasure(m.size, Menu(), Coord2f{m.width, m.height});
    }
    void OnLayout(void* data) override {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        FrameSetRect(Menu(), Coord2f{0, 0}, Coord2f{l.width, l.height});
    }

    uint32_t m_kind = GM_CTL_SKILL_LIST_MENU_NONE;
    GmCtlSkListMenuChoice m_choice{ICON_NONE, TEXT_NONE, TEXT_NONE};
};

}  // namespace

// Sort and view values must be in range, while any non-zero deck value counts as 1. A menu without
// a kind has no choices and ends in the fatal case, so SetKind must come before Show.
GmCtlSkListMenuChoice GmCtlSkListMenuChoiceOf(uint32_t kind, uint32_t value) {
    switch (kind) {
        case GM_CTL_SKILL_LIST_MENU_SORT:
            ASSERTMSG(value < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
            return SORT[value];
        case GM_CTL_SKILL_LIST_MENU_VIEW:
            ASSERTMSG(value < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
            return VIEW[value];
        case GM_CTL_SKILL_LIST_MENU_DECK: return DECK[value ? 1 : 0];
        default: FATAL("No valid case for switch variable 'm_menuKind'");
    }
    return {};
}

// Translates a choice's icon number into its place on the sheet: view mode 0 has icon 12, which is
// sheet image 4.
uint32_t GmCtlSkListMenuSheetImage(uint32_t icon) {
    ASSERTMSG(icon < std::size(SHEET_IMAGE), "icon < arrsize(s_sheetImage)");
    return SHEET_IMAGE[icon];
}

uintptr_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            s_sheet = FrameImageListCreateFromArt(0, 7, 18, Coord2u{24, 24}, Coord2u{256, 128}, UiArtName(SHEET_ART),
                                                  SHEET_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_sheet);
            // Cleared so that the null checks in Show and Fill do not let a closed handle through.
            s_sheet = nullptr;
            return 0;
        case GM_CTL_SKILL_LIST_MENU_MSG_SORT:
            UiCtlInstanceGet<CMenu>(hdr)->SetKind(GM_CTL_SKILL_LIST_MENU_SORT, word);
            return 0;
        case GM_CTL_SKILL_LIST_MENU_MSG_VIEW:
            UiCtlInstanceGet<CMenu>(hdr)->SetKind(GM_CTL_SKILL_LIST_MENU_VIEW, word);
            return 0;
        case GM_CTL_SKILL_LIST_MENU_MSG_DECK:
            // The message's data is not read; the button starts with deck choice 0.
            UiCtlInstanceGet<CMenu>(hdr)->SetKind(GM_CTL_SKILL_LIST_MENU_DECK, 0);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CMenu>(hdr, data, result);
}

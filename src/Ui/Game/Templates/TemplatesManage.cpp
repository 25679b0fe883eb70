// The template manager: see TemplatesManage.h.
#include "Ui/Game/Templates/TemplatesManage.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Templates/TemplatesFolders.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"

namespace {

// Runs three nested frames: the manager window, a page per template type inside its page control,
// and the rename popup that a page opens. The window keeps no record; a page and a popup each hold
// a small one in the frame's parameter slot, made on create and freed on destroy. A page acts on
// whatever its list reports as selected and resets its buttons from that. Requests travel upwards
// as notifications: the popup asks its page for the folder and type, and a page's Close reaches
// the window through the page control.
constexpr uint32_t CHILD_STYLES = 0x100, BUTTON_STYLES = 0x40100;
constexpr uint32_t TEXT_TAB_SKILLS = 54206, TEXT_TAB_EQUIP = 54205, TEXT_CLOSE = 40, TEXT_DELETE = 54202,
                   TEXT_REFRESH = 59046, TEXT_RENAME = 63266, TEXT_CANCEL = 24, TEXT_PROMPT = 63267,
                   TEXT_RENAME_TITLE = 63268, TEXT_DELETED = 54102, TEXT_DELETE_FILE = 54100, TEXT_DELETE_FAILED = 54101,
                   TEXT_RENAMED = 63269, TEXT_RENAME_FAILED = 63270;
// The window reports this size whatever its contents; the pages are then stretched to the size it
// is really given.
constexpr float DEFAULT_WIDTH = 370, DEFAULT_HEIGHT = 200;
// Limits the name typed in the popup; EditText sizes its buffer from the same constant, so the two
// must change together.
constexpr uint32_t NAME_CHARS = TEMPLATES_LIST_PATH_CHARS;
// A page sends this to the page control; the window finds it as the inner id of a CtlPageNotify,
// not as the notification's own id.
constexpr uint32_t NOTIFY_CLOSE = 7;
// The rename popup's questions to its page.
enum : uint32_t {
    // Shares its value with NOTIFY_CLOSE without a clash: this one goes from the popup to the
    // page, the other from the page to the page control. The sender passes a buffer as data and
    // reads PageNotify's answer from it straight after the call.
    RENAME_ASK_FOLDER = 7,  // data: char16_t[TEMPLATES_LIST_PATH_CHARS]
    RENAME_ASK_TYPE = 8,    // data: uint32_t*
};

// Unpacks a create parameter that is itself a number: data points to a pointer-sized slot whose
// value was cast from an integer, so a page created with reinterpret_cast<void*>(1) gets 1 back.
// The data pointer must not be null.
uint32_t Word(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
}

// ---- The page ----------------------------------------------------------------------------

struct Page {
    FrameId frameId = 0;
    // Set once at creation. It picks the list's folder and answers the popup's RENAME_ASK_TYPE.
    uint32_t type = 0;
};

FrameId Child(FrameId frame, int32_t code) {
    return FrameGetChild(frame, code);
}

// Derives the buttons from the list's current selection, so it may be called after any change
// without knowing what changed.
void UpdateButtons(const Page* p) {
    const TemplatesListSelection s = TemplatesListGetSelection(Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_LIST));
    const FrameId del = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_DELETE);
    const FrameId open = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_OPEN);
    const FrameId rename = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_RENAME);
    // With nothing selected ({0, 1}) Delete stays visible but disabled, and Rename is disabled
    // too; a nonzero id enables both.
    if (s.isTemplate) {
        FrameShow(del, 1);
        FrameEnable(del, s.id ? 1 : 0);
        FrameShow(open, 0);
        FrameEnable(rename, s.id ? 1 : 0);
    } else {
        // A folder can be opened but neither deleted nor renamed here. Id 0 in this branch is the
        // ".." entry.
        FrameShow(del, 0);
        TemplatesFoldersShowOpen(open, s.id);
        FrameEnable(rename, 0);
    }
    FrameInvalidate(p->frameId);
}

void Delete(const Page* p) {
    const TemplatesListSelection s = TemplatesListGetSelection(Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_LIST));
    // UpdateButtons enables Delete only for a template with a nonzero id, so a click should not
    // arrive with anything else selected.
    ASSERTMSG(s.isTemplate && s.id, "selectMsg.isTemplate && selectMsg.id");
    // Name, store and type are read before the deletion because the report needs them and the id
    // no longer names a template afterwards.
    const std::u16string name = AccountCliTemplateGetName(s.id);
    const uint32_t store = AccountCliTemplateGetStore(s.id);
    const uint32_t type = AccountCliTemplateGetType(s.id);
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    const bool deleted = AccountCliTemplateDelete(s.id, &error);
    // Only the file error has a text of its own; every other failure gets the general one.
    const uint32_t text = deleted ? TEXT_DELETED : error == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_DELETE_FILE : TEXT_DELETE_FAILED;
    TemplatesFoldersReport(TextEncode(text, TEXT_PARAM_CODED1, TemplatesGetStoreName(store, type), TEXT_PARAM_LIT2,
                                      name.c_str(), TEXT_PARAM_END));
    if (FrameIsValid(p->frameId))
        UpdateButtons(p);
}

void OpenRename(const Page* p) {
    const TemplatesListSelection s = TemplatesListGetSelection(Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_LIST));
    // Unlike Delete, a selection that is no template is quietly ignored here.
    if (!s.isTemplate || !s.id)
        return;
    // The popup has one fixed child code, so an earlier one is removed before the next is created
    // under it.
    if (const FrameId old = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_POPUP))
        FrameDestroy(old);
    // The template id itself travels as the create parameter, and RenameCreate reads it back with
    // Word. The popup therefore keeps to this template, whatever the list selects later.
    FrameCreate(p->frameId, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL, TEMPLATES_MANAGE_PAGE_CHILD_POPUP,
                TemplatesManageRenameProc, reinterpret_cast<void*>(uintptr_t{s.id}), nullptr);
}

void PageCreate(FrameId self, void** param, void* data) {
    ASSERTMSG(!*param, "!*hdr.param");
    // The record is stored and filled before the children are created, so their notifications can
    // already be handled.
    auto* p = new Page;
    *param = p;
    p->frameId = self;
    p->type = Word(data);
    ASSERTMSG(p->type < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    for (auto [code, text] : {std::pair{TEMPLATES_MANAGE_PAGE_CHILD_CLOSE, TEXT_CLOSE},
                              std::pair{TEMPLATES_MANAGE_PAGE_CHILD_DELETE, TEXT_DELETE},
                              std::pair{TEMPLATES_MANAGE_PAGE_CHILD_OPEN, TEMPLATES_FOLDERS_TEXT_OPEN},
                              std::pair{TEMPLATES_MANAGE_PAGE_CHILD_REFRESH, TEXT_REFRESH},
                              std::pair{TEMPLATES_MANAGE_PAGE_CHILD_RENAME, TEXT_RENAME}})
        FrameCreate(self, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    // The same state UpdateButtons gives for an empty selection: Delete visible but disabled, Open
    // hidden, Rename disabled.
    FrameEnable(Child(self, TEMPLATES_MANAGE_PAGE_CHILD_DELETE), 0);
    FrameShow(Child(self, TEMPLATES_MANAGE_PAGE_CHILD_OPEN), 0);
    FrameEnable(Child(self, TEMPLATES_MANAGE_PAGE_CHILD_RENAME), 0);
    const FrameId list =
        FrameCreate(self, CHILD_STYLES, TEMPLATES_MANAGE_PAGE_CHILD_LIST, TemplatesListProc, nullptr, nullptr);
    // Comes last, when the buttons exist, so that a selection change the list reports while it
    // takes its type can be shown on them.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, reinterpret_cast<void*>(uintptr_t{p->type}), nullptr);
}

void PageLayout(const Page* p, float width, float height) {
    const float buttons = TemplatesFoldersPlaceButtons(
        p->frameId,
        {TEMPLATES_MANAGE_PAGE_CHILD_CLOSE, TEMPLATES_MANAGE_PAGE_CHILD_DELETE, TEMPLATES_MANAGE_PAGE_CHILD_OPEN,
         TEMPLATES_MANAGE_PAGE_CHILD_RENAME},
        TEMPLATES_MANAGE_PAGE_CHILD_REFRESH, width, true);
    // The list fills the page beyond the button row and a gap of 2: with buttons 20 high in a page
    // of 200 it starts at 22 and is 178 high. The clamp keeps a very low page from giving a
    // negative height.
    FrameSetRect(Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_LIST), Coord2f{0, buttons + 2},
                 Coord2f{width, std::max(0.0f, height - buttons - 2)});
    // The popup is a child of the page, so the page places it: measured at the page's width, then
    // centred. A popup 300 wide in a page of 370 starts at 35.
    if (const FrameId popup = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_POPUP)) {
        Coord2f size{};
        FrameMeasure(&size, popup, Coord2f{width, 100000});
        FrameSetRect(popup, Coord2f{(width - size.x) / 2, (height - size.y) / 2}, size);
    }
}

// Handles what the page's children report. The buttons act on clicks only; their other
// notifications are swallowed.
void PageNotify(const Page* p, const FrameNotifyMsg& n) {
    const FrameId list = Child(p->frameId, TEMPLATES_MANAGE_PAGE_CHILD_LIST);
    switch (n.childCode) {
        case TEMPLATES_MANAGE_PAGE_CHILD_CLOSE:
            // The page does not close the window itself: it passes the request up, and
            // TempltManageProc destroys the whole manager.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(p->frameId, NOTIFY_CLOSE, nullptr, nullptr);
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_DELETE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                Delete(p);
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_OPEN:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
                // The opened folder brings a new selection, and the buttons must match it at once.
                UpdateButtons(p);
            }
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_REFRESH:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameSendMsg(list, TEMPLATES_LIST_MSG_REFRESH, nullptr, nullptr);
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_RENAME:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                OpenRename(p);
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_LIST:
            // Activating an entry has no effect in the manager; only selecting and deselecting
            // matter.
            if (n.notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED || n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED)
                UpdateButtons(p);
            return;
        case TEMPLATES_MANAGE_PAGE_CHILD_POPUP:
            // Answers the popup by writing into its buffer, which must hold
            // TEMPLATES_LIST_PATH_CHARS characters. The folder is the one the list shows at the
            // moment of asking, not the one the template was chosen in.
            if (n.notifyId == RENAME_ASK_FOLDER && n.data)
                TemplatesListGetPath(list, static_cast<char16_t*>(n.data));
            else if (n.notifyId == RENAME_ASK_TYPE && n.data)
                *static_cast<uint32_t*>(n.data) = p->type;
            return;
        default: return;
    }
}

// ---- The rename popup --------------------------------------------------------------------

struct Rename {
    FrameId frameId = 0;
    // Never 0: OpenRename refuses to open a popup without a template, and RenameCreate asserts it.
    uint32_t templateId = 0;
};

std::u16string EditText(FrameId edit) {
    // One more than the edit's limit, for the terminator: 260 characters need 261. Zeroed first,
    // so it reads as empty if nothing is written.
    char16_t text[NAME_CHARS + 1] = {};
    CtlEditGetText(edit, NAME_CHARS + 1, text);
    return text;
}

void RenameCreate(FrameId self, void** param, void* data) {
    ASSERTMSG(!*param, "!*hdr.param");
    auto* r = new Rename;
    *param = r;
    r->frameId = self;
    r->templateId = Word(data);
    ASSERTMSG(r->templateId, "templateId");
    FrameAddClass(self, UiCtlDlgProc, UI_DLG_FLAG_TITLE);
    const std::u16string name = AccountCliTemplateGetName(r->templateId);
    // The name is plain text, so it goes into the title as a literal parameter.
    FrameSetTitle(self, TextEncode(TEXT_RENAME_TITLE, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END));
    FrameCreate(self, BUTTON_STYLES, TEMPLATES_MANAGE_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    const FrameId rename = FrameCreate(self, BUTTON_STYLES, TEMPLATES_MANAGE_RENAME_CHILD_RENAME, UiCtlBtnProc,
                                       const_cast<char16_t*>(TextEncodeId(TEXT_RENAME)), nullptr);
    // The edit starts empty and an empty name is not allowed; the edit's change notification
    // enables the button later.
    FrameEnable(rename, 0);
    const FrameId edit = FrameCreate(self, CHILD_STYLES | CTL_EDIT_STYLE_ENABLE_IME, TEMPLATES_MANAGE_RENAME_CHILD_NAME,
                                     UiCtlEditProc, nullptr, nullptr);
    // Keeps the typed name within the buffer EditText reads it into.
    CtlEditSetMaxChars(edit, NAME_CHARS);
    FrameCreate(self, CHILD_STYLES, TEMPLATES_MANAGE_RENAME_CHILD_PROMPT, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_PROMPT)), nullptr);
    // Lets the user type the new name without clicking the field first.
    FrameSetFocus(edit);
}

// Builds the new full name from the list's current folder and the typed name, renames and reports.
// In folder "\A\B\" the name "x" becomes "A\B\x"; at the root, whose path is "\", it stays "x".
void DoRename(const Rename* r) {
    const std::u16string typed = EditText(Child(r->frameId, TEMPLATES_MANAGE_RENAME_CHILD_NAME));
    // The Rename button is enabled only while the edit has text, so an empty name should not get
    // this far.
    ASSERTMSG(!typed.empty(), "templateName[0]");
    // Zeroed so that a question left without an answer yields an empty folder, and the name is
    // then used alone.
    char16_t folder[TEMPLATES_LIST_PATH_CHARS] = {};
    FrameNotifyParent(r->frameId, RENAME_ASK_FOLDER, folder, nullptr);
    // The folder path begins with its backslash; the store's names do not.
    const std::u16string path = std::u16string(folder[0] ? folder + 1 : folder) + typed;
    // The old name has to be read before the rename, since the report shows it beside the new one.
    const std::u16string oldName = AccountCliTemplateGetName(r->templateId);
    const uint32_t store = AccountCliTemplateGetStore(r->templateId);
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // The outcome is judged by error alone, which starts as "none"; the report below depends on
    // that start value.
    AccountCliTemplateRename(r->templateId, path.c_str(), &error);
    // Starts at an invalid type, so the assertion below notices when the page gives no answer.
    uint32_t type = ACCOUNT_TEMPLATE_TYPES;
    FrameNotifyParent(r->frameId, RENAME_ASK_TYPE, &type, nullptr);
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "templateType < ACCOUNT_TEMPLATE_TYPES");
    const char16_t* storeName = TemplatesGetStoreName(store, type);
    // The success text names the old and the new path, the failure text only the old one.
    TemplatesFoldersReport(error == ACCOUNT_TEMPLATE_ERROR_NONE
                               ? TextEncode(TEXT_RENAMED, TEXT_PARAM_CODED1, storeName, TEXT_PARAM_LIT2, oldName.c_str(),
                                            TEXT_PARAM_LIT3, path.c_str(), TEXT_PARAM_END)
                               : TextEncode(TEXT_RENAME_FAILED, TEXT_PARAM_CODED1, storeName, TEXT_PARAM_LIT2,
                                            oldName.c_str(), TEXT_PARAM_END));
}

// Used for measuring and for placing, so both agree on the sizes. The buttons form one row at
// offset 0, and the prompt and the edit share the next.
Coord2f RenameLayout(const Rename* r, float width, bool place) {
    // The font height serves as the gap between the buttons, between prompt and edit, and past the
    // second row, so the spacing grows with the text.
    const float f = FrameGetFontHeight(r->frameId);
    auto measure = [](FrameId child, float w) {
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{w, 100000});
        return size;
    };
    const FrameId cancel = Child(r->frameId, TEMPLATES_MANAGE_RENAME_CHILD_CANCEL);
    const FrameId rename = Child(r->frameId, TEMPLATES_MANAGE_RENAME_CHILD_RENAME);
    const FrameId prompt = Child(r->frameId, TEMPLATES_MANAGE_RENAME_CHILD_PROMPT);
    const FrameId edit = Child(r->frameId, TEMPLATES_MANAGE_RENAME_CHILD_NAME);
    Coord2f cancelSize = measure(cancel, width), renameSize = measure(rename, width);
    // Both buttons are at least 100 wide, however short their text is.
    cancelSize.x = std::max(cancelSize.x, 100.0f);
    renameSize.x = std::max(renameSize.x, 100.0f);
    const float buttons = std::max(cancelSize.y, renameSize.y);
    const Coord2f promptSize = measure(prompt, width);
    const float editX = promptSize.x + f;
    // The edit is measured at the width left beside the prompt, never below 0.
    const Coord2f editSize = measure(edit, std::max(0.0f, width - editX));
    const float row = std::max(promptSize.y, editSize.y);
    if (place) {
        // The buttons line up from the right edge: in a width of 400, with both 100 wide and a
        // font height of 12, Cancel starts at 300 and Rename at 188.
        FrameSetRect(cancel, Coord2f{width - cancelSize.x, 0}, cancelSize);
        FrameSetRect(rename, Coord2f{width - cancelSize.x - f - renameSize.x, 0}, renameSize);
        // Prompt and edit are each centred in the taller one's height: a prompt of 16 in a row of
        // 24 is moved by 4.
        FrameSetRect(prompt, Coord2f{0, buttons + (row - promptSize.y) / 2}, promptSize);
        FrameSetRect(edit, Coord2f{editX, buttons + (row - editSize.y) / 2},
                     Coord2f{std::max(0.0f, width - editX), editSize.y});
    }
    // The result is never narrower than the two buttons and their gap, 212 in the example, even
    // when less width is offered.
    return Coord2f{std::max(width, cancelSize.x + f + renameSize.x), buttons + row + f};
}

}  // namespace

uintptr_t TempltManageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // An open request without a type opens the skills page, as type 2 does.
            const auto* type = data ? *static_cast<const uint32_t* const*>(data) : nullptr;
            const uint32_t initial = type ? *type : ACCOUNT_TEMPLATE_TYPES;
            // The bound is inclusive because the value ACCOUNT_TEMPLATE_TYPES itself is accepted
            // as "no type".
            ASSERTMSG(initial <= ACCOUNT_TEMPLATE_TYPES, "initialTemplateType < ACCOUNT_TEMPLATE_TYPES");
            const FrameId pages = FrameCreate(self, CHILD_STYLES, TEMPLATES_MANAGE_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
            // The type serves twice for each page: as its code in the page control and as its
            // create parameter, which PageCreate reads back with Word.
            for (uint32_t type : {ACCOUNT_TEMPLATE_TYPE_SKILL, ACCOUNT_TEMPLATE_TYPE_EQUIP}) {
                const CtlPageItem item{TextEncodeId(type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TEXT_TAB_SKILLS : TEXT_TAB_EQUIP),
                                       0, static_cast<int32_t>(type), TemplatesManagePageProc,
                                       reinterpret_cast<void*>(uintptr_t{type})};
                FrameSendMsg(pages, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
            }
            // Anything but the equipment type, "no type" included, comes down to page 0. The
            // selection follows the loop because the page must have been added first.
            const uint32_t page = initial == ACCOUNT_TEMPLATE_TYPE_EQUIP ? ACCOUNT_TEMPLATE_TYPE_EQUIP : 0;
            FrameSendMsg(pages, CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(uintptr_t{page}), nullptr);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // The page's notification arrives wrapped: the outer id says that a page sent
            // something, and the inner one says what. Other page notifications go on to the base
            // procedure.
            if (n.childCode == TEMPLATES_MANAGE_CHILD_PAGES && n.notifyId == CTL_PAGE_NOTIFY_PAGE && n.data &&
                static_cast<const CtlPageNotify*>(n.data)->notifyId == NOTIFY_CLOSE) {
                FrameDestroy(self);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // The page control fills the whole window; the pages arrange their own contents.
            FrameSetRect(FrameGetChild(self, TEMPLATES_MANAGE_CHILD_PAGES), Coord2f{0, 0},
                         Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Coord2f{DEFAULT_WIDTH, DEFAULT_HEIGHT};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesManagePageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: PageCreate(self, hdr->param, data); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            // The slot is set to null once the record is freed, so later messages go straight to
            // the base procedure.
            delete static_cast<Page*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* p = hdr->param ? static_cast<Page*>(*hdr->param) : nullptr;
    if (!p)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        // Notifications from the page's children end here, handled or not, and do not reach the
        // base procedure.
        case FRAME_MSG_CHILD_NOTIFY: PageNotify(p, *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            PageLayout(p, layout.width, layout.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesManageRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: RenameCreate(self, hdr->param, data); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete static_cast<Rename*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* r = hdr->param ? static_cast<Rename*>(*hdr->param) : nullptr;
    if (!r)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            switch (n.childCode) {
                case TEMPLATES_MANAGE_RENAME_CHILD_NAME:
                    // Follows each edit: the button is enabled while there is text and disabled
                    // again when the field is emptied.
                    if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                        FrameEnable(Child(self, TEMPLATES_MANAGE_RENAME_CHILD_RENAME),
                                    CtlEditGetTextLength(Child(self, TEMPLATES_MANAGE_RENAME_CHILD_NAME)) ? 1 : 0);
                    return 0;
                case TEMPLATES_MANAGE_RENAME_CHILD_RENAME:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                        // Has to come before the destruction, because it reads the record and the
                        // edit's text. The popup closes whether or not the rename worked; the
                        // report tells the outcome.
                        DoRename(r);
                        FrameDestroy(self);
                    }
                    return 0;
                case TEMPLATES_MANAGE_RENAME_CHILD_CANCEL:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        FrameDestroy(self);
                    return 0;
                default: break;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Only the width counts here: the rows keep their own heights from offset 0, and extra
            // height stays empty.
            RenameLayout(r, layout.width, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = RenameLayout(r, measure.width, false);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

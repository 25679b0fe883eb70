// The template list: see TemplatesList.h.
#include "Ui/Game/Templates/TemplatesList.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesTip.h"
#include "Ui/Game/Templates/TemplatesWait.h"
#include "Ui/UiArt.h"

namespace {

// Lists the templates and folders of one store folder as selectable, sorted rows, together with
// the folder's path. A List holds the type, sub-path and target agent; each row is a frame with
// its own Entry, which checks its template against the agent and notifies the list, and the list
// re-sorts, opens a folder or tells its parent. Choosing a type or refreshing reloads the store;
// if that is not finished at once, a wait frame stands until the loaded broadcast leads to Fill.
// Item codes hold the id above the lowest bit, which is set for templates.
constexpr uint32_t TYPE_NONE = ACCOUNT_TEMPLATE_TYPES;
constexpr uint32_t VIEW_STYLES = 0x20000, LIST_STYLES = 0, PATH_FONT_STYLE = 3, ENTRY_TEXT_STYLES = 0x100;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8, COLOR_GREY = 0xFFA0A0A0,
                   COLOR_GREY_SELECTED = 0xFFB4B4B4;
constexpr float NAME_OFFSET = 20, MIN_HEIGHT = 20, WIDE_TIP = 250, ICON_SIZE = 16;
// The entries' icon sheet: a folder, the parent folder, a template.
constexpr uint32_t ART_ICONS = 400610;
enum : uint32_t { ICON_DIR = 0, ICON_PARENT = 1, ICON_TEMPLATE = 2 };

// Entries: messages, notifications and children.
enum : uint32_t {
    ENTRY_MSG_DESELECT = CTL_TEXTSEL_MSG_DESELECT,
    ENTRY_MSG_SELECT = CTL_TEXTSEL_MSG_SELECT,
    ENTRY_MSG_SET_AGENT = 89,
    ENTRY_MSG_GET = 90,  // result: const Entry**
};
enum : uint32_t {
    ENTRY_NOTIFY_ACTIVATE = 9,
    ENTRY_NOTIFY_ERROR_CHANGED = 10,
};
enum : int32_t { ENTRY_CHILD_NAME = 0, ENTRY_CHILD_HIGHLIGHT = 1 };
enum : uint32_t { KIND_PARENT, KIND_DIR, KIND_TEMPLATE };

// Lives on the stack of AddEntry; EntryCreate copies the fields out during the create message, so
// no row may keep a pointer to it.
struct EntryParam {
    uint32_t kind;
    uint32_t id;
    uint32_t agent;
};

// State of one row, owned by its frame: allocated in EntryCreate and deleted on the destroy
// message.
struct Entry {
    FrameId frameId = 0;
    uint32_t kind = KIND_PARENT;
    uint32_t id = 0;
    uint32_t agent = 0;
    bool selected = false;
    // The template cannot be read or applied to the agent. It picks the grey colours and is part
    // of the sort order, so a change has to reach the list.
    bool error = false;
    std::u16string name;  // shown
    std::u16string full;  // ordered by
};

// The icon sheet, shared by the entries alive.
HFrameImageList s_entryIcons;
uint32_t s_entriesAlive;

void EntryIconsAddRef() {
    // Only the step from 0 to 1 loads the sheet and only the step back to 0 closes it, so each
    // row's create must be matched by exactly one release.
    if (s_entriesAlive++ == 0)
        s_entryIcons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16}, UiArtName(ART_ICONS), 3);
}

void EntryIconsRelease() {
    if (--s_entriesAlive == 0) {
        HandleCloseSafe(s_entryIcons);
        s_entryIcons = nullptr;
    }
}

void EntryPaintIcon(const Entry* e, const FramePaintMsg& paint) {
    if (!(paint.layerMask & 1) || !s_entryIcons)
        return;
    const uint32_t icon = e->kind == KIND_DIR ? ICON_DIR : e->kind == KIND_PARENT ? ICON_PARENT : ICON_TEMPLATE;
    const FrameRect& r = paint.inner;
    // Centres the icon in the row: an inner height of 20 leaves (20 - 16) / 2 = 2 above and below
    // it.
    const float y = r.y0 + (r.y1 - r.y0 - ICON_SIZE) / 2;
    FrameAddContentImage(e->frameId, FrameRect{r.x0, y, r.x0 + ICON_SIZE, y + ICON_SIZE}, s_entryIcons, icon, 0,
                         nullptr);
}

FrameId EntryChild(const Entry* e, int32_t code) {
    return FrameGetChild(e->frameId, code);
}

void EntryLook(const Entry* e) {
    const uint32_t color = e->error ? (e->selected ? COLOR_GREY_SELECTED : COLOR_GREY)
                                    : (e->selected ? COLOR_SELECTED : COLOR_NORMAL);
    FrameSendMsg(EntryChild(e, ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    FrameSendMsg(EntryChild(e, ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT,
                 reinterpret_cast<void*>(uintptr_t{e->selected}), nullptr);
    FrameInvalidate(e->frameId);
}

// Whether the template cannot be applied to the target (unreadable or failing its check).
bool TemplateFails(uint32_t templateId, uint32_t agent) {
    // Without a target agent there is nothing to fail against, so the templates show in the normal
    // colours.
    if (!agent)
        return false;
    if (AccountCliTemplateGetType(templateId) == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // The record is loaded afresh on each call, so after a change the template is judged by
        // its present content.
        AccountTemplateDataSkill data{};
        return !AccountCliTemplateLoadSkill(templateId, &data, nullptr) || !TemplatesSkillsCanApply(agent, data, nullptr);
    }
    AccountTemplateDataEquip data{};
    return !AccountCliTemplateLoadEquip(templateId, &data, nullptr) ||
           !TemplatesEquipmentCanApply(agent, data, nullptr, nullptr);
}

void EntryTip(const Entry* e) {
    // The tip carries the agent it was set with, so it has to be set again when the row's agent
    // changes, as ENTRY_MSG_SET_AGENT does.
    const TemplatesTipParam tip{e->id, e->agent};
    FrameSetTip(e->frameId, 0, TemplatesTipProc, const_cast<TemplatesTipParam*>(&tip), sizeof tip);
}

void EntryCheck(Entry* e, bool tell) {
    if (e->kind != KIND_TEMPLATE)
        return;
    const bool error = TemplateFails(e->id, e->agent);
    // Nothing is repainted or reported unless the result flips, so a broadcast reaching many rows
    // moves just those whose state changed.
    if (error == e->error)
        return;
    e->error = error;
    EntryLook(e);
    if (tell)
        FrameNotifyParent(e->frameId, ENTRY_NOTIFY_ERROR_CHANGED, nullptr, nullptr);
}

void EntryCreate(FrameId self, void** param, void* data) {
    ASSERTMSG(!*param, "!*hdr.param");
    // The create data is the address of a slot that holds the EntryParam pointer, so both levels
    // must be non-null.
    ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
    const auto& p = *static_cast<const EntryParam*>(*static_cast<void* const*>(data));
    auto* e = new Entry;
    *param = e;
    e->frameId = self;
    e->kind = p.kind;
    e->id = p.id;
    e->agent = p.agent;
    switch (e->kind) {
        case KIND_PARENT: e->name = e->full = u".."; break;
        case KIND_DIR: {
            const char16_t* path = AccountCliTemplateGetDirPath(e->id);
            ASSERTMSG(path, "path");
            e->full = path;
            // A path "A\B" is shown as "B", while the full path stays in e->full for sorting and
            // for finding the row again.
            const size_t slash = e->full.rfind(u'\\');
            e->name = slash == std::u16string::npos ? e->full : e->full.substr(slash + 1);
            break;
        }
        default: {
            const char16_t* name = AccountCliTemplateGetName(e->id);
            ASSERTMSG(name, "name");
            e->name = e->full = name;
            break;
        }
    }
    const FrameId text = FrameCreate(self, ENTRY_TEXT_STYLES, ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t*>(e->name.c_str()), nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    const FrameId highlight = FrameCreate(self, 0, ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, nullptr, nullptr);
    FrameSetDepth(highlight, -1);
    if (e->kind == KIND_TEMPLATE) {
        // Stored without notifying the list, since the row is only now being added; the EntryLook
        // call at the end shows the result.
        e->error = TemplateFails(e->id, e->agent);
        EntryTip(e);
        // Folder rows do not register for these broadcasts, as they have no check result that
        // could change.
        FrameRegisterBroadcast(self, UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
        FrameRegisterBroadcast(self, UI_MSG_PROFESSION_SECONDARY_BITS);
    }
    EntryLook(e);
}

// Measuring and placing share this calculation so that they agree; with place false nothing moves.
// A name of 50 by 14 gives a row height of 20, the text at y 3 and a wanted width of 70.
Coord2f EntryLayout(const Entry* e, float width, bool place) {
    Coord2f text{};
    FrameMeasure(&text, EntryChild(e, ENTRY_CHILD_NAME), Coord2f{100000, 100000});
    const float height = std::max(text.y, MIN_HEIGHT);
    if (place) {
        FrameSetRect(EntryChild(e, ENTRY_CHILD_NAME), Coord2f{NAME_OFFSET, (height - text.y) / 2}, text);
        FrameSetRect(EntryChild(e, ENTRY_CHILD_HIGHLIGHT), Coord2f{0, 0}, Coord2f{width, height});
        if (e->kind == KIND_TEMPLATE) {
            // A wide entry shows the tip beside itself; a narrow one below.
            if (width >= WIDE_TIP)
                FrameSetTipPlacement(e->frameId, 3, 10, Coord2f{WIDE_TIP, 0});
            else
                FrameSetTipPlacement(e->frameId, 5, 10, Coord2f{0, 0});
        }
    }
    return Coord2f{text.x + NAME_OFFSET, height};
}

uintptr_t TemplatesListEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case FRAME_MSG_CREATE:
            // The sheet is counted before the entry is built and released after it is deleted, so
            // a living entry has its icons.
            EntryIconsAddRef();
            EntryCreate(self, hdr->param, data);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            // The parameter is cleared along with the delete, so a message that still arrives
            // during destruction goes to the base procedure instead of a freed entry.
            delete static_cast<Entry*>(*hdr->param);
            *hdr->param = nullptr;
            EntryIconsRelease();
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* e = hdr->param ? static_cast<Entry*>(*hdr->param) : nullptr;
    if (!e)
        return FrameCallBaseProc(hdr, data, result);
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case ENTRY_MSG_DESELECT:
        case ENTRY_MSG_SELECT:
            e->selected = hdr->msgId == ENTRY_MSG_SELECT;
            EntryLook(e);
            return 0;
        case ENTRY_MSG_SET_AGENT:
            // An unchanged agent is skipped, which saves loading and checking the template again.
            if (e->agent != word) {
                e->agent = word;
                if (e->kind == KIND_TEMPLATE)
                    EntryTip(e);
                EntryCheck(e, true);
            }
            return 0;
        case ENTRY_MSG_GET: *static_cast<const Entry**>(result) = e; return 0;
        case UI_MSG_ACCOUNT_TEMPLATE_CHANGED:
            // Folder rows do not listen for this, so a folder whose id happens to equal the
            // template's cannot match here.
            if (word == e->id)
                EntryCheck(e, true);
            return 0;
        case UI_MSG_PROFESSION_SECONDARY_BITS:
            // A newly unlocked secondary profession can make a failing template applicable; rows
            // aimed at another agent are not concerned.
            if (data && static_cast<const CharUiProfessionBits*>(data)->agent == e->agent)
                EntryCheck(e, true);
            return 0;
        case FRAME_MSG_MOUSE_HOVER:
            FrameSendMsg(EntryChild(e, ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button != 0)
                break;
            FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
            // Handling the select request may destroy this row. The frame id is therefore tested
            // before the second notification, and e is not touched again. Selection has to come
            // first because the list opens whatever is selected.
            if ((mouse.flags & 1) && FrameIsValid(self))
                FrameNotifyParent(self, ENTRY_NOTIFY_ACTIVATE, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_PAINT: EntryPaintIcon(e, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_GET_INSETS: {
            auto* insets = static_cast<FrameRect*>(result);
            *insets = FrameRect{1, 0, 1, 2};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            EntryLayout(e, layout.width, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = EntryLayout(e, measure.width, false);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A null frame, or one that does not answer the message, gives null. The entry belongs to its
// frame, so the pointer must not be kept past anything that can remove the row.
const Entry* EntryOf(FrameId frame) {
    const Entry* e = nullptr;
    if (frame)
        FrameSendMsg(frame, ENTRY_MSG_GET, nullptr, &e);
    return e;
}

// Whether entry a goes after entry b.
bool EntryAfter(FrameId a, FrameId b) {
    const Entry* ea = EntryOf(a);
    const Entry* eb = EntryOf(b);
    if (!ea || !eb)
        return false;
    // The resulting order is the parent entry, folders, applicable templates, then failing ones,
    // and within a group by full name.
    const bool dirA = ea->kind != KIND_TEMPLATE, dirB = eb->kind != KIND_TEMPLATE;
    // With exactly one folder among the two, a goes after b just when b is the folder.
    if (dirA != dirB)
        return dirB;
    if (dirA && (ea->kind == KIND_PARENT) != (eb->kind == KIND_PARENT))
        return eb->kind == KIND_PARENT;
    if (!dirA && ea->error != eb->error)
        return ea->error;
    // Strictly greater, so two equal names answer false both ways round and neither is asked to go
    // after the other.
    return CtlTextCompareNumeric(ea->full.c_str(), eb->full.c_str()) > 0;
}

// ---- The list ----------------------------------------------------------------------------

struct List {
    FrameId frameId = 0;
    // Begins and ends with a backslash, as in "\A\B\", or is the single backslash of the root.
    // AtRoot, Filter and the cut in Open depend on this form.
    std::u16string subPath = u"\\";
    // Handed to template rows as they are added; 0 means no target, and then no template is marked
    // as failing.
    uint32_t agent = 0;
    // With TYPE_NONE the list stays empty, and neither Refresh nor Fill may run.
    uint32_t type = TYPE_NONE;
    // The selection a fill restores: the entry's kind + 1 (0 none) and full text.
    uint32_t keptKind = 0;
    std::u16string keptFull;
};

FrameId Page(const List* l) {
    return CtlViewGetPage(FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_VIEW));
}

bool AtRoot(const List* l) {
    return l->subPath == u"\\";
}

// The store's filter of the current folder: the sub-path without its leading backslash.
const char16_t* Filter(const List* l) {
    // Points into subPath, so it is valid only until the path next changes. "\A\" gives "A\" and
    // the root gives an empty string.
    return l->subPath.c_str() + 1;
}

void ShowPath(const List* l) {
    std::u16string text;
    if (l->type != TYPE_NONE) {
        char16_t folder[MAX_PATH] = {};
        AccountCliTemplateGetFolder(l->type, folder);
        text = std::u16string(folder) + l->subPath;
    }
    FrameSendMsg(FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_PATH), CTL_TEXT_MSG_SET_TEXT,
                 const_cast<char16_t*>(text.c_str()), nullptr);
}

void AddEntry(const List* l, uint32_t kind, uint32_t id) {
    // Folder and template ids may coincide, and the lowest bit keeps them apart: Selection reads
    // code 11 as template 5, code 10 as folder 5 and code 0 as the parent entry.
    const int32_t code = kind == KIND_TEMPLATE ? TemplatesListTemplateCode(id) : TemplatesListDirCode(id);
    ASSERTMSG(!CtlFrameListGetItemFrameId(Page(l), code), "!CtlFrameListGetItemFrameId(list, childCode)");
    if (kind != KIND_TEMPLATE)
        ASSERTMSG(!(code & 0x1), "!(childCode & 0x1)");
    EntryParam param{kind, id, kind == KIND_TEMPLATE ? l->agent : 0};
    CtlFrameListAddItem(Page(l), 0, code, TemplatesListEntryProc, &param);
}

// The entry frame of a kind and full text, 0 when none.
FrameId FindEntry(const List* l, uint32_t kind, const std::u16string& full) {
    const FrameId page = Page(l);
    for (FrameId item = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); item;
         item = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, item)) {
        const Entry* e = EntryOf(item);
        // The kind is compared too, because a folder and a template can have the same name. Letter
        // case is ignored.
        if (e && e->kind == kind && !StrCmpI(e->full.c_str(), full.c_str(), STR_COUNT_ALL))
            return item;
    }
    return 0;
}

// Fills the list; the selected entry is selected again when it still exists. The store
// gives its records new ids when it reads the folder again, so the entry is found by its
// kind and its name.
void Fill(List* l) {
    ASSERTMSG(l->type != TYPE_NONE, "ACCOUNT_TEMPLATE_TYPES != m_templateType");
    ASSERTMSG(AccountCliTemplateIsReady(l->type), "AccountCliTemplateIsReady(m_templateType)");
    const FrameId page = Page(l);
    // A selection already kept by Refresh wins, since the rows it was read from may be gone by
    // now; the list is asked only when nothing is kept.
    if (!l->keptKind) {
        int32_t code = 0;
        if (CtlFrameListGetSelection(page, &code)) {
            if (const Entry* e = EntryOf(CtlFrameListGetItemFrameId(page, code))) {
                // The parent kind is 0, so one is added to tell it from no selection: the parent
                // is kept as 1, a folder as 2, a template as 3.
                l->keptKind = e->kind + 1;
                l->keptFull = e->full;
            }
        }
    }
    // Comes after the selection is read, which needs the old rows, and before new ones are added,
    // because AddEntry asserts that a code is not yet present.
    FrameSendMsg(page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!AtRoot(l))
        AddEntry(l, KIND_PARENT, 0);
    // The id doubles as the cursor: it starts at 0, and each successful call leaves the next
    // folder's id in it.
    for (uint32_t id = 0; AccountCliTemplateEnumDirs(l->type, Filter(l), &id);)
        AddEntry(l, KIND_DIR, id);
    for (uint32_t id = 0; AccountCliTemplateEnum(l->type, Filter(l), &id);)
        AddEntry(l, KIND_TEMPLATE, id);
    if (l->keptKind) {
        const FrameId entry = FindEntry(l, l->keptKind - 1, l->keptFull);
        // Forgotten whether or not the row was found, so a later fill cannot bring back an old
        // choice, and before the selection message, whose notifications may run other handlers.
        l->keptKind = 0;
        if (entry)
            FrameSendMsg(page, CTL_FRAMELIST_MSG_SET_SELECTION,
                         reinterpret_cast<void*>(intptr_t{FrameGetChildCode(entry)}), nullptr);
    }
    FrameInvalidate(l->frameId);
}

void Refresh(List* l) {
    // Forgetting the templates removes their entries: the selection is kept first.
    const FrameId page = Page(l);
    int32_t code = 0;
    if (CtlFrameListGetSelection(page, &code)) {
        if (const Entry* e = EntryOf(CtlFrameListGetItemFrameId(page, code))) {
            l->keptKind = e->kind + 1;
            l->keptFull = e->full;
        }
    }
    AccountCliTemplateUnloadAll(l->type);
    AccountCliTemplateLoadAll(l->type);
    ShowPath(l);
    // A load that finishes at once is shown here. Otherwise the rows come with
    // UI_MSG_ACCOUNT_TEMPLATES_LOADED, and the kept selection waits in the List until then.
    // Refreshing again in the meantime reuses the wait frame already there.
    if (AccountCliTemplateIsReady(l->type)) {
        Fill(l);
    } else if (!FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_WAIT)) {
        TemplatesWaitParam wait{l->type, 0};
        const FrameId frame =
            FrameCreate(l->frameId, 0, TEMPLATES_LIST_CHILD_WAIT, TemplatesWaitProc, &wait, nullptr);
        FrameSetDepth(frame, 1);
    }
}

TemplatesListSelection Selection(const List* l) {
    int32_t code = 0;
    // No selection is answered as template 0, which differs from the parent entry, folder 0.
    // Callers can rely on isTemplate being 0 only when a folder row is selected.
    if (!CtlFrameListGetSelection(Page(l), &code))
        return {0, 1};
    const uint32_t value = static_cast<uint32_t>(code);
    return (value & 1) ? TemplatesListSelection{value >> 1, 1} : TemplatesListSelection{value >> 1, 0};
}

void Open(List* l) {
    const TemplatesListSelection selection = Selection(l);
    // Also covers the case of no selection, which is answered as a template, so Open then does
    // nothing.
    if (selection.isTemplate)
        return;
    if (selection.id) {
        // The store's folder path starts at the type folder, so the sub-path is rebuilt rather
        // than extended: "A\B" becomes "\A\B\".
        l->subPath = u"\\" + std::u16string(AccountCliTemplateGetDirPath(selection.id)) + u"\\";
    } else {
        // Cut the last folder off: "\A\B\" becomes "\A\".
        const size_t last = l->subPath.rfind(u'\\', l->subPath.size() - 2);
        // The search starts at size - 2 to pass over the closing backslash: in "\A\B\", 5 long, it
        // starts at 3, finds 2 and cuts to 3 characters. The parent row exists only below the
        // root, so there is an earlier backslash to find.
        ASSERTMSG(last != std::u16string::npos, "subDir");
        l->subPath.resize(last + 1);
    }
    ShowPath(l);
    const FrameId self = l->frameId;
    // Without this, Fill would take the folder row just opened as the selection to restore and
    // look for it in the new folder; after going up, another parent row could end up selected.
    FrameSendMsg(Page(l), CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
    Fill(l);
    // Handlers run during the fill may have destroyed the list, so the saved frame id is tested
    // and l is no longer used.
    if (FrameIsValid(self))
        FrameNotifyParent(self, TEMPLATES_LIST_NOTIFY_DESELECTED, nullptr, nullptr);
}

void Select(List* l, const TemplatesListSelection& s) {
    const FrameId page = Page(l);
    // Id 0 as a folder means the parent entry, which the root does not have; there, and for
    // template 0, the request clears the selection.
    if (!s.id && (s.isTemplate || AtRoot(l))) {
        FrameSendMsg(page, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
        return;
    }
    const int32_t code = s.isTemplate ? TemplatesListTemplateCode(s.id) : TemplatesListDirCode(s.id);
    // An id without a row in the current folder is ignored and the present selection stays.
    if (CtlFrameListGetItemFrameId(page, code))
        FrameSendMsg(page, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t{code}), nullptr);
}

void SetType(List* l, uint32_t type) {
    ASSERTMSG(type <= TYPE_NONE, "templateType <= ACCOUNT_TEMPLATE_TYPES");
    if (type == l->type)
        return;
    l->type = type;
    // The wait frame was created for the previous type. Refresh keeps a wait frame it finds, so
    // this one has to go first for the new type to get its own.
    if (const FrameId wait = FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_WAIT))
        FrameDestroy(wait);
    if (type == TYPE_NONE) {
        FrameSendMsg(Page(l), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        ShowPath(l);
        return;
    }
    Refresh(l);
}

void OnPageNotify(List* l, const FrameNotifyMsg& n) {
    const FrameId self = l->frameId;
    switch (n.notifyId) {
        case CTL_FRAMELIST_NOTIFY_SELECTED: {
            const TemplatesListSelection s = Selection(l);
            FrameNotifyParent(self, TEMPLATES_LIST_NOTIFY_SELECTED, const_cast<TemplatesListSelection*>(&s), nullptr);
            return;
        }
        case CTL_FRAMELIST_NOTIFY_DESELECTED: {
            const uint32_t code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
            // Only templates are reported, by their id: code 11 sends 5. A deselected folder row
            // passes silently.
            if (code & 1)
                FrameNotifyParent(self, TEMPLATES_LIST_NOTIFY_DESELECTED, reinterpret_cast<void*>(uintptr_t{code >> 1}),
                                  nullptr);
            return;
        }
        case CTL_FRAMELIST_NOTIFY_ITEM: {
            const auto* item = static_cast<const CtlFrameListItemNotify*>(n.data);
            if (!item)
                return;
            if (item->notifyId == ENTRY_NOTIFY_ERROR_CHANGED) {
                // The failing state is part of the order in EntryAfter, so the row has to be moved
                // to its new place.
                FrameSendMsg(Page(l), CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<void*>(intptr_t{item->code}),
                             nullptr);
            } else if (item->notifyId == ENTRY_NOTIFY_ACTIVATE) {
                // For a template the parent receives the item code, with the id above the lowest
                // bit, not the bare id as on deselection. A folder is opened through the
                // selection, which the row asked for just before activating.
                if (item->code & 1)
                    FrameNotifyParent(self, TEMPLATES_LIST_NOTIFY_ACTIVATED,
                                      reinterpret_cast<void*>(intptr_t{item->code}), nullptr);
                else
                    Open(l);
            }
            return;
        }
        default: return;
    }
}

void OnTemplateAdded(List* l, uint32_t templateId) {
    // While the store is still loading, nothing is added here, because the fill that follows the
    // load will list the template.
    if (AccountCliTemplateGetType(templateId) != l->type || !AccountCliTemplateIsReady(l->type))
        return;
    // The store's name of the template, relative to the type folder.
    for (uint32_t id = 0; AccountCliTemplateEnum(l->type, Filter(l), &id);) {
        // Enumerating with the current folder's filter tells whether the new template belongs in
        // the folder shown; one saved elsewhere gets no row.
        if (id == templateId) {
            AddEntry(l, KIND_TEMPLATE, templateId);
            FrameInvalidate(l->frameId);
            return;
        }
    }
}

void Create(FrameId self, void** param) {
    ASSERTMSG(!*param, "!*hdr.param");
    auto* l = new List;
    *param = l;
    l->frameId = self;
    const CtlViewPageDesc page{LIST_STYLES, CtlFrameListSelectProc, nullptr};
    const FrameId view = FrameCreate(self, VIEW_STYLES, TEMPLATES_LIST_CHILD_VIEW, UiCtlViewProc,
                                     const_cast<CtlViewPageDesc*>(&page), nullptr);
    FrameAddClass(view, UiCtlPanelProc, 0);
    // Set while the page is still empty, so that rows are ordered from the first one on.
    FrameSendMsg(Page(l), CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&EntryAfter), nullptr);
    const FrameId path = FrameCreate(self, 0, TEMPLATES_LIST_CHILD_PATH, CtlTextProc, nullptr, nullptr);
    FrameSendMsg(path, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{PATH_FONT_STYLE}), nullptr);
    // Changes to a single template are not among these, because the rows register for them on
    // their own.
    for (uint32_t msgId :
         {UI_MSG_ACCOUNT_TEMPLATE_ADDED, UI_MSG_ACCOUNT_TEMPLATE_REMOVED, UI_MSG_ACCOUNT_TEMPLATES_LOADED})
        FrameRegisterBroadcast(self, msgId);
}

void Layout(const List* l, float width, float height) {
    const float s = FrameGetFontHeight(l->frameId) / 2;
    const FrameId path = FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_PATH);
    Coord2f size{};
    FrameMeasure(&size, path, Coord2f{width, 100000});
    FrameSetRect(path, Coord2f{0, height - s - size.y}, Coord2f{width, size.y});
    // With a font height of 16 and a path 20 high, a list 300 high puts the path at 272 and leaves
    // the view 264. A list too small for that gets a view of height 0, not a negative one.
    const float viewHeight = std::max(0.0f, height - s - size.y - s);
    FrameSetRect(FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_VIEW), Coord2f{0, 0}, Coord2f{width, viewHeight});
    // The wait frame covers exactly the view, leaving the path visible during a load.
    if (const FrameId wait = FrameGetChild(l->frameId, TEMPLATES_LIST_CHILD_WAIT))
        FrameSetRect(wait, Coord2f{0, 0}, Coord2f{width, viewHeight});
}

}  // namespace

uintptr_t TemplatesListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(self, hdr->param); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete static_cast<List*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* l = hdr->param ? static_cast<List*>(*hdr->param) : nullptr;
    if (!l)
        return FrameCallBaseProc(hdr, data, result);
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case TEMPLATES_LIST_MSG_GET_PATH:
            ASSERTMSG(data, "subDir");
            // The caller's buffer must have room for TEMPLATES_LIST_PATH_CHARS characters.
            StrCopy(static_cast<char16_t*>(data), l->subPath.c_str(), TEMPLATES_LIST_PATH_CHARS);
            return 0;
        case TEMPLATES_LIST_MSG_GET_SELECTION:
            ASSERTMSG(data, "selectMsg");
            *static_cast<TemplatesListSelection*>(data) = Selection(l);
            return 0;
        case TEMPLATES_LIST_MSG_OPEN: Open(l); return 0;
        case TEMPLATES_LIST_MSG_REFRESH:
            if (l->type != TYPE_NONE)
                Refresh(l);
            return 0;
        case TEMPLATES_LIST_MSG_SELECT:
            ASSERTMSG(data, "selectMsg");
            Select(l, *static_cast<const TemplatesListSelection*>(data));
            return 0;
        case TEMPLATES_LIST_MSG_SET_AGENT: {
            // Kept for rows added later; those already present are sent it below and check
            // themselves again.
            l->agent = word;
            const FrameId page = Page(l);
            for (FrameId item = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); item;
                 item = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, item))
                FrameSendMsg(item, ENTRY_MSG_SET_AGENT, data, nullptr);
            return 0;
        }
        case TEMPLATES_LIST_MSG_SET_TYPE: SetType(l, word); return 0;
        case UI_MSG_ACCOUNT_TEMPLATE_ADDED: OnTemplateAdded(l, word); return 0;
        case UI_MSG_ACCOUNT_TEMPLATE_REMOVED: {
            const int32_t code = TemplatesListTemplateCode(word);
            // The broadcast also concerns templates of other types and folders, which have no row
            // here.
            if (CtlFrameListGetItemFrameId(Page(l), code))
                FrameSendMsg(Page(l), CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(intptr_t{code}), nullptr);
            return 0;
        }
        case UI_MSG_ACCOUNT_TEMPLATES_LOADED:
            // Completes a Refresh that found the store not ready; loads of other types are
            // ignored.
            if (word == l->type) {
                if (const FrameId wait = FrameGetChild(self, TEMPLATES_LIST_CHILD_WAIT))
                    FrameDestroy(wait);
                Fill(l);
            }
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == TEMPLATES_LIST_CHILD_VIEW)
                OnPageNotify(l, n);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(l, layout.width, layout.height);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId TemplatesListGetPage(FrameId list) {
    // Gives other windows the frame whose children are the rows, which TemplatesListGetEntryInfo
    // can then describe.
    return CtlViewGetPage(FrameGetChild(list, TEMPLATES_LIST_CHILD_VIEW));
}

bool TemplatesListGetEntryInfo(FrameId entry, TemplatesListEntryInfo* info) {
    // The name handed out points into the row's own string and is valid only while the row exists.
    // On false, info is left untouched.
    const Entry* e = EntryOf(entry);
    if (!e)
        return false;
    *info = TemplatesListEntryInfo{e->name.c_str(), e->error};
    return true;
}

TemplatesListSelection TemplatesListGetSelection(FrameId list) {
    // Preset to the answer for no selection, which stands if the frame does not reply.
    TemplatesListSelection selection{0, 1};
    FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}

void TemplatesListGetPath(FrameId list, char16_t path[TEMPLATES_LIST_PATH_CHARS]) {
    // Ends up as an empty string if the frame does not reply, so the buffer can be read either
    // way.
    path[0] = 0;
    FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, path, nullptr);
}

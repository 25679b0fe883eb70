// The template save dialog: see TemplatesSave.h.
#include "Ui/Game/Templates/TemplatesSave.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesFolders.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x100, BUTTON_STYLES = 0x40100;
constexpr uint32_t TEXT_CLOSE = 24, TEXT_SAVE = 50492, TEXT_REFRESH = 59046, TEXT_NAME_LABEL = 50801,
                   TEXT_TITLE_SKILLS = 58904, TEXT_TITLE_EQUIP = 58903, TEXT_TITLE_NONE = 3, TEXT_SAVED = 50529,
                   TEXT_WRITE_FAILED = 54103, TEXT_BAD_NAME = 54104, TEXT_SOURCE_LEFT = 55528;
// The name field takes as many characters as the list's path buffer holds. Create sets this as the
// field's limit, and Name sizes its buffer from it.
constexpr uint32_t NAME_CHARS = TEMPLATES_LIST_PATH_CHARS;
constexpr uint32_t COLOR_NOTICE = 0xFFFC423B, COLOR_LABEL = 0xFFFFEAB8;

// State of one open dialog, created in Create and deleted on FRAME_MSG_DESTROY. Depending on type,
// either equip or skills holds the data to be saved, and loaded tells whether that data is there
// yet.
struct Dialog {
    FrameId frameId = 0;
    // Out of range on purpose until Create copies the requested type and asserts it.
    uint32_t type = ACCOUNT_TEMPLATE_TYPES;
    // Agent the template is taken from. It is 0 when the data came in the open request, when the
    // agent has no name, or after SourceLeft.
    uint32_t source = 0;
    // Outlives source: the notice and the summary title still use it after the agent has gone.
    std::u16string sourceName;  // coded
    // While false, Save stays disabled and the summary gets no template. Once OnEquipSpec has
    // raised it, later equipment broadcasts are ignored.
    bool loaded = false;
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skills{};
};

FrameId Child(const Dialog* d, int32_t code) {
    return FrameGetChild(d->frameId, code);
}

// The extra element leaves room for the terminator after a name of the full NAME_CHARS that the
// edit field allows.
std::u16string Name(const Dialog* d) {
    char16_t text[NAME_CHARS + 1] = {};
    CtlEditGetText(Child(d, TEMPLATES_SAVE_CHILD_NAME), NAME_CHARS + 1, text);
    return text;
}

// Decides between Save and Open from the list's selection. A template selection shows Save, a
// folder selection hides it and leaves Open to TemplatesFoldersShowOpen. It reads the list and the
// name field, so both must exist before the first call.
void UpdateButtons(const Dialog* d) {
    const FrameId save = Child(d, TEMPLATES_SAVE_CHILD_SAVE);
    const FrameId open = Child(d, TEMPLATES_SAVE_CHILD_OPEN);
    // With nothing to save yet, a disabled Save is shown whatever the list has selected.
    if (!d->loaded) {
        FrameShow(save, 1);
        FrameShow(open, 0);
        FrameEnable(save, 0);
        return;
    }
    const TemplatesListSelection s = TemplatesListGetSelection(Child(d, TEMPLATES_SAVE_CHILD_LIST));
    // This also holds for a selection of {0, 1}, which NameChanged sets for a name that no
    // template has yet. Save is then enabled as long as the field has text.
    if (s.isTemplate) {
        FrameShow(save, 1);
        FrameShow(open, 0);
        FrameEnable(save, CtlEditGetTextLength(Child(d, TEMPLATES_SAVE_CHILD_NAME)) ? 1 : 0);
    } else {
        FrameShow(save, 0);
        TemplatesFoldersShowOpen(open, s.id);
    }
    FrameInvalidate(d->frameId);
}

// Picks the heading in order of preference: the typed name, then a title built from the source's
// name, then a fixed text. The template data follows separately, so the heading can change while
// equipment is still awaited.
void UpdateSummary(const Dialog* d) {
    const FrameId summary = Child(d, TEMPLATES_SAVE_CHILD_SUMMARY);
    const std::u16string name = Name(d);
    if (!name.empty()) {
        // Clears a title set by an earlier pass, for instance one with the source's name, before
        // the typed name is set.
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, nullptr, nullptr);
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_NAME, const_cast<char16_t*>(name.c_str()), nullptr);
    } else if (!d->sourceName.empty()) {
        const uint32_t title = d->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TEXT_TITLE_SKILLS : TEXT_TITLE_EQUIP;
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE,
                     const_cast<char16_t*>(TextEncode(title, TEXT_PARAM_CODED1, d->sourceName.c_str(), TEXT_PARAM_END)),
                     nullptr);
    } else {
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, const_cast<char16_t*>(TextEncodeId(TEXT_TITLE_NONE)),
                     nullptr);
    }
    if (!d->loaded)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, nullptr, nullptr);
    else if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILLS, const_cast<AccountTemplateDataSkill*>(&d->skills),
                     nullptr);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, const_cast<AccountTemplateDataEquip*>(&d->equip),
                     nullptr);
}

void Update(const Dialog* d) {
    UpdateButtons(d);
    UpdateSummary(d);
}

void Select(const Dialog* d, TemplatesListSelection s) {
    FrameSendMsg(Child(d, TEMPLATES_SAVE_CHILD_LIST), TEMPLATES_LIST_MSG_SELECT, &s, nullptr);
}

// Gives the current folder as a prefix for names, dropping the first character of the list's path:
// "\Farm\" becomes "Farm\", and "\" becomes an empty string. Save and NameChanged both rely on
// this form. The zeroed buffer makes an empty path yield an empty string too.
std::u16string Filter(const Dialog* d) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
    TemplatesListGetPath(Child(d, TEMPLATES_SAVE_CHILD_LIST), path);
    return path + 1;
}

// Keeps the list in step with the typed text. A trailing backslash is taken as a request to go to
// a folder, and other text is looked up among the templates of the current folder. Both
// comparisons use StrCmpI.
void NameChanged(Dialog* d) {
    std::u16string name = Name(d);
    const std::u16string filter = Filter(d);
    if (!name.empty() && name.back() == u'\\') {
        name.pop_back();
        // The enumerator moves id on by itself, so the loop has no step of its own; 0 starts it.
        for (uint32_t id = 0; AccountCliTemplateEnumDirs(d->type, filter.c_str(), &id);) {
            // Cuts the current folder off the directory path so that only the last part is
            // compared. With the filter "Farm\" (5 characters), "Farm\Solo" becomes "Solo", which
            // matches the typed "Solo\" once its backslash is removed.
            const char16_t* path = AccountCliTemplateGetDirPath(id) + filter.size();
            if (!StrCmpI(path, name.c_str(), STR_COUNT_ALL)) {
                Select(d, {id, 0});
                // The typed text was a folder, not a template name, so the field is emptied for
                // the name to come.
                CtlEditSetText(Child(d, TEMPLATES_SAVE_CHILD_NAME), u"");
                return Update(d);
            }
        }
        // Typing "..\" selects folder id 0, but only below the root, where the filter is not
        // empty.
        if (name == u".." && !filter.empty()) {
            Select(d, {0, 0});
            CtlEditSetText(Child(d, TEMPLATES_SAVE_CHILD_NAME), u"");
            return Update(d);
        }
        return;
    }
    uint32_t found = 0;
    // Testing found before the enumerator ends the search at the first match.
    for (uint32_t id = 0; !found && AccountCliTemplateEnum(d->type, filter.c_str(), &id);)
        if (!StrCmpI(AccountCliTemplateGetName(id), name.c_str(), STR_COUNT_ALL))
            found = id;
    // With no match this selects {0, 1}: a template without an id, meaning a new name.
    // UpdateButtons then still offers Save.
    Select(d, {found, 1});
    Update(d);
}

// Writes the loaded data to the local store under the current folder plus the typed name, then
// reports the outcome. The name must not be empty; UpdateButtons enables Save only when the field
// has text.
void Save(Dialog* d) {
    const std::u16string name = Name(d);
    ASSERTMSG(!name.empty(), "templateName[0]");
    const std::u16string path = Filter(d) + name;
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    const bool saved =
        d->type == ACCOUNT_TEMPLATE_TYPE_SKILL
            ? AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, path.c_str(), &d->skills, &error)
            : AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, path.c_str(), &d->equip, &error);
    // Only a file error reports a failed write; any other failure is reported as a bad name.
    const uint32_t text = saved ? TEXT_SAVED : error == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_WRITE_FAILED : TEXT_BAD_NAME;
    TemplatesFoldersReport(TextEncode(text, TEXT_PARAM_CODED1,
                                      TemplatesGetStoreName(ACCOUNT_TEMPLATE_STORE_LOCAL, d->type), TEXT_PARAM_LIT2,
                                      path.c_str(), TEXT_PARAM_END));
}

// Completes the request Create made for the source's equipment. The broadcast may concern any
// inventory, so the source's own is looked up again and compared. Skill dialogs, dialogs without a
// source and those already loaded ignore it.
void OnEquipSpec(Dialog* d, uint32_t inventory) {
    if (d->loaded || !d->source || d->type != ACCOUNT_TEMPLATE_TYPE_EQUIP)
        return;
    if (inventory != GmItemGetInventory(d->source) || !TemplatesEquipmentFromInventory(inventory, &d->equip))
        return;
    // Raised only after the conversion succeeded; a failed one leaves the dialog waiting for
    // another broadcast.
    d->loaded = true;
    Update(d);
}

// Handles the departure of the source agent. Data already loaded is the dialog's own copy and can
// still be saved, so nothing else changes then. Otherwise the dialog stays without data and shows
// a notice.
void SourceLeft(Dialog* d) {
    // Cleared first, so a late equipment broadcast is ignored and a second departure message
    // cannot create another notice.
    d->source = 0;
    if (d->loaded)
        return;
    const FrameId notice = FrameCreate(d->frameId, CHILD_STYLES, TEMPLATES_SAVE_CHILD_NOTICE, CtlTextProc,
                                       const_cast<char16_t*>(TextEncode(TEXT_SOURCE_LEFT, TEXT_PARAM_CODED1,
                                                                        d->sourceName.c_str(), TEXT_PARAM_END)),
                                       nullptr);
    FrameAddClass(notice, UiCtlTipProc, 0);
    FrameSendMsg(notice, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_NOTICE), nullptr);
    FrameSetMouseFlags(notice, 0, ~0u);
    // Layout centres the notice within the list's area, so the two overlap and their depth
    // matters.
    FrameSetDepth(notice, 1);
    FrameSendMsg(Child(d, TEMPLATES_SAVE_CHILD_LIST), TEMPLATES_LIST_MSG_SET_AGENT, nullptr, nullptr);
    UpdateButtons(d);
}

// Builds the dialog from the open request, which data points to through a second pointer. The
// request's contents are copied, so nothing here refers to it afterwards. With a source agent the
// data is read from the agent; without one it comes from the request itself.
void Create(FrameId self, void** param, void* data) {
    ASSERTMSG(!*param, "!*hdr.param");
    ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
    const auto& open = *static_cast<const TemplatesSaveOpen*>(*static_cast<void* const*>(data));
    auto* d = new Dialog;
    *param = d;
    d->frameId = self;
    d->type = open.type;
    ASSERTMSG(d->type < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    d->source = open.sourceAgent;
    // Assumed ready; the branches below lower it when the name or inventory is missing or when
    // equipment must first be requested.
    d->loaded = true;
    if (d->source) {
        // The name comes from the server: without it there is nothing to save.
        const char16_t* name = CharCliAgentGetName(d->source);
        if (!name) {
            LogMsgAnsi(LOG_TYPE_ERROR, "TempltSave (agent %u): no name; nothing can be saved", d->source);
            // Without a source, neither the departure message nor an equipment broadcast has any
            // effect, so the dialog stays unloaded.
            d->source = 0;
            d->loaded = false;
        } else {
            // The name is coded text, so its length is taken from TextCodedWords.
            d->sourceName.assign(name, TextCodedWords(name));
            if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
                TemplatesSkillsFromAgent(d->source, &d->skills);
            } else if (const uint32_t inventory = GmItemGetInventory(d->source)) {
                // Equipment arrives later: OnEquipSpec fills equip and raises the flag when the
                // broadcast for this inventory comes in.
                d->loaded = false;
                ItemCliRequestEquipSpec(inventory);
            } else {
                LogMsgAnsi(LOG_TYPE_ERROR, "TempltSave (agent %u): no inventory; nothing can be saved", d->source);
                d->loaded = false;
            }
        }
    } else if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        d->skills = open.skills;
    } else {
        d->equip = open.equip;
    }
    for (auto [code, text] : {std::pair{TEMPLATES_SAVE_CHILD_CLOSE, TEXT_CLOSE},
                              std::pair{TEMPLATES_SAVE_CHILD_SAVE, TEXT_SAVE},
                              std::pair{TEMPLATES_SAVE_CHILD_OPEN, TEMPLATES_FOLDERS_TEXT_OPEN}})
        FrameCreate(self, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    const FrameId name =
        FrameCreate(self, CHILD_STYLES | CTL_EDIT_STYLE_ENABLE_IME, TEMPLATES_SAVE_CHILD_NAME, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(name, NAME_CHARS);
    const FrameId list = FrameCreate(self, CHILD_STYLES, TEMPLATES_SAVE_CHILD_LIST, TemplatesListProc, nullptr, nullptr);
    // The type travels in the pointer value itself, not behind a pointer; the source agent is
    // passed to the summary the same way.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, reinterpret_cast<void*>(uintptr_t{d->type}), nullptr);
    const FrameId summary = FrameCreate(self, CHILD_STYLES | TEMPLATES_SUMMARY_STYLE_CODE_BUTTON,
                                        TEMPLATES_SAVE_CHILD_SUMMARY, TemplatesSummaryProc, nullptr, nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{d->source}), nullptr);
    FrameCreate(self, BUTTON_STYLES, TEMPLATES_SAVE_CHILD_REFRESH, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_REFRESH)), nullptr);
    const FrameId label = FrameCreate(self, CHILD_STYLES, TEMPLATES_SAVE_CHILD_LABEL, CtlTextProc,
                                      const_cast<char16_t*>(TextEncodeId(TEXT_NAME_LABEL)), nullptr);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_LABEL), nullptr);
    // Has to follow the creation of the children, since it reads the name field and the list and
    // writes to the buttons and the summary.
    Update(d);
    FrameRegisterBroadcast(self, UI_MSG_HERO_DEACTIVATED);
    FrameRegisterBroadcast(self, UI_MSG_ITEM_EQUIP_SPEC);
}

// The height of 100000 serves as no practical limit, so the child's size depends on the width
// alone.
Coord2f Measure(FrameId child, float width) {
    Coord2f size{};
    FrameMeasure(&size, child, Coord2f{width, 100000});
    return size;
}

// Serves both measuring and placing, so the two use the same sizes. Offsets start at the button
// row, followed by the name row and the list, with the summary at the far edge. Without place, no
// frame is moved by the code here and height is unused.
Coord2f Layout(const Dialog* d, float width, float height, bool place) {
    const float buttons =
        TemplatesFoldersPlaceButtons(d->frameId,
                                     {TEMPLATES_SAVE_CHILD_CLOSE, TEMPLATES_SAVE_CHILD_SAVE, TEMPLATES_SAVE_CHILD_OPEN},
                                     TEMPLATES_SAVE_CHILD_REFRESH, width, place);
    const Coord2f label = Measure(Child(d, TEMPLATES_SAVE_CHILD_LABEL), width);
    const float boxX = 2 + label.x + 5;
    // The field gets what the label leaves over. At width 300 with a label of 40, it starts at 47
    // and is 253 wide; a very narrow dialog gives 0 rather than a negative width.
    const Coord2f box = Measure(Child(d, TEMPLATES_SAVE_CHILD_NAME), std::max(0.0f, width - boxX));
    const float rowBottom = buttons + 2, rowHeight = std::max(label.y, box.y);
    const Coord2f summary = Measure(Child(d, TEMPLATES_SAVE_CHILD_SUMMARY), width);
    if (place) {
        FrameSetRect(Child(d, TEMPLATES_SAVE_CHILD_LABEL), Coord2f{2, rowBottom + (rowHeight - label.y) / 2}, label);
        FrameSetRect(Child(d, TEMPLATES_SAVE_CHILD_NAME), Coord2f{boxX, rowBottom + (rowHeight - box.y) / 2},
                     Coord2f{std::max(0.0f, width - boxX), box.y});
        FrameSetRect(Child(d, TEMPLATES_SAVE_CHILD_SUMMARY), Coord2f{0, height - summary.y},
                     Coord2f{width, summary.y});
        const float listBottom = rowBottom + rowHeight + 3;
        // The list takes the remaining space. With height 400, buttons 30, row 20 and summary 80,
        // it starts at 55 and is 400 - 80 - 4 - 55 = 261 high.
        const Coord2f listSize{width, std::max(0.0f, height - summary.y - 4 - listBottom)};
        FrameSetRect(Child(d, TEMPLATES_SAVE_CHILD_LIST), Coord2f{0, listBottom}, listSize);
        // Exists only after SourceLeft had to create it.
        if (const FrameId notice = Child(d, TEMPLATES_SAVE_CHILD_NOTICE)) {
            const Coord2f size = Measure(notice, width);
            FrameSetRect(notice, Coord2f{(width - size.x) / 2, listBottom + (listSize.y - size.y) / 2}, size);
        }
    }
    // Asks for enough height to give the list 120. With buttons 30, row 20 and summary 80 that is
    // 259, and placing at 259 leaves 259 - 80 - 4 - 55 = 120.
    return Coord2f{width, std::round(buttons + 120 + 2 + rowHeight + summary.y + 4 + 3)};
}

}  // namespace

// Creation and destruction are handled first, because they set up and remove the Dialog that all
// other cases need. Messages without a Dialog go to the base procedure.
uintptr_t TempltSaveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(self, hdr->param, data); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete static_cast<Dialog*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* d = hdr->param ? static_cast<Dialog*>(*hdr->param) : nullptr;
    if (!d)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            const FrameId list = Child(d, TEMPLATES_SAVE_CHILD_LIST);
            switch (n.childCode) {
                case TEMPLATES_SAVE_CHILD_CLOSE:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        FrameDestroy(self);
                    return 0;
                case TEMPLATES_SAVE_CHILD_OPEN:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                        // Opening a folder can change the list's path and selection, so the
                        // buttons and summary are refreshed afterwards.
                        FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
                        Update(d);
                    }
                    return 0;
                case TEMPLATES_SAVE_CHILD_SAVE:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                        Save(d);
                        // Closes after a failed save as well; Save has already reported the
                        // outcome.
                        FrameDestroy(self);
                    }
                    return 0;
                case TEMPLATES_SAVE_CHILD_REFRESH:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        FrameSendMsg(list, TEMPLATES_LIST_MSG_REFRESH, nullptr, nullptr);
                    return 0;
                case TEMPLATES_SAVE_CHILD_NAME:
                    if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                        NameChanged(d);
                    } else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER) {
                        for (int32_t code : {TEMPLATES_SAVE_CHILD_SAVE, TEMPLATES_SAVE_CHILD_OPEN})
                            if (FrameIsShown(Child(d, code)))
                                FrameSendMsg(Child(d, code), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                    } else if (n.notifyId == CTL_EDIT_NOTIFY_ESCAPE) {
                        FrameSetFocus(0);
                    }
                    return 0;
                case TEMPLATES_SAVE_CHILD_LIST:
                    if (n.notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED) {
                        Update(d);
                    } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
                        // Save is hidden while a folder is selected, so activating a folder must
                        // not trigger it.
                        if (FrameIsShown(Child(d, TEMPLATES_SAVE_CHILD_SAVE)))
                            FrameSendMsg(Child(d, TEMPLATES_SAVE_CHILD_SAVE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                    } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED && n.data) {
                        const auto& s = *static_cast<const TemplatesListSelection*>(n.data);
                        const FrameId name = Child(d, TEMPLATES_SAVE_CHILD_NAME);
                        // A selection with id 0 leaves the text alone. NameChanged selects {0, 1}
                        // for a new name, and clearing the field then would wipe what the user is
                        // typing.
                        if (s.isTemplate && s.id)
                            CtlEditSetText(name, AccountCliTemplateGetName(s.id));
                        else if (!s.isTemplate && s.id)
                            CtlEditSetText(name, u"");
                        Update(d);
                    }
                    return 0;
                default: break;
            }
            break;
        }
        case UI_MSG_HERO_DEACTIVATED:
            // The broadcast covers other heroes too; only the one this dialog was opened for
            // matters.
            if (data && d->source && static_cast<const CharHeroActive*>(data)->agent == d->source)
                SourceLeft(d);
            return 0;
        case UI_MSG_ITEM_EQUIP_SPEC:
            if (data)
                OnEquipSpec(d, static_cast<const UiMsgInventory*>(data)->owner);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(d, layout.width, layout.height, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Layout(d, measure.width, 0, false);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The template load dialog: see TemplatesLoad.h.
#include "Ui/Game/Templates/TemplatesLoad.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Game/Templates/TemplatesFolders.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesSummary.h"
#include "Ui/Services/UiTip.h"

namespace {

// Runs the load dialog's frame. The create message builds a Dialog record in the frame's parameter
// slot; later messages work on it until destroy frees it. The list child drives the rest: on its
// notifications UpdateButtons reads the selection back, asks CanLoad and sets the Load and Open
// buttons, and the summary child is told which template to show. Load checks once more, applies
// the template, reports the outcome as text and destroys the frame. These steps share the record's
// target, and a zero there turns loading off.
constexpr uint32_t CHILD_STYLES = 0x100, BUTTON_STYLES = 0x40100;
constexpr uint32_t TEXT_CLOSE = 24, TEXT_LOAD = 50491, TEXT_REFRESH = 59046, TEXT_LOADED = 50524,
                   TEXT_BAD_CODE = 54096, TEXT_NO_FILE = 54097, TEXT_FAILED = 54098, TEXT_TARGET_LEFT = 54099;
// CanLoad presets the equipment check's profession output to this value; finding it unchanged
// afterwards is read as "no profession named".
constexpr uint32_t PROFESSION_NONE = 11;
constexpr uint32_t COLOR_NOTICE = 0xFFFC423B;

struct Dialog {
    FrameId frameId = 0;
    // Starts out of range on purpose: Create replaces it and asserts that the result is below
    // ACCOUNT_TEMPLATE_TYPES.
    uint32_t type = ACCOUNT_TEMPLATE_TYPES;
    // Zero means nothing can be loaded. Create sets it only when the agent has a name, TargetLeft
    // clears it, and nothing sets it again.
    uint32_t target = 0;
    // A copy of its own, because TargetLeft still needs the name after it has cleared the target.
    std::u16string targetName;  // coded
};

FrameId Child(const Dialog* d, int32_t code) {
    return FrameGetChild(d->frameId, code);
}

// Whether the template can be loaded onto the target; the reason's text when its check
// failed for the profession or the secondary profession.
bool CanLoad(const Dialog* d, uint32_t templateId, const char16_t** tip) {
    *tip = nullptr;
    // Id 0 arrives here when nothing is selected, as the list then reports {0, 1}.
    if (!templateId || !d->target)
        return false;
    uint32_t reason = 0;
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill data{};
        if (!AccountCliTemplateLoadSkill(templateId, &data, nullptr))
            return false;
        // The party lock is asked only once the template itself fits, so a locked party refuses
        // without any reason text.
        if (TemplatesSkillsCanApply(d->target, data, &reason))
            return !PartyCliIsLocked();
        // Other reason bits leave the tip null: the button is then disabled without an
        // explanation.
        if (reason & (TEMPLATES_APPLY_ERROR_PROFESSION | TEMPLATES_APPLY_ERROR_SECONDARY))
            *tip = TemplatesSkillsGetErrorText(d->target, reason, data.profPrimary, data.profSecondary);
        return false;
    }
    AccountTemplateDataEquip data{};
    if (!AccountCliTemplateLoadEquip(templateId, &data, nullptr))
        return false;
    uint32_t profession = PROFESSION_NONE;
    // Equipment passes on this check alone; the party lock plays no part here.
    if (TemplatesEquipmentCanApply(d->target, data, &reason, &profession))
        return true;
    // The preset value is turned into 0 before it reaches the text, and the secondary profession
    // is passed as 0 because this check gives back a single profession.
    if (reason & (TEMPLATES_APPLY_ERROR_PROFESSION | TEMPLATES_APPLY_ERROR_SECONDARY))
        *tip = TemplatesSkillsGetErrorText(d->target, reason, profession == PROFESSION_NONE ? 0 : profession, 0);
    return false;
}

// Works from the list's current selection and not from a notification's data, so it can follow any
// event: a new selection, an opened folder, a lock change or the target leaving.
void UpdateButtons(Dialog* d) {
    const TemplatesListSelection s = TemplatesListGetSelection(Child(d, TEMPLATES_LOAD_CHILD_LIST));
    const FrameId load = Child(d, TEMPLATES_LOAD_CHILD_LOAD);
    bool canLoad = false;
    const char16_t* tip = nullptr;
    // "Nothing selected" ({0, 1}) takes this branch too: Load stays visible, and CanLoad refuses
    // id 0, so it ends up disabled.
    if (s.isTemplate) {
        FrameShow(load, 1);
        FrameShow(Child(d, TEMPLATES_LOAD_CHILD_OPEN), 0);
        canLoad = CanLoad(d, s.id, &tip);
    } else {
        // For a folder canLoad stays false, so the hidden Load button is disabled as well. The
        // handler for activated entries relies on that to keep folders away from Load.
        FrameShow(load, 0);
        TemplatesFoldersShowOpen(Child(d, TEMPLATES_LOAD_CHILD_OPEN), s.id);
    }
    // The tip's size is given in bytes: a coded text of 5 words passes 10. Without a reason the
    // tip is cleared, or the one of an earlier selection would remain.
    if (tip)
        FrameSetTip(load, 0, UiTipTextProc, const_cast<char16_t*>(tip),
                    TextCodedWords(tip) * static_cast<uint32_t>(sizeof(char16_t)));
    else
        FrameClearTip(load);
    FrameEnable(load, canLoad ? 1 : 0);
    FrameInvalidate(d->frameId);
}

void Load(Dialog* d) {
    const TemplatesListSelection s = TemplatesListGetSelection(Child(d, TEMPLATES_LOAD_CHILD_LIST));
    // Holds because both ways in need an enabled Load button, which UpdateButtons grants only for
    // a template with a nonzero id.
    ASSERTMSG(s.isTemplate && s.id, "templateId");
    if (!d->target)
        return;
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    bool loaded;
    // The check runs again: the target or the party may have changed since the buttons were
    // set, and a template failing its check is never applied.
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill data{};
        loaded = AccountCliTemplateLoadSkill(s.id, &data, &error);
        // A template that was read but may not be applied ends here without a report: the dialog
        // stays open and its buttons are brought up to date. A failed read goes on to the report
        // below.
        if (loaded && (!TemplatesSkillsCanApply(d->target, data, nullptr) || PartyCliIsLocked()))
            return UpdateButtons(d);
        if (loaded)
            TemplatesSkillsApply(d->target, data);
    } else {
        AccountTemplateDataEquip data{};
        loaded = AccountCliTemplateLoadEquip(s.id, &data, &error);
        if (loaded && !TemplatesEquipmentCanApply(d->target, data, nullptr, nullptr))
            return UpdateButtons(d);
        if (loaded)
            TemplatesEquipmentApply(d->target, data);
    }
    // Only the code and file errors have a text of their own; any other failure falls to
    // TEXT_FAILED.
    const uint32_t text = loaded                                 ? TEXT_LOADED
                          : error == ACCOUNT_TEMPLATE_ERROR_CODE ? TEXT_BAD_CODE
                          : error == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_NO_FILE
                                                                 : TEXT_FAILED;
    const std::u16string name = AccountCliTemplateGetName(s.id);
    // The target's name is already coded text and goes in as a coded parameter, while the
    // template's name is plain text and goes in as a literal.
    TemplatesFoldersReport(TextEncode(text, TEXT_PARAM_CODED1, d->targetName.c_str(), TEXT_PARAM_CODED2,
                                      TemplatesGetStoreName(AccountCliTemplateGetStore(s.id), d->type),
                                      TEXT_PARAM_LIT3, name.c_str(), TEXT_PARAM_END));
    // Reached after a failed read as well as after a success. Destroying the frame leads to the
    // deletion of d, so this has to stay the last use of it.
    FrameDestroy(d->frameId);
}

// Acts once per dialog: the caller requires a nonzero target and the first line clears it, so a
// second notice is never created.
void TargetLeft(Dialog* d) {
    d->target = 0;
    const FrameId notice = FrameCreate(d->frameId, CHILD_STYLES, TEMPLATES_LOAD_CHILD_NOTICE, CtlTextProc,
                                       const_cast<char16_t*>(TextEncode(TEXT_TARGET_LEFT, TEXT_PARAM_CODED1,
                                                                        d->targetName.c_str(), TEXT_PARAM_END)),
                                       nullptr);
    FrameAddClass(notice, UiCtlTipProc, 0);
    // The message takes the colour by address, which is why a named constant is passed.
    FrameSendMsg(notice, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&COLOR_NOTICE), nullptr);
    FrameSetMouseFlags(notice, 0, ~0u);
    FrameSetDepth(notice, 1);
    // Null data is agent 0, "no target", for both children.
    FrameSendMsg(Child(d, TEMPLATES_LOAD_CHILD_LIST), TEMPLATES_LIST_MSG_SET_AGENT, nullptr, nullptr);
    FrameSendMsg(Child(d, TEMPLATES_LOAD_CHILD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_AGENT, nullptr, nullptr);
    UpdateButtons(d);
}

// The data points to a slot holding the opener's GmTemplateLoad pointer, and both levels must be
// set. What is needed from the request is copied, so the Dialog keeps no pointer to it.
void Create(FrameId self, void** param, void* data) {
    ASSERTMSG(!*param, "!*hdr.param");
    ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
    const auto& open = *static_cast<const GmTemplateLoad*>(*static_cast<void* const*>(data));
    // Stored in the slot before any child exists, so a message arriving while the children are
    // created already finds the record.
    auto* d = new Dialog;
    *param = d;
    d->frameId = self;
    d->type = open.selector;
    ASSERTMSG(d->type < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    // Without a target, or with one whose name the server never sent, the dialog stays
    // open but loads nothing.
    if (const char16_t* name = open.agent ? CharCliAgentGetName(open.agent) : nullptr) {
        // The length comes from TextCodedWords because the name is coded text, not plain
        // characters.
        d->targetName.assign(name, TextCodedWords(name));
        d->target = open.agent;
    } else {
        LogMsgAnsi(LOG_TYPE_ERROR, "TempltLoad (agent %u): no name; nothing can be loaded", open.agent);
    }
    for (auto [code, text] : {std::pair{TEMPLATES_LOAD_CHILD_CLOSE, TEXT_CLOSE},
                              std::pair{TEMPLATES_LOAD_CHILD_LOAD, TEXT_LOAD},
                              std::pair{TEMPLATES_LOAD_CHILD_OPEN, TEMPLATES_FOLDERS_TEXT_OPEN},
                              std::pair{TEMPLATES_LOAD_CHILD_REFRESH, TEXT_REFRESH}})
        FrameCreate(self, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    const FrameId summary = FrameCreate(self, CHILD_STYLES | TEMPLATES_SUMMARY_STYLE_CODE_BUTTON,
                                        TEMPLATES_LOAD_CHILD_SUMMARY, TemplatesSummaryProc, nullptr, nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{d->target}), nullptr);
    const FrameId list =
        FrameCreate(self, CHILD_STYLES, TEMPLATES_LOAD_CHILD_LIST, TemplatesListProc, nullptr, nullptr);
    // The agent goes before the type, so the list already knows its target when it is given
    // templates to show.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{d->target}), nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, reinterpret_cast<void*>(uintptr_t{d->type}), nullptr);
    // Needs the list and the buttons in place: it reads the one and sets the others.
    UpdateButtons(d);
    FrameRegisterBroadcast(self, UI_MSG_HERO_DEACTIVATED);
    FrameRegisterBroadcast(self, UI_MSG_PARTY_LOCK_CHANGED);
}

// Serves both measuring and placing; with place false it moves nothing and ignores height. Offsets
// stack up from the button row: with buttons 20 high and a summary of 50, the summary sits at 21
// and the list at 74.
Coord2f Layout(const Dialog* d, float width, float height, bool place) {
    const float buttonsHeight =
        TemplatesFoldersPlaceButtons(d->frameId,
                                     {TEMPLATES_LOAD_CHILD_CLOSE, TEMPLATES_LOAD_CHILD_LOAD, TEMPLATES_LOAD_CHILD_OPEN},
                                     TEMPLATES_LOAD_CHILD_REFRESH, width, place);
    const FrameId summary = Child(d, TEMPLATES_LOAD_CHILD_SUMMARY);
    Coord2f summarySize{};
    // The very large height lets the summary answer with the height it wants at this width.
    FrameMeasure(&summarySize, summary, Coord2f{width, 100000});
    const float summaryBottom = buttonsHeight + 1;
    const float listBottom = summaryBottom + summarySize.y + 3;
    if (place) {
        FrameSetRect(summary, Coord2f{0, summaryBottom}, Coord2f{width, summarySize.y});
        // The list takes what is left, 226 of a height of 300 in the example above, and never less
        // than 0 in a dialog too small for the rest.
        const Coord2f listSize{width, std::max(0.0f, height - listBottom)};
        FrameSetRect(Child(d, TEMPLATES_LOAD_CHILD_LIST), Coord2f{0, listBottom}, listSize);
        // Present only after TargetLeft; it is centred over the list's area, so a notice 200 wide
        // in a width of 300 starts at 50.
        if (const FrameId notice = Child(d, TEMPLATES_LOAD_CHILD_NOTICE)) {
            Coord2f size{};
            FrameMeasure(&size, notice, Coord2f{width, 100000});
            FrameSetRect(notice, Coord2f{(width - size.x) / 2, listBottom + (listSize.y - size.y) / 2}, size);
        }
    }
    // The wanted height reserves 120 for the list: 20 + 120 + 1 + 50 + 3 = 194 in the example.
    return Coord2f{width, std::round(buttonsHeight + 120 + 1 + summarySize.y + 3)};
}

}  // namespace

uintptr_t TempltLoadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(self, hdr->param, data); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            // The slot is set to null after the deletion, so a later message takes the path
            // without a record below.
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
            const FrameId list = Child(d, TEMPLATES_LOAD_CHILD_LIST);
            switch (n.childCode) {
                case TEMPLATES_LOAD_CHILD_CLOSE:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        FrameDestroy(self);
                    return 0;
                case TEMPLATES_LOAD_CHILD_LOAD:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        Load(d);
                    return 0;
                case TEMPLATES_LOAD_CHILD_OPEN:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                        FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
                        // Opening a folder changes what is selected, so the buttons are set again
                        // at once.
                        UpdateButtons(d);
                    }
                    return 0;
                case TEMPLATES_LOAD_CHILD_REFRESH:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                        FrameSendMsg(list, TEMPLATES_LIST_MSG_REFRESH, nullptr, nullptr);
                    return 0;
                case TEMPLATES_LOAD_CHILD_LIST:
                    if (n.notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED) {
                        UpdateButtons(d);
                        // Null data is template id 0, which leaves the summary without a template.
                        FrameSendMsg(Child(d, TEMPLATES_LOAD_CHILD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_TEMPLATE,
                                     nullptr, nullptr);
                    } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
                        // As a press of Load: a disabled button ignores it.
                        if (FrameIsEnabled(Child(d, TEMPLATES_LOAD_CHILD_LOAD)))
                            Load(d);
                    } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED && n.data) {
                        UpdateButtons(d);
                        const auto& s = *static_cast<const TemplatesListSelection*>(n.data);
                        // A selected folder only changes the buttons; the summary is not told of
                        // it here.
                        if (s.isTemplate && s.id)
                            FrameSendMsg(Child(d, TEMPLATES_LOAD_CHILD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_TEMPLATE,
                                         reinterpret_cast<void*>(uintptr_t{s.id}), nullptr);
                    }
                    return 0;
                default: break;
            }
            break;
        }
        case UI_MSG_HERO_DEACTIVATED:
            // Other heroes leaving are ignored, and so is every departure once the target is 0.
            if (data && d->target && static_cast<const CharHeroActive*>(data)->agent == d->target)
                TargetLeft(d);
            return 0;
        // The lock decides whether a skill template may be loaded, so the current selection is
        // judged again.
        case UI_MSG_PARTY_LOCK_CHANGED: UpdateButtons(d); return 0;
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

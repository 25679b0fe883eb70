// The template code dialog: see TemplatesCode.h.
#include "Ui/Game/Templates/TemplatesCode.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x100, BUTTON_STYLES = 0x40100;
constexpr uint32_t TEXT_CLOSE = 24, TEXT_APPLY = 50491, TEXT_SAVE = 50492, TEXT_LINK = 59954, TEXT_CODE_LABEL = 59956,
                   TEXT_NAME_LABEL = 50801, TEXT_NAME_SKILLS = 44160, TEXT_NAME_EQUIP = 59955,
                   TEXT_TITLE_SKILLS = 58904, TEXT_TITLE_EQUIP = 58903;
// Marks the decode request made by ShowCode, so that FRAME_MSG_TEXT_DECODED can recognise its
// answer.
constexpr uint32_t NAME_KEY = 5;
constexpr uint32_t NAME_CHARS = 260, CODE_CHARS = 1024;
constexpr float BOX_WIDTH = 300, BUTTON_MIN_WIDTH = 100;

// One block per dialog, owned by the frame's param slot from Create until FRAME_MSG_DESTROY. The
// type decides whether skills or equip is the template in use.
struct Dialog {
    FrameId frameId = 0;
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skills{};
    std::u16string agentName;  // coded
    // 0 when the dialog was opened with a ready code and name instead of an agent to capture from.
    uint32_t sourceAgent = 0;
    // Until this is set, ShowCode does nothing and RefreshSummary sends the summary a null
    // template.
    bool loaded = false;
    // Starts one past the valid types, a value that the assertion in Create rejects.
    uint32_t type = ACCOUNT_TEMPLATE_TYPES;
};

FrameId Child(const Dialog* d, int32_t code) {
    return FrameGetChild(d->frameId, code);
}

// The buffer has one place more than maxChars for the terminator (261 for a name of 260), and the
// string is then cut at the first null.
std::u16string EditText(FrameId edit, uint32_t maxChars) {
    std::u16string text(maxChars + 1, u'\0');
    CtlEditGetText(edit, maxChars + 1, text.data());
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Works out which buttons may be pressed; Apply, Save and Link make no checks of their own and
// rely on it. Applying needs a valid template and a controlled agent. Skills also need an unlocked
// party, while equipment does not look at the lock.
void UpdateButtons(Dialog* d, bool valid) {
    bool canApply = false;
    const uint32_t own = CharCliAgentGetControlled();
    if (valid && own) {
        canApply = d->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                       ? TemplatesSkillsCanApply(own, d->skills, nullptr) && !PartyCliIsLocked()
                       : TemplatesEquipmentCanApply(own, d->equip, nullptr, nullptr);
    }
    FrameEnable(Child(d, TEMPLATES_CODE_CHILD_APPLY), canApply ? 1 : 0);
    FrameEnable(Child(d, TEMPLATES_CODE_CHILD_SAVE), valid ? 1 : 0);
    // The link carries the name, so a valid code alone is not enough. This is why a change of the
    // name must also come through here.
    const bool named = CtlEditGetTextLength(Child(d, TEMPLATES_CODE_CHILD_NAME)) > 0;
    FrameEnable(Child(d, TEMPLATES_CODE_CHILD_LINK), valid && named ? 1 : 0);
    // Drops whatever a failed parse may have left behind. ReadCode calls this before
    // RefreshSummary, so the summary is given empty templates for a bad code.
    if (!valid) {
        d->skills = {};
        d->equip = {};
    }
}

void RefreshSummary(Dialog* d) {
    const FrameId summary = Child(d, TEMPLATES_CODE_CHILD_SUMMARY);
    // The title names the agent, so a dialog opened from a code, or for an agent without a name,
    // gets none from here.
    if (d->sourceAgent && !d->agentName.empty()) {
        const uint32_t title = d->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TEXT_TITLE_SKILLS : TEXT_TITLE_EQUIP;
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE,
                     const_cast<char16_t*>(TextEncode(title, TEXT_PARAM_CODED1, d->agentName.c_str(), TEXT_PARAM_END)),
                     nullptr);
    }
    if (d->loaded) {
        if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
            FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILLS, &d->skills, nullptr);
        else
            FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, &d->equip, nullptr);
    } else {
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, nullptr, nullptr);
    }
    FrameInvalidate(d->frameId);
}

void Encode(const Dialog* d, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(&d->skills, code);
    else
        AccountCliTemplateEquipToCode(&d->equip, code);
}

// The way from template to text, the reverse of ReadCode: used once a template has been captured
// from an agent.
void ShowCode(Dialog* d) {
    if (!d->loaded)
        return;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    Encode(d, code);
    CtlEditSetText(Child(d, TEMPLATES_CODE_CHILD_CODE), code);
    // Only the player's own agent gets a suggested name. It arrives later as
    // FRAME_MSG_TEXT_DECODED with NAME_KEY; for another agent the name box is left alone, and Link
    // stays disabled until a name is typed.
    if (d->sourceAgent == CharCliAgentGetControlled()) {
        const uint32_t text = d->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TEXT_NAME_SKILLS : TEXT_NAME_EQUIP;
        FrameDecodeText(d->frameId, TextEncode(text, TEXT_PARAM_CODED1, d->agentName.c_str(), TEXT_PARAM_END),
                        NAME_KEY);
    }
    // The code was just made from the template, so it counts as valid without being parsed again.
    UpdateButtons(d, true);
}

// The way from text to template, run after edits, a decoded name and a party lock change. The
// parser is chosen by the type the dialog was opened with, not by looking at the code.
void ReadCode(Dialog* d) {
    const std::u16string code = EditText(Child(d, TEMPLATES_CODE_CHILD_CODE), CODE_CHARS);
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    const bool valid = d->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                           ? AccountCliTemplateCodeToSkill(code.c_str(), &d->skills, &error)
                           : AccountCliTemplateCodeToEquip(code.c_str(), &d->equip, &error);
    UpdateButtons(d, valid);
    d->loaded = true;
    RefreshSummary(d);
}

// Finishes the equipment capture that Create began with ItemCliRequestEquipSpec.
void OnEquipSpec(Dialog* d, uint32_t inventory) {
    // Once a template is loaded, later equipment notices must not overwrite it, since the player
    // may have edited the code by then.
    if (d->loaded || !d->sourceAgent || d->type != ACCOUNT_TEMPLATE_TYPE_EQUIP || d->agentName.empty())
        return;
    // The notice is a broadcast and can concern another inventory than the one asked for.
    if (inventory != GmItemGetInventory(d->sourceAgent))
        return;
    if (!TemplatesEquipmentFromInventory(inventory, &d->equip)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "TempltCode (agent %u): no equipment of inventory %u", d->sourceAgent, inventory);
        return;
    }
    d->loaded = true;
    ShowCode(d);
    RefreshSummary(d);
}

// Builds the chat text "[name;code]". For example, the name "My [PvE]; build" is reduced to "My
// PvE build", so that the first semicolon is the one that separates it from the code.
void Link(Dialog* d) {
    // The skills are mapped in a copy, because Apply, Save and the summary go on using the
    // dialog's own.
    AccountTemplateDataSkill mapped = d->skills;
    for (uint32_t& skill : mapped.skill)
        skill = TemplatesSkillForTemplate(skill);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(&mapped, code);
    else
        AccountCliTemplateEquipToCode(&d->equip, code);
    // The name may not end the link early or begin another one.
    std::u16string name = EditText(Child(d, TEMPLATES_CODE_CHILD_NAME), NAME_CHARS);
    std::erase_if(name, [](char16_t c) { return c == u'[' || c == u']' || c == u';'; });
    const std::u16string text = u"[" + name + u";" + code + u"]";
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, const_cast<char16_t*>(text.c_str()), nullptr);
}

void Save(const Dialog* d) {
    // The record is a local variable, so a receiver must copy what it wants to keep. Only the
    // template of the dialog's type is filled in.
    TemplatesSaveOpen open{d->type, 0, {}};
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        open.skills = d->skills;
    else
        open.equip = d->equip;
    FrameBroadcast(UI_MSG_TEMPLATES_OPEN_SAVE, &open, nullptr);
}

void Apply(Dialog* d) {
    const uint32_t own = CharCliAgentGetControlled();
    if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        TemplatesSkillsApply(own, d->skills);
    else
        TemplatesEquipmentApply(own, d->equip);
}

// Opens in one of two ways. With a source agent the template is captured and its code shown;
// without one, the given code and name go into the boxes and are parsed. The create parameter is
// reached through a second pointer, which is why data is dereferenced twice.
void Create(FrameId self, void** param, void* data) {
    ASSERTMSG(data && *static_cast<void* const*>(data), "msg.createParam");
    ASSERTMSG(!*param, "!*hdr.param");
    const auto& open = *static_cast<const TemplatesCodeOpen*>(*static_cast<void* const*>(data));
    // Stored in the slot before any child exists, since TempltCodeProc passes messages to the base
    // while the slot is empty.
    auto* d = new Dialog{};
    d->frameId = self;
    *param = d;
    d->type = open.type;
    ASSERTMSG(d->type < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    d->sourceAgent = open.sourceAgent;
    if (d->sourceAgent) {
        if (const char16_t* name = CharCliAgentGetName(d->sourceAgent))
            d->agentName.assign(name, TextCodedWords(name));
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "TempltCode (agent %u): no name; the dialog stays empty", d->sourceAgent);
    } else {
        ASSERTMSG(open.code && open.name, "createParam.code && createParam.name");
    }
    for (auto [code, text] : {std::pair{TEMPLATES_CODE_CHILD_CLOSE, TEXT_CLOSE},
                              std::pair{TEMPLATES_CODE_CHILD_APPLY, TEXT_APPLY},
                              std::pair{TEMPLATES_CODE_CHILD_SAVE, TEXT_SAVE},
                              std::pair{TEMPLATES_CODE_CHILD_LINK, TEXT_LINK}})
        FrameCreate(self, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    for (auto [code, text] : {std::pair{TEMPLATES_CODE_CHILD_CODE_LABEL, TEXT_CODE_LABEL},
                              std::pair{TEMPLATES_CODE_CHILD_NAME_LABEL, TEXT_NAME_LABEL}})
        FrameCreate(self, CHILD_STYLES, code, CtlTextProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    FrameCreate(self, CHILD_STYLES, TEMPLATES_CODE_CHILD_CODE, UiCtlEditProc, nullptr, nullptr);
    const FrameId name =
        FrameCreate(self, CHILD_STYLES | CTL_EDIT_STYLE_ENABLE_IME, TEMPLATES_CODE_CHILD_NAME, UiCtlEditProc, nullptr, nullptr);
    // The same limit that Link uses when it reads the name back.
    CtlEditSetMaxChars(name, NAME_CHARS);
    const FrameId summary =
        FrameCreate(self, CHILD_STYLES, TEMPLATES_CODE_CHILD_SUMMARY, TemplatesSummaryProc, nullptr, nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{d->sourceAgent}), nullptr);
    // Must run before the capture below, because passing false also empties both templates. It
    // leaves Apply, Save and Link disabled until a template is there.
    UpdateButtons(d, false);
    if (d->sourceAgent) {
        if (d->agentName.empty()) {
            // Nothing to capture for an agent the client no longer knows.
        } else if (d->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
            // Skills are known at once, so ShowCode below already has something to show.
            TemplatesSkillsFromAgent(d->sourceAgent, &d->skills);
            d->loaded = true;
        } else if (const uint32_t inventory = GmItemGetInventory(d->sourceAgent)) {
            // Equipment comes later, through UI_MSG_ITEM_EQUIP_SPEC and OnEquipSpec; until then
            // the ShowCode below returns without doing anything.
            ItemCliRequestEquipSpec(inventory);
        } else {
            LogMsgAnsi(LOG_TYPE_ERROR, "TempltCode (agent %u): no inventory; the dialog stays empty", d->sourceAgent);
        }
        ShowCode(d);
    } else {
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_NAME, const_cast<char16_t*>(open.name), nullptr);
        // Both boxes are filled before ReadCode, which takes the code from one and checks the
        // other for a name.
        CtlEditSetText(name, open.name);
        CtlEditSetText(Child(d, TEMPLATES_CODE_CHILD_CODE), open.code);
        ReadCode(d);
    }
    RefreshSummary(d);
    FrameRegisterBroadcast(self, UI_MSG_ITEM_EQUIP_SPEC);
    // The lock is one of the conditions for applying skills, so the buttons have to follow it.
    FrameRegisterBroadcast(self, UI_MSG_PARTY_LOCK_CHANGED);
}

// Half the font height, so the gaps grow with the text.
float Spacing(FrameId frame) {
    return FrameGetFontHeight(frame) / 2;
}

// The height of 100000 serves as no limit, so that only the width constrains the child.
Coord2f Size(FrameId child, float width) {
    Coord2f size{};
    FrameMeasure(&size, child, Coord2f{width, 100000});
    return size;
}

// Measures and places with the same arithmetic, so the two cannot drift apart; with place false no
// frame is moved. Rows are stacked from the top down: y grows upwards, so a child's position is
// top less its height, and top sinks by each row and its gap.
Coord2f Layout(Dialog* d, float width, float height, bool place) {
    const float s = Spacing(d->frameId);
    float top = height, widest = 0;
    const FrameId summary = Child(d, TEMPLATES_CODE_CHILD_SUMMARY);
    const Coord2f summarySize = Size(summary, width);
    if (place)
        FrameSetRect(summary, Coord2f{(width - summarySize.x) / 2, top - summarySize.y}, summarySize);
    top -= summarySize.y + s;
    widest = summarySize.x;
    for (auto [label, box] : {std::pair{TEMPLATES_CODE_CHILD_NAME_LABEL, TEMPLATES_CODE_CHILD_NAME},
                              std::pair{TEMPLATES_CODE_CHILD_CODE_LABEL, TEMPLATES_CODE_CHILD_CODE}}) {
        const Coord2f labelSize = Size(Child(d, label), width);
        const Coord2f boxSize = Size(Child(d, box), BOX_WIDTH);
        // Label and box share the taller height, which keeps them aligned in their row.
        const float rowH = std::max(labelSize.y, boxSize.y);
        if (place) {
            FrameSetRect(Child(d, label), Coord2f{0, top - rowH}, Coord2f{labelSize.x, rowH});
            FrameSetRect(Child(d, box), Coord2f{labelSize.x + s, top - rowH}, Coord2f{BOX_WIDTH, rowH});
        }
        widest = std::max(widest, labelSize.x + s + BOX_WIDTH);
        top -= rowH + s;
    }
    // Buttons run from the right edge to the left. With a width of 500, a gap of 8 and buttons 100
    // wide, Close starts at 400, Save at 292, Apply at 184 and Link at 76. rowW comes to 432, with
    // one gap counted after each button.
    float right = width, rowW = 0, rowH = 0;
    for (int32_t code : {TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_CODE_CHILD_SAVE, TEMPLATES_CODE_CHILD_APPLY,
                         TEMPLATES_CODE_CHILD_LINK}) {
        Coord2f size = Size(Child(d, code), width);
        size.x = std::max(size.x, BUTTON_MIN_WIDTH);
        if (place)
            FrameSetRect(Child(d, code), Coord2f{right - size.x, top - size.y}, size);
        right -= size.x + s;
        rowW += size.x + s;
        rowH = std::max(rowH, size.y);
    }
    widest = std::max(widest, rowW);
    // The height used does not depend on the height passed in: with 600 given, top at 380 before
    // the buttons and a button row of 30, the result is 250.
    return Coord2f{widest, height - top + rowH};
}

}  // namespace

// Creation and destruction are handled first because they fill and empty the param slot. The
// messages in the second switch need the dialog, and without one they go to the base.
uintptr_t TempltCodeProc(const FrameMsgHdr* hdr, void* data, void* result) {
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
            if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)  // the edits' change notice has the same number
                break;
            switch (n.childCode) {
                // Nothing may touch d after this call, as FRAME_MSG_DESTROY deletes it.
                case TEMPLATES_CODE_CHILD_CLOSE: FrameDestroy(self); return 0;
                case TEMPLATES_CODE_CHILD_APPLY: Apply(d); return 0;
                case TEMPLATES_CODE_CHILD_SAVE: Save(d); return 0;
                case TEMPLATES_CODE_CHILD_LINK: Link(d); return 0;
                case TEMPLATES_CODE_CHILD_CODE:
                // A change of the name does not alter the template, but reading the code again
                // ends in UpdateButtons, which enables or disables Link.
                case TEMPLATES_CODE_CHILD_NAME: ReadCode(d); return 0;
                default: break;
            }
            break;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            // Text decoded under another key is dropped.
            if (decoded.key == NAME_KEY) {
                // As typing a name would: the code is read again and the buttons follow.
                CtlEditSetText(Child(d, TEMPLATES_CODE_CHILD_NAME), decoded.text);
                ReadCode(d);
            }
            return 0;
        }
        case UI_MSG_ITEM_EQUIP_SPEC:
            if (data)
                OnEquipSpec(d, static_cast<const UiMsgInventory*>(data)->owner);
            return 0;
        case UI_MSG_PARTY_LOCK_CHANGED: ReadCode(d); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(d, layout.width, layout.height, true);
            return 0;
        }
        // Measured against a height of 100000, which cancels out of the result.
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Layout(d, measure.width, 100000, false);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

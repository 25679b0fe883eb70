/*
 * Builds a name entry control: a mode list, an edit box, a message line, an explanation and a
 * column of rule rows with met or broken icons. The creator type and the selected mode give a set
 * of rule flags, which UiNameRuleNext splits into rows. Changing the mode rebuilds the rows, and
 * both mode and text changes run the check, which marks characters, updates the rows and stores
 * the validity that the parent can query. Rows must be built before the check, because it sends
 * its results to them.
 */
#include "Ui/UiNameCreator.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

#include <algorithm>

namespace {

constexpr uint32_t STYLE_CHILD = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT;
constexpr uint32_t STYLE_ROW_TEXT = 0x20000 | STYLE_CHILD;
constexpr uint32_t EDIT_STYLES = CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD |
                                 CTL_EDIT_STYLE_ENABLE_IME | STYLE_CHILD;
constexpr uint32_t EDIT_STYLES_CAPITALISED = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
// One past the last mode. A row accepts it as its starting mode, but UiNameRuleText finds no text
// for it and shows the row as unset.
constexpr uint32_t MODE_NONE = NAME_MODES;
constexpr uint32_t TEXT_MODE_NAME = 1166, TEXT_MODE_EXPLAIN = 1174, TEXT_MODES_LABEL = 1165;
constexpr uint32_t TEXT_TOO_LONG = 1173, TEXT_FREE = 1171, TEXT_FULL = 1172, TEXT_NO_MODE = 3;
constexpr uint32_t TAG_RULES = 0x73;
constexpr uint32_t CHECK_TEXT_CHARS = 33;  // the text a check reads, without its terminator
constexpr uint32_t PLACE_STACKED = 276, PLACE_ROW = 134;
constexpr float EDIT_MAX_WIDTH = 250;
constexpr uint32_t ART_RULE_ICONS = 157942;

// Ties rule flags to the row that shows them: the mask of flags, the check number that picks the
// text, and the row's child code.
struct RuleEntry {
    uint32_t mask, rulesCheck;
    int32_t childCode;
};
// The table's order is the order in which rows are taken, and it differs from the check and child
// numbers. Mask 0x30 lets two flags share one row. The tag rules 0x73 give rows 5, 6, 10 and 7:
// 0x01, 0x02, 0x40, then 0x30.
constexpr RuleEntry kRules[] = {
    {0x01, 0, 5}, {0x02, 1, 6}, {0x04, 3, 8}, {0x08, 4, 9}, {0x40, 5, 10}, {0x30, 2, 7},
};
// Ids of the texts for a broken rule, by mode; the text for a met rule is the next id. A 0 means
// the mode has no text for that check.
constexpr uint32_t kCheck2Texts[NAME_MODES] = {1193, 1195, 1197, 1199, 1201};
constexpr uint32_t kCheck3Texts[NAME_MODES] = {18430, 1185, 0, 1187, 1189};
constexpr uint32_t TEXT_CHECK2_TAG_KOREAN = 1203;

// Shared by the rule rows: made when their class is initialised and closed when it shuts down.
HFrameImageList s_ruleIcons = nullptr;

void Limits(uint32_t creatorType, uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    switch (creatorType) {
        case NAME_CREATOR_CHARACTER: GmNameGetLimits(mode, cchMin, cchMax); break;
        case NAME_CREATOR_GUILD: GmNameGetGuildLimits(mode, cchMin, cchMax); break;
        default: GmNameGetTagLimits(mode, cchMin, cchMax); break;
    }
}

// One rule row, an icon and a text. It knows nothing of the name itself: the creator sends it the
// mode and whether the rule is met, and the text is rebuilt from those two and the fixed creator
// type and check.
class CRule : public CUiCtlMarginsInstance {
public:
    void OnCreate(void* data) override {
        // The data points to the creation parameter, which is itself a pointer. Both fields are
        // copied, since the creator passes a local structure.
        const auto* create = *static_cast<const UiNameRuleCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        m_creatorType = create->creatorType;
        m_rulesCheck = create->rulesCheck;
        ASSERTMSG(m_creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERTMSG(m_rulesCheck < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        // The broken image matches the initial m_met of false. If the two differed, SetMet would
        // skip the first update and leave the wrong icon.
        CtlImageListImage image{s_ruleIcons, NAME_RULE_IMAGE_BROKEN};
        FrameCreate(m_frameId, STYLE_CHILD, NAME_RULE_CHILD_ICON, CtlImageListProc, &image, nullptr);
        FrameCreate(m_frameId, STYLE_ROW_TEXT, NAME_RULE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        SetText();
    }

    void SetText() {
        CtlTextSetCodedText(FrameGetChild(m_frameId, NAME_RULE_CHILD_TEXT),
                            UiNameRuleText(m_creatorType, m_rulesCheck, m_mode, m_met));
    }

    // NAME_MODES itself is allowed here, meaning no mode. An unchanged mode returns early and
    // keeps the text as it is.
    void SetMode(uint32_t mode) {
        ASSERTMSG(mode <= NAME_MODES, "nameMode <= NAME_MODES");
        if (mode == m_mode)
            return;
        m_mode = mode;
        SetText();
    }

    void SetMet(bool met) {
        if (met == m_met)
            return;
        m_met = met;
        FrameSendMsg(FrameGetChild(m_frameId, NAME_RULE_CHILD_ICON), CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(met ? NAME_RULE_IMAGE_MET : NAME_RULE_IMAGE_BROKEN)),
                     nullptr);
        // The text changes with the icon because met and broken rules have separate text ids.
        SetText();
    }

    void Place(FrameRect* margins, Coord2f* occupied) override {
        for (int32_t code : {NAME_RULE_CHILD_ICON, NAME_RULE_CHILD_TEXT})
            UiCtlMarginsPut(FrameGetChild(m_frameId, code), PLACE_ROW, margins, occupied);
    }

    uint32_t m_creatorType = 0, m_rulesCheck = 0, m_mode = MODE_NONE;
    bool m_met = false;
};

// The whole control. Its state is small: the creator type fixed at creation, the result of the
// last check and the character marks. The selected mode is not stored but read from the list each
// time.
class CNameCreator : public CUiCtlMarginsInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // Here the creation parameter is the creator type itself, not a pointer to a structure as
        // for a rule row.
        m_creatorType = static_cast<uint32_t>(*static_cast<const uintptr_t*>(data));
        ASSERTMSG(m_creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        FrameCreate(m_frameId, STYLE_CHILD, NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, nullptr, nullptr);
        // Tags leave out the two letter-case styles that character and guild names get.
        const uint32_t editStyles =
            EDIT_STYLES | (m_creatorType == NAME_CREATOR_TAG ? 0u : EDIT_STYLES_CAPITALISED);
        FrameCreate(m_frameId, editStyles, NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        FrameCreate(m_frameId, STYLE_CHILD, NAME_CREATOR_CHILD_EXPLAIN, CtlTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, STYLE_CHILD, NAME_CREATOR_CHILD_MODES_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_MODES_LABEL)), nullptr);
        FrameCreate(m_frameId, STYLE_CHILD, NAME_CREATOR_CHILD_MESSAGE, CtlTextMlProc, nullptr, nullptr);

        // The modes on offer depend on the account region, and tags have their own set. Each list
        // item carries its mode as item data, so a mode need not equal its position in the list.
        const uint32_t region = UiGetOps()->accountRegion();
        uint32_t count = 0;
        const uint32_t* modes = m_creatorType == NAME_CREATOR_TAG ? GmNameGetTagModes(region, &count)
                                                                  : GmNameGetModes(region, &count);
        ASSERTMSG(modes, "nameModes");
        ASSERTMSG(count, "nameModeCount");
        const FrameId list = Child(NAME_CREATOR_CHILD_MODES);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERTMSG(modes[i] < NAME_MODES, "TEXTSTRS != nameModeTextStr");
            CtlDropListAddItem(list, TextEncodeId(TEXT_MODE_NAME + modes[i]), modes[i]);
        }
        // The null data stands for index 0, the first item. The selection has to exist before the
        // calls below, which read the mode from it.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, nullptr, nullptr);
        // With a single mode there is nothing to choose, so list and label are hidden. The list
        // still exists and keeps answering Mode().
        if (count == 1) {
            FrameShow(list, 0);
            FrameShow(Child(NAME_CREATOR_CHILD_MODES_LABEL), 0);
        }
        BuildRows();
        SetExplanation();
        Check();
    }

    uint32_t Mode() const {
        const FrameId list = Child(NAME_CREATOR_CHILD_MODES);
        // The first message fills in the selected index, and the second reads that index and fills
        // in the item's data. The second element starts as MODE_NONE, so callers see that value if
        // no data is written.
        uintptr_t pair[2] = {0, MODE_NONE};
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &pair[0], nullptr);
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
        return static_cast<uint32_t>(pair[1]);
    }

    // Hides the existing rows, then shows or creates those the mode needs. Rows are kept and
    // reused when the mode changes, so a row's child code stays tied to one check.
    void BuildRows() {
        for (int32_t code = NAME_CREATOR_CHILD_RULES; code < NAME_CREATOR_CHILD_RULES_TERM; ++code) {
            if (const FrameId row = Child(code))
                FrameShow(row, 0);
        }
        const uint32_t mode = Mode();
        ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
        uint32_t remaining = UiNameModeRules(m_creatorType, mode);
        uint32_t rulesCheck = 0, taken = 0;
        int32_t childCode = 0;
        while (remaining && UiNameRuleNext(remaining, &rulesCheck, &childCode, &taken)) {
            ASSERTMSG(rulesCheck < RULE_CHECKS, "rulesCheck < RULE_CHECKS");
            ASSERTMSG(taken, "consumedNameRuleFlags");
            ASSERTMSG(childCode < NAME_CREATOR_CHILD_RULES_TERM, "childCode < CHILD_RULES_CHECK_TERM");
            FrameId row = Child(childCode);
            if (row) {
                FrameShow(row, 1);
                // Moving each reused row to the end in turn leaves the rows in the table's order,
                // which Place follows when it stacks them.
                const FrameId last = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_LAST, 0);
                if (last != row)
                    FrameReorder(row, 0, last);
            } else {
                // A local structure is enough, because the row copies both fields while it is
                // being created.
                UiNameRuleCreate create{rulesCheck, m_creatorType};
                row = FrameCreate(m_frameId, STYLE_CHILD, childCode, UiNameRuleProc, &create, nullptr);
            }
            // New rows need this as well as reused ones, since they start without a mode and would
            // show the unset text.
            FrameSendMsg(row, NAME_RULE_MSG_SET_MODE, reinterpret_cast<void*>(static_cast<uintptr_t>(mode)), nullptr);
            // Removing the flags just handled is what moves the loop on. Starting from 0x73, the
            // remainder goes to 0x72, 0x70, 0x30 and then 0.
            remaining &= ~taken;
        }
        FrameUpdateLayout(m_frameId);
    }

    // Tags and mode 0 have no explanation. Otherwise the text id is 1174 plus the mode, so mode 2
    // uses 1176. The layout is redone only when the explanation appears or disappears.
    void SetExplanation() {
        const FrameId explain = Child(NAME_CREATOR_CHILD_EXPLAIN);
        const uint32_t mode = Mode();
        const bool show = m_creatorType != NAME_CREATOR_TAG && mode != 0;
        if (show)
            CtlTextSetCodedText(explain, TextEncodeId(TEXT_MODE_EXPLAIN + mode));
        if (show != FrameIsShown(explain)) {
            FrameShow(explain, show);
            FrameUpdateLayout(m_frameId);
        }
    }

    // Reads the edit box, validates the text for the creator type and mode, then passes the
    // outcome to the character marks, the message line, the rule rows and the stored validity. It
    // assumes that BuildRows has run for the current mode.
    void Check() {
        const uint32_t mode = Mode();
        // Up to 33 characters are read, and both buffers have one more for the terminator.
        char16_t text[CHECK_TEXT_CHARS + 1] = {};
        const FrameId edit = Child(NAME_CREATOR_CHILD_EDIT);
        CtlEditGetText(edit, CHECK_TEXT_CHARS + 1, text);
        char16_t display[CHECK_TEXT_CHARS + 1] = {};
        uint32_t failed = 0;
        int32_t vacant = 0;
        // The three validators fill the same outputs: the display form, the flags of the failed
        // rules and the number of free characters. The rest of the check therefore does not depend
        // on the type.
        switch (m_creatorType) {
            case NAME_CREATOR_CHARACTER: GmNameValidate(display, text, CHECK_TEXT_CHARS + 1, mode, &failed, &vacant); break;
            case NAME_CREATOR_GUILD: GmNameValidateGuild(display, text, CHECK_TEXT_CHARS + 1, mode, &failed, &vacant); break;
            default: GmNameValidateTag(display, text, CHECK_TEXT_CHARS + 1, mode, &failed, &vacant); break;
        }
        // This is the full length in the edit box, which can exceed the 33 characters read. With
        // 40 characters, marks 33 to 39 lie past the display text and are set to 1.
        const uint32_t length = CtlEditGetTextLength(edit);
        m_marks.assign(length, 0);
        UiNameMarks(display, length, m_marks.data());
        // The message carries the count and a pointer to the marks. The marks are a member, so the
        // pointer stays valid after this call, until the next check resizes them.
        const uintptr_t marks[2] = {length, reinterpret_cast<uintptr_t>(m_marks.data())};
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, const_cast<uintptr_t*>(marks), nullptr);

        const FrameId message = Child(NAME_CREATOR_CHILD_MESSAGE);
        // Too long comes first, then the count of free characters, then full. Other failed rules
        // do not change this line; they show in their rows.
        if (failed & NAME_FAIL_TOO_LONG)
            CtlTextMlSetCodedText(message, TextEncodeId(TEXT_TOO_LONG));
        else if (vacant > 0)
            CtlTextMlSetCodedText(message, TextEncode(TEXT_FREE, TEXT_PARAM_NUM1, static_cast<uint32_t>(vacant), 0));
        else
            CtlTextMlSetCodedText(message, TextEncodeId(TEXT_FULL));

        // The same walk as in BuildRows, from the same rules, so each row it reaches was made
        // there. The assertion catches a check made before the rows exist.
        uint32_t remaining = UiNameModeRules(m_creatorType, mode);
        uint32_t rulesCheck = 0, taken = 0;
        int32_t childCode = 0;
        while (remaining && UiNameRuleNext(remaining, &rulesCheck, &childCode, &taken)) {
            const FrameId row = Child(childCode);
            ASSERTMSG(row, "childFrameId");
            // A row is met only if none of its flags failed: for the 0x30 row, a failed 0x10 alone
            // is enough to show it as broken.
            const uintptr_t met = (failed & taken) == 0;
            FrameSendMsg(row, NAME_RULE_MSG_SET_MET, reinterpret_cast<void*>(met), nullptr);
            remaining &= ~taken;
        }
        // Any failed flag makes the name invalid, including one that has no row in this mode.
        m_nameIsValid = failed == 0;
    }

    void OnEnable(void* data) override {
        const auto enable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) != 0);
        // Hidden children are included, so a row hidden now has the right state when a later mode
        // shows it again.
        for (int32_t code = 0; code < NAME_CREATOR_CHILD_RULES_TERM; ++code) {
            if (const FrameId child = Child(code))
                FrameEnable(child, enable);
        }
    }

    // Passes focus on to the edit box when the control gains it; losing focus needs no action.
    void OnFocus(void* data) {
        if (reinterpret_cast<uintptr_t>(data))
            FrameSetFocus(Child(NAME_CREATOR_CHILD_EDIT));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == NAME_CREATOR_CHILD_MODES && n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
            // A new mode needs its rows before the check below sends results to them. A changed
            // text keeps the rows and goes straight to the check; other notifications are ignored.
            BuildRows();
            SetExplanation();
        } else if (!(n.childCode == NAME_CREATOR_CHILD_EDIT && n.notifyId == CTL_EDIT_NOTIFY_CHANGED)) {
            return;
        }
        Check();
        // Sent after the check, so a parent that asks for validity in response gets the new
        // result.
        FrameNotifyParent(m_frameId, NAME_CREATOR_NOTIFY_CHANGED, nullptr, nullptr);
    }

    // The stack from the top: label and list when shown, the edit box, the message line, the
    // explanation when shown, then the shown rows.
    void Place(FrameRect* margins, Coord2f* occupied) override {
        const float font = FrameGetFontHeight(m_frameId);
        auto put = [&](FrameId child, FrameMarginsParams* params) {
            UiCtlMarginsPut(child, PLACE_STACKED, margins, occupied, params);
        };
        auto gap = [&](float amount) { UiCtlMarginsGap(amount, margins, occupied); };
        const FrameId list = Child(NAME_CREATOR_CHILD_MODES);
        // The label is hidden only together with the list, so the list's visibility decides for
        // both.
        if (FrameIsShown(list)) {
            put(Child(NAME_CREATOR_CHILD_MODES_LABEL), nullptr);
            put(list, nullptr);
            gap(font / 4);
        }
        FrameMarginsParams edit{FrameMarginsParams::INPUT_MAX_WIDTH, EDIT_MAX_WIDTH, 0, 0, 0, 0, 0};
        put(Child(NAME_CREATOR_CHILD_EDIT), &edit);
        gap(font / 2);
        put(Child(NAME_CREATOR_CHILD_MESSAGE), nullptr);
        const FrameId explain = Child(NAME_CREATOR_CHILD_EXPLAIN);
        if (FrameIsShown(explain)) {
            gap(font);
            put(explain, nullptr);
        }
        // Follows the sibling order rather than the child codes, because BuildRows arranges the
        // rows that way. Hidden rows and the other children are skipped.
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, child)) {
            const int32_t code = FrameGetChildCode(child);
            if (code >= NAME_CREATOR_CHILD_RULES && code < NAME_CREATOR_CHILD_RULES_TERM && FrameIsShown(child))
                put(child, nullptr);
        }
    }

    uint32_t m_creatorType = 0;
    // The result of the last check. The validity message returns it as it is, without checking
    // again.
    bool m_nameIsValid = false;
    std::vector<uint32_t> m_marks;
};

}  // namespace

// Takes the first table entry that shares a flag with the remaining set and reports just the
// shared flags: with 0x10 remaining, mask 0x30 matches and 0x10 is taken. The caller must clear
// the taken flags before the next call. When no entry matches, it returns false and leaves the
// outputs unchanged.
bool UiNameRuleNext(uint32_t remaining, uint32_t* rulesCheck, int32_t* childCode, uint32_t* taken) {
    for (const RuleEntry& entry : kRules) {
        if (entry.mask & remaining) {
            *rulesCheck = entry.rulesCheck;
            *childCode = entry.childCode;
            *taken = entry.mask & remaining;
            return true;
        }
    }
    return false;
}

// Tags use the same rules in each mode, while the other types take theirs from the mode. The mode
// must be valid even for a tag.
uint32_t UiNameModeRules(uint32_t creatorType, uint32_t mode) {
    ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    return creatorType == NAME_CREATOR_TAG ? TAG_RULES : GmNameGetModeRules(mode);
}

// Picks the text for a broken rule and adds 1 when the rule is met. Check 0 puts the maximum
// length into its text and check 1 the minimum, both taken from the limits of the creator type and
// mode.
const char16_t* UiNameRuleText(uint32_t creatorType, uint32_t rulesCheck, uint32_t mode, bool met) {
    uint32_t base = 0, param = 0;
    bool hasParam = false;
    if (mode < NAME_MODES) {
        uint32_t cchMin = 0, cchMax = 0;
        Limits(creatorType, mode, &cchMin, &cchMax);
        switch (rulesCheck) {
            case 0: base = 1179, param = cchMax, hasParam = true; break;
            case 1: base = 1181, param = cchMin, hasParam = true; break;
            case 2:
                base = creatorType == NAME_CREATOR_TAG && mode == NAME_MODE_KOREAN ? TEXT_CHECK2_TAG_KOREAN
                                                                                   : kCheck2Texts[mode];
                break;
            case 3: base = kCheck3Texts[mode]; break;
            case 4: base = 1191; break;
            default: base = 1205; break;
        }
    }
    // A mode without a text for the check shows the row as unset.
    if (!base)
        return TextEncode(TEXT_NO_MODE, TEXT_PARAM_NUM1, UINT32_MAX, 0);
    // For check 1, a broken rule uses text 1181 and a met one 1182.
    const uint32_t id = base + (met ? 1 : 0);
    return hasParam ? TextEncode(id, TEXT_PARAM_NUM1, param, 0) : TextEncodeId(id);
}

// Sets 1 for each position that the display text marks with # or does not reach, and 0 for the
// rest: display "ab#" with length 4 gives 0, 0, 1, 1. The caller provides room for length marks.
void UiNameMarks(const char16_t* display, uint32_t length, uint32_t* marks) {
    uint32_t shown = 0;
    while (display[shown])
        ++shown;
    for (uint32_t i = 0; i < length; ++i)
        marks[i] = shown == 0 || i >= shown || display[i] == u'#' ? 1 : 0;
}

// The class messages manage the icon list shared by the rows and end here. The mode and met
// messages go to the row's own object, and the rest is left to the instance procedure.
uintptr_t UiNameRuleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_ruleIcons, "!sm_imageList");
            // Art of 32 x 64 cut into 16 x 32 images gives two columns and two rows, the four
            // images asked for.
            s_ruleIcons = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 32}, Coord2u{32, 64},
                                                      UiArtName(ART_RULE_ICONS), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_ruleIcons, "sm_imageList");
            HandleCloseSafe(s_ruleIcons);
            s_ruleIcons = nullptr;
            return 0;
        case NAME_RULE_MSG_SET_MODE:
            UiCtlInstanceGet<CRule>(hdr)->SetMode(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            return 0;
        case NAME_RULE_MSG_SET_MET:
            UiCtlInstanceGet<CRule>(hdr)->SetMet(reinterpret_cast<uintptr_t>(data) != 0);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CRule>(hdr, data, result);
}

uintptr_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Unlike the control's own messages below, focus continues to the instance procedure after
        // the edit box has been given it.
        case FRAME_MSG_FOCUS:
            UiCtlInstanceGet<CNameCreator>(hdr)->OnFocus(data);
            break;
        case NAME_CREATOR_MSG_GET_NAME: {
            const auto* text = static_cast<const UiNameCreatorText*>(data);
            // The caller owns the buffer and gives its size in maxChars; the raw text of the edit
            // box is copied, whether or not it is valid.
            ASSERTMSG(text && text->dest, "dest");
            CtlEditGetText(UiCtlInstanceGet<CNameCreator>(hdr)->Child(NAME_CREATOR_CHILD_EDIT), text->maxChars,
                           text->dest);
            return 0;
        }
        case NAME_CREATOR_MSG_GET_LENGTH: {
            auto* length = static_cast<uint32_t*>(data);
            ASSERTMSG(length, "textLen");
            *length = CtlEditGetTextLength(UiCtlInstanceGet<CNameCreator>(hdr)->Child(NAME_CREATOR_CHILD_EDIT));
            return 0;
        }
        case NAME_CREATOR_MSG_IS_VALID: {
            auto* valid = static_cast<uint32_t*>(data);
            ASSERTMSG(valid, "nameIsValid");
            *valid = UiCtlInstanceGet<CNameCreator>(hdr)->m_nameIsValid;
            return 0;
        }
        case NAME_CREATOR_MSG_DROP_FOCUS: {
            const FrameId edit = UiCtlInstanceGet<CNameCreator>(hdr)->Child(NAME_CREATOR_CHILD_EDIT);
            // Focus is cleared only when the edit box has it, so focus held elsewhere is left
            // alone.
            if (FrameHasFocus(edit))
                FrameSetFocus(0);
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CNameCreator>(hdr, data, result);
}

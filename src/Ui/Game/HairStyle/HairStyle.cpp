// The stylist window: see HairStyle.h.
#include "Ui/Game/HairStyle/HairStyle.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Composite/CpsPlayer.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiApi.h"
#include "Ui/UiGameOps.h"

namespace {

constexpr uint32_t TEXT_GENDER = 84439, TEXT_HELM = 84440, TEXT_APPLY = 87740, TEXT_CANCEL = 24, TEXT_RANDOM = 34;
constexpr uint32_t TEXT_INFO = 87540, TEXT_COST = 87541, TEXT_COST_SEX = 87542;
constexpr uint32_t TEXT_CONFIRM = 87543, TEXT_CONFIRM_SEX = 87544, TEXT_YES = 25, TEXT_NO = 26;
// Matched by index with LABEL_NAMES; label i becomes child GMHAIR_CHILD_LABELS + i in OnCreate.
constexpr uint32_t LABEL_TEXTS[5] = {84436, 84434, 84435, 84438, 84437};
constexpr const char16_t* LABEL_NAMES[5] = {u"FaceLabel", u"StyleLabel", u"ColorLabel", u"ScaleLabel",
                                            u"SkinColorLabel"};
constexpr uint32_t CHECK_STYLES = 0x10100, BUTTON_STYLES = 0x40000, PREVIEW_STYLES = 0x1040;
constexpr uint32_t CONFIRM_STYLES = 0x254000;
constexpr uint32_t PROFESSION_FIRST = 1, PROFESSION_LAST = 10;
// Exclusive bounds for GmHairStyleMakeAppearance: a look at or above its limit is not written into
// the appearance word.
constexpr uint32_t FACE_LIMIT = 32, COLOUR_LIMIT = 32, STYLE_LIMIT = 64;
constexpr uint32_t MSG_GET_STATE = 120;  // result: GmHairStyleState*

// Replaces one field of an appearance word and keeps the others. Packing all ones gives the
// field's mask, which relies on CharDataAppearancePack cutting a value to the field's width; the
// negative heights in GmHairStyleMakeAppearance rely on the same.
uint32_t SetField(uint32_t word, uint32_t field, uint32_t value) {
    return (word & ~CharDataAppearancePack(field, 0xFFFFFFFF)) | CharDataAppearancePack(field, value);
}

// The state of one window, allocated on FRAME_MSG_CREATE, kept in the frame's param and deleted on
// FRAME_MSG_DESTROY. The character's own word stays as read in OnCreate; choices collect in looks
// and are merged into a new word when one is needed.
struct Stylist {
    FrameId frame = 0;
    uint32_t own = 0;  // the character's appearance word
    // The baseline that UpdateApply compares looks with to decide whether anything has changed.
    GmHairStyleLooks current{};
    GmHairStyleLooks looks{};
    // The highest index allowed for each look, not the count; UpdateRanges refills it when the sex
    // changes.
    GmHairStyleLooks largest{};
    bool sexChange = false;
    bool changed = false;
    // Set at the end of OnCreate; until then OnChildNotify drops what the children report.
    bool ready = false;
};

FrameId Child(const Stylist& s, int32_t code) {
    return FrameGetChild(s.frame, code);
}
uint32_t Profession(const Stylist& s) {
    return CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, s.own);
}
// The sex the character would have after applying, so that the tables are read for the new body:
// own sex 1 with sexChange set gives 0.
uint32_t Sex(const Stylist& s) {
    return CharDataAppearanceGet(CHAR_APPEARANCE_SEX, s.own) ^ (s.sexChange ? 1u : 0u);
}
// An empty table gives 0 instead of wrapping round to 0xFFFFFFFF, which would let every value
// through the clamp.
uint32_t Largest(uint32_t count) {
    return count ? count - 1 : 0;
}

// Compares the choices with the baseline and sets the cost text, its visibility and the Apply
// button to match. It has to run after each change of looks or sexChange; going back to the first
// looks by hand disables Apply again.
void UpdateApply(Stylist& s) {
    const GmHairStyleLooks& a = s.looks;
    const GmHairStyleLooks& b = s.current;
    s.changed = s.sexChange || a.face != b.face || a.hairColour != b.hairColour || a.hairStyle != b.hairStyle ||
                a.skinColour != b.skinColour || a.height != b.height;
    const FrameId cost = Child(s, GMHAIR_CHILD_COST);
    CtlTextMlSetCodedText(cost, TextEncodeId(s.sexChange ? TEXT_COST_SEX : TEXT_COST));
    FrameShow(cost, s.changed);
    FrameEnable(Child(s, GMHAIR_CHILD_APPLY), s.changed);
}

// Sets one look (clamped) and tells its picker and the preview.
void SetLook(Stylist& s, int32_t picker, uint32_t value) {
    uint32_t* look = nullptr;
    uint32_t largest = 0, previewMsg = 0;
    switch (picker) {
        case GMHAIR_CHILD_FACES:
            look = &s.looks.face, largest = s.largest.face, previewMsg = GMHAIR_PREVIEW_MSG_FACE;
            break;
        case GMHAIR_CHILD_HAIR_COLOURS:
            look = &s.looks.hairColour, largest = s.largest.hairColour, previewMsg = GMHAIR_PREVIEW_MSG_HAIR_COLOUR;
            break;
        case GMHAIR_CHILD_HAIR_STYLES:
            look = &s.looks.hairStyle, largest = s.largest.hairStyle, previewMsg = GMHAIR_PREVIEW_MSG_HAIR_STYLE;
            break;
        case GMHAIR_CHILD_SKIN_COLOURS:
            look = &s.looks.skinColour, largest = s.largest.skinColour, previewMsg = GMHAIR_PREVIEW_MSG_SKIN_COLOUR;
            break;
        // Leaves before look is dereferenced, as it is still null for a child that is not a
        // picker.
        default: return;
    }
    *look = GmHairStyleClamp(value, largest);
    // The picker is sent the clamped value back even when it reported the choice itself, since the
    // two can differ.
    FrameSendMsg(Child(s, picker), GMHAIR_PICKER_MSG_SELECT, FrameWord(*look), nullptr);
    FrameSendMsg(Child(s, GMHAIR_CHILD_PREVIEW), previewMsg, FrameWord(*look), nullptr);
}

// The height counterpart of SetLook. It has no table: the range is 0 to GMHAIR_HEIGHT_MAX for
// every profession and sex, which is why SetAll leaves it out.
void SetHeight(Stylist& s, uint32_t height) {
    s.looks.height = GmHairStyleClamp(height, GMHAIR_HEIGHT_MAX);
    FrameSendMsg(Child(s, GMHAIR_CHILD_SIZE), CTL_SLIDER_MSG_SET_VALUE, FrameWord(s.looks.height), nullptr);
    FrameSendMsg(Child(s, GMHAIR_CHILD_PREVIEW), GMHAIR_PREVIEW_MSG_HEIGHT, FrameWord(s.looks.height), nullptr);
}

// OnCreate pairs this order with its pickerNames and fields arrays, so all three must be changed
// together.
constexpr int32_t PICKERS[4] = {GMHAIR_CHILD_HAIR_STYLES, GMHAIR_CHILD_HAIR_COLOURS, GMHAIR_CHILD_FACES,
                                GMHAIR_CHILD_SKIN_COLOURS};

// The default case stands for the skin colours, so only codes from PICKERS may be passed; LookOf
// works the same way.
uint32_t LargestOf(const Stylist& s, int32_t picker) {
    switch (picker) {
        case GMHAIR_CHILD_HAIR_STYLES: return s.largest.hairStyle;
        case GMHAIR_CHILD_HAIR_COLOURS: return s.largest.hairColour;
        case GMHAIR_CHILD_FACES: return s.largest.face;
        default: return s.largest.skinColour;
    }
}
uint32_t LookOf(const GmHairStyleLooks& looks, int32_t picker) {
    switch (picker) {
        case GMHAIR_CHILD_HAIR_STYLES: return looks.hairStyle;
        case GMHAIR_CHILD_HAIR_COLOURS: return looks.hairColour;
        case GMHAIR_CHILD_FACES: return looks.face;
        default: return looks.skinColour;
    }
}

// Reads the limits for the profession and the effective sex and hands them to the pickers. It does
// not touch the looks, which may now lie outside the new limits, so both callers follow it with
// SetAll.
void UpdateRanges(Stylist& s) {
    const GmHairStyleLooks counts = GmHairStyleCounts(Profession(s), Sex(s));
    s.largest = {Largest(counts.face), Largest(counts.hairColour), Largest(counts.hairStyle),
                 Largest(counts.skinColour), GMHAIR_HEIGHT_MAX};
    FrameSendMsg(Child(s, GMHAIR_CHILD_PREVIEW), GMHAIR_PREVIEW_MSG_SEX_CHANGE, FrameWord(s.sexChange), nullptr);
    // Built from the looks as they stand, before clamping; SetAll sends a corrected base
    // afterwards.
    const uint32_t base = GmHairStyleMakeAppearance(s.own, s.looks, s.sexChange);
    for (int32_t picker : PICKERS) {
        FrameSendMsg(Child(s, picker), GMHAIR_PICKER_MSG_SET_LARGEST, FrameWord(LargestOf(s, picker)), nullptr);
        FrameSendMsg(Child(s, picker), GMHAIR_PICKER_MSG_SET_BASE, FrameWord(base), nullptr);
    }
}

// Every choice set again within the (new) ranges, and the pickers' heads on them.
void SetAll(Stylist& s, const GmHairStyleLooks& looks) {
    // The looks argument may be s.looks itself, as in the gender case. That works because each
    // round reads one field before SetLook writes that same field, and no round touches another's.
    for (int32_t picker : PICKERS)
        SetLook(s, picker, LookOf(looks, picker));
    // Rebuilt only after all four looks are set, because each picker's base word also carries the
    // choices made in the other three.
    const uint32_t base = GmHairStyleMakeAppearance(s.own, s.looks, s.sexChange);
    for (int32_t picker : PICKERS)
        FrameSendMsg(Child(s, picker), GMHAIR_PICKER_MSG_SET_BASE, FrameWord(base), nullptr);
}

void Confirm(Stylist& s) {
    // The open box is found by its child code, so a second click on Apply does not stack another
    // one.
    if (Child(s, GMHAIR_CHILD_CONFIRM))
        return;
    const FrameId box =
        FrameCreate(s.frame, CONFIRM_STYLES, GMHAIR_CHILD_CONFIRM, GmMsgBoxProc,
                    const_cast<char16_t*>(TextEncodeId(s.sexChange ? TEXT_CONFIRM_SEX : TEXT_CONFIRM)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
}

// Rolls the four picker looks within the counts for the effective sex; height and sex stay as
// chosen.
void Random(Stylist& s) {
    const GmHairStyleLooks counts = GmHairStyleCounts(Profession(s), Sex(s));
    GmHairStyleLooks looks = s.looks;
    // A count of 0 keeps the present look and avoids a division by zero. A count of 12 gives 0 to
    // 11.
    const auto roll = [](uint32_t count, uint32_t* look) {
        if (count)
            *look = RandNext() % count;
    };
    roll(counts.face, &looks.face);
    roll(counts.hairColour, &looks.hairColour);
    roll(counts.hairStyle, &looks.hairStyle);
    roll(counts.skinColour, &looks.skinColour);
    SetAll(s, looks);
}

// The children come first, then the character's looks are read and pushed into them, because
// UpdateRanges, SetAll and SetHeight reach the children by code. The baseline and the ready flag
// come last.
void OnCreate(Stylist& s) {
    const auto button = [&](uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
        return FrameCreate(s.frame, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    };
    button(CHECK_STYLES, GMHAIR_CHILD_GENDER, TEXT_GENDER, u"CheckboxGender");
    button(CHECK_STYLES, GMHAIR_CHILD_HELM, TEXT_HELM, u"CheckboxHelm");
    button(BUTTON_STYLES, GMHAIR_CHILD_APPLY, TEXT_APPLY, u"Apply");
    button(BUTTON_STYLES, GMHAIR_CHILD_CANCEL, TEXT_CANCEL, u"Cancel");
    button(BUTTON_STYLES, GMHAIR_CHILD_RANDOM, TEXT_RANDOM, u"Random");
    const FrameId preview =
        FrameCreate(s.frame, PREVIEW_STYLES, GMHAIR_CHILD_PREVIEW, GmHairStylePreviewProc, nullptr, u"Preview");
    FrameAddClass(preview, UiCtlPanelProc, UI_PANEL_FLAG_OVERLAY);
    for (int32_t i = 0; i < 5; ++i)
        FrameCreate(s.frame, 0, GMHAIR_CHILD_LABELS + i, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(LABEL_TEXTS[i])), LABEL_NAMES[i]);
    const FrameId info = FrameCreate(s.frame, 0, GMHAIR_CHILD_INFO, CtlTextMlProc, nullptr, u"InfoText");
    CtlTextMlSetCodedText(info, TextEncodeId(TEXT_INFO));
    const FrameId cost = FrameCreate(s.frame, 0, GMHAIR_CHILD_COST, CtlTextMlProc, nullptr, u"CostText");
    CtlTextMlSetCodedText(cost, TextEncodeId(TEXT_COST));
    FrameShow(cost, 0);
    const char16_t* pickerNames[4] = {u"HairStylePicker", u"HairColorPicker", u"FacePicker", u"SkinColorPicker"};
    const uint32_t fields[4] = {CHAR_APPEARANCE_HAIR_STYLE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_FACE,
                                CHAR_APPEARANCE_SKIN_COLOR};
    for (int32_t i = 0; i < 4; ++i) {
        const FrameId picker = FrameCreate(s.frame, 0, PICKERS[i], GmHairStylePickerProc, nullptr, pickerNames[i]);
        // The pickers share one procedure; the field tells each which part of the appearance it
        // varies.
        FrameSendMsg(picker, GMHAIR_PICKER_MSG_SET_FIELD, FrameWord(fields[i]), nullptr);
    }
    const CtlSliderRange range{0, static_cast<int32_t>(GMHAIR_HEIGHT_MAX)};
    FrameCreate(s.frame, 0, GMHAIR_CHILD_SIZE, UiCtlSliderProc, const_cast<CtlSliderRange*>(&range), u"SizeSlider");
    FrameApplyForm(s.frame, u"GmView-Hair");

    CpsSummary summary{};
    UiGameGetOps()->controlledSummary(&summary);
    s.own = summary.appearance;
    s.current = {CharDataAppearanceGet(CHAR_APPEARANCE_FACE, s.own),
                 CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, s.own),
                 CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, s.own),
                 CharDataAppearanceGet(CHAR_APPEARANCE_SKIN_COLOR, s.own), GmHairStyleHeightOf(s.own)};
    // Needed before UpdateRanges, which builds the pickers' base word from s.looks.
    s.looks = s.current;
    UpdateRanges(s);
    SetAll(s, s.current);
    SetHeight(s, s.current.height);
    // The character's own looks stand, even where the tables would clamp them.
    s.current = s.looks;
    // Looks and baseline are equal here and sexChange is false, so the window opens with Apply
    // disabled and the cost line hidden.
    UpdateApply(s);
    for (int32_t picker : PICKERS)
        FrameSendMsg(Child(s, picker), GMHAIR_PICKER_MSG_SHOW_SELECTED, nullptr, nullptr);
    s.ready = true;
}

// Routes the children's notifications. Cases that alter looks or sexChange break out of the switch
// to reach UpdateApply at the end; the others return.
void OnChildNotify(Stylist& s, const FrameNotifyMsg& n) {
    if (n.frameId == s.frame || !s.ready)  // the children's notices while they are made
        return;
    switch (n.childCode) {
        case GMHAIR_CHILD_APPLY:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && s.changed)
                Confirm(s);
            return;
        case GMHAIR_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(s.frame);
            return;
        case GMHAIR_CHILD_RANDOM:
            if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            Random(s);
            break;
        case GMHAIR_CHILD_GENDER:
            if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            {
                uintptr_t checked = 0;
                FrameSendMsg(n.frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
                // The order matters: Sex reads this flag, UpdateRanges reads Sex, and SetAll
                // clamps to the limits UpdateRanges leaves. If the largest hair style drops to 22,
                // style 24 becomes 22, while 23, being one past the end, becomes 0.
                s.sexChange = checked != 0;
                UpdateRanges(s);
                SetAll(s, s.looks);
            }
            break;
        case GMHAIR_CHILD_HELM:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                uintptr_t checked = 0;
                FrameSendMsg(n.frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
                // The helm only affects the preview and is no part of the appearance word, so this
                // returns without UpdateApply.
                FrameSendMsg(Child(s, GMHAIR_CHILD_PREVIEW), GMHAIR_PREVIEW_MSG_HELM, FrameWord(checked != 0), nullptr);
            }
            return;
        case GMHAIR_CHILD_HAIR_STYLES:
        case GMHAIR_CHILD_HAIR_COLOURS:
        case GMHAIR_CHILD_FACES:
        case GMHAIR_CHILD_SKIN_COLOURS:
            if (n.notifyId != GMHAIR_NOTIFY_PICKED)
                return;
            // The notification's data is the picked index itself, not a pointer to it.
            SetLook(s, n.childCode, FrameWordOf(n.data));
            break;
        case GMHAIR_CHILD_SIZE:
            // Handles both the moves during a drag and the final release, so the preview follows
            // the slider.
            if (n.notifyId != CTL_SLIDER_NOTIFY_CHANGED && n.notifyId != CTL_SLIDER_NOTIFY_RELEASED)
                return;
            SetHeight(s, FrameWordOf(n.data));
            break;
        case GMHAIR_CHILD_CONFIRM:
            if (n.notifyId == DLG_MSG_NOTIFY_YES) {
                // The request carries the whole new appearance word. It is built before the window
                // goes, since s goes with it.
                CharCliRequest85(GmHairStyleMakeAppearance(s.own, s.looks, s.sexChange));
                UiPlaySoundId(GMHAIR_APPLY_SOUND, 0);
                FrameDestroy(s.frame);
            }
            return;
        default: return;
    }
    UpdateApply(s);
}

}  // namespace

// Counts of choices, not highest indexes. An unknown profession or sex gives all zeros, which
// Largest then turns into limits of 0.
GmHairStyleLooks GmHairStyleCounts(uint32_t profession, uint32_t sex) {
    if (profession < PROFESSION_FIRST || profession > PROFESSION_LAST || sex >= CHAR_APPEARANCE_SEXES)
        return {};
    uint32_t faces = 0;
    // Faces are numbered through all chapters in one run, so their counts are added: 5 in one
    // chapter and 3 in the next make indexes 0 to 7.
    for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter)
        faces += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, chapter, profession, sex);
    return {faces, ConstCharGetAppearanceTotal1(profession), ConstCharGetAppearanceTotal2(profession, sex),
            ConstCharGetAppearanceTotal7(profession), GMHAIR_HEIGHT_MAX + 1};
}

// Wraps a single step past the end and cuts anything further. With largest 7, 8 gives 0 and 20
// gives 7; a step below 0 wraps to 0xFFFFFFFF as an unsigned value and so also gives 7.
uint32_t GmHairStyleClamp(uint32_t value, uint32_t largest) {
    if (value == largest + 1)
        return 0;
    return value > largest ? largest : value;
}

// Swaps certain hair styles for another one, by exact match of profession, sex and style: 1, 1, 20
// gives 10. A style not listed comes back unchanged. One pass is enough, as no replacement is
// itself listed for the same profession and sex.
uint32_t GmHairStyleFixHairStyle(uint32_t profession, uint32_t sex, uint32_t hairStyle) {
    struct Row {
        uint32_t profession, sex, style, replacement;
    };
    static constexpr Row ROWS[] = {
        {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},   {3, 0, 5, 3},  {3, 0, 6, 3},  {3, 0, 7, 3},
        {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3},  {3, 0, 19, 3}, {3, 1, 4, 3},  {1, 0, 0, 3},
        {1, 0, 1, 3},   {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4}, {2, 1, 22, 2},
        {10, 0, 1, 0},  {10, 1, 6, 3}, {8, 0, 2, 3},   {9, 0, 3, 2},
    };
    for (const Row& row : ROWS)
        if (row.profession == profession && row.sex == sex && row.style == hairStyle)
            return row.replacement;
    return hairStyle;
}

// Starts from the base word, so the profession and any look outside its limit keep their old bits.
uint32_t GmHairStyleMakeAppearance(uint32_t base, const GmHairStyleLooks& looks, bool sexChange) {
    uint32_t word = base;
    if (looks.hairStyle < STYLE_LIMIT)
        word = SetField(word, CHAR_APPEARANCE_HAIR_STYLE, looks.hairStyle);
    if (looks.hairColour < COLOUR_LIMIT)
        word = SetField(word, CHAR_APPEARANCE_HAIR_COLOR, looks.hairColour);
    if (looks.skinColour < COLOUR_LIMIT)
        word = SetField(word, CHAR_APPEARANCE_SKIN_COLOR, looks.skinColour);
    if (looks.face < FACE_LIMIT)
        word = SetField(word, CHAR_APPEARANCE_FACE, looks.face);
    // Heights run from 0 here but are stored less 8. Height 3 becomes -5, whose low four bits are
    // 11; GmHairStyleHeightOf turns that back into 3.
    if (looks.height <= GMHAIR_HEIGHT_MAX)
        word = SetField(word, CHAR_APPEARANCE_HEIGHT, looks.height - 8);
    // Flips the sex found in base, so base must be the character's own word and not one that has
    // already been flipped.
    if (sexChange)
        word = SetField(word, CHAR_APPEARANCE_SEX, CharDataAppearanceGet(CHAR_APPEARANCE_SEX, base) ^ 1u);
    return word;
}

// Adding 8 and keeping four bits undoes the signed storage without sign extension: a stored 11
// gives 19, and 19 & 15 is 3.
uint32_t GmHairStyleHeightOf(uint32_t appearance) {
    // The field is a signed 4-bit value (-8..7).
    return (CharDataAppearanceGet(CHAR_APPEARANCE_HEIGHT, appearance) + 8) & 15;
}

bool GmHairStyleGetState(FrameId window, GmHairStyleState* out) {
    *out = {};
    // The class check matters because MSG_GET_STATE is a private number that another kind of
    // window could use for something else. On failure the caller is left with a zeroed state.
    if (!FrameIsValid(window) || !FrameHasClass(window, HairStyleProc))
        return false;
    FrameSendMsg(window, MSG_GET_STATE, nullptr, out);
    return true;
}

uintptr_t HairStyleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* s = static_cast<Stylist*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s, "!*hdr.param");
            s = new Stylist;
            *hdr->param = s;
            // Child looks the children up through this frame, so it must be set before OnCreate.
            // The param is already set too, so notifications sent during creation find a state
            // whose ready flag is still false.
            s->frame = hdr->frameId;
            OnCreate(*s);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // Other messages can arrive before creation or after destruction, when there is no state to
    // work on.
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*s, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case MSG_GET_STATE:
            // The result must point to a GmHairStyleState, as GmHairStyleGetState passes it; the
            // state is copied out, so the caller holds nothing of the window's.
            if (result)
                *static_cast<GmHairStyleState*>(result) = {s->looks, s->largest, s->sexChange, s->changed};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

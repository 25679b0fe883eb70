/*
 * Builds a form of labelled sliders and feeds their movements back into file-level state. OnCreate
 * makes the child frames from the two tables, fills the value texts and registers the form. After
 * that a slider change arrives as a child notification in DlgDevSoundProc, and OnSlider turns the
 * child code into a table index, stores the value and refreshes the texts. Only changes to the
 * four settings go on to Apply and through s_set3d; group values are just stored for
 * DlgDevSoundGroupValue to read.
 */
#include "Ui/Dialog/DlgDevSound.h"

#include <cstdio>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr uint32_t CLASS_FLAGS = 0x20;
constexpr uint32_t LABEL_STYLES = 0x120000, VALUE_STYLES = 0x20000;
// Range of the group sliders. The maximum is 0, which is also the value each group starts from, so
// a group slider can only go down from its start.
constexpr int32_t GROUP_MIN = -4000, GROUP_MAX = 0;
constexpr uint32_t TEXT_LITERAL = 8;
constexpr float FEET_TO_UNITS = 12.0f;
// The form's columns and rows.
constexpr uint32_t ROW_HEIGHT = 16, LABEL_WIDTH = 100, SLIDER_WIDTH = 224, VALUE_WIDTH = 64, GAP = 8;
constexpr uint32_t SETTING_ROWS = 4, TEXT_ROWS = 1;
// Three frames per setting row, the two derived texts and three per group: 12 + 2 + 69 = 83.
// RegisterForm fills exactly this many entries, so a new control has to be counted here too.
constexpr uint32_t CONTROLS = 3 * SETTING_ROWS + 2 + 3 * DLG_DEV_SOUND_GROUPS;
// 4 + 1 + 23 = 28 rows, which at 16 each makes a form 448 high.
constexpr uint32_t ROWS = SETTING_ROWS + TEXT_ROWS + DLG_DEV_SOUND_GROUPS;

// A group row: the name doubles as the label text, and the value is the last slider position.
struct Group {
    const char16_t* name;
    int32_t value;
};
// The position in this table is the group number g that the child codes are computed from, so
// reordering entries changes which group a number means to callers.
Group s_groups[DLG_DEV_SOUND_GROUPS] = {
    {u"default", 0}, {u"fires", 0},  {u"watfall", 0}, {u"shrine", 0},  {u"skillb", 0},  {u"skills", 0},
    {u"skillw", 0},  {u"axehit", 0}, {u"hamhit", 0},  {u"swohit", 0},  {u"arrhit", 0},  {u"maghit", 0},
    {u"woosh", 0},   {u"plyvoc", 0}, {u"monvoc", 0},  {u"ambloop", 0}, {u"ambone", 0},  {u"feet", 0},
    {u"chamhit", 0}, {u"caxehit", 0}, {u"cmaghit", 0}, {u"carrhit", 0}, {u"speech", 0},
};
// In field order: fall-off 1.50, minimum 30%, maximum 400%, default distance 40 feet.
DlgDevSoundSettings s_settings = {150, 30, 400, 40};
// Where Apply sends the settings; DlgDevSoundSet3dFunc keeps it from ever being null, so Apply
// calls it without a test.
DlgDevSound3dFunc s_set3d = SndSet3dSettings;
uint32_t s_instance = 0;

// One setting row: the slider's range and, as a pointer to member, the field it edits, so that
// creation and slider changes can share one loop or lookup.
struct Setting {
    const char16_t* label;
    int32_t min, max;
    uint32_t DlgDevSoundSettings::*field;
};
// The order has to match the child codes (setting k has its slider at 3k + 1) and the cases in
// ShowSetting. Every range starts at 0 or above because the fields are unsigned.
constexpr Setting kSettings[SETTING_ROWS] = {
    {u"FallOff", 0, 300, &DlgDevSoundSettings::fallOff},
    {u"MinDist", 0, 100, &DlgDevSoundSettings::minPercent},
    {u"MaxDist", 1, 1000, &DlgDevSoundSettings::maxPercent},
    {u"DefDist", 1, 500, &DlgDevSoundSettings::defDistance},
};

// Formats a number and widens it character by character, which is enough for the plain ASCII
// formats used here. Output beyond 63 characters is cut.
void SetText(FrameId dialog, int32_t code, const char* format, double value) {
    char narrow[64];
    std::snprintf(narrow, sizeof narrow, format, value);
    char16_t wide[64];
    size_t i = 0;
    for (; narrow[i] && i + 1 < std::size(wide); ++i)
        wide[i] = static_cast<char16_t>(narrow[i]);
    // The loop stops one short of the array's end, so there is always room for this terminator.
    wide[i] = 0;
    CtlTextSetText(FrameGetChild(dialog, code), wide);
}

// Writes setting k into its value column. With the initial settings the four texts are 1.50, 30%,
// 400% and 40'.
void ShowSetting(FrameId dialog, uint32_t k) {
    const int32_t code = static_cast<int32_t>(3 * k + 2);
    const uint32_t value = s_settings.*kSettings[k].field;
    switch (k) {
        case 0: SetText(dialog, code, "%.2f", value / 100.0); break;
        case 1:
        case 2: SetText(dialog, code, "%.0f%%", value); break;
        default: SetText(dialog, code, "%.0f'", value); break;
    }
}

// The two percentages turned into feet: a default distance of 40 with 30% and 400% shows 12.00'
// and 160.00'.
void ShowDerived(FrameId dialog) {
    SetText(dialog, DLG_DEV_SOUND_DEF_MIN_TEXT, "DefMinDist: %.2f'",
            s_settings.defDistance * static_cast<double>(s_settings.minPercent) / 100.0);
    SetText(dialog, DLG_DEV_SOUND_DEF_MAX_TEXT, "DefMaxDist: %.2f'",
            s_settings.defDistance * static_cast<double>(s_settings.maxPercent) / 100.0);
}

// Hundredths and percentages become factors and feet become units of 12 to the foot, so the
// initial settings are sent as 1.5, 0.3, 4.0 and 480. All four go out together, whichever one
// changed.
void Apply() {
    s_set3d(s_settings.fallOff / 100.0f, s_settings.minPercent / 100.0f, s_settings.maxPercent / 100.0f,
            s_settings.defDistance * FEET_TO_UNITS);
}

FrameId Label(FrameId dialog, int32_t code, const char16_t* text) {
    const FrameId label = FrameCreate(dialog, LABEL_STYLES, code, CtlTextProc, nullptr, nullptr);
    CtlTextSetText(label, text);
    return label;
}

// The range goes in as the creation parameter and the value follows as a message, carried in the
// pointer argument itself rather than by address.
void Slider(FrameId dialog, int32_t code, int32_t min, int32_t max, int32_t value) {
    CtlSliderRange range{min, max};
    const FrameId slider = FrameCreate(dialog, 0, code, UiCtlSliderProc, &range, nullptr);
    FrameSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<void*>(static_cast<intptr_t>(value)), nullptr);
}

// Label, slider and value columns, a row per setting, the derived distances in one row,
// then a row per group.
void RegisterForm(FrameId dialog) {
    FrameFormControl controls[CONTROLS] = {};
    uint32_t n = 0;
    // Adds the three cells of one row; first is the label's child code, and the slider and value
    // take the next two. The columns add up to 100 + 8 + 224 + 8 + 64 = 404, the dialog's width.
    auto row = [&](int32_t first, uint32_t index) {
        const uint32_t y = index * ROW_HEIGHT;
        controls[n++] = {static_cast<uint32_t>(first), 0, y, LABEL_WIDTH, ROW_HEIGHT, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
        controls[n++] = {static_cast<uint32_t>(first + 1), LABEL_WIDTH + GAP, y, SLIDER_WIDTH, ROW_HEIGHT,
                         FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
        controls[n++] = {static_cast<uint32_t>(first + 2), LABEL_WIDTH + SLIDER_WIDTH + 2 * GAP, y, VALUE_WIDTH,
                         ROW_HEIGHT, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    };
    for (uint32_t k = 0; k < SETTING_ROWS; ++k)
        row(static_cast<int32_t>(3 * k), k);
    const uint32_t half = static_cast<uint32_t>(DLG_DEV_SOUND_WIDTH) / 2;
    controls[n++] = {DLG_DEV_SOUND_DEF_MIN_TEXT, 0, SETTING_ROWS * ROW_HEIGHT, half, ROW_HEIGHT,
                     FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    controls[n++] = {DLG_DEV_SOUND_DEF_MAX_TEXT, half, SETTING_ROWS * ROW_HEIGHT, half, ROW_HEIGHT,
                     FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    for (uint32_t g = 0; g < DLG_DEV_SOUND_GROUPS; ++g)
        row(static_cast<int32_t>(DLG_DEV_SOUND_GROUP_FIRST + 3 * g), SETTING_ROWS + TEXT_ROWS + g);
    FrameRegisterForm(dialog, u"GmView-DlgDevSound",
                      Coord2u{static_cast<uint32_t>(DLG_DEV_SOUND_WIDTH), ROWS * ROW_HEIGHT}, n, controls);
}

void OnCreate(FrameId dialog) {
    ASSERTMSG(!s_instance, "!s_instance++");
    ++s_instance;
    FrameSetTitle(dialog, TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, u"DlgDevSound", TEXT_PARAM_END));
    for (uint32_t k = 0; k < SETTING_ROWS; ++k) {
        const Setting& s = kSettings[k];
        Label(dialog, static_cast<int32_t>(3 * k), s.label);
        Slider(dialog, static_cast<int32_t>(3 * k + 1), s.min, s.max, static_cast<int32_t>(s_settings.*s.field));
        FrameCreate(dialog, VALUE_STYLES, static_cast<int32_t>(3 * k + 2), CtlTextProc, nullptr, nullptr);
        ShowSetting(dialog, k);
    }
    FrameCreate(dialog, 0, DLG_DEV_SOUND_DEF_MIN_TEXT, CtlTextProc, nullptr, nullptr);
    FrameCreate(dialog, 0, DLG_DEV_SOUND_DEF_MAX_TEXT, CtlTextProc, nullptr, nullptr);
    ShowDerived(dialog);
    for (uint32_t g = 0; g < DLG_DEV_SOUND_GROUPS; ++g) {
        const int32_t code = static_cast<int32_t>(DLG_DEV_SOUND_GROUP_FIRST + 3 * g);
        // The table outlives the dialog, so a value left from the last opening must be cleared to
        // agree with the new slider at 0.
        s_groups[g].value = 0;
        Label(dialog, code, s_groups[g].name);
        Slider(dialog, code + 1, GROUP_MIN, GROUP_MAX, 0);
        FrameCreate(dialog, VALUE_STYLES, code + 2, CtlTextProc, nullptr, nullptr);
        SetText(dialog, code + 2, "%.0f", 0.0);
    }
    RegisterForm(dialog);
    FrameSetSize(dialog, Coord2f{DLG_DEV_SOUND_WIDTH, static_cast<float>(ROWS * ROW_HEIGHT)});
}

// Works out the row from the slider's child code. Code 18 is 4 past the first group code:
// remainder 1 marks a slider, and 4 / 3 gives group 1.
void OnSlider(FrameId dialog, int32_t code, int32_t value) {
    if (code >= DLG_DEV_SOUND_GROUP_FIRST) {
        const uint32_t g = static_cast<uint32_t>(code - DLG_DEV_SOUND_GROUP_FIRST) / 3;
        if ((code - DLG_DEV_SOUND_GROUP_FIRST) % 3 != 1 || g >= DLG_DEV_SOUND_GROUPS)
            return;
        s_groups[g].value = value;
        SetText(dialog, code + 1, "%.0f", value);
        return;
    }
    if (code % 3 != 1)
        return;
    // Slider 7 gives k = 2, the maximum distance.
    const uint32_t k = static_cast<uint32_t>(code) / 3;
    s_settings.*kSettings[k].field = static_cast<uint32_t>(value);
    ShowSetting(dialog, k);
    // The fall-off has no part in the derived distances, so they are left alone when it moves.
    if (code != DLG_DEV_SOUND_FALL_OFF)
        ShowDerived(dialog);
    Apply();
}

}  // namespace

// Hands out the live settings by reference, so a caller that keeps it sees later slider changes.
const DlgDevSoundSettings& DlgDevSoundGetSettings() {
    return s_settings;
}

const char16_t* DlgDevSoundGroupName(uint32_t group) {
    ASSERTMSG(group < DLG_DEV_SOUND_GROUPS, "group < DLG_DEV_SOUND_GROUPS");
    return s_groups[group].name;
}

int32_t DlgDevSoundGroupValue(uint32_t group) {
    ASSERTMSG(group < DLG_DEV_SOUND_GROUPS, "group < DLG_DEV_SOUND_GROUPS");
    return s_groups[group].value;
}

// Only swaps the target. The current settings are not sent to the new function until the next
// setting slider moves.
void DlgDevSoundSet3dFunc(DlgDevSound3dFunc func) {
    s_set3d = func ? func : SndSet3dSettings;
}

uintptr_t DlgDevSoundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlTipProc;
            *create->baseFlags = CLASS_FLAGS;
            break;
        }
        case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
        case FRAME_MSG_DESTROY: ASSERTMSG(s_instance && !--s_instance, "!--s_instance"); break;
        case FRAME_MSG_CHILD_NOTIFY:
            // The new slider position travels in the notification's data pointer as a plain
            // integer.
            if (const auto* notify = static_cast<const FrameNotifyMsg*>(data);
                notify && notify->notifyId == CTL_SLIDER_NOTIFY_CHANGED)
                OnSlider(hdr->frameId, notify->childCode,
                         static_cast<int32_t>(reinterpret_cast<intptr_t>(notify->data)));
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

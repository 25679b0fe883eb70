/*
 * Builds and runs a page of gamepad settings in which a preset list, a slider and a number all
 * show the same cursor speed. OnCreate makes the children and loads the stored values;
 * OnChildNotify then routes user input by child code. Speed changes meet in Apply, which stores
 * the value, refreshes the display through ShowSpeed and hands the resulting motion to the frame
 * layer. The presets are read from the gamepad settings at each use, while the slider's limits are
 * taken once, at creation, and kept in the page.
 */
#include "Ui/Dialog/DlgOptGamepad.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/UiOps.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/UiApi.h"
#include "Ui/UiStartup.h"

namespace {

constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t TEXT_HEADER = 79606, TEXT_SUPPORT = 79571, TEXT_SPEED = 79616, TEXT_DYNAMIC = 79612;
constexpr uint32_t kSupportItems[] = {79555, 79556};
// Items 0 to 2 must stay in the ascending order Presets() returns, and the last item's index must
// stay DLG_OPT_GAMEPAD_CUSTOM (3), because selections are used directly as preset indices.
constexpr uint32_t kPresetItems[] = {79615, 79613, 79614, 79554};
// These fill the gaps in the header's child codes (0, 2, 4 to 7); a clash would make Child()
// ambiguous.
constexpr int32_t CHILD_SUPPORT_LABEL = 1, CHILD_SPEED_LABEL = 3;
constexpr uint32_t LITERAL_TEXT = 8;
constexpr float LABEL_COLUMN = 180, SLIDER_WIDTH = 60, GAP = 6;

// The three preset speeds, slowest first.
std::array<float, 3> Presets() {
    const UiGamepadSettings* settings = UiGetGamepadSettings();
    // Sorting a copy leaves the shared settings as they are. Speeds of {1.5, 0.5, 1.0} come back
    // as {0.5, 1.0, 1.5}, so front() and back() also give the slider's limits.
    std::array<float, 3> speeds{settings->cursorSpeeds[0], settings->cursorSpeeds[1], settings->cursorSpeeds[2]};
    std::sort(speeds.begin(), speeds.end());
    return speeds;
}

FrameId CreateText(FrameId parent, int32_t code, const char16_t* coded, const char16_t* name) {
    const FrameId text = FrameCreate(parent, 0, code, CtlTextProc, const_cast<char16_t*>(coded), name);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
    return text;
}

class CGamepadPage : public CDlgOptPage {
public:
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        m_layout.SetFrameId(self);
        const auto presets = Presets();
        // The limits must be set before the slider is created and the stored value is clamped, as
        // both steps use them. They are in the preference's units, not raw speeds.
        m_min = static_cast<int32_t>(UiScaleToPercent(presets.front()));
        m_max = static_cast<int32_t>(UiScaleToPercent(presets.back()));
        FrameSetTextStyle(CreateText(self, DLG_OPT_GAMEPAD_HEADER, TextEncodeId(TEXT_HEADER), u"TxtHeader"),
                          HEADER_TEXT_STYLE);
        CreateText(self, CHILD_SUPPORT_LABEL, TextEncodeId(TEXT_SUPPORT), nullptr);
        const FrameId support = DlgOptCreateDropList(self, DLG_OPT_GAMEPAD_SUPPORT, kSupportItems,
                                                     std::size(kSupportItems), nullptr);
        DlgOptSetSelection(support, UiGetOps()->prefFlag(PREF_FLAG_ENABLE_GAMEPAD) ? 1 : 0);
        CreateText(self, CHILD_SPEED_LABEL, TextEncodeId(TEXT_SPEED), nullptr);
        DlgOptCreateDropList(self, DLG_OPT_GAMEPAD_PRESET, kPresetItems, std::size(kPresetItems), nullptr);
        DlgOptCreateSlider(self, DLG_OPT_GAMEPAD_SPEED, m_min, m_max, m_min, nullptr);
        CreateText(self, DLG_OPT_GAMEPAD_SPEED_TEXT, nullptr, nullptr);
        DlgOptCreateCheck(self, DLG_OPT_GAMEPAD_DYNAMIC, 0, TEXT_DYNAMIC,
                          UiGetOps()->prefFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE) != 0, nullptr);
        const auto stored = static_cast<int32_t>(UiGetOps()->prefValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED));
        // A stored 0 takes the default speed; other values are clamped, so with limits 51 and 151
        // a stored 200 is shown as 151.
        const int32_t shown = stored ? std::clamp(stored, m_min, m_max)
                                     : static_cast<int32_t>(UiScaleToPercent(UiGetGamepadDefaultCursorSpeed()));
        DlgOptSetSliderValue(Child(DLG_OPT_GAMEPAD_SPEED), shown, m_min, m_max);
        // A value that had to be replaced goes through Apply, so it is saved and takes effect now;
        // an unchanged one just needs its display filled in.
        if (shown != stored)
            Apply(static_cast<uint32_t>(shown));
        else
            ShowSpeed(static_cast<uint32_t>(shown));
        BuildLayout();
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const uint32_t word = DlgOptNotifyWord(notify);
        switch (notify.childCode) {
            case DLG_OPT_GAMEPAD_SUPPORT:
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                    // Item 1 is "on". The running state and the preference change together, and
                    // OnCreate reads the preference back when the page is next made.
                    FrameSetGamepadEnabled(word == 1);
                    UiGetOps()->prefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, word == 1);
                }
                break;
            case DLG_OPT_GAMEPAD_PRESET:
                // The bound keeps word inside the three-element array; picking custom (3) leaves
                // the speed as it is.
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION && word < DLG_OPT_GAMEPAD_CUSTOM) {
                    const uint32_t value = UiScaleToPercent(Presets()[word]);
                    // Moving the slider from code raises no notification, so Apply must be called
                    // here for the preset to be stored and used.
                    DlgOptSetSliderValue(Child(DLG_OPT_GAMEPAD_SPEED), static_cast<int32_t>(value), m_min, m_max);
                    Apply(value);
                }
                break;
            case DLG_OPT_GAMEPAD_SPEED:
                // During a drag the number and the preset list follow the slider; the preference
                // and the cursor motion wait for the release.
                if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
                    ShowSpeed(word);
                else if (notify.notifyId == CTL_SLIDER_NOTIFY_RELEASED)
                    Apply(word);
                break;
            case DLG_OPT_GAMEPAD_DYNAMIC:
                if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    UiGetOps()->prefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE,
                                notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
                break;
            default: break;
        }
    }



private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The preset list re-matched and the scale shown; value 0 stands for the slider's position.
    void ShowSpeed(uint32_t value) {
        if (!value)
            value = static_cast<uint32_t>(DlgOptGetSliderValue(Child(DLG_OPT_GAMEPAD_SPEED)));
        // This selection is quiet too, so showing a matched preset does not come back through
        // OnChildNotify and apply it again.
        DlgOptSetSelection(Child(DLG_OPT_GAMEPAD_PRESET), DlgOptGamepadMatchPreset(value));
        char16_t text[16];
        // Two decimals are printed, so a scale of 0.5 reads 0.50.
        StrPrintf(text, std::size(text), u"%2.2f", static_cast<double>(UiPercentToScale(value)));
        CtlTextSetCodedText(Child(DLG_OPT_GAMEPAD_SPEED_TEXT),
                            TextEncode(LITERAL_TEXT, TEXT_PARAM_LIT1, text, TEXT_PARAM_END));
    }

    void Apply(uint32_t value) {
        UiGetOps()->prefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, value);
        ShowSpeed(value);
        float speed = 0, acceleration = 0;
        UiGamepadCursorMotion(*UiGetGamepadSettings(), value, &speed, &acceleration);
        FrameGamepadSetCursorSpeed(speed, acceleration);
    }

    void BuildLayout() override {
        // Clearing first lets the tree be rebuilt without doubling its rows.
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 0);
        m_layout.AddFrame(DLG_OPT_GAMEPAD_HEADER, 0, 0, 1);
        m_layout.AddSpacer(GAP, 0, 0);
        constexpr std::pair<int32_t, int32_t> kRows[] = {{CHILD_SUPPORT_LABEL, DLG_OPT_GAMEPAD_SUPPORT},
                                                         {CHILD_SPEED_LABEL, DLG_OPT_GAMEPAD_PRESET}};
        for (const auto& [label, control] : kRows) {
            m_layout.BeginRow(3, 0, 1);
            m_layout.AddFrame(label, 0, 1, 1)->SetDims(Coord2f{LABEL_COLUMN, 0}, Ui::CLayout::DIMS_FIXED);
            m_layout.AddFrame(control, 0, 1, 1);
            m_layout.End();
        }
        m_layout.BeginRow(3, 0, 1);
        // An empty cell as wide as the label column lines the slider up under the drop lists.
        m_layout.AddSpacer(LABEL_COLUMN, 0, 1);
        m_layout.AddFrame(DLG_OPT_GAMEPAD_SPEED, 0, 1, 1)->SetDims(Coord2f{SLIDER_WIDTH, 0}, Ui::CLayout::DIMS_FIXED);
        m_layout.AddFrame(DLG_OPT_GAMEPAD_SPEED_TEXT, 0, 1, 1);
        m_layout.End();
        m_layout.AddSpacer(GAP, 0, 0);
        m_layout.AddFrame(DLG_OPT_GAMEPAD_DYNAMIC, 0, 0, 1);
        m_layout.End();
    }

    int32_t m_min = 0, m_max = 0;
};

}  // namespace

uintptr_t DlgOptGamepadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return DlgOptPageProc<CGamepadPage>(hdr, data, result);
}

uint32_t DlgOptGamepadMatchPreset(uint32_t value) {
    const float scale = UiPercentToScale(value);
    const auto presets = Presets();
    // The comparison is exact, with no tolerance: for presets {0.5, 1.0, 1.5} a scale of 1.0 gives
    // 1 and a scale of 1.2 gives 3. Of two equal presets the lower index wins.
    for (uint32_t i = 0; i < presets.size(); ++i)
        if (presets[i] == scale)
            return i;
    return DLG_OPT_GAMEPAD_CUSTOM;
}

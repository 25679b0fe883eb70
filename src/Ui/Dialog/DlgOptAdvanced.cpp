/*
 * Builds a settings page from two tables, one of labelled drop lists and one of check boxes, plus
 * a gamma slider and an auto-detect button. The controls hold the chosen state: Read fills them
 * from the device and the preferences, and Apply writes them back to both, then notifies the
 * parent. A control's notification or AutoDetect leads to Apply. A pending mask limits the gamma,
 * shader, texture and vertical sync writes to changes of those controls. Check boxes whose feature
 * is off are not created, so code that reaches for a box copes with its absence.
 */
#include "Ui/Dialog/DlgOptAdvanced.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

namespace {

constexpr uint32_t LABEL_STYLES = 0x20000, LABEL_COLOR = 0xFFFFEAB8, BUTTON_STYLES = 0x440000;
constexpr uint32_t TEXT_TITLE = 1349, TEXT_HEADER = 1366, TEXT_AUTO_DETECT = 1367, TEXT_INTERFACE = 1370,
                   TEXT_INTERFACE_NAME = 1372;
constexpr uint32_t INTERFACE_TEXT_STYLE = 3;
constexpr float SPACER = 3, MARGIN = 5, LABEL_EXTRA = 25, LABEL_MAX = 300;
// Pending changes that are applied only when their control changed.
constexpr uint32_t PENDING_GAMMA = 0x1, PENDING_SHADER = 0x2, PENDING_TEXTURE = 0x4, PENDING_VSYNC = 0x8,
                   PENDING_ALL = 0xF;
constexpr uint32_t MAP_PREF_REFLECTIONS = 1, MAP_PREF_TERRAIN = 2, MAP_PREF_NO_LOD = 3, AV_PREF_SHADOWS = 0;
// Gamma runs from 0.5 to 0.5 + 3.0 = 3.5, and 65536 is 1.0 in 16.16 fixed point. Both conversions
// at the end share these numbers, so they must change together.
constexpr double GAMMA_LOW = 0.5, GAMMA_SPAN = 3.0, GAMMA_ONE = 65536.0;

// One drop list entry: the text id shown and the setting value kept as the item's data. The value,
// not the entry's position, is what gets read and stored.
struct Item {
    uint32_t text, value;
};
// One labelled list. The label and list fields are child codes, and count says how many of the
// five item slots are filled; a sixth choice needs a larger array.
struct ListRow {
    int32_t label, list;
    const char16_t *labelName, *listName;
    uint32_t text;
    Item items[5];
    uint32_t count;
};
// The values need not follow the position in the list. Terrain starts at 1, so its value 2 sits at
// index 1, and texture runs backwards from 2 to 0. Selecting by index would therefore pick the
// wrong setting. The order of the rows is also their order on the page.
constexpr ListRow kLists[] = {
    {1, DLG_OPT_ADVANCED_TERRAIN, u"TxtTerrainQlty", u"CboTerrainQlty", 1388, {{1389, 1}, {1390, 2}, {1391, 3}}, 3},
    {2, DLG_OPT_ADVANCED_REFLECTIONS, u"TxtReflectQlty", u"CboReflectQlty", 1383,
     {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}}, 4},
    {3, DLG_OPT_ADVANCED_TEXTURE, u"TxtTextureQlty", u"CboTextureQlty", 1406, {{1407, 2}, {1408, 1}, {1409, 0}}, 3},
    {4, DLG_OPT_ADVANCED_SHADOWS, u"TxtShadowQlty", u"CboShadowQlty", 1400,
     {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}}, 5},
    {5, DLG_OPT_ADVANCED_SHADER, u"TxtShaderQlty", u"CboShaderQlty", 44168, {{44169, 1}, {44170, 2}, {44171, 3}}, 3},
    {6, DLG_OPT_ADVANCED_FPS_LIMIT, u"TxtFps", u"CboFpsLimit", 78865,
     {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}}, 4},
};
// Highest value in the frame-rate list above; it must grow with that list, or Read could not show
// the added entries.
constexpr uint32_t FPS_LIMIT_MAX = 3;

// One check box. Its feature decides at creation whether the box exists at all, and the layout
// then skips the absent ones.
struct CheckRow {
    int32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t feature;  // FEATURE_TOGGLE_COUNT: always present
};
// In layout order.
constexpr CheckRow kChecks[] = {
    {DLG_OPT_ADVANCED_VSYNC, u"ChkVsync", 1369, FEATURE_TOGGLE_COUNT},
    {DLG_OPT_ADVANCED_HD_UI, u"ChkHdUi", 79610, FEATURE_TOGGLE_HD_UI},
    {DLG_OPT_ADVANCED_POST_PROCESS, u"ChkPostProcess", 1365, FEATURE_TOGGLE_COUNT},
    {DLG_OPT_ADVANCED_BLOOM, u"ChkBloomHD", 79608, FEATURE_TOGGLE_ADVANCED_POST_PROCESSING},
    {DLG_OPT_ADVANCED_SSAO, u"ChkSsao", 79609, FEATURE_TOGGLE_ADVANCED_POST_PROCESSING},
    {DLG_OPT_ADVANCED_FILTERING, u"ChkForceFiltering", 73189, FEATURE_TOGGLE_COUNT},
    {DLG_OPT_ADVANCED_NO_LOD, u"ChkNoLod", 78869, FEATURE_TOGGLE_COUNT},
    {DLG_OPT_ADVANCED_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122, FEATURE_TOGGLE_COUNT},
};

// The message takes a pointer to the colour. The constant has static storage, so its address stays
// valid, and the cast only satisfies the untyped parameter.
void Highlight(FrameId label) {
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
}

bool FeatureOn(uint32_t feature) {
    return UiGetOps()->featureOn(feature);
}

// Goes from the selected index to that item's data, which is the value the settings use. With the
// texture list on its first entry this gives 2, not 0.
uint32_t SelectedData(FrameId list) {
    return static_cast<uint32_t>(CtlDropListGetItemData(list, DlgOptGetSelection(list)));
}

// The page instance behind DlgOptAdvancedProc. It inherits the layout object and the delayed
// relayout from CDlgOptPage and supplies BuildLayout, which the base calls again when its timer
// fires.
class CAdvancedPanel : public CDlgOptPage {
public:
    // The order matters: the controls must exist and the lists be filled before Read can select
    // entries by value, and BuildLayout measures the labels and looks up which optional controls
    // were created.
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        m_layout.SetFrameId(self);
        FrameSetTitle(self, TextEncodeId(TEXT_TITLE));
        DlgOptCreateLabel(self, DLG_OPT_ADVANCED_HEADER, 0, TEXT_HEADER, u"TxtHeader", true);
        for (const ListRow& row : kLists) {
            Highlight(DlgOptCreateLabel(self, row.label, LABEL_STYLES, row.text, row.labelName));
            const FrameId list = FrameCreate(self, 0, row.list, UiCtlDropListProc, nullptr, row.listName);
            for (uint32_t i = 0; i < row.count; ++i)
                CtlDropListAddItem(list, TextEncodeId(row.items[i].text), row.items[i].value);
        }
        // A nonzero frame-rate parameter disables the list. Its selection is still read and stored
        // by Apply.
        FrameEnable(Child(DLG_OPT_ADVANCED_FPS_LIMIT), UiGetOps()->paramValue(PARAM_VALUE_FPS) == 0);
        Highlight(DlgOptCreateLabel(self, DLG_OPT_ADVANCED_GAMMA_LABEL, LABEL_STYLES, 1368, u"TxtGamma"));
        DlgOptCreateSlider(self, DLG_OPT_ADVANCED_GAMMA, 0, DLG_OPT_ADVANCED_GAMMA_MAX, 0, u"SliderGamma");
        // A screen whose gamma cannot be set offers no gamma to move.
        const bool gamma = !UiGetOps()->gammaAdjustable || UiGetOps()->gammaAdjustable();
        FrameEnable(Child(DLG_OPT_ADVANCED_GAMMA_LABEL), gamma);
        FrameEnable(Child(DLG_OPT_ADVANCED_GAMMA), gamma);
        // FEATURE_TOGGLE_COUNT marks a box that depends on no feature; the test comes first so
        // that this marker is never passed to FeatureOn.
        for (const CheckRow& row : kChecks)
            if (row.feature == FEATURE_TOGGLE_COUNT || FeatureOn(row.feature))
                DlgOptCreateCheck(self, row.code, 0, row.text, false, row.name);
        FrameCreate(self, BUTTON_STYLES, DLG_OPT_ADVANCED_AUTO_DETECT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_AUTO_DETECT)), u"BtnAutoDetect");
        // The interface line is created for DX9 only; BuildLayout checks for the child and leaves
        // it out otherwise.
        if (GrDeviceGetInterface(nullptr) == GR_INTERFACE_DX9) {
            const char16_t* text =
                TextEncode(TEXT_INTERFACE, TEXT_PARAM_CODED1, TextEncodeId(TEXT_INTERFACE_NAME), TEXT_PARAM_END);
            const FrameId label =
                FrameCreate(self, 0, DLG_OPT_ADVANCED_INTERFACE, CtlTextProc, const_cast<char16_t*>(text), u"TxtInterface");
            FrameSetTextStyle(label, INTERFACE_TEXT_STYLE);
        }
        Read();
        BuildLayout();
    }

    // Every control from the current settings.
    void Read() {
        // Read changes controls only and leaves the pending mask alone. It runs at creation and
        // again for each refresh message. A setting that matches no item's value leaves that
        // list's selection as it was.
        const UiOps* ops = UiGetOps();
        // A stored limit above the last entry is held to it, since a value with no matching item
        // would select nothing: a stored 7 shows the entry with value 3.
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_FPS_LIMIT),
                   std::min(static_cast<uint32_t>(ops->prefEnum(PREF_ENUM_FPS_LIMIT)), FPS_LIMIT_MAX));
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_SHADER), static_cast<uint32_t>(Metric(GR_METRIC_SHADER_QUALITY)));
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_SHADOWS), ops->avPrefsGet(AV_PREF_SHADOWS));
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_TERRAIN), ops->mapGetPref(MAP_PREF_TERRAIN));
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_REFLECTIONS), ops->mapGetPref(MAP_PREF_REFLECTIONS));
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_TEXTURE), static_cast<uint32_t>(Metric(GR_METRIC_TEXTURE_LOD)));
        SetCheck(DLG_OPT_ADVANCED_FILTERING, Metric(GR_METRIC_TEX_FILTER_MODE) != 0);
        SetCheck(DLG_OPT_ADVANCED_HD_UI, ops->prefFlag(PREF_FLAG_HD_UI) != 0);
        const bool postProcess = ops->prefFlag(PREF_FLAG_POST_PROCESS) != 0;
        SetCheck(DLG_OPT_ADVANCED_POST_PROCESS, postProcess);
        SetCheck(DLG_OPT_ADVANCED_BLOOM, ops->prefFlag(PREF_FLAG_POST_PROC_BLOOM_HD) != 0);
        SetCheck(DLG_OPT_ADVANCED_SSAO, ops->prefFlag(PREF_FLAG_POST_PROC_SSAO) != 0);
        EnablePostProcessParts(postProcess);
        SetCheck(DLG_OPT_ADVANCED_PLAYER_RESOLUTION, ops->prefFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0);
        // Gamma is read from the full-screen mode explicitly, matching the preference it is stored
        // in, while the other metrics here are read without naming a mode.
        DlgOptSetSliderValue(Child(DLG_OPT_ADVANCED_GAMMA),
                             DlgOptAdvancedGammaToSlider(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN,
                                                                               GR_METRIC_GAMMA)),
                             0, DLG_OPT_ADVANCED_GAMMA_MAX);
        SetCheck(DLG_OPT_ADVANCED_VSYNC, Metric(GR_METRIC_VERTICAL_SYNC) != 0);
        SetCheck(DLG_OPT_ADVANCED_NO_LOD, ops->prefFlag(PREF_FLAG_NO_LOD) != 0);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Rectangle notifications from children with codes below 18 are consumed here and only
        // schedule a relayout. Those from the lists and the slider fall through and match no case
        // that applies settings.
        if (ArmRelayout(notify, DLG_OPT_ADVANCED_TERRAIN))  // the labels, boxes and button
            return;
        const int32_t code = notify.childCode;
        const bool checkNotify =
            notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED;
        // The eight check boxes occupy the codes 8 to 15 without a gap, so a range test covers
        // them. A new box needs a code inside this range, or its clicks are ignored. Only vertical
        // sync sets a pending bit; the other boxes are written by every Apply.
        if (code >= DLG_OPT_ADVANCED_FILTERING && code <= DLG_OPT_ADVANCED_NO_LOD && checkNotify) {
            if (code == DLG_OPT_ADVANCED_VSYNC)
                m_pending |= PENDING_VSYNC;
            Apply();
            return;
        }
        switch (code) {
            case DLG_OPT_ADVANCED_TEXTURE:
            case DLG_OPT_ADVANCED_SHADER:
                if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return;
                // The bit must be set before Apply, which otherwise skips these two lists.
                m_pending |= code == DLG_OPT_ADVANCED_TEXTURE ? PENDING_TEXTURE : PENDING_SHADER;
                Apply();
                return;
            case DLG_OPT_ADVANCED_TERRAIN:
            case DLG_OPT_ADVANCED_REFLECTIONS:
            case DLG_OPT_ADVANCED_SHADOWS:
            case DLG_OPT_ADVANCED_FPS_LIMIT:
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    Apply();
                return;
            case DLG_OPT_ADVANCED_GAMMA:
                // Gamma follows the slider while it moves.
                if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                    m_pending |= PENDING_GAMMA;
                    Apply();
                }
                return;
            case DLG_OPT_ADVANCED_AUTO_DETECT:
                if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    AutoDetect();
                return;
            default: return;
        }
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    static int32_t Metric(uint32_t metric) { return GrDeviceGetMetric(nullptr, metric); }
    // An absent box is ignored, so callers may set optional boxes without testing the feature.
    void SetCheck(int32_t code, bool checked) {
        if (const FrameId check = Child(code))
            DlgOptSetChecked(check, checked);
    }
    // An absent box reads as unchecked. Before storing the result for an optional box, check that
    // it exists, or the stored preference would be overwritten with off.
    bool Checked(int32_t code) const {
        const FrameId check = Child(code);
        return check && DlgOptIsChecked(check);
    }
    void EnablePostProcessParts(bool on) {
        for (int32_t code : {DLG_OPT_ADVANCED_BLOOM, DLG_OPT_ADVANCED_SSAO})
            if (const FrameId check = Child(code))
                FrameEnable(check, on);
    }

    // Writes the state of the whole page, not just the control that changed. The settings behind
    // the pending mask are left out unless their bit is set. For gamma this matters because the
    // slider is coarser than the stored number: position 166 gives 65404, so writing it on every
    // click would replace a stored 65536.
    void Apply() {
        const UiOps* ops = UiGetOps();
        const uint32_t fps = SelectedData(Child(DLG_OPT_ADVANCED_FPS_LIMIT));
        // The limit is stored first because the following call is passed 0, not the chosen value.
        ops->prefSetEnum(PREF_ENUM_FPS_LIMIT, static_cast<int32_t>(fps));
        UiSetFrameRateLimit(0);
        if (m_pending & PENDING_SHADER) {
            const uint32_t shader = SelectedData(Child(DLG_OPT_ADVANCED_SHADER));
            DlgOptSetDeviceMetric(GR_METRIC_SHADER_QUALITY, static_cast<int32_t>(shader));
            ops->prefSetEnum(PREF_ENUM_SHADER_QUALITY, static_cast<int32_t>(shader));
        }
        const uint32_t shadows = SelectedData(Child(DLG_OPT_ADVANCED_SHADOWS));
        ops->avPrefsSet(AV_PREF_SHADOWS, shadows);
        ops->prefSetEnum(PREF_ENUM_SHADOW_QUALITY, static_cast<int32_t>(shadows));
        const uint32_t terrain = SelectedData(Child(DLG_OPT_ADVANCED_TERRAIN));
        ops->mapSetPref(MAP_PREF_TERRAIN, terrain);
        ops->prefSetEnum(PREF_ENUM_TERRAIN_QUALITY, static_cast<int32_t>(terrain));
        const uint32_t reflections = SelectedData(Child(DLG_OPT_ADVANCED_REFLECTIONS));
        ops->mapSetPref(MAP_PREF_REFLECTIONS, reflections);
        ops->prefSetEnum(PREF_ENUM_REFLECTIONS, static_cast<int32_t>(reflections));
        const bool noLod = Checked(DLG_OPT_ADVANCED_NO_LOD);
        ops->mapSetPref(MAP_PREF_NO_LOD, noLod);
        ops->prefSetFlag(PREF_FLAG_NO_LOD, noLod);
        if (m_pending & PENDING_TEXTURE) {
            const uint32_t texture = SelectedData(Child(DLG_OPT_ADVANCED_TEXTURE));
            DlgOptSetDeviceMetric(GR_METRIC_TEXTURE_LOD, static_cast<int32_t>(texture));
            ops->prefSetValue(PREF_VALUE_TEXTURE_LOD, texture);
        }
        const bool filtering = Checked(DLG_OPT_ADVANCED_FILTERING);
        DlgOptSetDeviceMetric(GR_METRIC_TEX_FILTER_MODE, filtering);
        ops->prefSetValue(PREF_VALUE_TEX_FILTER_MODE, filtering);
        // The map preferences set above are followed by mapApplyPrefs inside this call, so it has
        // to come after them.
        ApplyPostProcess();
        if (m_pending & PENDING_VSYNC) {
            const bool vsync = Checked(DLG_OPT_ADVANCED_VSYNC);
            DlgOptSetDeviceMetric(GR_METRIC_VERTICAL_SYNC, vsync);
            ops->prefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
        }
        if (m_pending & PENDING_GAMMA) {
            const int32_t gamma = DlgOptAdvancedSliderToGamma(DlgOptGetSliderValue(Child(DLG_OPT_ADVANCED_GAMMA)));
            DlgOptSetDeviceMetric(GR_METRIC_GAMMA, gamma);
            ops->prefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, static_cast<uint32_t>(gamma));
        }
        // Without the feature there is no box and Checked would return false; the test keeps the
        // stored preference from being cleared.
        if (FeatureOn(FEATURE_TOGGLE_HD_UI))
            ops->prefSetFlag(PREF_FLAG_HD_UI, Checked(DLG_OPT_ADVANCED_HD_UI));
        ops->prefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(DLG_OPT_ADVANCED_PLAYER_RESOLUTION));
        // Cleared before the parent is told, so the next change starts with an empty mask.
        m_pending = 0;
        FrameNotifyParent(m_frameId, DLG_OPT_ADVANCED_NOTIFY_APPLIED, nullptr, nullptr);
    }

    // Bloom and ambient occlusion keep their boxes while post-processing is off; turning it
    // off only stops the effects.
    void ApplyPostProcess() {
        const UiOps* ops = UiGetOps();
        const bool on = Checked(DLG_OPT_ADVANCED_POST_PROCESS);
        // The old preference stands for whether the effects are running, which is why the new
        // value is stored only at the end. Off to on enables; on to off disables; staying on
        // restarts the effects only if their flags changed; staying off does neither.
        const bool running = ops->prefFlag(PREF_FLAG_POST_PROCESS) != 0;
        EnablePostProcessParts(on);
        if (on) {
            // Taken before the two flags are written, so that the comparisons below can detect a
            // change.
            const uint32_t before = PrefGetPostProcFlags();
            // Both boxes depend on the same feature, so the presence of one stands for both.
            // Without them the stored flags stay untouched.
            if (Child(DLG_OPT_ADVANCED_BLOOM)) {
                ops->prefSetFlag(PREF_FLAG_POST_PROC_BLOOM_HD, Checked(DLG_OPT_ADVANCED_BLOOM));
                ops->prefSetFlag(PREF_FLAG_POST_PROC_SSAO, Checked(DLG_OPT_ADVANCED_SSAO));
            }
            if (running && PrefGetPostProcFlags() != before)
                ops->postProcDisable();
            if (!running || PrefGetPostProcFlags() != before)
                ops->postProcEnable();
        } else if (running) {
            ops->postProcDisable();
        }
        ops->prefSetFlag(PREF_FLAG_POST_PROCESS, on);
        ops->mapApplyPrefs();
    }

    // Puts the detected values into the controls and then lets Apply read them back, so detection
    // takes the same path as a manual change. The shader and frame-rate lists are not touched and
    // are applied with their present selection.
    void AutoDetect() {
        PrefGraphicsDefaults detected{};
        PrefDetectGraphicsDefaults(true, &detected);
        const uint32_t* w = detected.words;
        SetCheck(DLG_OPT_ADVANCED_FILTERING, w[0] != 0);
        SetCheck(DLG_OPT_ADVANCED_POST_PROCESS, w[1] != 0);
        if (FeatureOn(FEATURE_TOGGLE_ADVANCED_POST_PROCESSING)) {
            // One detected word drives both bloom and ambient occlusion.
            SetCheck(DLG_OPT_ADVANCED_BLOOM, w[2] != 0);
            SetCheck(DLG_OPT_ADVANCED_SSAO, w[2] != 0);
        }
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_REFLECTIONS), w[3]);
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_SHADOWS), w[4]);
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_TERRAIN), w[5]);
        DlgOptSelectData(Child(DLG_OPT_ADVANCED_TEXTURE), w[6]);
        SetCheck(DLG_OPT_ADVANCED_VSYNC, true);
        SetCheck(DLG_OPT_ADVANCED_HD_UI, true);
        SetCheck(DLG_OPT_ADVANCED_PLAYER_RESOLUTION, false);
        SetCheck(DLG_OPT_ADVANCED_NO_LOD, false);
        DlgOptSetSliderValue(Child(DLG_OPT_ADVANCED_GAMMA), DLG_OPT_ADVANCED_GAMMA_ONE, 0, DLG_OPT_ADVANCED_GAMMA_MAX);
        // All bits are set because vertical sync, gamma and texture were changed here without
        // going through OnChildNotify.
        m_pending = PENDING_ALL;
        Apply();
    }

    // A header, the labelled lists in a column of 5-unit margins (labels as wide as the
    // widest plus 25, at most 300), the boxes and the button, the interface line.
    void BuildLayout() override {
        // Only the labels of the lists are measured; the gamma label gets the same width. A widest
        // label of 120 gives 145, while 290 would give 315 and is held to 300.
        float labelWidth = 0;
        for (const ListRow& row : kLists) {
            Coord2f size{};
            FrameGetPreferredSize(&size, Child(row.label));
            labelWidth = std::max(labelWidth, size.x);
        }
        labelWidth = std::min(labelWidth + LABEL_EXTRA, LABEL_MAX);
        // The layout is rebuilt from scratch on each relayout; without clearing, the entries would
        // be added a second time.
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 0);
        m_layout.AddSpacer(SPACER, 0, 0);
        m_layout.AddFrame(DLG_OPT_ADVANCED_HEADER, 0, 0, 1);
        m_layout.BeginColumn(3, 0, 1)->SetMargins(MARGIN, MARGIN, MARGIN, MARGIN);
        // Adds one row with a label of fixed width, so that the controls of all rows start at the
        // same position.
        auto row = [&](int32_t label, int32_t control) {
            m_layout.BeginRow(3, 0, 1);
            m_layout.AddFrame(label, 0, 1, 1)->SetDims(Coord2f{labelWidth, 0}, Ui::CLayout::DIMS_FIXED);
            m_layout.AddFrame(control, 3, 1, 1);
            m_layout.End();
        };
        for (const ListRow& list : kLists)
            row(list.label, list.list);
        row(DLG_OPT_ADVANCED_GAMMA_LABEL, DLG_OPT_ADVANCED_GAMMA);
        m_layout.End();
        // The spacer is added together with its box, so an absent box leaves no gap.
        for (const CheckRow& check : kChecks)
            if (Child(check.code)) {
                m_layout.AddSpacer(SPACER, 0, 0);
                m_layout.AddFrame(check.code, 0, 0, 1);
            }
        m_layout.AddSpacer(SPACER, 0, 0);
        m_layout.AddFrame(DLG_OPT_ADVANCED_AUTO_DETECT, 0, 0, 1);
        if (Child(DLG_OPT_ADVANCED_INTERFACE))
            m_layout.AddFrame(DLG_OPT_ADVANCED_INTERFACE, 0, 0, 1);
        m_layout.End();
    }

    // PENDING_ bits of controls changed since the last Apply.
    uint32_t m_pending = 0;
};

}  // namespace

// The refresh message is answered here and does not reach the page dispatch. It needs an existing
// panel, since the instance is used directly.
uintptr_t DlgOptAdvancedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == DLG_OPT_ADVANCED_MSG_REFRESH) {
        UiCtlInstanceGet<CAdvancedPanel>(hdr)->Read();
        return 0;
    }
    return DlgOptPageProc<CAdvancedPanel>(hdr, data, result);
}

// A stored 0 counts as 1.0 and gives 166, from 0.5 / 3.0 * 1000 rounded down. 131072 is 2.0 and
// gives 500; 16384 is 0.25, which is logged, held to 0.5 and gives 0.
int32_t DlgOptAdvancedGammaToSlider(int32_t gamma) {
    double g = gamma ? gamma / GAMMA_ONE : 1.0;
    if (g < GAMMA_LOW || g > GAMMA_LOW + GAMMA_SPAN) {
        LogMsg(2, u"DlgOptAdvanced: stored gamma %d outside 0.5..3.5, held to the range", gamma);
        g = std::clamp(g, GAMMA_LOW, GAMMA_LOW + GAMMA_SPAN);
    }
    return static_cast<int32_t>(std::floor((g - GAMMA_LOW) / GAMMA_SPAN * DLG_OPT_ADVANCED_GAMMA_MAX));
}

// Position 0 gives 32768 (0.5), 500 gives 131072 (2.0) and 1000 gives 229376 (3.5). The position
// is not checked here; the result stays in range only for 0 to 1000.
int32_t DlgOptAdvancedSliderToGamma(int32_t slider) {
    return static_cast<int32_t>(
        std::floor((static_cast<double>(slider) / DLG_OPT_ADVANCED_GAMMA_MAX * GAMMA_SPAN + GAMMA_LOW) * GAMMA_ONE));
}

/*
 * Runs the graphics options page as one frame class whose child controls are filled from the
 * graphics device and write back to it. Synchronize reads the device into the lists and the
 * quality slider; a list choice goes the other way through ApplyAndConfirm, which calls Apply and
 * then keeps, confirms or reverts by the bits it returns. The kept choice of each display list
 * lives in that list frame's user data, as a list index, so Keep and Revert need no members.
 * Resolution items carry an index into m_resolutions, whose entries in turn point into m_rates, so
 * both arrays must be built before the first Synchronize. The refresh list depends on the selected
 * resolution and must be refilled whenever that selection moves.
 */
#include "Ui/Dialog/DlgOptGr.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgOptAdvanced.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Dialog/DlgTimeout.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_HEADER = 1349, TEXT_FULLSCREEN_SIZE = 1352, TEXT_RATE = 1354, TEXT_RATE_DEFAULT = 1355,
                   TEXT_RESTART = 1356, TEXT_OK = 23, TEXT_CONFIRM = 1373, TEXT_CONFIRM_TITLE = 30,
                   TEXT_KEEP = 1374, TEXT_DPI_SCALING = 79619;
// The position in this array is the windowed variant: Apply writes it to GR_METRIC_BORDERLESS and
// stores it as a preference. Reordering the texts would therefore change what a stored value
// means.
constexpr uint32_t kWindowedTexts[] = {1351, 78864, 100267};
constexpr uint32_t LABEL_STYLES = 0x20000, HIGH_LABEL_STYLES = 0x8000;
constexpr uint32_t RESTART_STYLES = 0x88020, CONFIRM_STYLES = 0x20;
constexpr uint32_t MIN_COLOR_BITS = 24, MIN_WIDTH = 800, MIN_HEIGHT = 600;
// Below this the interface text cannot grow: the size list stays on its first item.
constexpr int32_t SCALE_MIN_WIDTH = 801, SCALE_MIN_HEIGHT = 601;
// The top slider position. The slider range, the clamp arguments in Synchronize and the size of
// the preset table all follow from it.
constexpr int32_t QUALITY_MAX = 3;
constexpr float SPACER = 3, LABEL_COLUMN = 300;
constexpr int32_t FIRST_CONTROL_CODE = 8;  // codes below are the labels and the advanced panel
constexpr uint32_t IME_MODE_NO_MULTISAMPLE = 3;
constexpr uint32_t POST_PROC_FXAA = 0x20;
// Device metrics of the full-screen mode: the frame system's bar on multisampling there.
constexpr uint32_t METRIC_MULTISAMPLE_BARRED = GR_METRIC_DIALOG_BOX_MODE;
// What applying reports.
constexpr uint32_t APPLY_RESTART = 0x1, APPLY_CONFIRM = 0x2;
// List values, not device levels. Values above VALUE_FILTER stand for a multisample level one
// lower, so 3 in the list is level 2 on the device; values 0 and 1 both mean level 0.
constexpr uint32_t VALUE_NO_MULTISAMPLE = 0, VALUE_FILTER = 1;
// The alert (embedded text) before quitting when even the kept settings fail.
constexpr uint32_t ALERT_SETTINGS_FAILED = 60;

struct LabelRow {
    int32_t code;
    const char16_t* name;
    uint32_t text, styles;
};
// The codes 1 to 7 stay clear of the advanced panel at 0 and of the two dialogs at 8 and 9, which
// come and go while the page lives.
constexpr LabelRow kLabels[] = {
    {1, u"TxtResolution", 1350, LABEL_STYLES}, {2, u"TxtRefresh", 1353, LABEL_STYLES},
    {3, u"TxtMultiSample", 1364, LABEL_STYLES}, {7, u"TxtScale", 1395, LABEL_STYLES},
    {4, u"TxtQualityLabel", 1357, LABEL_STYLES}, {5, u"TxtQualityLow", 1358, 0},
    {6, u"TxtQualityHigh", 1359, HIGH_LABEL_STYLES},
};
// The labelled list rows: label code, list code.
constexpr int32_t kListRows[][2] = {{1, DLG_OPT_GR_RESOLUTION}, {2, DLG_OPT_GR_REFRESH}, {3, DLG_OPT_GR_MULTISAMPLE},
                                    {7, DLG_OPT_GR_SCALE}};
constexpr int32_t CHILD_QUALITY_LABEL = 4, CHILD_QUALITY_LOW = 5, CHILD_QUALITY_HIGH = 6;

// Anti-aliasing rows: value, the capability bits the device needs, text.
struct MultiSampleRow {
    // A row is offered only when the device reports every bit of caps, so a row with caps 0 passes
    // this test on any device.
    uint32_t value, caps, text;
};
constexpr MultiSampleRow kMultiSample[] = {{0, 0, 1360},      {1, 0x40000, 79607}, {2, 0x400, 1361},
                                           {3, 0x800, 1362}, {4, 0x1000, 1363},   {5, 0x2000, 100268}};

struct ScaleRow {
    // The value is both the item data in the list and the number handed to FrameSetTextSize.
    uint32_t text, value;
    bool largest;  // only with the largest fonts, never on a handheld
};
constexpr ScaleRow kScales[] = {{1397, DLG_OPT_GR_TEXT_SIZE_AUTO, false},
                                {1396, 0, false},
                                {1398, 1, false},
                                {1399, 2, false},
                                {79617, 3, true},
                                {79618, 4, true}};

// Quality presets by slider value.
struct QualityRow {
    // Raw values that SetQuality passes on unchanged, each to the setting it belongs to. They are
    // not all on a rising scale: textureLod drops from 1 to 0 as the quality goes up.
    uint32_t terrain, reflections, shader, filtering, shadows, textureLod;
    bool postProcess, playerResolution;
};
// QualityOfSettings works backwards from these rows. It tells the last two apart by reflections 3
// and shadows 4, and the first two by terrain 1 and 2 without post-processing, so a change in
// those columns needs a matching change there.
constexpr QualityRow kQuality[] = {
    {1, 0, 1, 0, 1, 1, false, false},
    {2, 1, 2, 0, 2, 0, false, false},
    {3, 2, 3, 0, 3, 0, true, false},
    {3, 3, 3, 1, 4, 0, true, true},
};
// A slider position indexes the table directly, so positions 0 to QUALITY_MAX need exactly one row
// each.
static_assert(std::size(kQuality) == QUALITY_MAX + 1);

constexpr uint32_t MAP_PREF_REFLECTIONS = 1, MAP_PREF_TERRAIN = 2, AV_PREF_SHADOWS = 0;

// A resolution entry: device mode, windowed variant (0 in full screen), size, and its
// refresh rates in the page's rate array.
struct DlgOptGrResolution {
    // The rates are m_rates[firstRate] up to m_rates[firstRate + rateCount - 1]. rateCount is at
    // least 1: windowed entries share the single 0 at the front, which is shown as the default
    // rate.
    uint32_t mode, variant, width, height, firstRate, rateCount;
};

// Reads a metric of the named mode, which need not be the mode the device is in. Apply relies on
// this to compare full-screen settings while the program is in a window.
int32_t ModeMetric(uint32_t mode, uint32_t metric) {
    return GrDeviceGetModeMetric(nullptr, mode, metric);
}

void SetMetric(uint32_t mode, uint32_t metric, int32_t value) {
    GrDeviceSetMetric(nullptr, mode, metric, value);
}

uint32_t CurrentMode() {
    return GrDeviceGetMode(nullptr);
}

// The page's frame instance. Children are looked up by code each time rather than stored, so a
// dialog that is not open shows up as a null child.
class CGraphicsPage : public CDlgOptPage {
public:
    // The steps depend on each other: the controls must exist before they are filled,
    // BuildResolutions must run before Synchronize can find the current entry, and Keep must
    // follow Synchronize so that the first revert has real selections to return to.
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        m_layout.SetFrameId(self);
        DlgOptCreateLabel(self, DLG_OPT_GR_HEADER, 0, TEXT_HEADER, u"TxtHeader", true);
        for (const LabelRow& row : kLabels)
            DlgOptCreateLabel(self, row.code, row.styles, row.text, row.name);
        for (auto [code, name] : {std::pair{DLG_OPT_GR_RESOLUTION, u"DropResolution"},
                                  {DLG_OPT_GR_REFRESH, u"DropRefresh"},
                                  {DLG_OPT_GR_MULTISAMPLE, u"DropMultiSample"},
                                  {DLG_OPT_GR_SCALE, u"DropScale"}})
            DlgOptCreateDropList(self, code, nullptr, 0, name);
        DlgOptCreateCheck(self, DLG_OPT_GR_DPI_SCALING, 0, TEXT_DPI_SCALING,
                          UiGetOps()->prefFlag(PREF_FLAG_DPI_SCALING) != 0, u"ChkDpiScaling");
        DlgOptCreateSlider(self, DLG_OPT_GR_QUALITY, 0, QUALITY_MAX, 0, u"SliderQuality");
        FrameCreate(self, 0, DLG_OPT_GR_ADVANCED, DlgOptAdvancedProc, nullptr, u"Advanced");
        BuildResolutions();
        FillScales();
        Synchronize();
        Keep();
        for (uint32_t msg : {FRAME_MSG_FONT_SET_CHANGED, FRAME_MSG_SCREEN_CHANGED, FRAME_MSG_IME_LANG_CHANGED})
            FrameRegisterBroadcast(self, msg);
        BuildLayout();
    }

    // Takes back the same three broadcasts that OnCreate registered; the two message lists must
    // stay equal.
    void OnDestroy() override {
        for (uint32_t msg : {FRAME_MSG_FONT_SET_CHANGED, FRAME_MSG_SCREEN_CHANGED, FRAME_MSG_IME_LANG_CHANGED})
            FrameUnregisterBroadcast(m_frameId, msg);
    }

    void OnLayout(void* data) override {
        // Each layout re-reads the device, so a change made elsewhere shows up here. While the
        // confirm dialog is open the selections are still on trial, and keeping them now would
        // leave Revert with nothing older to return to.
        Synchronize();
        if (!Child(DLG_OPT_GR_CONFIRM))
            Keep();
        CDlgOptPage::OnLayout(data);
    }

    void OnFontSetChanged(void*) override { FrameInvalidateLayout(m_frameId); }

    // The size decides whether the text size list is usable at all, so a screen change refills
    // that list and may enable or disable it.
    void OnScreenChanged() { FillScales(); }

    // With input-method mode 3 the frame system bars multisampling in full screen.
    void OnImeModeChanged(const uint32_t* change) {
        // The mode is the second word of the message data. Other modes leave the list as it is
        // until the next Synchronize.
        if (change[1] == IME_MODE_NO_MULTISAMPLE)
            FillMultiSample();
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // A true result ends the handling here, before any setting is touched.
        if (ArmRelayout(notify, FIRST_CONTROL_CODE))
            return;
        // The meaning depends on the sender: for the drop lists it is the index of the chosen
        // item, for the quality slider its position.
        const uint32_t value = DlgOptNotifyWord(notify);
        switch (notify.childCode) {
            case DLG_OPT_GR_ADVANCED:
                // The advanced panel may have changed settings that this page shows too, so the
                // lists and the slider are read again.
                if (notify.notifyId == DLG_OPT_ADVANCED_NOTIFY_APPLIED)
                    Synchronize();
                break;
            case DLG_OPT_GR_CONFIRM:
                // The "no" button and the end of the count both revert.
                if (notify.notifyId == DLG_MSG_NOTIFY_YES)
                    Keep();
                else if (notify.notifyId == DLG_TIMEOUT_NOTIFY_EXPIRED)
                    Revert();
                else
                    break;
                // Reached after a yes or an expiry; other notifications leave the switch above and
                // the dialog stays open.
                FrameDestroy(Child(DLG_OPT_GR_CONFIRM));
                break;
            case DLG_OPT_GR_RESTART:
                if (notify.notifyId == DLG_MSG_NOTIFY_OK)
                    FrameDestroy(Child(DLG_OPT_GR_RESTART));
                break;
            case DLG_OPT_GR_RESOLUTION:
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                    // The rate list must belong to the new entry before Apply reads it. FillRates
                    // selects item 0, so picking a size that offers 60 and 75 applies 60 first.
                    FillRates(value);
                    ApplyAndConfirm();
                }
                break;
            case DLG_OPT_GR_REFRESH:
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    ApplyAndConfirm();
                break;
            case DLG_OPT_GR_MULTISAMPLE:
                // The change is applied inside this condition, so the order of the two tests
                // matters. The panel is refreshed only when the device accepted the change.
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION && !(ApplyAndConfirm() & APPLY_RESTART))
                    RefreshAdvanced();
                break;
            case DLG_OPT_GR_QUALITY:
                if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
                    SetQuality(value);
                break;
            case DLG_OPT_GR_SCALE:
                // The notification brings a list index, while SetTextSize wants the item's data.
                // The two differ: the first item, index 0, carries the automatic value.
                if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                    SetTextSize(static_cast<uint32_t>(CtlDropListGetItemData(Child(DLG_OPT_GR_SCALE), value)));
                break;
            case DLG_OPT_GR_DPI_SCALING:
                if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                    const bool on = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
                    // Takes effect at once and is stored as well; the change needs neither a
                    // device validation nor a confirmation.
                    FrameSetDpiScaling(on);
                    UiGetOps()->prefSetFlag(PREF_FLAG_DPI_SCALING, on);
                }
                break;
            default: break;
        }
    }

    // Writes one preset both to the running systems and to the stored preferences, so the two
    // agree. The quality must be 0 to 3, which the slider range ensures.
    void SetQuality(uint32_t quality) {
        ASSERTMSG(quality < std::size(kQuality), "No valid case for switch variable 'quality'");
        const QualityRow& row = kQuality[quality];
        const UiOps* ops = UiGetOps();
        ops->mapSetPref(MAP_PREF_TERRAIN, row.terrain);
        ops->prefSetEnum(PREF_ENUM_TERRAIN_QUALITY, static_cast<int32_t>(row.terrain));
        ops->mapSetPref(MAP_PREF_REFLECTIONS, row.reflections);
        ops->prefSetEnum(PREF_ENUM_REFLECTIONS, static_cast<int32_t>(row.reflections));
        DlgOptSetDeviceMetric(GR_METRIC_SHADER_QUALITY, static_cast<int32_t>(row.shader));
        DlgOptSetDeviceMetric(GR_METRIC_TEX_FILTER_MODE, static_cast<int32_t>(row.filtering));
        DlgOptSetDeviceMetric(GR_METRIC_TEXTURE_LOD, static_cast<int32_t>(row.textureLod));
        ops->prefSetEnum(PREF_ENUM_SHADER_QUALITY, static_cast<int32_t>(row.shader));
        ops->prefSetValue(PREF_VALUE_TEX_FILTER_MODE, row.filtering);
        ops->avPrefsSet(AV_PREF_SHADOWS, row.shadows);
        ops->prefSetEnum(PREF_ENUM_SHADOW_QUALITY, static_cast<int32_t>(row.shadows));
        ops->prefSetValue(PREF_VALUE_TEXTURE_LOD, row.textureLod);
        // The preference is set before post-processing is switched on or off, so that the stored
        // and the running state match when the call is made.
        ops->prefSetFlag(PREF_FLAG_POST_PROCESS, row.postProcess);
        if (row.postProcess)
            ops->postProcEnable();
        else
            ops->postProcDisable();
        ops->prefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, row.playerResolution);
        // Comes after both map settings have been set, so one call covers terrain and reflections.
        // The panel is refreshed last, when all values are in place.
        ops->mapApplyPrefs();
        RefreshAdvanced();
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Filled once by BuildResolutions and not changed afterwards; the resolution list's item data
    // are indices into it, so its order must not change while the list is filled.
    std::vector<DlgOptGrResolution> m_resolutions;
    std::vector<uint32_t> m_rates;  // the entries' refresh rates, each entry's ascending

    void RefreshAdvanced() { FrameSendMsg(Child(DLG_OPT_GR_ADVANCED), DLG_OPT_ADVANCED_MSG_REFRESH, nullptr, nullptr); }

    // The windowed entries, then one entry per full-screen size, sizes ascending.
    void BuildResolutions() {
        // Called from OnCreate, while the drop list is still empty; only the two arrays are
        // cleared here, not the list.
        m_resolutions.clear();
        m_rates.clear();
        // Index 0 is the shared default rate of the windowed entries, so the full-screen rates
        // begin at index 1.
        m_rates.push_back(0);
        for (uint32_t variant = 0; variant < std::size(kWindowedTexts); ++variant)
            m_resolutions.push_back({GR_MODE_WINDOWED, variant, 0, 0, 0, 1});
        // The map orders by width and then by height, which gives the list its order: 1024 x 768
        // comes before 1280 x 720, and that before 1280 x 1024.
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> sizes;
        const uint32_t device = GrDeviceGetInterface(nullptr);
        uint32_t width = 0, height = 0, bits = 0, rate = 0;
        for (uint32_t i = 0; GrDeviceEnumModes(device, 0, i, &width, &height, &bits, &rate); ++i)
            if (bits >= MIN_COLOR_BITS && width >= MIN_WIDTH && height >= MIN_HEIGHT) {
                std::vector<uint32_t>& rates = sizes[{width, height}];
                // The same size and rate can be reported more than once, for example with
                // different colour depths, but should appear once in the rate list.
                if (std::find(rates.begin(), rates.end(), rate) == rates.end())
                    rates.push_back(rate);
            }
        for (auto& [size, rates] : sizes) {
            std::sort(rates.begin(), rates.end());
            // firstRate is taken before the rates are appended. With 800 x 600 at 60 and 1024 x
            // 768 at 60 and 75, m_rates becomes 0, 60, 60, 75 and the second size gets firstRate 2
            // and rateCount 2.
            m_resolutions.push_back({GR_MODE_FULLSCREEN, 0, size.first, size.second,
                                     static_cast<uint32_t>(m_rates.size()), static_cast<uint32_t>(rates.size())});
            m_rates.insert(m_rates.end(), rates.begin(), rates.end());
        }
        const FrameId list = Child(DLG_OPT_GR_RESOLUTION);
        for (uint32_t i = 0; i < m_resolutions.size(); ++i) {
            const DlgOptGrResolution& res = m_resolutions[i];
            if (res.mode == GR_MODE_WINDOWED) {
                CtlDropListAddItem(list, TextEncodeId(kWindowedTexts[res.variant]), i);
                continue;
            }
            // Two 32-bit numbers take at most 10 digits each, so with the separator and the
            // terminator 24 characters are enough.
            char16_t text[32];
            StrPrintf(text, 32, u"%u x %u", res.width, res.height);
            CtlDropListAddItem(list, TextEncode(TEXT_FULLSCREEN_SIZE, TEXT_PARAM_LIT1, text, TEXT_PARAM_END), i);
        }
    }

    // Goes from the list index through the item's data to the entry. A selection must exist;
    // Synchronize provides one by falling back to entry 0. The pointer is into m_resolutions and
    // holds as long as that vector is unchanged.
    const DlgOptGrResolution* SelectedResolution() const {
        const uint32_t index = DlgOptGetSelection(Child(DLG_OPT_GR_RESOLUTION));
        ASSERTMSG(index != CTL_DROPLIST_INDEX_NULL, "resIndex != CTL_DROPLIST_INDEX_NULL");
        return &m_resolutions[CtlDropListGetItemData(Child(DLG_OPT_GR_RESOLUTION), index)];
    }

    // The rates of the entry at that list index, item 0 selected; only full screen offers a choice.
    void FillRates(uint32_t index) {
        const DlgOptGrResolution& res =
            m_resolutions[CtlDropListGetItemData(Child(DLG_OPT_GR_RESOLUTION), index)];
        // Holds for every entry: windowed ones have a count of 1, and a full-screen size is only
        // created together with its first rate.
        ASSERTMSG(res.rateCount, "res.refreshCount");
        const FrameId list = Child(DLG_OPT_GR_REFRESH);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (uint32_t i = 0; i < res.rateCount; ++i) {
            // The rate itself becomes the item data, so Apply and Synchronize can work with rates
            // and not with list positions.
            const uint32_t rate = m_rates[res.firstRate + i];
            CtlDropListAddItem(list,
                               rate ? TextEncode(TEXT_RATE, TEXT_PARAM_NUM1, rate, TEXT_PARAM_END)
                                    : TextEncodeId(TEXT_RATE_DEFAULT),
                               rate);
        }
        DlgOptSetSelection(list, 0);
        FrameEnable(list, res.mode == GR_MODE_FULLSCREEN);
    }

    // The bar counts only while the device is in full screen, so in a window the levels stay on
    // offer. Apply checks the full-screen metric by itself to decide whether it may write the
    // level for that mode.
    bool MultiSampleBarred() const {
        return CurrentMode() == GR_MODE_FULLSCREEN && ModeMetric(GR_MODE_FULLSCREEN, METRIC_MULTISAMPLE_BARRED) != 0;
    }

    void FillMultiSample() {
        const FrameId list = Child(DLG_OPT_GR_MULTISAMPLE);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const auto caps = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
        const bool barred = MultiSampleBarred();
        // The filter row runs as part of post-processing, so it is offered only while that is on.
        const bool postProcess = UiGetOps()->prefFlag(PREF_FLAG_POST_PROCESS) != 0;
        for (const MultiSampleRow& row : kMultiSample) {
            // The first row needs no capability and is caught by neither other test, so the list
            // is never empty and item 0 can be selected.
            if ((caps & row.caps) != row.caps || (row.value > VALUE_FILTER && barred) ||
                (row.value == VALUE_FILTER && !postProcess))
                continue;
            CtlDropListAddItem(list, TextEncodeId(row.text), row.value);
        }
        // A real multisample level wins over the filter flag. Level 2 becomes list value 3; at
        // level 0 the flag decides between value 1 and value 0.
        const int32_t level = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE);
        const uint32_t value = level > 0 ? static_cast<uint32_t>(level) + VALUE_FILTER
                               : (PrefGetPostProcFlags() & POST_PROC_FXAA) ? VALUE_FILTER
                                                                           : VALUE_NO_MULTISAMPLE;
        // The current value may have no row, for instance when the levels are barred; the first
        // row, no anti-aliasing, is shown then.
        if (!DlgOptSelectData(list, value))
            DlgOptSetSelection(list, 0);
    }

    void FillScales() {
        const FrameId list = Child(DLG_OPT_GR_SCALE);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const bool largest = UiGetOps()->featureOn(FEATURE_TOGGLE_LARGEST_FONTS) && !UiGetOps()->isHandheld();
        for (const ScaleRow& row : kScales)
            if (!row.largest || largest)
                CtlDropListAddItem(list, TextEncodeId(row.text), row.value);
        // The limits are one above 800 x 600, so a screen of exactly that size still counts as
        // small. One short side is enough.
        const bool small = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) < SCALE_MIN_WIDTH ||
                           GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) < SCALE_MIN_HEIGHT;
        // The tests run from left to right: the stored size is looked up only when neither a small
        // screen nor the automatic size already calls for the first item. It is also the fallback
        // for a size without a row.
        if (small || FrameGetAutoTextSize() || !DlgOptSelectData(list, static_cast<uint32_t>(FrameGetTextSize())))
            DlgOptSetSelection(list, 0);
        FrameEnable(list, !small && !FrameGetAutoTextSize());
    }

    // The automatic value 0xFFFFFFFF becomes -1 in the cast. Handhelds store the size under a
    // preference of their own, so the desktop setting is not overwritten.
    void SetTextSize(uint32_t value) {
        FrameSetTextSize(static_cast<int32_t>(value));
        if (UiGetOps()->isHandheld())
            UiGetOps()->prefSetValue(PREF_VALUE_MOBILE_UI_SCALE, value);
        else
            UiGetOps()->prefSetEnum(PREF_ENUM_UI_SCALE, static_cast<int32_t>(value));
    }

    // The lists and the quality slider from the device's current state.
    void Synchronize() {
        const uint32_t mode = CurrentMode();
        const auto variant = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS));
        const auto width = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
        const auto height = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
        const FrameId resolutions = Child(DLG_OPT_GR_RESOLUTION);
        // Entry 0, the first windowed one, stands when nothing matches, for instance when the
        // full-screen size was filtered out for being under 800 x 600.
        uint32_t found = 0;
        for (uint32_t i = 0; i < m_resolutions.size(); ++i) {
            const DlgOptGrResolution& res = m_resolutions[i];
            // Sizes are compared only in full screen, because windowed entries hold 0 x 0 and
            // would never match a real window.
            if (res.mode == mode && res.variant == variant &&
                (mode != GR_MODE_FULLSCREEN || (res.width == width && res.height == height))) {
                found = i;
                break;
            }
        }
        DlgOptSelectData(resolutions, found);
        // The rate list must be refilled for the found entry before the device's rate can be
        // looked up in it.
        FillRates(DlgOptGetSelection(resolutions));
        if (!DlgOptSelectData(Child(DLG_OPT_GR_REFRESH), static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_REFRESH_RATE))))
            DlgOptSetSelection(Child(DLG_OPT_GR_REFRESH), 0);
        FillMultiSample();
        DlgOptSetSliderValue(Child(DLG_OPT_GR_QUALITY), static_cast<int32_t>(QualityOfSettings()), 0, QUALITY_MAX);
    }

    // Finds the preset closest to the current settings, which need not match a row exactly after
    // changes in the advanced panel. Terrain 2 without post-processing gives 1, and with it 2.
    static uint32_t QualityOfSettings() {
        const UiOps* ops = UiGetOps();
        const bool postProcess = ops->prefFlag(PREF_FLAG_POST_PROCESS) != 0;
        const uint32_t texPref = ops->mapGetPref(MAP_PREF_TERRAIN);
        uint32_t quality = 0;
        switch (texPref) {
            case 1: quality = postProcess ? 2 : 0; break;
            case 2: quality = postProcess ? 2 : 1; break;
            case 3: quality = 2; break;
            default: ASSERTMSG(false, "No valid case for switch variable 'texPref'");
        }
        // The top preset is recognised by these two values alone and overrides the terrain result.
        if (ops->mapGetPref(MAP_PREF_REFLECTIONS) == 3 && ops->avPrefsGet(AV_PREF_SHADOWS) == 4)
            quality = 3;
        return quality;
    }

    // The current choices become the ones a revert returns to.
    void Keep() {
        // Stores list indices, not item data. The selection in each list must be valid at this
        // moment, since Revert selects it again as it stands.
        for (int32_t code : {DLG_OPT_GR_RESOLUTION, DLG_OPT_GR_REFRESH, DLG_OPT_GR_MULTISAMPLE})
            FrameSetUserData(Child(code), DlgOptGetSelection(Child(code)));
    }

    // The resolution goes first, because FillRates rebuilds the rate list and selects its first
    // item; a kept rate index set earlier would be lost. The restored selections then take the
    // same path through Apply as a player's choice.
    void Revert() {
        const FrameId resolutions = Child(DLG_OPT_GR_RESOLUTION);
        DlgOptSetSelection(resolutions, FrameGetUserData(resolutions));
        FillRates(DlgOptGetSelection(resolutions));
        for (int32_t code : {DLG_OPT_GR_REFRESH, DLG_OPT_GR_MULTISAMPLE})
            DlgOptSetSelection(Child(code), FrameGetUserData(Child(code)));
        if (Apply() & APPLY_RESTART) {
            UiGetOps()->alertModal(ALERT_SETTINGS_FAILED, 0);
            UiGetOps()->quit();
        }
    }

    uint32_t ApplyAndConfirm() {
        const uint32_t result = Apply();
        // Tested before the confirm bit, since a refused change can carry both. After the revert
        // the result still holds APPLY_RESTART, which tells the caller that its change did not
        // stay.
        if (result & APPLY_RESTART) {
            Revert();
            const FrameId notice = FrameCreate(m_frameId, RESTART_STYLES, DLG_OPT_GR_RESTART, GmMsgBoxProc,
                                               const_cast<char16_t*>(TextEncodeId(TEXT_RESTART)), nullptr);
            FrameAddClass(notice, UiCtlDlgProc, 0);
            FrameSendMsg(notice, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)), nullptr);
        } else if (result & APPLY_CONFIRM) {
            // An open dialog is replaced, so the count starts again for the latest change. Keep is
            // not called, and the kept choices stay those from before the trial.
            if (const FrameId open = Child(DLG_OPT_GR_CONFIRM))
                FrameDestroy(open);
            const FrameId confirm = FrameCreate(m_frameId, CONFIRM_STYLES, DLG_OPT_GR_CONFIRM, DlgTimeoutProc,
                                                const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
            FrameAddClass(confirm, UiCtlDlgProc, 0);
            FrameSetTitle(confirm, TextEncodeId(TEXT_CONFIRM_TITLE));
            FrameSendMsg(confirm, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_KEEP)), nullptr);
            FrameSetTimer(confirm, DLG_OPT_GR_CONFIRM_SECONDS, 0);
        } else {
            // Changes such as another windowed variant or a new multisample level in the same mode
            // are kept at once.
            Keep();
        }
        return result;
    }

    // Every device read comes first: a read sends pending state, which would take a failure
    // away from the validation that decides about the restart.
    uint32_t Apply() {
        const UiOps* ops = UiGetOps();
        // Only differences are written. Each value is compared with the metric of its own mode, so
        // moving from a window to full screen at the size already set there changes the mode and
        // leaves width and height alone.
        const uint32_t mode = CurrentMode();
        const auto variant = static_cast<uint32_t>(ModeMetric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS));
        const auto width = static_cast<uint32_t>(ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH));
        const auto height = static_cast<uint32_t>(ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT));
        const auto currentRate = static_cast<uint32_t>(ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE));
        const bool barred = ModeMetric(GR_MODE_FULLSCREEN, METRIC_MULTISAMPLE_BARRED) != 0;
        const DlgOptGrResolution& res = *SelectedResolution();
        // The level of the mode being switched to, which may differ from that of the current mode.
        const int32_t currentLevel = ModeMetric(res.mode, GR_METRIC_MULTISAMPLE);
        uint32_t result = 0;
        if (res.mode == GR_MODE_WINDOWED) {
            if (variant != res.variant) {
                SetMetric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, static_cast<int32_t>(res.variant));
                ops->prefSetValue(PREF_VALUE_SCREEN_BORDERLESS, res.variant);
            }
        } else {
            if (width != res.width || height != res.height) {
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, static_cast<int32_t>(res.width));
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, static_cast<int32_t>(res.height));
                result |= APPLY_CONFIRM;
            }
            const FrameId rates = Child(DLG_OPT_GR_REFRESH);
            const uint32_t index = DlgOptGetSelection(rates);
            ASSERTMSG(index != CTL_DROPLIST_INDEX_NULL, "refreshIndex != CTL_DROPLIST_INDEX_NULL");
            const auto rate = static_cast<uint32_t>(CtlDropListGetItemData(rates, index));
            if (currentRate != rate) {
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, static_cast<int32_t>(rate));
                ops->prefSetValue(PREF_VALUE_REFRESH, rate);
                result |= APPLY_CONFIRM;
            }
        }
        // The size and rate are written before the switch, so they are in place when the mode
        // changes. Going to a window needs no confirmation; going to full screen does, even with
        // nothing else changed.
        if (res.mode != mode) {
            GrDeviceSetMode(nullptr, res.mode);
            if (res.mode == GR_MODE_WINDOWED)
                ops->prefSetFlag(PREF_FLAG_WINDOWED, 1);
            else
                result |= APPLY_CONFIRM;
        }
        const FrameId multiSample = Child(DLG_OPT_GR_MULTISAMPLE);
        const uint32_t index = DlgOptGetSelection(multiSample);
        ASSERTMSG(index != CTL_DROPLIST_INDEX_NULL, "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
        const auto value = static_cast<uint32_t>(CtlDropListGetItemData(multiSample, index));
        // Undoes the shift of the list values: 4 becomes level 3, while 0 and 1 both become level
        // 0 and differ only in the filter flag below.
        const int32_t level = value > VALUE_FILTER ? static_cast<int32_t>(value - VALUE_FILTER) : 0;
        if (currentLevel != level) {
            // Both modes get the level, so that it survives a switch between them; the full-screen
            // one is left out while barred.
            SetMetric(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
            if (!barred)
                SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, level);
            ops->prefSetEnum(PREF_ENUM_MULTI_SAMPLE, level);
        }
        // On a refusal the function returns before the filter flag is touched. The bits collected
        // so far are passed on with the restart bit.
        if (!GrDeviceValidate(nullptr))
            return result | APPLY_RESTART;
        const uint32_t before = PrefGetPostProcFlags();
        ops->prefSetFlag(PREF_FLAG_POST_PROC_FXAA, value == VALUE_FILTER);
        // Post-processing is switched off and on again so that it starts with the new filter flag,
        // but only when the flag really changed and post-processing is in use.
        if (PrefGetPostProcFlags() != before && ops->prefFlag(PREF_FLAG_POST_PROCESS)) {
            ops->postProcDisable();
            ops->postProcEnable();
        }
        return result;
    }

    // One column: the header; the labelled lists with labels in a column 300 wide; the DPI
    // box; the quality label with the slider between its ends; the advanced panel.
    void BuildLayout() override {
        // Starts from an empty layout, so a second call replaces the rows and does not add to
        // them.
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 0);
        m_layout.AddFrame(DLG_OPT_GR_HEADER, 0, 0, 1);
        m_layout.AddSpacer(SPACER, 0, 0);
        for (const auto& row : kListRows) {
            m_layout.BeginRow(3, 0, 1);
            // The fixed width is the same in each row, the quality row included, so the controls
            // beside the labels start at one line.
            m_layout.AddFrame(row[0], 0, 1, 1)->SetDims(Coord2f{LABEL_COLUMN, 0}, Ui::CLayout::DIMS_FIXED);
            m_layout.AddFrame(row[1], 3, 1, 1);
            m_layout.End();
            m_layout.AddSpacer(SPACER, 0, 0);
        }
        m_layout.AddFrame(DLG_OPT_GR_DPI_SCALING, 0, 0, 1);
        m_layout.AddSpacer(SPACER, 0, 0);
        m_layout.BeginRow(3, 0, 1);
        m_layout.AddFrame(CHILD_QUALITY_LABEL, 0, 1, 1)->SetDims(Coord2f{LABEL_COLUMN, 0}, Ui::CLayout::DIMS_FIXED);
        m_layout.AddFrame(CHILD_QUALITY_LOW, 0, 1, 1);
        m_layout.AddFrame(DLG_OPT_GR_QUALITY, 3, 1, 1);
        m_layout.AddFrame(CHILD_QUALITY_HIGH, 0, 1, 1);
        m_layout.End();
        m_layout.AddSpacer(SPACER, 0, 0);
        m_layout.AddFrame(DLG_OPT_GR_ADVANCED, 3, 0, 1);
        m_layout.End();
    }
};

}  // namespace

// Calls the page directly for two of the broadcasts registered in OnCreate and then passes every
// message, these two included, to the general page procedure.
uintptr_t DlgOptGraphicsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_SCREEN_CHANGED:
            UiCtlInstanceGet<CGraphicsPage>(hdr)->OnScreenChanged();
            break;
        case FRAME_MSG_IME_LANG_CHANGED:
            UiCtlInstanceGet<CGraphicsPage>(hdr)->OnImeModeChanged(static_cast<const uint32_t*>(data));
            break;
        default: break;
    }
    return DlgOptPageProc<CGraphicsPage>(hdr, data, result);
}

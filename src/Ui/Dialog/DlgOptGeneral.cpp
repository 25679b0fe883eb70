/*
 * Builds a page of general settings largely from tables: labels, sliders and check boxes are rows
 * that OnCreate turns into children, OnChildNotify looks up by child code and BuildLayout places.
 * Adding a plain check box therefore takes just a new table row. The two language lists work
 * differently: they start empty and disabled, DecodeNativeNames requests the names, and
 * OnTextDecoded fills and enables the lists once all names are in. Their selections go through
 * OnLanguage and OnAudioLanguage, since a language change can be refused.
 */
#include "Ui/Dialog/DlgOptGeneral.h"

#include <algorithm>
#include <array>
#include <string>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiError.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t LABEL_STYLES = 0x20000;
constexpr uint32_t TEXT_HEADER = 38702;
constexpr uint32_t TEXT_LANGUAGE_BOTH_NAMES = 71289;
constexpr uint32_t TEXT_AUDIO_FOLLOWS = 56291;
constexpr uint32_t TEXT_LANGUAGE_REGION_ONLY = 1382, TEXT_LANGUAGE_STORE = 40930;
constexpr uint32_t kFilterItems[] = {1379, 1380, 1381};
constexpr uint32_t kClockItems[] = {78874, 78875, 78876};
constexpr uint32_t NATIVE_NAMES = 11;  // languages 0..10
constexpr uint32_t REGION_KOREA = 1;
// Label and check box codes lie below this, and so does the clock list (4); a size change in one
// of them makes the page lay itself out again.
constexpr int32_t FIRST_CONTROL_CODE = 32;  // codes below are the rows' own frames
constexpr int32_t CHILD_ERROR = 40;
constexpr float SPACER = 3, LABEL_COLUMN_EXTRA = 10;

struct LabelRow {
    int32_t code;
    const char16_t* name;
    uint32_t text;
};
// The labelled rows: label, control.
constexpr LabelRow kLabels[] = {
    {0, u"LanguagesText", 1377},       {1, u"LanguagesAudioText", 56290}, {2, u"FilterText", 1378},
    {3, u"ClockText", 78873},          {29, u"FloaterScaleLabel", 31686}, {30, u"CameraFovLabel", 100272},
    {31, u"CameraRotateLabel", 100273},
};
// Entry i is the control beside kLabels[i], so both tables must keep the same order: kLabels[3],
// the clock label, goes with DLG_OPT_GENERAL_CLOCK here.
constexpr int32_t kRowControls[] = {DLG_OPT_GENERAL_LANGUAGE,      DLG_OPT_GENERAL_LANGUAGE_AUDIO,
                                    DLG_OPT_GENERAL_FILTER,        DLG_OPT_GENERAL_CLOCK,
                                    DLG_OPT_GENERAL_FLOATER_SCALE, DLG_OPT_GENERAL_CAMERA_FOV,
                                    DLG_OPT_GENERAL_CAMERA_ROTATE};
// This catches a missing entry but not a swapped one, which would put a label beside the wrong
// control.
static_assert(std::size(kLabels) == std::size(kRowControls));

// The preference holds the slider's position itself, so min and max are in the preference's own
// units.
struct SliderRow {
    int32_t code;
    const char16_t* name;
    int32_t min, max;
    uint32_t pref;
};
constexpr SliderRow kSliders[] = {
    {DLG_OPT_GENERAL_FLOATER_SCALE, u"FloaterScaleSlider", 0, 100, PREF_VALUE_FLOATER_SCALE},
    {DLG_OPT_GENERAL_CAMERA_FOV, u"CameraFovSlider", 50, 100, PREF_VALUE_CAMERA_FOV},
    {DLG_OPT_GENERAL_CAMERA_ROTATE, u"CameraRotateSlider", 25, 175, PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// Row order sets the order on the page, while the code identifies the child. Codes must be unique
// among all the page's children: the labels use 0 to 3 and 29 to 31, the clock list 4, and
// OnChildNotify searches this table before it looks at sliders and lists.
constexpr DlgOptGeneralCheck kChecks[] = {
    {5, u"CheckHideAccountName", 79621, PREF_FLAG_HIDE_ACCOUNT_NAME, false},
    {6, u"CheckCompassLock", 78871, 92, false},
    {8, u"CheckMouseDisableWalk", 1393, 23, true},
    {9, u"CheckMouseInvertVertical", 1394, 22, false},
    {24, u"CheckWalkDoubleTap", 1415, 66, false},
    {7, u"CheckMouseDisableAction", 1392, 21, true},
    {22, u"CheckTargetHighlight", 1405, 59, false},
    {25, u"CheckWindowDisableClose", 55111, 69, false},
    {15, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {14, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {26, u"CheckFloaterSkillShowText", 56289, 17, false},
    {20, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {21, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {23, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {12, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {13, u"CheckChatTimestamps", 100271, 86, false},
    {16, u"CheckInventoryCollapseBags", 100286, 87, false},
    {17, u"CheckInventoryShowRarity", 100287, 88, false},
    {18, u"CheckNameplatesShowOther", 1476, 89, false},
    {19, u"CheckNameplatesShowTargets", 1478, 90, false},
    {DLG_OPT_GENERAL_KOREAN_RATINGS, u"CheckShowKoreanRatings", 73953, 18, false},
    {27, u"CheckDialogPinning", 79622, PREF_FLAG_DIALOG_PINNING, false},
    {28, u"CheckStartMenuDragging", 79623, PREF_FLAG_START_MENU_DRAGGING, false},
};

// The frame error dialogs go under: the options window (the page itself without one).
FrameId DialogOwner(FrameId page) {
    // The search starts at the page itself and climbs until a frame has the options window's
    // procedure or the parents run out.
    for (FrameId frame = page; frame; frame = FrameGetParent(frame))
        if (FrameHasClass(frame, DlgOptionsProc))
            return frame;
    return page;
}

// The page instance. Apart from the decoded language names it keeps no copy of the settings:
// values are read from the preferences and language calls when shown, and written back from
// notifications.
class CGeneralPage : public CDlgOptPage {
public:
    void OnCreate(void* data) override {
        const FrameId self = m_frameId;
        // The create data, when present, points to a pointer-sized parameter; without it the
        // filter list is not locked.
        const bool filterLocked = data && *static_cast<void* const*>(data);
        m_layout.SetFrameId(self);
        const uint32_t region = UiGetOps()->accountRegion();
        DlgOptCreateLabel(self, DLG_OPT_GENERAL_HEADER, 0, TEXT_HEADER, u"HeaderText", true);
        for (const LabelRow& row : kLabels)
            DlgOptCreateLabel(self, row.code, LABEL_STYLES, row.text, row.name);
        // Both language lists are created without items and disabled, so nothing can be picked
        // before FillLanguageLists has run with all names known.
        FrameEnable(FrameCreate(self, 0, DLG_OPT_GENERAL_LANGUAGE, UiCtlDropListProc, nullptr, u"LanguagesDropList"),
                    0);
        FrameEnable(
            FrameCreate(self, 0, DLG_OPT_GENERAL_LANGUAGE_AUDIO, UiCtlDropListProc, nullptr, u"LanguagesAudioDropList"),
            0);
        const FrameId filter =
            DlgOptCreateDropList(self, DLG_OPT_GENERAL_FILTER, kFilterItems, std::size(kFilterItems), u"FilterDropList");
        // Three items give a last index of 2, so a stored level of 5 is shown as item 2. The
        // preference itself is not rewritten here.
        DlgOptSetSelection(filter, std::min(UiGetOps()->prefChatFilterLevel(), 2u));
        // Regions 5 and 6 keep the list disabled whatever the create parameter says.
        FrameEnable(filter, !filterLocked && region != 5 && region != 6);
        const FrameId clock =
            DlgOptCreateDropList(self, DLG_OPT_GENERAL_CLOCK, kClockItems, std::size(kClockItems), u"ClockDropList");
        // Held to the last item in the same way as the filter level.
        DlgOptSetSelection(clock, std::min(UiGetOps()->prefValue(PREF_VALUE_CLOCK_MODE), 2u));
        for (const SliderRow& row : kSliders)
            DlgOptCreateSlider(self, row.code, row.min, row.max, static_cast<int32_t>(UiGetOps()->prefValue(row.pref)), row.name);
        for (const DlgOptGeneralCheck& check : kChecks) {
            // This box is created for one region only; in the others its row is passed over.
            if (check.code == DLG_OPT_GENERAL_KOREAN_RATINGS && region != REGION_KOREA)
                continue;
            // Comparing with inverted flips the state when needed: a set flag on an inverted row
            // gives true != true, so the box starts unchecked.
            DlgOptCreateCheck(self, check.code, 0, check.text, (UiGetOps()->prefFlag(check.flag) != 0) != check.inverted,
                              check.name);
        }
        // The labels must exist by now, because the layout measures them to find the width of
        // their column.
        BuildLayout();
        FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
        // The replies end up filling and enabling the two language lists, so those children have
        // to be created first.
        DecodeNativeNames();
    }

    void OnDestroy() override { FrameUnregisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED); }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const uint32_t word = DlgOptNotifyWord(notify);
        // Size changes are dealt with before the lookups by code, since the labels and check boxes
        // that send them share the code range searched below.
        if (ArmRelayout(notify, FIRST_CONTROL_CODE))
            return;
        for (const DlgOptGeneralCheck& check : kChecks)
            if (check.code == notify.childCode) {
                // The same comparison as at creation, run backwards: checking an inverted box
                // gives true != true, which clears its flag.
                if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    UiGetOps()->prefSetFlag(check.flag, (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) != check.inverted);
                return;
            }
        for (const SliderRow& row : kSliders)
            if (row.code == notify.childCode) {
                // The value is taken on release, so dragging does not write the preference or move
                // the camera at each step.
                if (notify.notifyId == CTL_SLIDER_NOTIFY_RELEASED)
                    OnSlider(row, word);
                return;
            }
        // What remains is drop lists, and for them word is the index of the selected item, not the
        // item's data.
        if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return;
        switch (notify.childCode) {
            case DLG_OPT_GENERAL_FILTER:
                // The level is stored before the broadcast, so a receiver that reads the
                // preference finds the new one.
                UiGetOps()->prefSetChatFilterLevel(word);
                FrameBroadcast(UI_MSG_CHAT_FILTER_LEVEL_CHANGED, nullptr, nullptr);
                break;
            case DLG_OPT_GENERAL_CLOCK: UiGetOps()->prefSetValue(PREF_VALUE_CLOCK_MODE, word); break;
            case DLG_OPT_GENERAL_LANGUAGE: OnLanguage(word); break;
            case DLG_OPT_GENERAL_LANGUAGE_AUDIO: OnAudioLanguage(word); break;
            default: break;
        }
    }

    void OnTextDecoded(void* data) override {
        const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
        // The key is the language number DecodeNativeNames passed in, and it indexes the array of
        // 11 names below.
        ASSERTMSG(decoded.key < NATIVE_NAMES, "language < arrsize(m_decodedNativeLanguageNames)");
        // A null text is kept as an empty string, which counts as not decoded and so holds the
        // lists back.
        m_nativeNames[decoded.key] = decoded.text ? decoded.text : u"";
        // Replies can come in any order; the lists open with the one that fills the last empty
        // name.
        if (NativeNamesKnown()) {
            FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGE), 1);
            FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGE_AUDIO), 1);
            FillLanguageLists();
        }
    }

    void OnFontSetChanged(void*) override {
        FillLanguageLists();
        // The label column's width was measured with the old fonts and fixed in the tree, so the
        // tree is rebuilt before the frame is told to lay out again.
        BuildLayout();
        FrameInvalidateLayout(m_frameId);
    }



private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    bool NativeNamesKnown() const {
        return std::all_of(m_nativeNames.begin(), m_nativeNames.end(), [](const std::u16string& s) { return !s.empty(); });
    }

    // Each language's name in that language, from the last to the first.
    void DecodeNativeNames() {
        // The text language is global, so it is saved here and put back after the loop; otherwise
        // later text would use language 0, the last one set.
        const uint32_t previous = TextGetLanguage();
        // The test comes before the decrement, so the unsigned counter runs from 10 down to 0 and
        // stops without wrapping.
        for (uint32_t n = NATIVE_NAMES; n-- > 0;) {
            TextSetLanguage(n);
            // The language number goes along as the key, which is how OnTextDecoded tells the
            // names apart.
            FrameDecodeText(m_frameId, TextEncodeId(LangGetNameText(n)), n);
        }
        TextSetLanguage(previous);
    }

    const char16_t* LanguageLabel(uint32_t language) const {
        const uint32_t name = LangGetNameText(language);
        // The current interface language gets a single name, as both would be the same. The range
        // test must precede the array access, because languages of 11 and above have no entry; an
        // undecoded name also falls back to the single form.
        if (language != UiLanguageGet(LANGUAGE_USE_TEXT) && language < NATIVE_NAMES &&
            !m_nativeNames[language].empty())
            return TextEncode(TEXT_LANGUAGE_BOTH_NAMES, TEXT_PARAM_CODED1, TextEncodeId(name), TEXT_PARAM_LIT2,
                              m_nativeNames[language].c_str(), TEXT_PARAM_END);
        return TextEncodeId(name);
    }

    void FillLanguageLists() {
        const FrameId text = Child(DLG_OPT_GENERAL_LANGUAGE), audio = Child(DLG_OPT_GENERAL_LANGUAGE_AUDIO);
        // Both lists are emptied first, because this runs again after a font change and would
        // otherwise add each language twice.
        FrameSendMsg(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        FrameSendMsg(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // Added first so that it is item 0, the index used below to select it. Its data, 0xFFFF,
        // tells it apart from the language numbers the other items carry.
        CtlDropListAddItem(audio, TextEncodeId(TEXT_AUDIO_FOLLOWS), DLG_OPT_GENERAL_AUDIO_FOLLOWS);
        for (uint32_t i = 0, n = LangGetEnumCount(); i < n; ++i) {
            const uint32_t language = LangGetEnum(i);
            if (!LangIsSelectable(language))
                continue;
            if (UiLanguageIsAllowed(language, LANGUAGE_USE_TEXT, nullptr))
                CtlDropListAddItem(text, LanguageLabel(language), language);
            // A language can be offered for text but not for speech, so the same language may have
            // different indices in the two lists. That is why selections are matched by item data.
            if (LangIsAlternateLanguage(language) && UiLanguageIsAllowed(language, LANGUAGE_USE_ALTERNATE, nullptr))
                CtlDropListAddItem(audio, LanguageLabel(language), language);
        }
        // Selecting here is quiet, so refilling the lists does not run the language change
        // handlers.
        DlgOptSelectData(text, UiLanguageGet(LANGUAGE_USE_TEXT));
        if (UiGetOps()->prefFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            DlgOptSetSelection(audio, 0);
        else
            DlgOptSelectData(audio, UiLanguageGet(LANGUAGE_USE_ALTERNATE));
    }

    void ShowLanguageError(uint32_t language, uint32_t reason) {
        const uint32_t text = reason == UI_LANGUAGE_REASON_REGION_ONLY ? TEXT_LANGUAGE_REGION_ONLY
                              : reason == UI_LANGUAGE_REASON_STORE     ? TEXT_LANGUAGE_STORE
                                                                       : 0;
        // A refusal for some other reason shows no dialog.
        if (!text)
            return;
        UiErrorCreateDialog(DialogOwner(m_frameId), CHILD_ERROR,
                            TextEncode(text, TEXT_PARAM_CODED1, TextEncodeId(LangGetNameText(language)), TEXT_PARAM_END),
                            false, false);
    }

    void OnLanguage(uint32_t index) {
        const FrameId list = Child(DLG_OPT_GENERAL_LANGUAGE);
        // The index has to be turned into the item's data, since languages left out of the list
        // make the two differ.
        const auto language = static_cast<uint32_t>(CtlDropListGetItemData(list, index));
        const uint32_t previous = UiLanguageGet(LANGUAGE_USE_TEXT);
        if (language == previous)
            return;
        uint32_t reason = 0;
        if (UiLanguageSet(language, LANGUAGE_USE_TEXT, &reason)) {
            // While speech follows the interface language, a successful change is carried over to
            // it; the result of this second call is not examined.
            if (UiGetOps()->prefFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
                UiLanguageSet(language, LANGUAGE_USE_ALTERNATE, nullptr);
            return;
        }
        // The change was refused, so the list goes back to the language still in use before the
        // reason is shown.
        DlgOptSelectData(list, previous);
        ShowLanguageError(language, reason);
    }

    void OnAudioLanguage(uint32_t index) {
        const FrameId list = Child(DLG_OPT_GENERAL_LANGUAGE_AUDIO);
        const uintptr_t data = CtlDropListGetItemData(list, index);
        const bool match = data == DLG_OPT_GENERAL_AUDIO_FOLLOWS;
        const bool matched = UiGetOps()->prefFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
        // Choosing "follow" again while it is already on changes nothing.
        if (match && matched)
            return;
        UiGetOps()->prefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match);
        const uint32_t target = match ? UiLanguageGet(LANGUAGE_USE_TEXT) : static_cast<uint32_t>(data);
        const uint32_t previous = UiLanguageGet(LANGUAGE_USE_ALTERNATE);
        // Switching between following and a fixed language can leave speech as it was: with both
        // languages at 2, picking 2 by name turns following off and needs no language change.
        if (target == previous)
            return;
        uint32_t reason = 0;
        if (UiLanguageSet(target, LANGUAGE_USE_ALTERNATE, &reason))
            return;
        if (matched) {
            UiGetOps()->prefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
            DlgOptSetSelection(list, 0);
        } else {
            DlgOptSelectData(list, previous);
        }
        ShowLanguageError(target, reason);
    }

    void OnSlider(const SliderRow& row, uint32_t value) {
        UiGetOps()->prefSetValue(row.pref, value);
        // Camera settings take effect at once as well as being stored: the field of view is passed
        // on as it is, while the rotation speed becomes a factor, so 175 gives 1.75. The
        // floating-text scale is just stored.
        if (row.code == DLG_OPT_GENERAL_CAMERA_FOV)
            GmCamSetFieldOfView(static_cast<float>(value));
        else if (row.code == DLG_OPT_GENERAL_CAMERA_ROTATE)
            GmCamSetRotationSpeed(static_cast<float>(value) / 100.0f);
    }

    // One column: the header, the labelled rows (labels in a column as wide as the widest
    // plus 10), then the check boxes.
    void BuildLayout() override {
        float labelWidth = 0;
        for (const LabelRow& row : kLabels)
            if (const FrameId label = Child(row.code)) {
                Coord2f size{};
                FrameGetPreferredSize(&size, label);
                labelWidth = std::max(labelWidth, size.x);
            }
        labelWidth += LABEL_COLUMN_EXTRA;
        // The old tree is dropped first, as this runs at creation, after a font change and at a
        // relayout.
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 0);
        m_layout.AddFrame(DLG_OPT_GENERAL_HEADER, 0, 0, 1);
        m_layout.AddSpacer(SPACER, 0, 0);
        for (size_t i = 0; i < std::size(kLabels); ++i) {
            m_layout.BeginRow(3, 0, 1);
            m_layout.AddFrame(kLabels[i].code, 0, 1, 1)->SetDims(Coord2f{labelWidth, 0}, Ui::CLayout::DIMS_FIXED);
            m_layout.AddFrame(kRowControls[i], 3, 1, 1);
            m_layout.End();
        }
        for (const DlgOptGeneralCheck& check : kChecks) {
            m_layout.AddSpacer(SPACER, 0, 0);
            m_layout.AddFrame(check.code, 0, 0, 1);
        }
        m_layout.End();
    }

    // Indexed by language number; an empty string means the name has not been decoded yet.
    std::array<std::u16string, NATIVE_NAMES> m_nativeNames;
};

}  // namespace

uintptr_t DlgOptGeneralProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return DlgOptPageProc<CGeneralPage>(hdr, data, result);
}

// Count must point to valid storage, as it is written without a test. The returned table is
// static, so the caller does not free it, and it includes the Korean ratings row whatever the
// account's region.
const DlgOptGeneralCheck* DlgOptGeneralChecks(uint32_t* count) {
    *count = static_cast<uint32_t>(std::size(kChecks));
    return kChecks;
}

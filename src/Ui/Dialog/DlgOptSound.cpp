/*
 * Builds the sound options page and the small status icon inside it. A control change is written
 * twice, to the sound module for immediate effect and to the preferences for storage, and nothing
 * here needs confirmation. ReadControls goes the other way and sets the controls from the module;
 * it runs at creation and again after the defaults are restored. One table, kVolumes, drives the
 * creation, reading, writing and layout of the volume sliders. The icon is a frame class of its
 * own, and its instances share an image list made at class start and released at class shutdown.
 */
#include "Ui/Dialog/DlgOptSound.h"

#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t LABEL_STYLES = 0x300;
constexpr uint32_t CHECK_STYLES = 0x10300;
constexpr uint32_t BUTTON_STYLES = 0x440300;
constexpr uint32_t TEXT_HEADER = 1410, TEXT_FOCUS = 50543, TEXT_SECTION = 1414, TEXT_QUALITY_SECTION = 50541,
                   TEXT_QUALITY = 50542, TEXT_SOFTWARE_3D = 79620, TEXT_STEREO = 83476, TEXT_DEVICE = 83470,
                   TEXT_DEVICE_UNKNOWN = 83471, TEXT_DEFAULTS = 22;
// Labels without a setting behind them; the codes must stay apart from those of the controls,
// because children are found by code.
constexpr int32_t CHILD_SECTION = 14, CHILD_QUALITY_SECTION = 15, CHILD_QUALITY_LABEL = 16;
constexpr int32_t VOLUME_MAX = 100;
// The slider counts from 0, so its top position is one less than the number of qualities.
constexpr int32_t QUALITY_MAX = static_cast<int32_t>(SND_NUM_QUALITIES) - 1;

// The master (type none) and the five type volumes: slider, label text, sound type, preference.
constexpr uint32_t MASTER = 0xFFFFFFFF;
// A slider's label has no field of its own: it is the child with the code one below the slider's.
// A new row therefore needs two free codes next to each other.
struct VolumeRow {
    int32_t slider;
    uint32_t text, type, pref;
};
constexpr VolumeRow kVolumes[] = {
    {DLG_OPT_SOUND_MASTER, 78870, MASTER, PREF_VALUE_VOL_MASTER},
    {DLG_OPT_SOUND_MUSIC, 1413, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {DLG_OPT_SOUND_BACKGROUND, 1411, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {DLG_OPT_SOUND_EFFECT, 1412, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {DLG_OPT_SOUND_DIALOG, 38705, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {DLG_OPT_SOUND_UI, 38706, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};

// The plug-in's status icon: four 64 x 64 images of one 128 x 128 art file.
constexpr uint32_t ART_STATUS = 383100;
constexpr uint32_t STATUS_IMAGE_STYLES = 0x280;
constexpr uint32_t STATUS_IMAGE_MOUSE_FLAGS = 16;
// Links a state of the music plug-in with an image index in the shared list and a tip text. A
// state without a row shows no icon.
struct StatusRow {
    uint32_t status;
    int32_t image;
    uint32_t tip;
};
constexpr StatusRow kStatus[] = {{1, 1, 481}, {2, 3, 482}, {3, 0, 483}};
// Shared by all status frames. It is set on class start and reset to null on class shutdown, so it
// is valid for each instance created in between.
HFrameImageList s_statusImages;

// While this parameter is set, the software 3D box is disabled and the restored default for that
// setting is off.
bool MixrSwitch() {
    return UiGetOps()->paramFlag(PARAM_FLAG_MIXR) != 0;
}

// Rounds to the nearest whole number, since a float volume seldom lands exactly on a percent:
// 0.999 gives 100, where cutting off would give 99.
uint32_t Percent(float volume) {
    return static_cast<uint32_t>(std::lround(volume * 100.0f));
}

// The kind of the device in use: 1 the own mixer, 2 DirectSound, 3 muted, 4 OpenAL; 0 off.
uint32_t DeviceKind() {
    // Tested first, so that no device is looked up while sound is off.
    if (SndIsOff())
        return 0;
    constexpr uint32_t kinds[] = {SND_DEVICE_MIXR, SND_DEVICE_DS, SND_DEVICE_MUTE, SND_DEVICE_OPENAL};
    CSndDevice* current = SndCurrentDevice();
    // Asks the module which device each preference leads to and compares it with the one in use.
    // The first match wins if two preferences lead to the same device. The array order fixes the
    // result, and DlgOptSoundDeviceText counts its texts in the same order.
    for (uint32_t i = 0; i < std::size(kinds); ++i)
        if (SndDeviceFromPreference(kinds[i], SndGet3dMode(), nullptr) == current)
            return i + 1;
    return 0;
}

class CSoundPage : public CDlgOptPage {
public:
    // The controls start with neutral values and get their real ones from ReadControls, which must
    // come after all of them exist. The layout is built last.
    void OnCreate(void*) override {
        const FrameId self = m_frameId;
        m_layout.SetFrameId(self);
        DlgOptCreateLabel(self, DLG_OPT_SOUND_HEADER, 0, TEXT_HEADER, nullptr, true);
        for (const VolumeRow& row : kVolumes) {
            DlgOptCreateLabel(self, row.slider - 1, LABEL_STYLES, row.text, nullptr);
            DlgOptCreateSlider(self, row.slider, 0, VOLUME_MAX, 0, nullptr);
        }
        DlgOptCreateCheck(self, DLG_OPT_SOUND_FOCUS, CHECK_STYLES, TEXT_FOCUS, false, nullptr);
        DlgOptCreateLabel(self, CHILD_SECTION, LABEL_STYLES, TEXT_SECTION, nullptr);
        DlgOptCreateLabel(self, CHILD_QUALITY_SECTION, LABEL_STYLES, TEXT_QUALITY_SECTION, nullptr);
        DlgOptCreateLabel(self, CHILD_QUALITY_LABEL, LABEL_STYLES, TEXT_QUALITY, nullptr);
        DlgOptCreateSlider(self, DLG_OPT_SOUND_QUALITY, 0, QUALITY_MAX, 0, nullptr);
        const FrameId software3d =
            DlgOptCreateCheck(self, DLG_OPT_SOUND_SOFTWARE_3D, CHECK_STYLES, TEXT_SOFTWARE_3D, false, nullptr);
        FrameEnable(software3d, !MixrSwitch());
        DlgOptCreateCheck(self, DLG_OPT_SOUND_STEREO, CHECK_STYLES, TEXT_STEREO, false, nullptr);
        // The device name is a text of its own, encoded first and then placed into the surrounding
        // line. It is worked out here once; ReadControls does not renew it.
        const char16_t* device = TextEncode(TEXT_DEVICE, TEXT_PARAM_CODED1,
                                            TextEncodeId(DlgOptSoundDeviceText(DeviceKind())), TEXT_PARAM_END);
        FrameCreate(self, LABEL_STYLES, DLG_OPT_SOUND_DEVICE, CtlTextProc, const_cast<char16_t*>(device), nullptr);
        FrameCreate(self, BUTTON_STYLES, DLG_OPT_SOUND_DEFAULTS, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DEFAULTS)), nullptr);
        FrameCreate(self, 0, DLG_OPT_SOUND_STATUS, DlgOptSoundStatusProc, nullptr, u"ArtistryStatus");
        ReadControls();
        BuildLayout();
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        const uint32_t value = DlgOptNotifyWord(notify);
        for (const VolumeRow& row : kVolumes)
            if (notify.childCode == row.slider && notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                // The slider runs from 0 to 100 and the module takes 0 to 1, so position 45 is set
                // as 0.45. The preference stores the whole percent.
                if (row.type == MASTER)
                    SndSetMasterVolume(static_cast<float>(value) / 100.0f);
                else
                    SndSetVolume(row.type, static_cast<float>(value) / 100.0f);
                UiGetOps()->prefSetValue(row.pref, value);
                return;
            }
        const bool checked = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
        // A box can send notifications other than these two. Without this test they would be read
        // as unchecked and would clear the setting.
        const bool checkNotify = checked || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED;
        switch (notify.childCode) {
            case DLG_OPT_SOUND_FOCUS:
                // The box says "keep sound in the background": the opposite of the focus setting.
                if (checkNotify) {
                    SndSetGlobalFocus(!checked);
                    UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, !checked);
                }
                break;
            case DLG_OPT_SOUND_QUALITY:
                if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                    SndSetQuality(value);
                    UiGetOps()->prefSetValue(PREF_VALUE_SOUND_QUALITY, value);
                }
                break;
            case DLG_OPT_SOUND_SOFTWARE_3D:
                if (checkNotify) {
                    SndSetSoftware3d(checked);
                    UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_SOFTWARE3D, checked);
                }
                break;
            case DLG_OPT_SOUND_STEREO:
                if (checkNotify) {
                    SndSetOptimizeStereo(checked);
                    UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked);
                }
                break;
            case DLG_OPT_SOUND_DEFAULTS:
                if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    RestoreDefaults();
                break;
            default: break;
        }
    }



private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The controls from the sound module's live values (the master from its preference).
    void ReadControls() {
        for (const VolumeRow& row : kVolumes) {
            // Both sources end up as whole percent: the preference already is, and the type
            // volumes are converted by Percent.
            const auto value = static_cast<int32_t>(row.type == MASTER ? UiGetOps()->prefValue(row.pref)
                                                                       : Percent(SndGetVolume(row.type)));
            DlgOptSetSliderValue(Child(row.slider), value, 0, VOLUME_MAX);
        }
        DlgOptSetChecked(Child(DLG_OPT_SOUND_FOCUS), !SndGetGlobalFocus());
        DlgOptSetSliderValue(Child(DLG_OPT_SOUND_QUALITY), static_cast<int32_t>(SndGetQuality()), 0, QUALITY_MAX);
        DlgOptSetChecked(Child(DLG_OPT_SOUND_SOFTWARE_3D), SndGetSoftware3d());
        DlgOptSetChecked(Child(DLG_OPT_SOUND_STEREO), SndGetOptimizeStereo());
    }

    // The module is reset first and then adjusted, and only after that are its values copied to
    // the preferences, so what is stored is what is in effect. ReadControls comes last because it
    // takes the master volume from the preference written here.
    void RestoreDefaults() {
        SndResetDefaults();
        // Follows the reset so that it replaces whatever value the reset gave: on normally, off
        // while the parameter flag is set.
        SndSetSoftware3d(!MixrSwitch());
        // The stored master goes back to full, so the sound does too.
        SndSetMasterVolume(1.0f);
        UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetOptimizeStereo());
        // This setting and the next have no control on the page, but the reset can change them
        // too, so they are stored with the others.
        UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_HARDWARE3D, SndGetHardware3d());
        UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEax());
        UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_SOFTWARE3D, SndGetSoftware3d());
        UiGetOps()->prefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus());
        // The master has no sound type to ask for, so its 100 is written directly and matches the
        // 1.0 set above.
        for (const VolumeRow& row : kVolumes)
            UiGetOps()->prefSetValue(row.pref, row.type == MASTER ? 100 : Percent(SndGetVolume(row.type)));
        UiGetOps()->prefSetValue(PREF_VALUE_SOUND_QUALITY, SndGetQuality());
        ReadControls();
    }

    // One column in the order of the children, groups apart by half the font height; the
    // quality row, the three boxes, the device, the button and the status icon last.
    void BuildLayout() override {
        // Taken from the font in use, so the gaps grow with the text.
        const float gap = FrameGetFontHeight(m_frameId) / 2;
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 0);
        m_layout.AddFrame(DLG_OPT_SOUND_HEADER, 0, 0, 1);
        for (const VolumeRow& row : kVolumes) {
            m_layout.AddSpacer(gap, 0, 0);
            // The label stands directly above its slider, with the gap before the pair, which
            // shows the two as one group.
            m_layout.AddFrame(row.slider - 1, 0, 0, 1);
            m_layout.AddFrame(row.slider, 3, 0, 1);
        }
        m_layout.AddSpacer(gap, 0, 0);
        m_layout.AddFrame(DLG_OPT_SOUND_FOCUS, 0, 0, 1);
        m_layout.AddSpacer(gap, 0, 0);
        m_layout.AddFrame(CHILD_SECTION, 0, 0, 1);
        m_layout.AddFrame(CHILD_QUALITY_SECTION, 0, 0, 1);
        m_layout.AddSpacer(gap, 0, 0);
        m_layout.AddFrame(CHILD_QUALITY_LABEL, 0, 0, 1);
        m_layout.AddFrame(DLG_OPT_SOUND_QUALITY, 3, 0, 1);
        for (int32_t box : {DLG_OPT_SOUND_SOFTWARE_3D, DLG_OPT_SOUND_STEREO}) {
            m_layout.AddSpacer(gap, 0, 0);
            m_layout.AddFrame(box, 0, 0, 1);
        }
        m_layout.AddSpacer(gap, 0, 0);
        m_layout.AddFrame(DLG_OPT_SOUND_DEVICE, 0, 0, 1);
        m_layout.AddSpacer(gap, 0, 0);
        m_layout.AddFrame(DLG_OPT_SOUND_DEFAULTS, 0, 0, 1);
        // Follows the button without a spacer, so that no gap remains at the end when there is no
        // icon to show.
        m_layout.AddFrame(DLG_OPT_SOUND_STATUS, 0, 0, 1);
        m_layout.End();
    }
};

// Holds at most one child, the icon, with code 0. The plug-in's state is read once at creation,
// and without a matching row the frame stays empty.
class CSoundStatus : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const uint32_t status = SndGetMusicPluginState();
        for (const StatusRow& row : kStatus) {
            if (row.status != status)
                continue;
            const CtlImageListImage image{s_statusImages, row.image};
            const FrameId child = FrameCreate(m_frameId, STATUS_IMAGE_STYLES, 0, CtlImageListProc,
                                              const_cast<CtlImageListImage*>(&image), nullptr);
            FrameSetMouseFlags(child, STATUS_IMAGE_MOUSE_FLAGS, 0);
            const char16_t* tip = TextEncodeId(row.tip);
            // The size is in bytes and includes the terminator: a tip of 10 characters is passed
            // as 22 bytes.
            FrameSetTip(child, 0, UiTipTextProc, const_cast<char16_t*>(tip), (StrLen(tip) + 1) * sizeof(char16_t));
        }
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // Leaves the measured size untouched when there is no icon or the message has no place for
        // an answer.
        if (const FrameId image = FrameGetChild(m_frameId, 0); image && measure.size)
            FrameGetPreferredSize(measure.size, image);
    }
};

}  // namespace

uintptr_t DlgOptSoundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return DlgOptPageProc<CSoundPage>(hdr, data, result);
}

uintptr_t DlgOptSoundStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // Runs once for the class, before an instance needs the list. A 128 x 128 file holds
            // two by two images of 64 x 64, hence the count of 4.
            s_statusImages = FrameImageListCreateFromArt(0, 7, 0, Coord2u{64, 64}, Coord2u{128, 128},
                                                         UiArtName(ART_STATUS), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_statusImages);
            // Cleared after closing so that no stale handle remains if the class is started again.
            s_statusImages = nullptr;
            return 0;
        case FRAME_MSG_MEASURE: {
            // The icon's own size; nothing at all without an icon.
            const uintptr_t answer = UiCtlInstanceProc<CSoundStatus>(hdr, data, result);
            // Comes after the general procedure so that the icon's size is the last one written,
            // while the procedure's own answer is still what is returned.
            UiCtlInstanceGet<CSoundStatus>(hdr)->OnMeasure(data);
            return answer;
        }
        default: break;
    }
    return UiCtlInstanceProc<CSoundStatus>(hdr, data, result);
}

uint32_t DlgOptSoundDeviceText(uint32_t kind) {
    constexpr uint32_t TEXT_DEVICE_KIND_1 = 83472;
    // Kinds 1 to 4 map to consecutive texts, so 2 gives 83473 and 4 gives 83475. Anything else,
    // including 0 for sound that is off, gets the unknown text.
    return kind >= 1 && kind <= 4 ? TEXT_DEVICE_KIND_1 + kind - 1 : TEXT_DEVICE_UNKNOWN;
}

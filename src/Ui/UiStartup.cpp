/*
 * Brings the client's interface up and takes it down. UiStartup creates the graphics device from
 * preferences and switches, checks the adapter, makes the device the default, and only then starts
 * the frame system and pushes the record's graphics and sound words into the engine.
 * UiCreateRootFrame comes after it, since it draws on the gamepad settings that UiLoadFormFile
 * leaves in the file's state. That state is the record copy, the gamepad settings and a started
 * flag, which tells UiShutdown and UiGetDeviceMode how far the start got. Outside calls mostly go
 * through the UiGetOps table.
 */
#include "Ui/UiStartup.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "Alert/Alert.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"
#include "Const/ConstApi.h"
#include "Download/DnError.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Sound/SndDevice.h"
#include "Param/Param.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiApi.h"
#include "Ui/UiContext.h"
#include "Ui/UiInput.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiOps.h"
#include "Ui/UiRoot.h"

namespace {

// Device ids of one vendor, with both ends included: a single card is written with first equal to
// last.
struct AdapterRange {
    uint32_t vendor, first, last;
};

// Cards on this list bring up the question at each start, whatever the stored device preference
// says.
constexpr AdapterRange kAlwaysWarn[] = {
    {0x10de, 0x0020, 0x0020}, {0x10de, 0x0028, 0x002d}, {0x10de, 0x002e, 0x002f},
    {0x10de, 0x00a0, 0x00a0}, {0x5333, 0x8a26, 0x8a26}, {0x5333, 0x8d04, 0x8d04},
};

// Cards on this list bring up the question only when the device id differs from the one stored at
// the last check.
constexpr AdapterRange kWarnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4c59, 0x4c5a}, {0x1002, 0x4c57, 0x4c57}, {0x1002, 0x5159, 0x515a},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712a},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10de, 0x0100, 0x010f}, {0x10de, 0x0110, 0x011f}, {0x10de, 0x0150, 0x015f},
};

// Both vendor and range must match. Vendor 0x8086 with device 0x7125 falls in the row 0x7120 to
// 0x712a and is found; the same device under another vendor is not.
template <size_t N>
bool OnList(const AdapterRange (&list)[N], uint32_t vendor, uint32_t device) {
    for (const AdapterRange& row : list)
        if (row.vendor == vendor && device >= row.first && device <= row.last)
            return true;
    return false;
}

// The default gamepad map: per modifier slot, {button, key, tap key, hold key}.
struct PadEntry {
    uint32_t button, key, tap, hold;
};
constexpr PadEntry kPadSlot0[] = {
    {1, 128, 0, 0},  {2, 302, 0, 0},  {3, 311, 0, 0},  {4, 309, 0, 0},    {5, 303, 0, 0},  {6, 140, 0, 0},
    {7, 0, 306, 147}, {8, 0, 305, 147}, {9, 307, 0, 0}, {10, 308, 0, 0},  {11, 183, 0, 0}, {12, 312, 0, 0},
    {13, 0, 202, 188}, {14, 304, 0, 0}, {15, 0, 203, 160}, {16, 317, 0, 0},
};
constexpr PadEntry kPadSlot1[] = {
    {1, 164, 0, 0},  {2, 165, 0, 0},  {3, 166, 0, 0}, {4, 167, 0, 0},    {5, 136, 0, 0},  {6, 161, 0, 0},
    {7, 316, 0, 0},  {8, 315, 0, 0},  {11, 183, 0, 0}, {12, 207, 0, 0},  {13, 0, 159, 0}, {14, 0, 197, 0},
    {15, 0, 160, 253}, {16, 0, 196, 0},
};
constexpr PadEntry kPadSlot2[] = {
    {1, 168, 0, 0},  {2, 169, 0, 0},  {3, 170, 0, 0},  {4, 171, 0, 0},  {11, 183, 0, 0},
    {12, 206, 0, 0}, {13, 310, 0, 0}, {14, 182, 0, 0}, {15, 142, 0, 0}, {16, 143, 0, 0},
};
struct PadSlot {
    const PadEntry* entries;
    uint32_t count;
};
// The position in this array is the modifier slot, so its order must agree with kPadModifierKeys.
// A button without a row in a slot does nothing there, since InstallGamepadMap starts from zeroed
// entries.
constexpr PadSlot kPadMap[OS_GAMEPAD_MODIFIER_COUNT] = {
    {kPadSlot0, std::size(kPadSlot0)}, {kPadSlot1, std::size(kPadSlot1)}, {kPadSlot2, std::size(kPadSlot2)}};
constexpr uint32_t kPadAxes[GAMEPAD_AXIS_COUNT] = {1, 2, 0, 0, 0, 0};
// Slot 0 needs no modifier. Keys 307 and 308 are what buttons 9 and 10 send in slot 0, which is
// why slots 1 and 2 have no rows for those two buttons; changing either key means changing both
// tables.
constexpr uint32_t kPadModifierKeys[OS_GAMEPAD_MODIFIER_COUNT] = {0, 307, 308};

// Passed as the length of the default key table, so that table must hold at least this many
// entries.
constexpr uint32_t KEY_REMAP_ENTRIES = 117;
constexpr uint32_t FONTS = 200;
constexpr uint32_t MODEL_EFFECTS_FILE = 206255;
constexpr uint32_t NOSHADERS_CAPS = 0x3008000;
// The depth under which the preferred screen size is looked up among the enumerated modes. A size
// listed only with another depth counts as not found.
constexpr uint32_t FULL_COLOR_BITS = 24;
// Feature toggles.
constexpr uint32_t FEATURE_GAMEPAD = 1;

// The fallback for each key the gamepad form lacks, and the settings in force until a form loads.
// The first value is the cosine of 45 degrees, the same default UiLoadFormFile computes from its
// angle.
const UiGamepadSettings kGamepadDefaults = {
    0.70710677f, 0.5f, 10000.0f, 40, 14, {1, 1, 1}, 0.05f, 0.05f, 0.8f, 0.3f,
};

// A copy, so UiGetLoginRecord does not depend on how long the caller keeps its own record.
LoginRecord s_record;
UiGamepadSettings s_gamepad = kGamepadDefaults;
// Set once the frame system is up and cleared at shutdown. A start that fails earlier leaves it
// false, so UiShutdown does not end a frame system that never began.
bool s_started;

// Closes the caller's device handle, if there is one, before asking the program to quit; the
// handle must not be used afterwards.
void Quit(HGrDevice device) {
    if (device)
        HandleClose(device);
    UiGetOps()->quit();
}

void UiOnDriverError(const EvtMsgHdr*, const void*) {
    UiGetOps()->alertModal(ALERT_TEXT_DRIVER_ERROR, 6);
    LogMsgAnsi(LOG_TYPE_ERROR, "Driver internal error encountered.");
    UiGetOps()->quit();
}

// Metrics that both modes take from the preferences.
void SetBothModes(HGrDevice device, uint32_t metric, int32_t value) {
    // Each mode holds its own metrics, so a value set for one alone would be missing when the
    // other is selected.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, metric, value);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, metric, value);
}

// Selecting a mode proves nothing by itself; the validation afterwards decides whether the device
// can run with the metrics set so far. All metrics for the mode must therefore be set before this
// call.
bool SelectMode(HGrDevice device, uint32_t mode) {
    GrDeviceSetMode(device, mode);
    return GrDeviceValidate(device);
}

void RegisterFonts() {
    const ConstFontRange* constRanges = ConstFontGetRanges();
    // The ranges and each font's file names are parallel arrays of 13 passed under one count, so
    // the two sizes must change together.
    FrFontRange ranges[13];
    for (uint32_t i = 0; i < 13; ++i)
        ranges[i] = {constRanges[i].word[0], constRanges[i].word[1]};
    for (uint32_t index = 0; index < FONTS; ++index) {
        const ConstFontRec* font = ConstFontGet(index);
        // A row without a height names no font.
        if (!font->word[5])
            continue;
        const char16_t* names[13];
        // An absent path becomes an empty string, which keeps the later names at their own range's
        // index and hands on no null pointers.
        for (uint32_t i = 0; i < 13; ++i)
            names[i] = font->path[i] ? font->path[i] : u"";
        FrameRegisterFont(font->word[0], font->word[1], font->word[2], font->word[3], {font->word[4], font->word[5]},
                          13, names, ranges, static_cast<int32_t>(font->word[6]));
    }
    for (uint32_t i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTxtStyle* style = ConstTxtStyleGet(i);
        // Packs the colour with a full top byte: red 0x12, green 0x34 and blue 0x56 give
        // 0xFF123456.
        FrameRegisterTextStyle(style->index, style->font, style->flags,
                               0xFF000000u | style->red << 16 | style->green << 8 | style->blue, style->name);
    }
}

void InstallGamepadMap() {
    for (uint32_t slot = 0; slot < OS_GAMEPAD_MODIFIER_COUNT; ++slot) {
        FrameGamepadKey buttons[GAMEPAD_BUTTON_COUNT] = {};
        for (uint32_t i = 0; i < kPadMap[slot].count; ++i) {
            const PadEntry& e = kPadMap[slot].entries[i];
            // The button number is used directly as the index, so each number in the tables must
            // be below GAMEPAD_BUTTON_COUNT.
            buttons[e.button] = {e.key, e.tap, e.hold};
        }
        FrameGamepadSetMapping(slot, buttons, GAMEPAD_BUTTON_COUNT, kPadAxes, GAMEPAD_AXIS_COUNT);
    }
    FrameGamepadSetModifierKeys(kPadModifierKeys, OS_GAMEPAD_MODIFIER_COUNT);
}

}  // namespace

bool UiAdapterAlwaysWarns(uint32_t vendor, uint32_t device) {
    return OnList(kAlwaysWarn, vendor, device);
}

bool UiAdapterWarnsOnce(uint32_t vendor, uint32_t device) {
    return OnList(kWarnOnce, vendor, device);
}

// Reads the same tables that InstallGamepadMap installs, so it reports the defaults and not a
// player's changes. Slot 0, button 7 gives {0, 306, 147}; a button without a row, such as button 9
// in slot 1, gives three zeros.
void UiGetDefaultGamepadEntry(uint32_t slot, uint32_t button, uint32_t entry[3]) {
    ASSERT(slot < OS_GAMEPAD_MODIFIER_COUNT);
    entry[0] = entry[1] = entry[2] = 0;
    for (uint32_t i = 0; i < kPadMap[slot].count; ++i) {
        const PadEntry& e = kPadMap[slot].entries[i];
        if (e.button == button) {
            entry[0] = e.key;
            entry[1] = e.tap;
            entry[2] = e.hold;
        }
    }
}

// Returns an open device whose mode has passed validation, or null once the wanted mode and all
// fallbacks are refused. The caller owns the handle and must close it.
HGrDevice UiCreateGraphicsDevice(const LoginRecord* record) {
    const UiOps* ops = UiGetOps();
    const uint32_t interfaceId = ops->paramFlag(PARAM_FLAG_OPENGL) ? GR_INTERFACE_GLES3 : GR_INTERFACE_DEFAULT;
    HGrDevice device = GrDeviceCreate(interfaceId, 0, nullptr);
    if (!device)
        return nullptr;
    // The display modes: per {width, height, colour bits}, the ascending distinct rates.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint32_t>> modes;
    uint32_t w, h, bits, rate;
    for (uint32_t i = 0; GrDeviceEnumModes(interfaceId, 0, i, &w, &h, &bits, &rate); ++i) {
        // Keeping each list sorted and free of repeats is what allows the binary search for the
        // preferred rate below.
        std::vector<uint32_t>& rates = modes[{w, h, bits}];
        auto at = std::lower_bound(rates.begin(), rates.end(), rate);
        if (at == rates.end() || *at != rate)
            rates.insert(at, rate);
    }
    uint32_t width = ops->prefValue(PREF_VALUE_SCREEN_SIZE_X), height = ops->prefValue(PREF_VALUE_SCREEN_SIZE_Y);
    uint32_t refresh = 0;
    auto found = modes.find({width, height, FULL_COLOR_BITS});
    // A preferred size that the display does not list, or a requested reset, gives 800 by 600 with
    // the refresh rate left at 0.
    if (found == modes.end() || record->resetDisplayMode) {
        width = 800;
        height = 600;
    } else {
        const uint32_t wanted = ops->prefValue(PREF_VALUE_REFRESH);
        // The rate counts only if it is listed for this very size. With rates 60 and 144, a
        // preference of 144 is kept, while 75 leaves refresh at 0.
        if (std::binary_search(found->second.begin(), found->second.end(), wanted))
            refresh = wanted;
    }
    auto value = [ops](uint32_t pref) { return static_cast<int32_t>(ops->prefValue(pref)); };
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, value(PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, value(PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, value(PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, value(PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, static_cast<int32_t>(width));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, static_cast<int32_t>(height));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, static_cast<int32_t>(refresh));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, FULL_COLOR_BITS);
    SetBothModes(device, GR_METRIC_GAMMA, value(PREF_VALUE_FULLSCREEN_GAMMA));
    SetBothModes(device, GR_METRIC_VERTICAL_SYNC, static_cast<int32_t>(ops->prefFlag(PREF_FLAG_VERTICAL_SYNC)));
    SetBothModes(device, GR_METRIC_MULTISAMPLE, ops->prefEnum(PREF_ENUM_MULTI_SAMPLE));
    SetBothModes(device, GR_METRIC_SHADER_QUALITY, ops->prefEnum(PREF_ENUM_SHADER_QUALITY));
    SetBothModes(device, GR_METRIC_TEX_FILTER_MODE, value(PREF_VALUE_TEX_FILTER_MODE));
    GrDeviceSetTitle(device, DN_EDITION_TITLE);
    const bool windowed = ops->prefFlag(PREF_FLAG_WINDOWED) || ops->paramFlag(PARAM_FLAG_WINDOWED);
    // The MCE switch forces full screen even when the preference or the switch asks for a window.
    if (ops->paramFlag(PARAM_FLAG_MCE) || !windowed) {
        if (SelectMode(device, GR_MODE_FULLSCREEN))
            return device;
    } else {
        // The separate flag is folded into the borderless preference as value 2 and then cleared,
        // so it does not override a later choice. This must come before the borderless metric is
        // set, which reads that preference.
        if (ops->prefFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
            ops->prefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
            ops->prefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
        }
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, value(PREF_VALUE_SCREEN_BORDERLESS));
        if (SelectMode(device, GR_MODE_WINDOWED))
            return device;
    }
    // Smaller full-screen modes without multisampling, each only when the one before is refused.
    SetBothModes(device, GR_METRIC_MULTISAMPLE, 0);
    // The preferred rate was checked against the preferred size only, so it is dropped before
    // other sizes are tried. A refused windowed mode also ends up here and so falls back to full
    // screen.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    static constexpr uint32_t kFallbacks[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto& mode : kFallbacks) {
        GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, static_cast<int32_t>(mode[0]));
        GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, static_cast<int32_t>(mode[1]));
        GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, static_cast<int32_t>(mode[2]));
        if (SelectMode(device, GR_MODE_FULLSCREEN))
            return device;
    }
    HandleClose(device);
    return nullptr;
}

// Returns true when the start may go on: the card is on no list, was already asked about, or the
// player accepted it. Reads the ids from the device, so it needs one that is already created.
bool UiCheckAdapter(HGrDevice device) {
    const UiOps* ops = UiGetOps();
    const uint32_t deviceId = static_cast<uint32_t>(GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID));
    const uint32_t vendor = static_cast<uint32_t>(GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID));
    bool warn = UiAdapterAlwaysWarns(vendor, deviceId);
    // The comparison uses the device id alone. The new id is stored before the question is asked,
    // so the next start with the same card skips the once-only list whatever the answer was.
    if (!warn && deviceId != ops->prefValue(PREF_VALUE_LAST_DEVICE)) {
        ops->prefSetValue(PREF_VALUE_LAST_DEVICE, deviceId);
        warn = UiAdapterWarnsOnce(vendor, deviceId);
    }
    if (!warn)
        return true;
    // The question shows over the desktop, not behind the game's window.
    const OsWindowHandle window = GrDeviceGetWindow(device);
    if (window)
        OsWindowMinimize(window);
    // On a refusal the window stays minimized, as UiStartup then closes the device and quits.
    if (!ops->alertQuestion(ALERT_TEXT_UNSUPPORTED_CARD, ALERT_TEXT_QUESTION))
        return false;
    if (window)
        OsWindowRestore(window);
    // The window was minimized and restored meanwhile, so the device is validated again; a failure
    // here ends the start just as a refusal does.
    return GrDeviceValidate(device);
}

// Reads the gamepad settings from a form and passes them to the frame system. If the file cannot
// be added, the earlier settings stay and nothing is passed on. If it loads, a missing key takes
// its built-in default, not the value from an earlier load.
void UiLoadFormFile(const char16_t* name) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, name)) {
        uint8_t stream;
        // A name that stands for an archive file id is logged by that id, any other name as text.
        if (uint32_t id = ExtractArchiveFileId(name, &stream))
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %#08x", id);
        else
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", name);
        HandleClose(profile);
        return;
    }
    const UiGamepadSettings& d = kGamepadDefaults;
    auto real = [profile](const char16_t* key, float def, uint32_t index = 0) {
        return ProfileGetFloat(profile, u"", key, def, index);
    };
    auto whole = [profile](const char16_t* key, uint32_t def) { return ProfileGetUnsigned(profile, u"", key, def, 0); };
    UiGamepadSettings s{};
    constexpr float DEGREES = 3.14159265358979323846f / 180.0f;
    // The form gives an angle in degrees, but its cosine is kept: 45 becomes about 0.707. A wider
    // angle therefore gives a smaller stored value.
    s.autorunCancel = std::cos(real(u"GamepadAutorunCancelAngle", 45.0f) * DEGREES);
    s.cursorAccelerationTime = real(u"GamepadCursorAccelerationTime", d.cursorAccelerationTime);
    s.cursorMaxSnapArea = real(u"GamepadCursorMaxSnapArea", d.cursorMaxSnapArea);
    s.cursorDiameter = whole(u"GamepadCursorDiameter", d.cursorDiameter);
    s.cursorOverlaySize = whole(u"GamepadCursorOverlaySize", d.cursorOverlaySize);
    for (uint32_t i = 0; i < 3; ++i)
        s.cursorSpeeds[i] = real(u"GamepadCursorSpeeds", d.cursorSpeeds[i], i);
    s.xDeadzone = real(u"GamepadCursorXDeadzone", d.xDeadzone);
    s.yDeadzone = real(u"GamepadCursorYDeadzone", d.yDeadzone);
    s.flickThreshold = real(u"GamepadFlickThreshold", d.flickThreshold);
    s.flickTimeout = real(u"GamepadFlickTimeout", d.flickTimeout);
    // The two reading lambdas use this handle, so it may close only after the last key is read.
    HandleClose(profile);
    s_gamepad = s;
    FrameGamepadSetDeadzones(s.xDeadzone, s.yDeadzone);
    float speed, acceleration;
    UiGamepadCursorMotion(s, UiGetOps()->prefValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), &speed, &acceleration);
    FrameGamepadSetCursorSpeed(speed, acceleration);
    FrameGamepadSetFlickParams(s.flickThreshold, s.flickTimeout, s.cursorMaxSnapArea);
}

// A percentage of 0 means no preference and takes the middle of the three form speeds. The
// acceleration reaches full speed within the set time: speed 1 over 0.5 gives 2. A time of zero or
// less gives 0 instead of a division by zero.
void UiGamepadCursorMotion(const UiGamepadSettings& settings, uint32_t percent, float* speed, float* acceleration) {
    *speed = percent ? UiPercentToScale(percent) : settings.cursorSpeeds[1];
    *acceleration = settings.cursorAccelerationTime > 0 ? *speed / settings.cursorAccelerationTime : 0.0f;
}

// Both dimensions must exceed 800 by 600 for the preference to count: 1024 by 600 still gives -1,
// while 1024 by 768 gives the player's scale, taken from a separate preference on handhelds.
int32_t UiScreenTextSize(uint32_t width, uint32_t height) {
    if (width <= 800 || height <= 600)
        return -1;
    const UiOps* ops = UiGetOps();
    return ops->isHandheld() ? static_cast<int32_t>(ops->prefValue(PREF_VALUE_MOBILE_UI_SCALE))
                             : ops->prefEnum(PREF_ENUM_UI_SCALE);
}

// The order matters: device, adapter check, default device, frame system, then everything that
// sets frame or device properties. Both failure returns come before the frame system starts and
// leave the context created here for UiShutdown to destroy.
bool UiStartup(LogQueue*, const LoginRecord* record) {
    const UiOps* ops = UiGetOps();
    UiContextCreate();
    s_record = *record;
    HGrDevice device = UiCreateGraphicsDevice(record);
    if (!device) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: no graphics device, shutting down.");
        ops->alertModal(ALERT_TEXT_NO_3D, 1);
        Quit(nullptr);
        return false;
    }
    if (!UiCheckAdapter(device)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Ui: the graphics adapter was declined, shutting down.");
        Quit(device);
        return false;
    }
    UiGetOps()->eventRegister(EVENT_WINDOW_APP, UiOnDriverError);
    // From here on, calls that pass a null device mean this one, such as the texture metrics below
    // and the frame rate code.
    GrDeviceSetDefault(device);
    if (ops->paramFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, NOSHADERS_CAPS);
    ops->frameStartup(device);
    FrameSetDpiScaling(ops->prefFlag(PREF_FLAG_DPI_SCALING));
    UiLanguageStartup();
    UiLanguageInitFiles();
    FrameSetTextSize(ops->isHandheld() ? static_cast<int32_t>(ops->prefValue(PREF_VALUE_MOBILE_UI_SCALE))
                                       : ops->prefEnum(PREF_ENUM_UI_SCALE));
    ops->sndSetWindow(reinterpret_cast<void*>(GrDeviceGetWindow(device)));
    // Gives up only this function's handle; it must come after the last use of device, and later
    // code reaches the device through the default.
    HandleClose(device);
    s_started = true;
    if (ops->paramFlag(PARAM_FLAG_NOUI)) {
        FrameEnableMouse(0);
        ops->avHideAll();
    }
    FrameSetKeyRemapTable(KEY_REMAP_ENTRIES, ConstKeyGetDefaultMap());
    if (ops->featureOn(FEATURE_GAMEPAD)) {
        FrameGamepadEnable();
        InstallGamepadMap();
    }
    if (record->postProcess)
        ops->postProcEnable();
    ops->mapSetPref(1, record->reflections);
    ops->mapSetPref(2, record->terrainQuality);
    // Any nonzero word is reduced to 1, as with the sound switches below.
    ops->mapSetPref(3, record->noLod != 0);
    ops->mapApplyPrefs();
    GmCamSetFieldOfView(static_cast<float>(ops->prefValue(PREF_VALUE_CAMERA_FOV)));
    GmCamSetRotationSpeed(static_cast<float>(ops->prefValue(PREF_VALUE_CAMERA_ROTATION_SPEED)) / 100.0f);
    ops->avPrefsSet(0, record->shadowQuality);
    // The record holds volumes as percentages and the sound layer takes fractions: 75 becomes
    // 0.75.
    auto volume = [](uint32_t value) { return static_cast<float>(value) / 100.0f; };
    ops->sndMasterVolume(volume(record->volMaster));
    ops->sndVolume(SND_TYPE_MUSIC, volume(record->volMusic));
    ops->sndVolume(SND_TYPE_BACKGROUND, volume(record->volBackground));
    ops->sndVolume(SND_TYPE_EFFECT, volume(record->volEffect));
    ops->sndVolume(SND_TYPE_DIALOG, volume(record->volDialog));
    ops->sndVolume(SND_TYPE_UI, volume(record->volUi));
    ops->sndQuality(record->soundQuality);
    ops->sndOptimizeStereo(record->soundOptimizeStereo != 0);
    ops->sndHardware3d(record->soundHardware3d != 0);
    ops->sndEax(record->soundEax != 0);
    ops->sndSoftware3d(record->soundSoftware3d != 0);
    ops->sndGlobalFocus(record->soundGlobalFocus != 0);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD, static_cast<int32_t>(record->textureLod));
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD, static_cast<int32_t>(record->textureLod));
    ops->modelStartup(MODEL_EFFECTS_FILE);
    // Fonts and text styles are registered before the forms load.
    RegisterFonts();
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_GAMEPAD_FORM, path);
    UiLoadFormFile(path);
    FileMakeIdPath(UI_FILE_FORMS, path);
    FrameLoadFormFile(path);
    return true;
}

// Creates the root with no parent and stretches it over the whole area by anchoring all four sides
// at offset 0. The cursor art is set from the current gamepad settings, so a form loaded later
// does not change it here.
uint32_t UiCreateRootFrame() {
    const UiGamepadSettings& s = s_gamepad;
    char16_t art[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_GAMEPAD_CURSOR, art);
    const float overlay = static_cast<float>(s.cursorOverlaySize);
    // The third argument is half the overlay size, the middle of the art: an overlay of 14 gives 7
    // and 7.
    FrameGamepadSetCursorArt(art, {overlay, overlay}, {overlay / 2, overlay / 2},
                             static_cast<float>(s.cursorDiameter));
    const FrameId root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    constexpr uint32_t ALL_SIDES = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP;
    FrameSetPosition(root, FramePosition{ALL_SIDES, 0, 0, 0, 0});
    FrameApplyForm(root, u"SCREEN");
    return root;
}

// Takes the driver error handler and the sound layer's window away before the frame system ends,
// and destroys the context only after that.
void UiShutdown() {
    const UiOps* ops = UiGetOps();
    UiInputShutdown();
    UiGetOps()->eventUnregister(EVENT_WINDOW_APP, UiOnDriverError);
    ops->sndSetWindow(nullptr);
    ops->postProcDisable();
    ops->modelShutdown();
    if (s_started)
        ops->frameShutdown();
    s_started = false;
    UiContextDestroy();
    UiLanguageReset();
}

// Works out the frame rate cap in steps: the request (400 if none), the player's limit, the bounds
// 15 to 400, vertical sync, and last the fps switch. A request of 1000 gives 400 and one of 5
// gives 15, when nothing else applies.
uint32_t UiComputeFrameRateLimit(uint32_t requested) {
    const UiOps* ops = UiGetOps();
    uint32_t cap = requested ? requested : 400;
    const bool device = GrDeviceIsCreated();
    // Stands in when there is no device or it reports no usable rate, so refresh is above zero in
    // the comparisons below.
    uint32_t refresh = 60;
    if (device) {
        const int32_t reported = GrDeviceGetMetric(nullptr, GR_METRIC_DISPLAY_REFRESH);
        if (reported > 0)
            refresh = static_cast<uint32_t>(reported);
    }
    switch (ops->prefEnum(PREF_ENUM_FPS_LIMIT)) {
        case 1: cap = std::min(cap, 30u); break;
        case 2: cap = std::min(cap, 60u); break;
        case 3: cap = std::min(cap, refresh); break;
        default: break;
    }
    if (cap == 0 || cap > 400)
        cap = 400;
    cap = std::max(cap, 15u);
    // When vertical sync already holds the rate at or below the cap, the cap is dropped by
    // returning 0. At 144 Hz with limit 3, 400 becomes 144 and then 0; with limit 1 it stays 30,
    // as 30 is below 144.
    if (device && cap >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VERTICAL_SYNC))
        cap = 0;
    // Comes last so that it replaces even the 0 from vertical sync; it is not held to the 15 to
    // 400 bounds.
    if (const uint32_t fps = ops->paramValue(PARAM_VALUE_FPS))
        cap = fps;
    return cap;
}

void UiSetFrameRateLimit(uint32_t requested) {
    EvtSetFrameRateLimit(UiComputeFrameRateLimit(requested));
}

// Points at the live settings, so the contents change when UiLoadFormFile loads another form.
const UiGamepadSettings* UiGetGamepadSettings() {
    return &s_gamepad;
}

const LoginRecord* UiGetLoginRecord() {
    return &s_record;
}

// Both checks are needed before asking the default device: the start must have got past the frame
// system, and the device must still exist.
uint32_t UiGetDeviceMode() {
    return s_started && GrDeviceIsCreated() ? GrDeviceGetMode(nullptr) : GR_MODES;
}

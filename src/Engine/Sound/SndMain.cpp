/*
 * Holds the global state of the sound system and drives it once per frame. SndInitialize starts
 * the cache, the device and the decode thread in that order; if a step fails, SndShutdown undoes
 * the work and leaves the null device, which is how SndIsOff knows that sound is off. Setters
 * store their value and, where the device must start anew, go through SndReinitialize. SndUpdate
 * sets the sound clock first, since the later steps read it, then runs scripts, listener, fades
 * and voice load, and ends with the device. The device pointer, clock and decode steps are atomics
 * because other threads read them.
 */
#include "Engine/Sound/SndMain.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndMute.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The longest step the update takes, so that a stall does not jump sounds ahead.
constexpr uint32_t ELAPSED_MAX = 200;
constexpr uint32_t QUALITY_DEFAULT = 2;
constexpr uint32_t VOICE_BUDGET_START = 32;
// Hardware 3D with fewer 2D voices than this counts as few voices.
constexpr uint32_t HARDWARE_VOICES_MIN = 28;
constexpr uint32_t MODE_HARDWARE = 0;
constexpr uint32_t MODE_HARDWARE_FEW = 1;
constexpr float DEFAULT_TYPE_VOLUME = 0.8f;
// Values the music player and the start read.
constexpr uint32_t VALUE_START = 0x30001F5E;
constexpr uint32_t VALUE_MUSIC_STATE = 0x4DD95B92;
constexpr uint32_t VALUE_MUSIC_CONTEXT = 0x9F0460BA;
constexpr uint32_t VALUE_MUSIC_OTHER = 0x9735747C;
constexpr uint32_t TABLE_SLOTS_MAX = 1024;

constexpr SndQualitySettings QUALITY_PRESETS[SND_NUM_QUALITIES] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9703f},
    {8, 60, 150, 50, 6, 900.0f, 0.9744f},
    {10, 40, 100, 0, 8, 576.0f, 0.9781f},
    {12, 30, 50, 0, 10, 324.0f, 0.9816f},
    {14, 20, 25, 0, 12, 144.0f, 0.9848f},
};
// Indexed by quality like the presets: 44 voices at the default quality of 2.
constexpr uint32_t VOICE_BUDGETS[SND_NUM_QUALITIES] = {28, 36, 44, 60, 92};

struct ValueRecord {
    uint32_t key;  // first: the table's key
    int32_t value;
    HashLink hashLink;
};

struct CallbackRecord {
    uint32_t key;  // first: the table's key
    SndCallback fn;
    void* userData;
    HashLink hashLink;
};

struct Tables {
    THashTable<ValueRecord> values{offsetof(ValueRecord, hashLink), TABLE_SLOTS_MAX};
    THashTable<CallbackRecord> callbacks{offsetof(CallbackRecord, hashLink), TABLE_SLOTS_MAX};
};

Tables& TablesOf() {
    static Tables tables;
    return tables;
}

}  // namespace

// Holds NullDevice() instead of a null pointer while sound is off, so callers can use the device
// without a check.
static std::atomic<CSndDevice*> s_device{NullDevice()};
static uint32_t s_devicePreference = SND_DEVICE_AUTO;
static void* s_window = nullptr;
static bool s_hardware3d = false;
static bool s_software3d = false;
static bool s_eax = false;
static bool s_optimizeStereo = false;
static bool s_globalFocus = false;
static bool s_active = true;
static uint32_t s_quality = QUALITY_DEFAULT;
static SndQualitySettings s_live = QUALITY_PRESETS[QUALITY_DEFAULT];
// A copy of s_live.decodeSteps on its own, because s_live is a plain struct that another thread
// could not read while SndSetQuality replaces it.
static std::atomic<uint32_t> s_decodeSteps{QUALITY_PRESETS[QUALITY_DEFAULT].decodeSteps};
static uint32_t s_mode3d = SND_3D_MODE_SOFTWARE;
static uint32_t s_voiceBudget = VOICE_BUDGET_START;
static Coord3f s_listenerPosition = {0.0f, 0.0f, 0.0f};
static Coord3f s_listenerForward = {0.0f, 1.0f, 0.0f};
// A listener commit needs both flags: s_commitDue says it is time, s_listenerSet says a listener
// was given since the last commit.
static bool s_commitDue = false;
static bool s_listenerSet = false;
static uint32_t s_lastCommit = 0;
static uint32_t s_lastTypeStep = 0;
static float s_freeVoiceLevel = 1.0f;
// The user's volume per type in millibels. It is kept apart from the fade in s_types, so a fade
// never overwrites the setting.
static int32_t s_typeVolume[SND_NUM_TYPES] = {};
static SndFadeRecord s_types[SND_NUM_TYPES];
static float s_maxAudibleDistanceSq = 0.0f;
// Read by the device and the decode-thread modules; written by the update only.
static std::atomic<uint32_t> s_timeNow{0};
static std::atomic<uint32_t> s_elapsed{0};
static bool s_clockStarted = false;

// The acquire here pairs with the release in SetCurrentDevice: a thread that sees a new pointer
// also sees what was written to the device before it was stored.
CSndDevice* SndCurrentDevice() {
    return s_device.load(std::memory_order_acquire);
}

static void SetCurrentDevice(CSndDevice* device) {
    s_device.store(device, std::memory_order_release);
}

void SndFadeStart(SndFadeRecord* record, float scale, uint32_t ms) {
    uint32_t now = TimeGetMs();
    record->startTime = now;
    record->endTime = now + ms;
    // The fade starts from the present level, read back from millibels, so a new fade can take
    // over from one still running. With ms of 0 the end equals the start, and the next step goes
    // straight to the target.
    record->startValue = SndMillibelsToVolume(record->millibels);
    record->target = scale;
    record->active = true;
}

static void StartTypeFade(uint32_t type, float scale, uint32_t ms) {
    SndFadeStart(&s_types[type], scale, ms);
}

// Interpolates in linear volume and stores millibels. A fade from 1.0 to 0.0 between 1000 and 3000
// ms is at 0.75 at 1500 ms, and a master of 0.5 makes that 0.375.
void SndFadeStep(SndFadeRecord* fade, uint32_t now) {
    SndFadeRecord& record = *fade;
    // Signed differences keep the order right across a wrap of the millisecond clock. The second
    // test sends fades of no length to the branch below.
    if (static_cast<int32_t>(now - record.endTime) < 0 && static_cast<int32_t>(record.startTime - record.endTime) < 0) {
        uint32_t span = std::max<uint32_t>(record.endTime - record.startTime, 1);
        float t = static_cast<float>(now - record.startTime) / static_cast<float>(span);
        float linear = std::clamp(record.startValue + t * (record.target - record.startValue), 0.0f, 1.0f);
        record.millibels = SndVolumeToMillibels(std::clamp(record.master * linear, 0.0f, 1.0f));
    } else {
        record.millibels = SndVolumeToMillibels(std::clamp(record.target * record.master, 0.0f, 1.0f));
        // Cleared only once the exact target is stored, so the callers, which skip inactive
        // records, do not stop short of it.
        record.active = false;
    }
}

static void ApplyTypeVolume(uint32_t type) {
    SndCacheApplyTypeVolume(type);
    SndMusicOnTypeVolume(type);
}

static void UpdateVoiceBudget() {
    switch (s_mode3d) {
        case MODE_HARDWARE:
            // The smaller of what the device offers and what the quality allows: 64 channels at
            // quality 2 give 44, 32 channels give 32.
            s_voiceBudget = std::min(SndCurrentDevice()->GetNum3dChannels(), VOICE_BUDGETS[s_quality]);
            break;
        case MODE_HARDWARE_FEW:
            // Fixed, whatever the quality.
            s_voiceBudget = HARDWARE_VOICES_MIN;
            break;
        default:
            s_voiceBudget = VOICE_BUDGETS[s_quality];
            break;
    }
}

static void Update3dMode() {
    if (s_hardware3d) {
        s_mode3d = SndCurrentDevice()->GetNum2dChannels() < HARDWARE_VOICES_MIN ? MODE_HARDWARE_FEW : MODE_HARDWARE;
    } else {
        s_mode3d = SND_3D_MODE_SOFTWARE;
        // In software mode EAX follows the device preference alone, which overrides an earlier
        // SndSetEax. The hardware branch leaves s_eax as it is.
        s_eax = s_devicePreference == SND_DEVICE_OPENAL;
        SndEnvReset(s_eax);
    }
}

// Gives a newly started device the default 3D settings and puts the listener back at the origin.
// Both flags are raised so that the next SndUpdate sends it.
static void StartListener() {
    SndSet3dSettings(SND_3D_SETTINGS_DEFAULT.rolloff, SND_3D_SETTINGS_DEFAULT.minDistanceFactor,
                     SND_3D_SETTINGS_DEFAULT.maxDistanceFactor, SND_3D_SETTINGS_DEFAULT.defaultRange);
    s_listenerPosition = {0.0f, 0.0f, 0.0f};
    s_listenerForward = {0.0f, 1.0f, 0.0f};
    s_listenerSet = true;
    s_commitDue = true;
}

void SndInitialize(uint32_t seed) {
    s_timeNow = TimeGetMs();
    // A device that starts has every voice free.
    s_freeVoiceLevel = 1.0f;
    SndSetValue(VALUE_START, 0);
    // A seed of 0 asks for a random one; any other value is passed on unchanged.
    SndScriptSeed(seed ? seed : RandNext());
    SndCacheInit();
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        StartTypeFade(type, 1.0f, 0);

    CSndDevice* device = SndDeviceFromPreference(s_devicePreference, s_mode3d, SndCurrentDevice());
    // Made current before Init, because SndShutdown works on the current device and must reach
    // this one if Init fails.
    SetCurrentDevice(device);
    // With the null device there is nothing to start: no decode thread, no listener, and SndIsOff
    // stays true.
    if (device == NullDevice())
        return;
    device->SetOptimizeStereo(s_optimizeStereo);
    if (!device->Init()) {
        LogMsg(LOG_TYPE_ERROR, u"Sound failed to init");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogMsg(LOG_TYPE_ERROR, u"Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    // Comes after Init because it asks the device for its channel count, and before
    // UpdateVoiceBudget, which switches on the mode it sets.
    Update3dMode();
    UpdateVoiceBudget();
    StartListener();
    OsSetSoundInfo(device->GetDeviceName(), device->GetVendorName(), device->GetNum2dChannels(),
                   device->GetNum3dChannels(), device->GetEaxVersion());
    SndSetValue(VALUE_MUSIC_STATE, 0);
    SndSetValue(VALUE_MUSIC_OTHER, 0);
    SndSetValue(VALUE_MUSIC_CONTEXT, 0);
}

// Restarts the device and decode thread but keeps the value and callback tables, the environments
// and the categories, all of which SndShutdown drops.
void SndReinitialize() {
    CSndDevice* device = SndCurrentDevice();
    SndSoundReinitialize();
    SndMusicDestroyAll();
    device->ClearErrorFlag();
    // Sounds and music are gone and the thread is stopped before the device shuts down, so no
    // decode is still running against it.
    SndThreadStop();
    SndCacheDropDeviceData();
    device->Shutdown();

    // DirectSound only when asked for: hardware 3D is OpenAL's here.
    uint32_t id = s_devicePreference == SND_DEVICE_DS ? SND_DEVICE_DS
                  : (s_devicePreference == SND_DEVICE_OPENAL || s_mode3d != SND_3D_MODE_SOFTWARE)
                      ? SND_DEVICE_OPENAL
                      : SND_DEVICE_MIXR;
    device = SndDeviceFromPreference(id, s_mode3d, device);
    SetCurrentDevice(device);
    device->SetOptimizeStereo(s_optimizeStereo);
    if (!device->Init()) {
        LogMsg(LOG_TYPE_ERROR, u"Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    if (!SndThreadStart()) {
        LogMsg(LOG_TYPE_ERROR, u"Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    // The 3D mode is taken as the caller left it; only the voice budget is worked out again.
    UpdateVoiceBudget();
    StartListener();
}

void SndShutdown() {
    Tables& tables = TablesOf();
    // Takes the head until the table is empty. A record is unlinked before it is deleted, so the
    // table never points at freed memory.
    while (CallbackRecord* record = tables.callbacks.Head()) {
        tables.callbacks.Unlink(record);
        delete record;
    }
    while (ValueRecord* record = tables.values.Head()) {
        tables.values.Unlink(record);
        delete record;
    }
    CSndDevice* device = SndCurrentDevice();
    SndSoundShutdown();
    SndMusicDestroyAll();
    device->ClearErrorFlag();
    SndThreadStop();
    SndCacheShutdown();
    device->Shutdown();
    SndEnvFreeTable();
    SndCategoryDestroyAll();
    // Left to the end so that the steps above still find the real device through SndCurrentDevice.
    SetCurrentDevice(NullDevice());
}

// While sound is off a changed setting is only stored, and the next SndInitialize picks it up.
static void ReinitializeIfRunning() {
    if (!SndIsOff())
        SndReinitialize();
}

void SndSetDevice(uint32_t id) {
    s_devicePreference = id;
}

uint32_t SndGetDevice() {
    return s_devicePreference;
}

void SndSetWindow(void* window) {
    s_window = window;
}

void* SndGetWindow() {
    return s_window;
}

void SndSetHardware3d(bool on) {
    // An unchanged value returns early, since going on would restart the device and cut off what
    // is playing.
    if (s_hardware3d == on)
        return;
    s_hardware3d = on;
    Update3dMode();
    ReinitializeIfRunning();
}

bool SndGetHardware3d() {
    return s_hardware3d;
}

void SndSetSoftware3d(bool on) {
    if (s_software3d == on)
        return;
    s_software3d = on;
    // Switching off goes back to the automatic choice, not to a device chosen earlier with
    // SndSetDevice.
    s_devicePreference = on ? SND_DEVICE_OPENAL : SND_DEVICE_AUTO;
    s_eax = on;
    SndEnvReset(s_eax);
    ReinitializeIfRunning();
}

bool SndGetSoftware3d() {
    return s_software3d;
}

void SndSetEax(bool on) {
    // EAX cannot be turned off while OpenAL is the preferred device.
    s_eax = on || s_devicePreference == SND_DEVICE_OPENAL;
    SndEnvReset(s_eax);
}

bool SndGetEax() {
    return s_eax;
}

void SndSetOptimizeStereo(bool on) {
    if (s_optimizeStereo == on)
        return;
    s_optimizeStereo = on;
    Update3dMode();
    ReinitializeIfRunning();
}

bool SndGetOptimizeStereo() {
    return s_optimizeStereo;
}

void SndSetGlobalFocus(bool on) {
    s_globalFocus = on;
}

bool SndGetGlobalFocus() {
    return s_globalFocus;
}

void SndSetQuality(uint32_t quality) {
    if (quality == s_quality)
        return;
    // Values past the end take the best preset, so 9 becomes 4; the result indexes both quality
    // tables.
    s_quality = std::min(quality, SND_NUM_QUALITIES - 1);
    s_live = QUALITY_PRESETS[s_quality];
    s_decodeSteps = s_live.decodeSteps;
    UpdateVoiceBudget();
}

uint32_t SndGetQuality() {
    return s_quality;
}

// The setters for hardware 3D and stereo each restart a running device if their value changes. The
// master volume and the active state are left alone.
void SndResetDefaults() {
    s_globalFocus = false;
    SndSetHardware3d(false);
    s_eax = s_devicePreference == SND_DEVICE_OPENAL;
    SndEnvReset(s_eax);
    SndSetQuality(QUALITY_DEFAULT);
    SndSetOptimizeStereo(false);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, DEFAULT_TYPE_VOLUME);
}

void SndSetActive(bool active) {
    // Stored before the calls below, so that code asking SndIsActive during them gets the new
    // state.
    s_active = active;
    SndSoundOnActive();
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndMusicOnTypeVolume(type);
}

bool SndIsActive() {
    return s_active;
}

const SndQualitySettings& SndGetLiveSettings() {
    return s_live;
}

uint32_t SndGetDecodeSteps() {
    return s_decodeSteps;
}

void SndSetVolume(uint32_t type, float volume) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    int32_t millibels = SndVolumeToMillibels(std::clamp(volume, 0.0f, 1.0f));
    // Compared in millibels, so a change too small to alter the rounded value costs nothing.
    if (millibels == s_typeVolume[type])
        return;
    s_typeVolume[type] = millibels;
    ApplyTypeVolume(type);
}

float SndGetVolume(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    return std::clamp(SndMillibelsToVolume(s_typeVolume[type]), 0.0f, 1.0f);
}

void SndSetMasterVolume(float volume) {
    float master = std::clamp(volume, 0.0f, 1.0f);
    for (SndFadeRecord& record : s_types) {
        record.master = master;
        // Marks even finished fades active, so the next type step works out target times master
        // again: a target of 0.8 with a master of 0.5 gives 0.4. The fade times are not touched.
        record.active = true;
    }
}

float SndGetMasterVolume() {
    // SndSetMasterVolume writes the same value to every type, so the first one speaks for all.
    return s_types[0].master;
}

void SndFadeTypeVolume(uint32_t type, float scale, uint32_t ms) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERTMSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    StartTypeFade(type, scale, ms);
}

int32_t SndGetTypeMillibels(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    // Adding millibels multiplies the linear volumes: a fade at -600 and a setting of -1000 give
    // -1600.
    return s_types[type].millibels + s_typeVolume[type];
}

void SndSet3dSettings(float rolloff, float minimumFactor, float maximumFactor, float defaultRange) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    float maximum = maximumFactor * defaultRange;
    s_maxAudibleDistanceSq = maximum * maximum;
    s_commitDue = true;
    SndCurrentDevice()->Set3dSettings(rolloff, minimumFactor, maximumFactor, defaultRange);
}

void SndSetListener(const Coord3f& position, const Coord3f& forward) {
    s_listenerSet = true;
    float dx = position.x - s_listenerPosition.x;
    float dy = position.y - s_listenerPosition.y;
    float dz = position.z - s_listenerPosition.z;
    float dot = forward.x * s_listenerForward.x + forward.y * s_listenerForward.y + forward.z * s_listenerForward.z;
    // Small movements are ignored. The comparison is with the last accepted listener, not the last
    // call, so a slow drift adds up until it counts. A threshold of 576 means more than 24 units;
    // with unit vectors, 0.9781 is the cosine of 12 degrees.
    if (dx * dx + dy * dy + dz * dz > s_live.moveThresholdSq || std::fabs(dot) < s_live.turnThreshold) {
        s_listenerPosition = position;
        s_listenerForward = forward;
    }
}

Coord3f SndGetListenerPosition() {
    return s_listenerPosition;
}

uint32_t SndGet3dMode() {
    return s_mode3d;
}

float SndGetMaxAudibleDistanceSq() {
    return s_maxAudibleDistanceSq;
}

float SndGetFreeVoiceLevel() {
    return s_freeVoiceLevel;
}

void SndMarkCommitDue() {
    s_commitDue = true;
}

// Two keys do more than store: the music state and music context are also passed on as music
// parameters 1 and 2, even if the value is the same as before.
int32_t SndSetValue(uint32_t key, int32_t value) {
    Tables& tables = TablesOf();
    if (ValueRecord* record = tables.values.FindDword(key)) {
        record->value = value;
    } else {
        auto* added = new ValueRecord{key, value, {}};
        tables.values.Add(added, HashKeyDword(key));
    }
    if (key == VALUE_MUSIC_STATE)
        SndMusicSetParam(1, value);
    else if (key == VALUE_MUSIC_CONTEXT)
        SndMusicSetParam(2, value);
    return value;
}

int32_t SndGetValue(uint32_t key) {
    ValueRecord* record = TablesOf().values.FindDword(key);
    // A key that was never set reads as 0, the same as one set to 0.
    return record ? record->value : 0;
}

// Only the pointer userData is kept, so what it points to must live until the key is unregistered
// or SndShutdown runs.
void SndRegisterCallback(SndCallback fn, uint32_t key, void* userData) {
    ASSERT(fn);
    auto* record = new CallbackRecord{key, fn, userData, {}};
    TablesOf().callbacks.Add(record, HashKeyDword(key));
}

void SndUnregisterCallback(uint32_t key) {
    Tables& tables = TablesOf();
    if (CallbackRecord* record = tables.callbacks.FindDword(key)) {
        tables.callbacks.Unlink(record);
        delete record;
    }
}

// An unknown key does nothing. The record is not read again once the callback has been entered, so
// a callback may unregister its own key.
void SndInvokeCallback(uint32_t key) {
    if (CallbackRecord* record = TablesOf().callbacks.FindDword(key))
        record->fn(record->userData);
}

void SndUpdate() {
    uint32_t now = TimeGetMs();
    uint32_t elapsed = 0;
    if (s_clockStarted) {
        // The first update counts as 0 ms and so does a clock that went back. A step from 1000 to
        // 1016 gives 16, one from 1000 to 1350 is cut to 200.
        int32_t delta = static_cast<int32_t>(now - s_timeNow.load());
        if (delta > 0)
            elapsed = std::min(static_cast<uint32_t>(delta), ELAPSED_MAX);
    }
    s_clockStarted = true;
    s_timeNow = now;
    s_elapsed = elapsed;

    SndThreadReapTasks();
    SndSoundReap();
    SndCacheLoadPending();
    // Scripts run before the listener commit, so a source added by a script can be part of this
    // frame's blend.
    SndSoundRunScripts();

    // In software mode qualities 0 and 1 drop a commit asked for before the interval is over; from
    // quality 2 up, and in hardware mode, such a request goes through at once.
    if (s_mode3d == SND_3D_MODE_SOFTWARE) {
        if (now - s_lastCommit >= s_live.commitSoftwareMs)
            s_commitDue = true;
        else if (s_quality < 2)
            s_commitDue = false;
    } else if (now - s_lastCommit >= s_live.commitHardwareMs) {
        s_commitDue = true;
    }
    CSndDevice* device = SndCurrentDevice();
    if (device == SndDeviceFromPreference(SND_DEVICE_MIXR, s_mode3d, nullptr) && device != NullDevice()) {
        s_commitDue = s_listenerSet = true;  // the Mixr device takes the listener on every update
    }
    // The device gets the listener first, then the environment is blended and the 3D voices are
    // shared out. Clearing both flags means another commit waits for a new SndSetListener, except
    // on the Mixr device.
    if (s_commitDue && s_listenerSet) {
        device->UpdateListener(s_listenerPosition, s_listenerForward);
        SndEnvUpdate();
        SndSoundAllocate3d();
        s_commitDue = s_listenerSet = false;
        s_lastCommit = now;
    }

    SndSoundStepActive();
    SndSoundUpdateEnvironments();
    SndMusicUpdate();

    // Fades move in steps of typeStepMs rather than every frame, as each step goes through the
    // cache and the music.
    if (now - s_lastTypeStep >= s_live.typeStepMs) {
        s_lastTypeStep = now;
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
            if (!s_types[type].active)
                continue;
            SndFadeStep(&s_types[type], now);
            ApplyTypeVolume(type);
        }
    }

    SndCacheTrim();

    // Streams are not in this count. A budget of 0 counts as fully loaded, which also avoids the
    // division.
    float load = s_voiceBudget ? static_cast<float>(SndGetCount(SND_COUNT_VOICES)) / static_cast<float>(s_voiceBudget)
                               : 1.0f;
    float free = 1.0f - std::clamp(load, 0.0f, 1.0f);
    float seconds = static_cast<float>(elapsed) / 1000.0f;
    // The level ignores differences up to 0.1, falls by at most 0.5 per second and recovers by
    // only 0.03. With 33 of 44 voices in use, free is 0.25, so a level of 1.0 drops by 0.008 in a
    // 16 ms frame.
    if (free > s_freeVoiceLevel + 0.1f)
        s_freeVoiceLevel += std::min(free - s_freeVoiceLevel, 0.03f) * seconds;
    else if (free < s_freeVoiceLevel - 0.1f)
        s_freeVoiceLevel -= std::min(s_freeVoiceLevel - free, 0.5f) * seconds;
    s_freeVoiceLevel = std::clamp(s_freeVoiceLevel, 0.0f, 1.0f);
    SndCategoryUpdateLimits();

    device->Update();
    // Checked after the last step that uses the device, so a shutdown does not take it away in the
    // middle of an update.
    if (device->GetErrorFlag()) {
        LogMsg(LOG_TYPE_ERROR, u"A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
}

bool SndIsOff() {
    return SndCurrentDevice() == NullDevice();
}

uint32_t SndGetTime() {
    return s_timeNow;
}

float SndGetTimeSeconds() {
    return static_cast<float>(s_timeNow.load()) / 1000.0f;
}

uint32_t SndGetElapsed() {
    return s_elapsed;
}

float SndGetElapsedSeconds() {
    return static_cast<float>(s_elapsed.load()) / 1000.0f;
}

uint32_t SndGetSpeakerConfig() {
    return SndCurrentDevice()->GetSpeakerConfig();
}

uint32_t SndGetMusicPluginState() {
    return ArtistryGetState();
}

uint32_t SndGetPerfValue(uint32_t kind) {
    switch (kind) {
        case SND_PERF_SOUNDS: return SndGetCount(SND_COUNT_VOICES);
        case SND_PERF_STREAMS: return SndGetCount(SND_COUNT_STREAMS);
        case SND_PERF_SCRIPTS: return SndGetCount(SND_COUNT_SCRIPTS);
        case SND_PERF_MEMORY: return SndCacheGetBytes();
        case SND_PERF_CACHE_MISSES: return SndCacheCountMisses();
        default: return 0;
    }
}

uint32_t SndGetCount(uint32_t kind) {
    switch (kind) {
        case SND_COUNT_VOICES:
            // Queued sounds include the streams, which are taken off here so that they do not
            // count against the voice budget.
            return SndSoundCountQueued() - SndSoundCountStreams();
        case SND_COUNT_STREAMS:
            return SndSoundCountStreams();
        case SND_COUNT_SCRIPTS:
            return SndSoundCountScripts();
        case SND_COUNT_DECODES:
            return SndThreadCountDecodes();
        default:
            return 0;
    }
}

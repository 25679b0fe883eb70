/*
 * Plays one music piece at a time from a list whose head is the current piece; later requests wait
 * behind it. SndMusicUpdate steps the head alone through opening, decoding, playing and stopping,
 * and each step returns 0 when the piece is to be destroyed. Stopping fades and releases the
 * buffer but leaves the piece in the list, to be freed by a later update or by a call that
 * destroys pieces outright. A handle's object and its piece point at each other, and whichever
 * goes first clears the other's pointer. Game and script values gather in one parameter record,
 * read when a plug-in stream starts.
 */
#include "Engine/Sound/SndMusic.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Base/Os/OsAnsi.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>

namespace {

constexpr uint32_t HANDLE_KEY = FourCC("amus");
constexpr uint32_t RIFF_TYPE_SOUND_SCRIPT = 8;
constexpr uint32_t FADE_DEFAULT_MS = 1000;
constexpr uint32_t ENVELOPE_STEP_MS = 50;
// Sound values of the music state, its id and the music context.
constexpr uint32_t VALUE_MUSIC_STATE = 0x4DD95B92;
constexpr uint32_t VALUE_MUSIC_ID = 0x9735747C;
constexpr uint32_t VALUE_MUSIC_CONTEXT = 0x9F0460BA;

enum : uint32_t { STATE_OPEN, STATE_DECODING, STATE_PLAYING, STATE_STOPPING, STATE_DONE };

class CSndMusic;

// The object behind an HMusic: its last handle stops the piece.
class CMusicRef final : public CRefObject {
public:
    ~CMusicRef() override;
    CSndMusic* m_music = nullptr;
};

class CSndMusic {
public:
    TLink m_link;
    // Null once the handle's object is destroyed, though the piece may still be in the list.
    CMusicRef* m_ref = nullptr;
    HDecodeTask m_decodeTask = nullptr;
    SndInfo m_info;
    HSndBuffer m_buffer = nullptr;
    uint32_t m_state = STATE_OPEN;
    // Stays null when the plug-in supplies the stream, which is why Destroy closes it with the
    // call for possibly null handles.
    HFile m_file = nullptr;
    uint32_t m_bufferBytes = 0;
    SndWaveFormat m_format{};
    // The locked contents of m_file, handed to the decode task and unlocked in Destroy.
    const void* m_data = nullptr;
    uint32_t m_dataBytes = 0;
    uint32_t m_stepTime = 0;
    uint32_t m_fadeMs = FADE_DEFAULT_MS;
    char16_t m_name[MAX_PATH] = {};
};

struct MusicState {
    TList<CSndMusic> list{SndMemberOffset(&CSndMusic::m_link)};
    // Word 0 starts as 1; SndSetMusicState writes word 1, SndSetMusicContext word 2 and
    // SndMusicSetScriptParams words 3 to 5.
    uint32_t params[ARTISTRY_PARAM_WORDS] = {1, 0, 0, 0, 0, 0};
    uint32_t count = 0;
};

MusicState& State() {
    static MusicState state;
    return state;
}

int32_t EffectiveVolume(const SndInfo& info) {
    return SndEffectiveVolume(info, SndCategoryFind(SND_CATEGORY_MUSIC));
}

// Recomputes the stored volume in every state but passes it to the device only while playing;
// before that, UpdateDecoding computes it afresh when playback starts.
void ApplyVolume(CSndMusic* music) {
    music->m_info.effectiveVolume = EffectiveVolume(music->m_info);
    if (music->m_state == STATE_PLAYING && music->m_buffer)
        SndCurrentDevice()->SetVolume(music->m_buffer, music->m_info.effectiveVolume);
}

// Completes a stop that had to wait for the decode task. Only the head is ever given a task, so a
// piece that is not the head is left alone.
void OnTaskDone(void* arg) {
    auto* music = static_cast<CSndMusic*>(arg);
    if (music == State().list.Head() && music->m_state == STATE_STOPPING)
        music->m_state = STATE_DONE;
}

// Calling it again is harmless: a piece already stopping or done returns at once, so its first
// fade stands. A queued piece that was never opened has neither buffer nor task and goes straight
// to done.
void Stop(CSndMusic* music) {
    if (music->m_state == STATE_STOPPING || music->m_state == STATE_DONE)
        return;
    if (music->m_buffer) {
        CSndDevice* device = SndCurrentDevice();
        // Fade from its present loudness rather than cut it.
        if (device->IsPlaying(music->m_buffer))
            SndThreadFadeOut(music->m_buffer, music->m_fadeMs, music->m_info.effectiveVolume);
        device->ReleaseSound(music->m_buffer);
        music->m_buffer = nullptr;
    }
    // With a task still held the piece may not be freed yet; it waits in the stopping state until
    // OnTaskDone moves it on.
    if (music->m_decodeTask) {
        music->m_state = STATE_STOPPING;
        SndDecodeTaskSetCallback(music->m_decodeTask, OnTaskDone, music);
    } else {
        music->m_state = STATE_DONE;
    }
}

// Frees a piece in any state, without a fade. The data is unlocked before the file handle closes,
// since the unlock needs that handle.
void Destroy(CSndMusic* music) {
    MusicState& state = State();
    if (music->m_ref)
        music->m_ref->m_music = nullptr;
    if (music->m_data)
        FileUnlock(music->m_file, music->m_data);
    if (music->m_decodeTask) {
        // The callback's argument is this piece, so it must be cleared before the delete below.
        SndDecodeTaskSetCallback(music->m_decodeTask, nullptr, nullptr);
        HandleClose(music->m_decodeTask);
    }
    HandleCloseSafe(music->m_file);
    if (music->m_buffer)
        SndCurrentDevice()->ReleaseSound(music->m_buffer);
    state.list.UnlinkNode(music);
    delete music;
    --state.count;
}

uint32_t UpdatePlaying(CSndMusic* music) {
    if (!music->m_buffer)
        return 1;
    CSndDevice* device = SndCurrentDevice();
    uint32_t now = SndGetTime();
    // The unsigned difference survives a clock wrap: from 0xFFFFFFF0 to 40 it gives 56, which is
    // due. The whole elapsed time goes to the envelope, so a late frame loses nothing.
    if (now - music->m_stepTime >= ENVELOPE_STEP_MS) {
        uint32_t elapsed = now - music->m_stepTime;
        music->m_stepTime = now;
        SndInfo& info = music->m_info;
        if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
            int32_t value = SndEnvelopeAdvance(&info.volumeEnvelope, elapsed);
            if (value != info.envelopeVolume) {
                info.envelopeVolume = value;
                ApplyVolume(music);
            }
            // On the last key nothing is left to interpolate: with 3 keys, current 2 gives 3 >= 3.
            // The flag goes, while envelopeVolume keeps the last value.
            if (info.volumeEnvelope.current + 1 >= info.volumeEnvelope.keys.Count())
                info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
    }
    if (!device->IsPlaying(music->m_buffer))
        Stop(music);
    return 1;
}

// Tries the plug-in first, unless the request is flagged as script music; an id of 0 falls through
// to the named file. Either way the next update continues in UpdateDecoding.
uint32_t UpdateOpen(CSndMusic* music) {
    MusicState& state = State();
    if (!(music->m_info.flags & SND_FLAG_SCRIPT_MUSIC)) {
        if (uint32_t id = ArtistryStartStream(state.params)) {
            music->m_decodeTask = SndDecodeTaskCreatePlugin(id);
            music->m_info.envelopeVolume = ArtistryGetStreamVolume(id);
            music->m_state = STATE_DECODING;
            return 1;
        }
    }
    uint32_t error = 0;
    music->m_file = FileOpen(music->m_name, FILE_OPEN_READ, &error);
    if (!music->m_file) {
        char16_t text[SND_NAME_TEXT_CHARS];
        LogMsgAnsi(LOG_TYPE_ERROR, "Music '%S' failed to open (%d)", SndNameText(music->m_name, text),
                   static_cast<int32_t>(error));
        return 0;
    }
    music->m_state = STATE_DECODING;
    return 1;
}

// Runs in two phases for a file: wait for it to load and create the task, then poll the task on
// later updates. A plug-in piece arrives with its task and starts at the polling.
uint32_t UpdateDecoding(CSndMusic* music) {
    if (music->m_decodeTask) {
        HSndBuffer buffer = nullptr;
        if (!SndDecodeTaskGetResult(&music->m_decodeTask, &buffer, &music->m_bufferBytes, &music->m_format))
            return 1;
        if (!buffer)
            return 0;
        music->m_buffer = buffer;
        // Computed here because volume changes of the music type reach only the head, so a piece
        // that was queued may hold an outdated value.
        music->m_info.effectiveVolume = EffectiveVolume(music->m_info);
        SndCurrentDevice()->PlaySound(music->m_info, &music->m_format, buffer);
        music->m_stepTime = SndGetTime();
        music->m_state = STATE_PLAYING;
        return 1;
    }
    if (!FileIsLoaded(music->m_file))
        return 1;
    music->m_data = FileLock(music->m_file, &music->m_dataBytes);
    // Nothing to stream: the piece ends without a message.
    if (!music->m_dataBytes || RiffGetType(music->m_dataBytes, music->m_data) == RIFF_TYPE_SOUND_SCRIPT)
        return 0;
    music->m_decodeTask =
        SndDecodeTaskCreate(music->m_file, music->m_data, music->m_dataBytes, SND_FLAG_STREAMING, nullptr);
    ASSERTMSG(music->m_decodeTask, "m_decodeTask");
    return 1;
}

uint32_t Update(CSndMusic* music) {
    switch (music->m_state) {
        case STATE_OPEN:
            return UpdateOpen(music);
        case STATE_DECODING:
            return UpdateDecoding(music);
        case STATE_PLAYING:
            return UpdatePlaying(music);
        case STATE_STOPPING:
            return 1;
        case STATE_DONE:
            return 0;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'm_state'");
            return 0;
    }
}

// Null when the request was made with sound off or its piece has been destroyed. The handle itself
// must not be null here; SndMusicIsActive tests that first.
CSndMusic* MusicOf(HMusic handle) {
    return static_cast<CMusicRef*>(HandleGetObject(handle, HANDLE_KEY))->m_music;
}

// Destroys every piece but the current one.
void DropQueued() {
    MusicState& state = State();
    CSndMusic* head = state.list.Head();
    // Works from the tail so the head is never touched; an empty list ends the loop at once.
    while (CSndMusic* last = state.list.Tail()) {
        if (last == head)
            break;
        Destroy(last);
    }
}

}  // namespace

CMusicRef::~CMusicRef() {
    if (CSndMusic* music = m_music) {
        // Both links are cut before Stop, so Destroy will not write to this object after it is
        // gone.
        m_music = nullptr;
        music->m_ref = nullptr;
        Stop(music);
    }
}

HMusic SndMusicCreate(const char16_t* name, const SndInfo& info) {
    ASSERTMSG(!(info.flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    MusicState& state = State();
    auto* ref = new CMusicRef;
    HMusic handle = HandleCreate(ref, "HMusic", HANDLE_KEY, nullptr, nullptr);
    // The handle is valid but names no piece, and the count stays unchanged.
    if (SndIsOff())
        return handle;
    auto* music = new CSndMusic;
    ++state.count;
    SndInfoCopy(&music->m_info, info);
    // Overrides what the caller passed: every piece streams and takes its volume from the music
    // category.
    music->m_info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    music->m_info.category = SND_CATEGORY_MUSIC;
    ASSERTMSG(!music->m_buffer, "!m_buffer");
    music->m_ref = ref;
    ref->m_music = music;
    StrCopy(music->m_name, name, MAX_PATH);
    CSndMusic* current = state.list.Head();
    // Without SND_FLAG_MUSIC_FINISH the current piece starts to stop now; with it, the new request
    // waits until that piece ends by itself.
    if (current && !(current->m_info.flags & SND_FLAG_MUSIC_FINISH))
        Stop(current);
    state.list.LinkTail(music);
    return handle;
}

bool SndMusicIsActive(HMusic handle) {
    return handle && MusicOf(handle) != nullptr;
}

void SndMusicSetVolume(HMusic handle, float volume) {
    ASSERTMSG(handle, "handle");
    if (CSndMusic* music = MusicOf(handle)) {
        music->m_info.volume = SndVolumeToMillibels(volume);
        ApplyVolume(music);
    }
}

void SndMusicOnTypeVolume(uint32_t type) {
    if (type != SND_TYPE_MUSIC)
        return;
    if (CSndMusic* music = State().list.Head())
        ApplyVolume(music);
}

void SndMusicUpdate() {
    MusicState& state = State();
    CSndMusic* current = state.list.Head();
    if (!current || Update(current))
        return;
    Destroy(current);
    // The newest request wins; those in between are dropped.
    if (CSndMusic* newest = state.list.Tail()) {
        // With A ending and B, C, D queued, D is taken out, B and C are destroyed, and D returns
        // as the head. It is first stepped by the next update.
        state.list.UnlinkNode(newest);
        while (CSndMusic* music = state.list.Head())
            Destroy(music);
        state.list.LinkTail(newest);
    }
}

void SndMusicStopAll() {
    DropQueued();
    if (CSndMusic* current = State().list.Head())
        Stop(current);
}

void SndMusicFadeOutAll(uint32_t ms) {
    DropQueued();
    if (CSndMusic* current = State().list.Head()) {
        // Set before Stop, which reads it: 5000 ms becomes 3500. A piece already stopping keeps
        // the fade it began with.
        current->m_fadeMs = std::min(ms, SND_MUSIC_FADE_MAX);
        Stop(current);
    }
}

// Handles that outlive this stay valid and report no active piece.
void SndMusicDestroyAll() {
    while (CSndMusic* music = State().list.Head())
        Destroy(music);
}

int32_t SndMusicGetId() {
    return SndGetValue(VALUE_MUSIC_ID);
}

void SndMusicSetScriptParams(int32_t a, int32_t b, int32_t c) {
    MusicState& state = State();
    state.params[3] = static_cast<uint32_t>(a);
    state.params[4] = static_cast<uint32_t>(b);
    state.params[5] = static_cast<uint32_t>(c);
}

void SndMusicSetParam(uint32_t word, int32_t value) {
    ASSERT(word < ARTISTRY_PARAM_WORDS);
    State().params[word] = static_cast<uint32_t>(value);
}

// The state goes both to the plug-in's record and to the value table; the id goes to the table
// alone.
void SndSetMusicState(int32_t state, int32_t id) {
    SndMusicSetParam(1, state);
    SndSetValue(VALUE_MUSIC_STATE, state);
    SndSetValue(VALUE_MUSIC_ID, id);
}

void SndSetMusicContext(int32_t value) {
    SndMusicSetParam(2, value);
    SndSetValue(VALUE_MUSIC_CONTEXT, value);
}

int32_t SndGetMusicState() {
    return SndGetValue(VALUE_MUSIC_STATE);
}

// Raised in SndMusicCreate and lowered in Destroy, so pieces that are stopping or done still
// count.
uint32_t SndMusicCount() {
    return State().count;
}

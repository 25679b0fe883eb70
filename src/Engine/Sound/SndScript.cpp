/*
 * Loads a script container into shared code and interprets that code for one context per script
 * sound. SndScriptCodeLoad copies the file list and the instructions out of the data, and
 * SndScriptContextCreate takes a reference on the result. SndScriptRun then drops what has
 * finished playing and lets a CMachine go on at the saved offset until the script waits, ends,
 * fails or uses up its instruction count. Instructions build up a working SndInfo that the play
 * instruction hands to SndCreateSound or SndMusicCreate. Stack, variables, offset and handles live
 * in the context, so a script resumes where its last run stopped.
 */
#include "Engine/Sound/SndScript.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>

namespace {

constexpr uint32_t CODE_KEY = FourCC("scod");
constexpr uint32_t CONTEXT_KEY = FourCC("sctx");
constexpr uint32_t CHUNK_FILES = 1;
constexpr uint32_t CHUNK_CODE = 2;
constexpr uint8_t OP_END = 10;
constexpr uint32_t OP_COUNT = 48;
constexpr int32_t PC_ENDED = -1;
// Owner flags outside this mask are dropped when a context is created, so they do not reach the
// script's sounds.
constexpr uint32_t BASE_FLAG_MASK = 0x8001A000;
// One past the 3D modes 0..2 that index MODE_FLAGS; it marks a context whose category has not been
// asked yet.
constexpr uint32_t MODE_UNKNOWN = 3;
// Five minutes in milliseconds; a longer wait counts as a bad argument.
constexpr uint32_t WAIT_MAX = 300000;
// The interval at which instruction 27 looks again whether something still plays.
constexpr uint32_t WAIT_SOUNDS_MS = 500;
// The interval at which the owner looks again at sounds that outlast the script's own end.
constexpr uint32_t POLL_MS = 100;
constexpr uint32_t VALUE_SLOTS = 8;
constexpr uint32_t HANDLE_GROWTH = 64;

// The flags of a 3D mode 0..2.
constexpr uint32_t MODE_FLAGS[3] = {0, SND_FLAG_3D | SND_FLAG_RANGED, SND_FLAG_3D | SND_FLAG_RANGED | SND_FLAG_MOVING};

// Instruction lengths: a variable index, an immediate, a code offset, or nothing.
uint32_t OperandBytes(uint8_t op) {
    switch (op) {
        case 0:
        case 1:
            return 1;
        case 2:
            return 4;
        // Jump operands are absolute offsets from the start of the code, not distances, so two
        // bytes reach 0..65535.
        case 7:
        case 8:
        case 9:
            return 2;
        default:
            return 0;
    }
}

// Nothing in it changes after loading, which is what lets several contexts share one object.
class CScriptCode final : public CRefObject {
public:
    // Ends with an OP_END that the loader appends, so it is never empty once loaded.
    TArray<uint8_t> m_code{256};
    // The file names one after another, each closed by a null character.
    TArray<char16_t> m_text{128};
    TArray<uint32_t> m_names{64};  // offsets into the text
    // Left empty when the names are to be used as they stand.
    char16_t m_folder[MAX_PATH] = {};
};

struct KeyValue {
    uint32_t key;  // first: the table's key
    int32_t value;
    HashLink hashLink;
};

// The state a script keeps between runs. It owns its sound and music handles and its value
// records; on the code it holds a counted reference.
class CScriptContext final : public CRefObject {
public:
    ~CScriptContext() override;

    CScriptCode* m_code = nullptr;
    // The description the next played sound gets. Instruction 13 resets only the flags and
    // envelopes afterwards; volume, range, position and category keep their last values.
    SndInfo m_info;
    TArray<HSound> m_sounds{HANDLE_GROWTH};
    HMusic m_music = nullptr;
    bool m_signal = false;
    // Stays when the signal flag is taken, and is -1 until the first signal.
    int32_t m_signalValue = -1;
    uint32_t m_baseFlags = 0;
    uint32_t m_mode3d = MODE_UNKNOWN;
    // Offset of the next instruction, or PC_ENDED.
    int32_t m_pc = 0;
    uint32_t m_stackCount = 0;
    int32_t m_stack[SND_SCRIPT_STACK] = {};
    int32_t m_variables[SND_SCRIPT_VARIABLES] = {};
    // Written by instruction 44 and by SndScriptSetValue; it survives SndScriptReset.
    THashTable<KeyValue> m_values{offsetof(KeyValue, hashLink), VALUE_SLOTS};
};

// Minimal standard generator, seeded with 1 until the sound system seeds it.
RandGen s_random = {1, 1};

// Closing a handle ends a looping or scripted sound, while a one-shot plays on to its end without
// one.
void CloseSounds(CScriptContext* context) {
    for (HSound sound : context->m_sounds)
        HandleClose(sound);
    context->m_sounds.Grow(0, 0);
    HandleCloseSafe(context->m_music);
    context->m_music = nullptr;
}

// Leftover keys would carry over into the next sound and, with a last key at 2000 ms, make
// SndEnvelopeAdd refuse a new key at 0.
void ClearEnvelopes(SndInfo* info) {
    info->volumeEnvelope = {};
    info->panEnvelope = {};
    info->frequencyEnvelope = {};
}

CScriptContext::~CScriptContext() {
    CloseSounds(this);
    // The records come from new in SetOwnValue, so each is unlinked and then deleted here.
    while (KeyValue* value = m_values.Head()) {
        m_values.Unlink(value);
        delete value;
    }
    RefObjectRelease(m_code);
}

CScriptContext* ContextOf(HSndScriptContext handle) {
    ASSERTMSG(handle, "context");
    auto* context = static_cast<CScriptContext*>(HandleGetObject(handle, CONTEXT_KEY));
    ASSERTMSG(context, "context");
    return context;
}

// A uniform value in [lo, hi] without overflow; a range of all 2^32 values takes the
// generator's raw value, which the generator cannot spread over it.
int64_t RandomIn(int64_t lo, int64_t hi) {
    // Needs lo <= hi. The 64-bit difference of two 32-bit bounds fits into span: -1..1 gives 2,
    // and INT32_MIN..INT32_MAX gives 0xFFFFFFFF.
    uint32_t span = static_cast<uint32_t>(hi - lo);
    if (span == 0xFFFFFFFFu)
        return static_cast<int32_t>(RandGenNext(&s_random));
    return lo + RandGenRange(&s_random, 0, span);
}

// A file-list name is downloaded text: one that is absolute, names a drive, climbs out
// of the script's folder or is too long is treated as missing.
bool NameIsSafe(const char16_t* name) {
    uint32_t length = StrLen(name);
    if (!length || length > SND_SCRIPT_NAME_CHARS || IPath::IsSlash(name[0]))
        return false;
    // How many folders below the start the name stands so far. "a/../b" goes 1, 0, 1 and passes;
    // "a/../../b" reaches -1 and is refused, even if later parts would lead down again.
    int32_t depth = 0;
    for (const char16_t* part = name; *part;) {
        uint32_t chars = IPath::NameLength(part);
        for (uint32_t i = 0; i < chars; ++i) {
            if (part[i] == u':')
                return false;
        }
        if (chars == 2 && part[0] == u'.' && part[1] == u'.') {
            if (--depth < 0)
                return false;
        } else if (chars && !(chars == 1 && part[0] == u'.')) {
            ++depth;
        }
        part += chars;
        while (IPath::IsSlash(*part))
            ++part;
    }
    return true;
}

// The path of file index; false when there is no such name or it is refused.
bool ResolveName(const CScriptCode* code, int32_t index, char16_t (&out)[MAX_PATH]) {
    if (index < 0 || static_cast<uint32_t>(index) >= code->m_names.Count())
        return false;
    const char16_t* name = code->m_text.Ptr() + code->m_names[static_cast<uint32_t>(index)];
    if (!NameIsSafe(name))
        return false;
    if (!code->m_folder[0]) {
        StrCopy(out, name, MAX_PATH);
        return true;
    }
    if (StrLen(code->m_folder) + 1 + StrLen(name) > SND_SCRIPT_NAME_CHARS)
        return false;
    PathCombine(out, code->m_folder, name, MAX_PATH);
    return true;
}

// Keeps one record per key: a second value for the same key replaces the first in place.
void SetOwnValue(CScriptContext* context, uint32_t key, int32_t value) {
    if (KeyValue* record = context->m_values.FindDword(key))
        record->value = value;
    else
        context->m_values.Add(new KeyValue{key, value, {}}, HashKeyDword(key));
}

// A handle whose sound has ended stays in the list until the next run and tests as not playing
// here.
bool HasPlaying(const CScriptContext* context) {
    for (HSound sound : context->m_sounds) {
        if (SndIsPlaying(sound))
            return true;
    }
    return context->m_music && SndMusicIsActive(context->m_music);
}

void ResetWorkingFlags(CScriptContext* context) {
    context->m_info.flags = context->m_baseFlags;
    ClearEnvelopes(&context->m_info);
}

void PlayMusic(CScriptContext* context, int32_t index, int32_t a, int32_t b, int32_t c) {
    char16_t name[MAX_PATH];
    // An unresolved name leaves the current music as it is and does not end the script.
    if (!ResolveName(context->m_code, index, name))
        return;
    SndInfo& info = context->m_info;
    info.flags = (info.flags & ~SND_TYPE_MASK) | SND_TYPE_MUSIC;
    SndMusicSetScriptParams(a, b, c);
    // The old handle is closed before it is replaced, so a context holds at most one piece of
    // music.
    HandleCloseSafe(context->m_music);
    context->m_music = SndMusicCreate(name, info);
}

// Plays file index with the working info; false when the file is missing.
bool Play(CScriptContext* context, int32_t index) {
    SndInfo& info = context->m_info;
    // Music has its own handle and does not join m_sounds. PlayMusic reports nothing back, so this
    // branch counts as a success in each case.
    if ((info.flags & SND_TYPE_MASK) == SND_TYPE_MUSIC) {
        info.flags |= SND_FLAG_SCRIPT_MUSIC;
        PlayMusic(context, index, 0, 0, 0);
        return true;
    }
    if (context->m_mode3d == MODE_UNKNOWN) {
        uint32_t mode = static_cast<uint32_t>(SndCategoryFind(info.category)->Get3dMode());
        context->m_mode3d = mode;
        if (mode < 3)
            info.flags |= MODE_FLAGS[mode];
    }
    char16_t name[MAX_PATH];
    if (!ResolveName(context->m_code, index, name))
        return false;
    // A null handle is no failure. It is left out of the list because the functions that walk
    // m_sounds need real handles.
    if (HSound sound = SndCreateSound(name, info))
        context->m_sounds.Append(sound);
    return true;
}

// Lives for a single run. A bad pop or argument sets m_failed and supplies a substitute value so
// that the instruction can finish; Run looks at the flag afterwards and ends the script.
class CMachine {
public:
    explicit CMachine(CScriptContext* context) : m_context(context) {}

    int32_t Pop() {
        if (!m_context->m_stackCount) {
            m_failed = true;
            return 0;
        }
        return m_context->m_stack[--m_context->m_stackCount];
    }
    void Push(int64_t value) {
        // A push onto a full stack drops the value and is no failure.
        if (m_context->m_stackCount < SND_SCRIPT_STACK)
            m_context->m_stack[m_context->m_stackCount++] = static_cast<int32_t>(value);
    }
    // The top slot; on an empty stack a scratch value outside the stack.
    int32_t& Top() {
        if (!m_context->m_stackCount) {
            m_failed = true;
            m_scratch = 0;
            return m_scratch;
        }
        return m_context->m_stack[m_context->m_stackCount - 1];
    }
    // A value a / 100 that must lie in [lo, hi]; else the script ends with fallback.
    float Scaled(int32_t a, float lo, float hi, float fallback) {
        // 50 gives 0.5. With the limits -1..1, 150 gives 1.5, which sets m_failed and returns the
        // fallback.
        float value = static_cast<float>(a) / 100.0f;
        if (value >= lo && value <= hi)
            return value;
        m_failed = true;
        return fallback;
    }

    // Runs one run of the script; the delay it asks for, or none to poll.
    bool Run(uint32_t* delay);

private:
    // Executes the instruction at pc; false when the run returns with *delay.
    bool Step(uint8_t op, int32_t operand, uint32_t* next, uint32_t* delay);

    CScriptContext* m_context;
    bool m_failed = false;
    int32_t m_scratch = 0;
};

// On entry next is the offset behind this instruction; the jumps and instruction 27 overwrite it.
// A return of false is a wait, with *delay set to at least 1.
bool CMachine::Step(uint8_t op, int32_t operand, uint32_t* next, uint32_t* delay) {
    CScriptContext* c = m_context;
    SndInfo& info = c->m_info;
    switch (op) {
        case 0: {
            uint32_t index = static_cast<uint32_t>(operand);
            // The operand is a whole byte, so 32..255 can occur. Slot 0 stands in to keep the
            // access inside the array until Run ends the script.
            if (index >= SND_SCRIPT_VARIABLES) {
                m_failed = true;
                index = 0;
            }
            Push(c->m_variables[index]);
            break;
        }
        case 1: {
            uint32_t index = static_cast<uint32_t>(operand);
            if (index >= SND_SCRIPT_VARIABLES) {
                m_failed = true;
                index = 0;
            }
            // The value stays on the stack; instruction 3 drops it when it is no longer needed.
            c->m_variables[index] = Top();
            break;
        }
        case 2:
            Push(operand);
            break;
        case 3:
            // Dropping from an empty stack is not a failure, unlike Pop.
            if (c->m_stackCount)
                --c->m_stackCount;
            break;
        case 4: {
            int32_t a = Pop();
            int32_t& top = Top();
            // Unsigned addition wraps, so 0x7FFFFFFF plus 1 gives the lowest int32_t instead of an
            // undefined signed overflow.
            top = static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(a));
            break;
        }
        case 5: {
            // The value pushed last is the right-hand operand: pushing 7 and then 3 leaves 4.
            int32_t a = Pop();
            int32_t& top = Top();
            top = static_cast<int32_t>(static_cast<uint32_t>(top) - static_cast<uint32_t>(a));
            break;
        }
        case 6: {
            // The same operand order as in the subtraction: pushing 2 and then 5 leaves 1.
            int32_t a = Pop();
            int32_t& top = Top();
            top = top < a ? 1 : 0;
            break;
        }
        case 7:
            if (Pop() == 0)
                *next = static_cast<uint32_t>(operand);
            break;
        case 8:
            if (Pop() != 0)
                *next = static_cast<uint32_t>(operand);
            break;
        case 9:
            *next = static_cast<uint32_t>(operand);
            break;
        case 10:
            c->m_pc = PC_ENDED;
            break;
        case 11: {
            int32_t a = Pop();
            // A delay of 0 would tell the owner that the script is over, so a bad value becomes 1.
            // Run still returns that 1 ms, and the next run finds the script ended.
            if (a < 1 || static_cast<uint32_t>(a) > WAIT_MAX) {
                m_failed = true;
                a = 1;
            }
            *delay = static_cast<uint32_t>(a);
            return false;
        }
        case 12: {
            // The script may give the bounds in either order.
            int32_t a = Pop(), b = Pop();
            Push(RandomIn(std::min(a, b), std::max(a, b)));
            break;
        }
        case 13:
            if (!Play(c, Pop()))
                m_failed = true;
            ResetWorkingFlags(c);
            break;
        case 14:
            info.pan = Scaled(Pop(), -1.0f, 1.0f, -1.0f);
            info.flags |= SND_FLAG_PAN;
            break;
        case 15:
            info.envelopeVolume = SndVolumeToMillibels(Scaled(Pop(), 0.0f, 1.0f, 0.0f));
            info.flags |= SND_FLAG_HAS_VOLUME;
            break;
        case 16:
            info.frequency = Scaled(Pop(), 0.2f, 2.0f, 0.2f);
            info.flags |= SND_FLAG_FREQUENCY;
            break;
        case 17: {
            // The mode's flags are only added, and mode 0 adds none. Modes 1 and 2 are ignored
            // once a pan is set, since SndCreateSound drops 3D from a panned sound.
            int32_t a = Pop();
            if (a >= 0 && a < 3 && (a == 0 || !(info.flags & SND_FLAG_PAN)))
                info.flags |= MODE_FLAGS[a];
            break;
        }
        case 18:
            Pop();
            break;
        case 19: {
            int32_t a = Pop();
            // Zero asks for an endless sound, which is granted unless the context's base flags
            // mark it as unowned; a loop without an owner would have no handle whose closing ends
            // it.
            info.timeLimit = static_cast<uint32_t>(a);
            if (a != 0)
                info.flags |= SND_FLAG_TIMED;
            else if (!(c->m_baseFlags & SND_FLAG_UNOWNED))
                info.flags |= SND_FLAG_LOOPING;
            break;
        }
        case 20: {
            info.flags |= SND_FLAG_HAS_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
            int32_t a = Pop();
            if (a < SND_VOLUME_MIN || a > SND_VOLUME_MAX) {
                m_failed = true;
                a = SND_VOLUME_MIN;
            }
            // The value was on top and the time lies beneath it. A key earlier than the last one
            // is refused, and as the result is not looked at, the script goes on.
            SndEnvelopeAdd(&info.volumeEnvelope, a, static_cast<uint32_t>(Pop()));
            break;
        }
        case 21: {
            info.flags |= SND_FLAG_PAN | SND_FLAG_PAN_ENVELOPE;
            float a = Scaled(Pop(), -1.0f, 1.0f, -1.0f);
            SndEnvelopeAdd(&info.panEnvelope, a, static_cast<uint32_t>(Pop()));
            break;
        }
        case 22: {
            info.flags |= SND_FLAG_FREQUENCY | SND_FLAG_FREQUENCY_ENVELOPE;
            float a = Scaled(Pop(), 0.2f, 2.0f, 0.2f);
            SndEnvelopeAdd(&info.frequencyEnvelope, a, static_cast<uint32_t>(Pop()));
            break;
        }
        case 23: {
            int32_t a = Pop();
            // An out-of-range level becomes the minimum without ending the script, unlike in
            // instruction 20.
            info.envelopeVolume = (a < SND_VOLUME_MIN || a > SND_VOLUME_MAX) ? SND_VOLUME_MIN : a;
            info.flags |= SND_FLAG_HAS_VOLUME;
            break;
        }
        case 24: {
            info.category = static_cast<uint32_t>(Pop());
            // The category's type replaces the type bits, so a music category sends the next
            // instruction 13 into the music branch of Play.
            uint32_t type = static_cast<uint32_t>(SndCategoryFind(info.category)->GetSoundType()) & SND_TYPE_MASK;
            info.flags = (info.flags & ~SND_TYPE_MASK) | SND_FLAG_CATEGORY | type;
            break;
        }
        case 25:
            Push(SndGetMusicState());
            break;
        case 26: {
            int32_t a = Pop(), b = Pop(), cc = Pop(), d = Pop();
            PlayMusic(c, a, b, cc, d);
            break;
        }
        case 27:
            // Pointing next back at this instruction makes each later run repeat it until nothing
            // is left playing.
            if (HasPlaying(c)) {
                *next = static_cast<uint32_t>(c->m_pc);
                *delay = WAIT_SOUNDS_MS;
                return false;
            }
            break;
        case 28: {
            int32_t a = Pop();
            int32_t& top = Top();
            top = top == a ? 1 : 0;
            break;
        }
        case 29:
            // Two signals in one run leave only the last value, as the flag is read after the run.
            c->m_signalValue = Pop();
            c->m_signal = true;
            break;
        case 30:
            Push(c->m_music && SndMusicIsActive(c->m_music) ? 1 : 0);
            break;
        case 31:
            SndMusicStopAll();
            break;
        case 32:
            SndSetMusicState(Pop(), 0);
            break;
        case 33:
            Push(info.flags & SND_FLAG_PRIORITY);
            break;
        case 34:
            Push(SndMusicGetId());
            break;
        case 35: {
            uint32_t a = static_cast<uint32_t>(Pop());
            // The mask keeps the shift within 0..31, so 33 tests bit 1. The pushed result is the
            // bit itself, not 1.
            Push(static_cast<int32_t>(static_cast<uint32_t>(SndMusicGetId()) & (1u << (a & 31))));
            break;
        }
        case 36:
            info.flags |= SND_FLAG_FILTER;
            break;
        case 37:
            SndInvokeCallback(static_cast<uint32_t>(Pop()));
            break;
        case 38:
            SndMusicFadeOutAll(static_cast<uint32_t>(Pop()));
            break;
        case 39: {
            // Draws a value other than cc where the range allows it. With 1..5 and cc 3, a drawn 3
            // grows by 1..3 to 4, 5 or 6, and 6 wraps to 1. With equal bounds the step wraps back
            // to the same value. The 64-bit sums cannot overflow near INT32_MAX.
            int32_t a = Pop(), b = Pop(), cc = Pop();
            int64_t lo = std::min(a, b), hi = std::max(a, b);
            int64_t r = RandomIn(lo, hi);
            if (r == cc) {
                r += RandomIn(1, std::max<int64_t>(hi - lo - 1, 1));
                if (r > hi)
                    r -= hi - lo + 1;
            }
            Push(r);
            break;
        }
        case 40: {
            int32_t a = Pop();
            int32_t& top = Top();
            top = top != a ? 1 : 0;
            break;
        }
        case 41: {
            uint32_t type = static_cast<uint32_t>(Pop());
            int32_t scale = Pop();
            uint32_t ms = static_cast<uint32_t>(Pop());
            // Out-of-range fades are the content's error, not the program's.
            if (type >= SND_NUM_TYPES || scale < 0 || scale > 100)
                m_failed = true;
            else
                SndFadeTypeVolume(type, static_cast<float>(scale) / 100.0f, ms);
            break;
        }
        case 42: {
            int32_t level = Pop();
            uint32_t ms = static_cast<uint32_t>(Pop());
            if (level < 0 || level > 100)
                m_failed = true;
            else
                SndOcclusionFadeTo(static_cast<float>(level) / 100.0f, ms);
            break;
        }
        case 43:
            info.range = 12.0f * static_cast<float>(Pop());
            break;
        case 44: {
            uint32_t key = static_cast<uint32_t>(Pop());
            SetOwnValue(c, key, Pop());
            break;
        }
        case 45: {
            // A key that was never set reads as 0.
            KeyValue* record = c->m_values.FindDword(static_cast<uint32_t>(Pop()));
            Push(record ? record->value : 0);
            break;
        }
        case 46: {
            // Instructions 46 and 47 go past the context's own table, which 44 and 45 use.
            uint32_t key = static_cast<uint32_t>(Pop());
            SndSetValue(key, Pop());
            break;
        }
        case 47:
            Push(SndGetValue(static_cast<uint32_t>(Pop())));
            break;
        default:
            m_failed = true;
            break;
    }
    return true;
}

bool CMachine::Run(uint32_t* delay) {
    CScriptContext* c = m_context;
    const TArray<uint8_t>& code = c->m_code->m_code;
    const uint32_t size = code.Count();
    for (uint32_t executed = 0; executed < SND_SCRIPT_RUN_MAX; ++executed) {
        // An ended script still comes here while its sounds play on, and returns at once.
        if (c->m_pc < 0 || static_cast<uint32_t>(c->m_pc) >= size)
            return false;
        uint32_t pc = static_cast<uint32_t>(c->m_pc);
        uint8_t op = code[pc];
        uint32_t operandBytes = OperandBytes(op);
        // The opcode takes one of the size - pc bytes left, so the operand must need fewer than
        // that. With size 10 and pc 8, a two-byte operand has 2 >= 2 and is refused; at pc 7 it
        // fits into bytes 8 and 9.
        if (op >= OP_COUNT || operandBytes >= size - pc) {
            c->m_pc = PC_ENDED;
            return false;
        }
        const uint8_t* p = code.Ptr() + pc + 1;
        int32_t operand = 0;
        if (operandBytes == 1)
            operand = p[0];
        else if (operandBytes == 2)
            operand = p[0] | (p[1] << 8);
        else if (operandBytes == 4)
            operand = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
        uint32_t next = pc + 1 + operandBytes;
        bool goOn = Step(op, operand, &next, delay);
        if (c->m_pc == PC_ENDED)
            return !goOn;
        // A failed wait still returns its delay, while other failures return false.
        if (m_failed) {
            c->m_pc = PC_ENDED;
            return !goOn;
        }
        // A jump outside the code ends the script rather than resting past its end.
        if (next >= size) {
            c->m_pc = PC_ENDED;
            return !goOn;
        }
        // Saved before a wait returns, so the next run goes on from here.
        c->m_pc = static_cast<int32_t>(next);
        if (!goOn)
            return true;
    }
    // All the instructions of one run were used without a wait.
    c->m_pc = PC_ENDED;
    return false;
}

}  // namespace

void SndScriptSeed(uint32_t seed) {
    RandGenSeed(&s_random, seed);
}

HSndScriptCode SndScriptCodeLoad(const char16_t* path, const void* data, uint32_t bytes) {
    // Names and instructions are copied into the new object before riff is closed, so data is
    // needed only during this call.
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!riff)
        return nullptr;
    auto* code = new CScriptCode;
    if (path && !ExtractArchiveFileId(path, nullptr))
        PathGetDirectory(code->m_folder, path, MAX_PATH);

    uint32_t textBytes = 0;
    if (const auto* text = static_cast<const uint8_t*>(RiffChunkLock(riff, CHUNK_FILES, &textBytes))) {
        // An odd last byte is dropped: 7 bytes give 3 characters, each put together with the low
        // byte first.
        uint32_t chars = textBytes / 2;
        code->m_text.Grow(chars + 1, 0);
        for (uint32_t i = 0; i < chars; ++i)
            code->m_text.Append(static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8)));
        RiffChunkUnlock(riff, CHUNK_FILES);
    }
    // Every terminated string is a name; the appended terminator ends an unterminated last one.
    uint32_t count = code->m_text.Count();
    code->m_text.Append(u'\0');
    for (uint32_t start = 0; start < count;) {
        code->m_names.Append(start);
        while (code->m_text[start])
            ++start;
        ++start;
    }

    // Without this chunk the program is only the appended end, and its first run finishes it.
    uint32_t codeBytes = 0;
    if (const auto* ops = static_cast<const uint8_t*>(RiffChunkLock(riff, CHUNK_CODE, &codeBytes))) {
        code->m_code.Assign(ops, codeBytes);
        RiffChunkUnlock(riff, CHUNK_CODE);
    }
    code->m_code.Append(OP_END);  // every program ends
    HandleClose(riff);
    return HandleCreate(code, "HSndScriptCode", CODE_KEY, nullptr, nullptr);
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode handle, const Coord3f& position, float range, uint32_t flags) {
    auto* code = static_cast<CScriptCode*>(HandleGetObject(handle, CODE_KEY));
    ASSERTMSG(code, "code");
    auto* context = new CScriptContext;
    // Keeps the code alive when its handle is closed before the context's.
    RefObjectAddRef(code);
    context->m_code = code;
    context->m_baseFlags = (flags & BASE_FLAG_MASK) | SND_TYPE_EFFECT;
    context->m_info.flags = context->m_baseFlags;
    context->m_info.position = position;
    context->m_info.range = range;
    return HandleCreate(context, "HSndScriptContext", CONTEXT_KEY, nullptr, nullptr);
}

uint32_t SndScriptRun(HSndScriptContext handle) {
    CScriptContext* context = ContextOf(handle);
    TArray<HSound>& sounds = context->m_sounds;
    // The last handle fills the gap and i stays, so the moved one is tested too. The order of the
    // list is not kept.
    for (uint32_t i = 0; i < sounds.Count();) {
        if (SndIsPlaying(sounds[i])) {
            ++i;
            continue;
        }
        HandleClose(sounds[i]);
        sounds[i] = sounds.Last();
        sounds.Grow(0, sounds.Count() - 1);
    }
    if (context->m_music && !SndMusicIsActive(context->m_music)) {
        HandleClose(context->m_music);
        context->m_music = nullptr;
    }
    uint32_t delay = 0;
    CMachine machine(context);
    // A wait gives at least 1, which leaves 0 free to mean that the owner can go.
    if (machine.Run(&delay))
        return delay;
    return HasPlaying(context) ? POLL_MS : 0;
}

bool SndScriptTakeSignal(HSndScriptContext handle) {
    CScriptContext* context = ContextOf(handle);
    bool signal = context->m_signal;
    context->m_signal = false;
    return signal;
}

int32_t SndScriptGetSignal(HSndScriptContext handle) {
    return ContextOf(handle)->m_signalValue;
}

// The script's own values, its signal and the working info are kept.
void SndScriptReset(HSndScriptContext handle) {
    CScriptContext* context = ContextOf(handle);
    CloseSounds(context);
    context->m_pc = 0;
    context->m_stackCount = 0;
    std::fill(std::begin(context->m_stack), std::end(context->m_stack), 0);
    std::fill(std::begin(context->m_variables), std::end(context->m_variables), 0);
}

void SndScriptStop(HSndScriptContext handle, uint32_t fadeMs) {
    CScriptContext* context = ContextOf(handle);
    // With the offset ended, a later SndScriptRun executes nothing.
    context->m_pc = PC_ENDED;
    for (HSound sound : context->m_sounds)
        SndStop(sound, fadeMs);
    CloseSounds(context);
}

void SndScriptSetValue(HSndScriptContext handle, uint32_t key, int32_t value) {
    SetOwnValue(ContextOf(handle), key, value);
}

void SndScriptSetVolume(HSndScriptContext handle, float volume) {
    CScriptContext* context = ContextOf(handle);
    // Stored as well as applied, because sounds the script starts later copy it from m_info.
    context->m_info.volume = SndVolumeToMillibels(volume);
    for (HSound sound : context->m_sounds)
        SndSetSoundVolume(sound, volume);
    if (context->m_music)
        SndMusicSetVolume(context->m_music, volume);
}

void SndScriptSetPosition(HSndScriptContext handle, const Coord3f& position) {
    CScriptContext* context = ContextOf(handle);
    // Later sounds start here; of those already playing, SndSetPosition moves only the ones with
    // the moving flag.
    context->m_info.position = position;
    for (HSound sound : context->m_sounds)
        SndSetPosition(sound, position);
}

float SndScriptGetLevel(HSndScriptContext handle) {
    CScriptContext* context = ContextOf(handle);
    for (HSound sound : context->m_sounds) {
        float level = SndGetLevel(sound);
        if (level != 0.0f)
            return level;
    }
    return 0.0f;
}

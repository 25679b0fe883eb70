/*
 * Picks animation sequences for the agent views and keeps their log. Replacement ids come from a
 * constant table, copied on the first lookup into an open-addressed hash that does not change
 * afterwards; a separate pass turns word[3] of the same table into per-letter aliases for the
 * models. AvSeqFind gives the sequence index that the duration and event lookups take, and both
 * accept its -1. The two log functions also feed one list of recent error lines, which
 * AvWriteErrorLog writes out and leaves in place.
 */
#include "AgentView/AvSeq.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <limits>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Text/TextApi.h"

namespace {

// Slots: a power of two at least twice the entries plus one, so probes always end.
constexpr uint32_t kFallbackSlots = [] {
    uint32_t n = 1;
    // The bound is 2 * 58 = 116, so n doubles up to 128. Find needs at least one free slot to stop
    // at, so raise the 57 when the table grows.
    while (n < 2 * (57 + 1))
        n <<= 1;
    return n;
}();

struct FallbackHash {
    std::array<ConstSeqFallbackRec, kFallbackSlots> slots;

    FallbackHash() {
        for (ConstSeqFallbackRec& slot : slots)
            slot.word[0] = SEQ_NONE;
        for (uint32_t i = 0; i < ConstSeqFallbackCount(); ++i) {
            const ConstSeqFallbackRec* entry = ConstSeqFallbackGet(i);
            uint32_t at = HashKeyDword(entry->word[0]) & (kFallbackSlots - 1);
            // Linear probing wraps from slot 127 to 0. If two entries share an id, the later one
            // lands further along the chain and Find returns the earlier.
            while (slots[at].word[0] != SEQ_NONE)
                at = (at + 1) & (kFallbackSlots - 1);
            slots[at] = *entry;
        }
    }

    // Walks the same path as the insertion, so the first free slot proves the id absent. This
    // holds because entries are never removed.
    const ConstSeqFallbackRec* Find(uint32_t id) const {
        for (uint32_t at = HashKeyDword(id) & (kFallbackSlots - 1);; at = (at + 1) & (kFallbackSlots - 1)) {
            if (slots[at].word[0] == id)
                return &slots[at];
            if (slots[at].word[0] == SEQ_NONE)
                return nullptr;
        }
    }
};

const FallbackHash& Fallbacks() {
    static const FallbackHash s_hash;
    return s_hash;
}

}  // namespace

uint32_t SeqFallback(uint32_t id, uint32_t attempt) {
    ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (!attempt)
        return id;
    // word[0] is the key, so the attempt indexes the record directly: 1 reads word[1], 2 reads
    // word[2].
    const ConstSeqFallbackRec* entry = Fallbacks().Find(id);
    return entry ? entry->word[attempt] : SEQ_NONE;
}

void AvSeqRegisterFallbacks() {
    std::vector<std::array<uint32_t, 2>> pairs;
    for (uint32_t i = 0; i < ConstSeqFallbackCount(); ++i) {
        const ConstSeqFallbackRec* entry = ConstSeqFallbackGet(i);
        if (entry->word[3] == SEQ_NONE)
            continue;
        // All eight letters of a base id share one target, word[3], passed on as it stands. Base
        // id 2 with 'b' gives the code 2 * 23 + 1 + 0xE0000000 = 0xE000002F.
        for (char letter : {'b', 'h', 'w', 's', 'u', 't', 'p', 'd'})
            pairs.push_back({SeqCode(entry->word[0], letter), entry->word[3]});
    }
    // The cast below reads the vector's storage as plain uint32_t[2] rows, which needs std::array
    // to add no padding.
    static_assert(sizeof(std::array<uint32_t, 2>) == sizeof(uint32_t[2]));
    ModelSetSequenceFallbacks(uint32_t(pairs.size()), reinterpret_cast<const uint32_t(*)[2]>(pairs.data()));
}

int32_t AvSeqFind(HModel model, uint32_t code, uint32_t variant) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, code, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return int32_t(first);
    // Variant 5 of 3 sequences picks (5 - 1) % 3 = 1, the second one. A random number is drawn
    // just for variant 0 with two or more sequences.
    const uint32_t pick = variant ? (variant - 1) % count : RandNext() % count;
    return int32_t(first + pick);
}

float AvSeqGetDuration(HModel model, int32_t index) {
    if (index == -1)
        return 1.0f;
    ModelSequenceInfo info{};
    ModelQuerySequence(model, uint32_t(index), &info);
    return info.seconds;
}

float AvSeqGetEventTime(HModel model, int32_t index, uint32_t eventId) {
    constexpr float kNever = std::numeric_limits<float>::infinity();
    if (index == -1)
        return kNever;
    uint32_t count = 0;
    const MdlSeqEvent* events = ModelGetSequenceEvents(model, uint32_t(index), &count);
    // The first match in array order wins; times are not compared. Infinity lets a caller test the
    // result against elapsed time and never find the event due.
    for (uint32_t i = 0; i < count; ++i)
        if (events[i].value == eventId)
            return events[i].time;
    return kNever;
}

namespace {

// The agent views' latest error lines (UTF-8), for the game master's error log.
constexpr size_t ERROR_LOG_LINES = 256;
std::deque<std::string>& ErrorLines() {
    static std::deque<std::string> s_lines;
    return s_lines;
}
void KeepError(uint32_t severity, std::string line) {
    if (severity < LOG_TYPE_ERROR)
        return;
    std::deque<std::string>& lines = ErrorLines();
    // At the cap one old line goes for each new one, so the newest 256 stay.
    if (lines.size() == ERROR_LOG_LINES)
        lines.pop_front();
    lines.push_back(std::move(line));
}

}  // namespace

void AvLogf(uint32_t severity, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The text is already cut to 255 characters and a terminator. It passes through "%s" so that a
    // percent sign in it is not read as a format.
    LogMsgAnsi(severity, "%s", text);
    KeepError(severity, text);
}

bool AvWriteErrorLog(const char16_t* fileName) {
    char16_t folder[MAX_PATH], path[MAX_PATH];
    OsGetLogFolder(MAX_PATH, folder);
    PathCombine(path, folder, fileName, MAX_PATH);
    std::string text;
    for (const std::string& line : ErrorLines())
        text += line + "\n";
    if (!OsWriteFileWhole(path, text.data(), text.size(), true)) {
        // Goes straight to LogMsg, so this failure does not enter the list that was being written.
        LogMsg(LOG_TYPE_ERROR, u"AgentView: the error log %s could not be written", path);
        return false;
    }
    AvLogSaved();
    return true;
}

void AvLogNamed(uint32_t severity, const char16_t* codedName, const char* format, ...) {
    constexpr uint32_t TEXT_NAMED_LINE = 1864;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A UTF-8 byte never yields more than one UTF-16 unit, so as many units as text has bytes are
    // enough.
    char16_t wide[sizeof(text)];
    StrFromUtf8(wide, text, sizeof(text));
    const char16_t* coded =
        TextEncode(TEXT_NAMED_LINE, TEXT_PARAM_CODED1, codedName, TEXT_PARAM_LIT2, wide, TEXT_PARAM_END);
    TextDecode(
        coded,
        [](void* param, const char16_t* decoded) {
            // Decoding may finish after AvLogNamed has returned, so the severity travels by value
            // inside the pointer and nothing refers to the stack.
            const auto severity = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
            LogMsg(severity, u"%s", decoded);
            if (severity >= LOG_TYPE_ERROR) {
                // Sized for the UTF-8 form first, then cut to the length the conversion reports.
                std::string line(StrUtf8Bytes(decoded, UINT32_MAX), '\0');
                line.resize(StrToUtf8(line.data(), decoded, static_cast<uint32_t>(line.size())));
                KeepError(severity, std::move(line));
            }
        },
        reinterpret_cast<void*>(uintptr_t{severity}));
}

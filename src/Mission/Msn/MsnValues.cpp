// The mission clock, feats, progress bars, the notice text and the named values.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Msn/MsnContext.h"

namespace {

// These capacities count char16_t units, not bytes, and size both the local buffers and the limits
// passed to Text. kCaptionUnits also bounds the two bar texts and each notice fragment.
constexpr uint32_t kCaptionUnits = 122;
constexpr uint32_t kNameUnits = 128;
constexpr uint32_t kFeatTextUnits = 64;
constexpr uint32_t kFeatNameUnits = 20;

float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN reads 0
}

// ---- Clock -------------------------------------------------------------------------------

void BroadcastClock(const MsnClock& clock) {
    // The shift binds tighter than the mask, so bits 0 and 1 go out separately as 0 or 1: flags
    // 0x2 give 0 and 1. The caption pointer is borrowed from the clock, so the clock must outlive
    // the broadcast.
    UiMsgMissionClock msg{clock.flags & 1, clock.flags >> 1 & 1, clock.caption.c_str()};
    MsnBroadcast(UI_MSG_MISSION_CLOCK, &msg);
}

bool On381(const void*, void*) {
    MsnGet()->clock.reset();
    MsnBroadcast(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
    return true;
}

bool On382(const void* record, void*) {
    const uint32_t value = CRecord(record).U32();
    MsnClock* clock = MsnGet()->clock.get();
    if (!clock)
        return true;
    // The meaning of time depends on the running flag: a stopped clock holds elapsed milliseconds,
    // a running one the tick at which it started. A repeated value on a stopped clock returns here
    // without a broadcast.
    if (!(clock->flags & MSN_CLOCK_RUNNING)) {
        if (clock->time == value)
            return true;
        clock->time = value;
    } else {
        // A running clock is only ever set back: the new start must be later.
        const uint32_t start = TimeGetMs() - value;
        // The signed difference keeps the comparison right when the tick counter wraps. With now
        // 10000 and a stored start of 6000, a value of 3000 gives start 7000 and is taken; a value
        // of 5000 gives 5000 and is ignored.
        if (static_cast<int32_t>(start - clock->time) <= 0)
            return true;
        clock->time = start;
    }
    BroadcastClock(*clock);
    return true;
}

bool On383(const void* record, void*) {
    CRecord r(record);
    char16_t caption[kCaptionUnits];
    r.Text(caption, kCaptionUnits);
    const uint32_t flags = r.U32();
    const uint32_t elapsed = r.U32();
    const uint32_t limit = r.U32();
    MsnState* state = MsnGet();
    // The old clock is announced as removed while it still exists. The state is fetched again
    // after the broadcast, before the clock is dropped, so the earlier pointer is not relied on
    // across the receivers' code.
    if (state->clock) {
        MsnBroadcast(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
        state = MsnGet();
        state->clock.reset();
    }
    auto clock = std::make_unique<MsnClock>();
    clock->limit = limit;
    // Only the low byte of the received flags is kept, and the running flag is added whatever the
    // server sent.
    clock->flags = (flags & 0xFF) | MSN_CLOCK_RUNNING;
    // Stores a start tick, not a duration: at tick 10000 with 4000 already elapsed it is 6000. If
    // elapsed exceeds the tick count the subtraction wraps, and the unsigned subtraction in
    // MsnTimeShown undoes it.
    clock->time = TimeGetMs() - elapsed;
    clock->caption = caption;
    state->clock = std::move(clock);
    BroadcastClock(*state->clock);
    return true;
}

bool On384(const void* record, void*) {
    const uint32_t value = CRecord(record).U32();
    if (MsnClock* clock = MsnGet()->clock.get()) {
        // The flag and the time must change together, because value is a frozen elapsed time and
        // would be read as a start tick if the clock still counted as running.
        clock->flags &= ~MSN_CLOCK_RUNNING;
        clock->time = value;
    }
    return true;
}

bool On385(const void* record, void*) {
    CRecord r(record);
    char16_t caption[kCaptionUnits];
    r.Text(caption, kCaptionUnits);
    const uint32_t flag = r.U32();
    MsnClock* clock = MsnGet()->clock.get();
    if (!clock)
        return true;
    // Replaces bit 0 alone, so the running flag and the meaning of time survive a caption change.
    clock->flags = flag ? clock->flags | 1 : clock->flags & ~1u;
    clock->caption = caption;
    BroadcastClock(*clock);
    return true;
}

// ---- Named values ------------------------------------------------------------------------

// The name narrowed to 8-bit characters.
void Narrow(const char16_t* name, char out[kNameUnits + 1]) {
    uint32_t i = 0;
    // Keeping only the low byte means different names can meet: 0x0141 and 0x0041 both become
    // 0x41. A unit whose low byte is zero ends the narrowed name early. The extra element in out
    // leaves room for the terminator after 128 characters.
    for (; i < kNameUnits && name[i]; ++i)
        out[i] = static_cast<char>(name[i] & 0xFF);
    out[i] = 0;
}

// The entry of a name in a table, added when absent.
MsnNamed* Entry(THashTable<CMissionCliConfigNode>* table, const char16_t* name) {
    char narrow[kNameUnits + 1];
    Narrow(name, narrow);
    if (CMissionCliConfigNode* node = MissionCliConfigFind(table, narrow))
        return reinterpret_cast<MsnNamed*>(node);
    auto named = std::make_unique<MsnNamed>();
    memcpy(named->name, narrow, sizeof(narrow));
    named->text[0] = 0;
    // The node points at the name inside its own record, so the record must never move in memory.
    // The table is given a bare node pointer while namedNodes owns the record through a
    // unique_ptr, whose target stays put when the vector grows.
    named->node.m_name = named->name;
    MissionCliConfigAdd(table, &named->node);
    MsnNamed* entry = named.get();
    MsnGet()->namedNodes.push_back(std::move(named));
    return entry;
}

bool On386(const void* record, void*) {
    CRecord r(record);
    char16_t name[kNameUnits];
    r.Text(name, kNameUnits);
    Entry(&MsnGet()->ints, name)->node.m_value = static_cast<int32_t>(r.U32());
    return true;
}

bool On387(const void* record, void*) {
    CRecord r(record);
    char16_t name[kNameUnits];
    r.Text(name, kNameUnits);
    MsnNamed* entry = Entry(&MsnGet()->texts, name);
    // Overwrites the entry's buffer in place, so a pointer given out earlier by
    // MissionCliValueGetText sees the new text. The limit of 256 must not exceed that buffer's
    // capacity.
    r.Text(entry->text, 256);
    return true;
}

bool On388(const void* record, void*) {
    CRecord r(record);
    char16_t name[kNameUnits];
    r.Text(name, kNameUnits);
    Entry(&MsnGet()->config, name)->node.m_value = static_cast<int32_t>(r.U32());
    return true;
}

// ---- Feats -------------------------------------------------------------------------------

uint32_t FeatKey(uint32_t group, uint32_t subKey) {
    // Group 3 with subKey 5 gives 0x30005. Bits above the low 16 of the group and the low 8 of the
    // subKey are ignored, so ids that differ only there share one group.
    return (group & 0xFFFF) << 16 | (subKey & 0xFF);
}

MsnFeatGroup* FindGroup(uint32_t group, uint32_t subKey) {
    MsnState* state = MsnGet();
    auto it = state->feats.find(FeatKey(group, subKey));
    return it == state->feats.end() ? nullptr : it->second.get();
}

bool On401(const void* record, void*) {
    CRecord r(record);
    const uint32_t group = r.U32();
    const uint32_t value8 = r.U32();
    const uint32_t subKey = r.U32();
    const uint32_t entryIndex = r.U32();
    const uint32_t value32 = r.U32();
    char16_t text[kFeatTextUnits];
    r.Text(text, kFeatTextUnits);
    const uint32_t nameCount = r.U32();
    // Must precede the name loop, since names has only MSN_FEAT_NAMES rows. Both range checks run
    // before the stored feats are touched, so a refused message leaves them as they were.
    if (nameCount > MSN_FEAT_NAMES)
        return MsnRefuse(401, "count <= 8");
    // The entry index is a byte on the wire; a larger one would grow the group's array
    // by gigabytes.
    if (entryIndex > 0xFF)
        return MsnRefuse(401, "entryIndex <= 0xff");
    char16_t names[MSN_FEAT_NAMES][kFeatNameUnits];
    for (uint32_t i = 0; i < nameCount; ++i)
        r.Text(names[i], kFeatNameUnits);

    MsnState* state = MsnGet();
    MsnFeatGroup* found = FindGroup(group, subKey);
    // The first entry to arrive after a group was shown starts a new set, so the old entries go.
    // Until message 402 marks the group shown again, further entries add to the same set.
    if (found && found->shown) {
        found->entries.clear();
        found->shown = false;
    }
    if (!found) {
        auto created = std::make_unique<MsnFeatGroup>();
        created->group = group;
        created->subKey = subKey;
        found = created.get();
        state->feats.emplace(FeatKey(group, subKey), std::move(created));
    }
    auto entry = std::make_unique<MsnFeatEntry>();
    entry->buffer = text;
    entry->buffer.push_back(0);
    // Offsets are collected instead of pointers because each append may reallocate the buffer.
    // With the text "ab" the buffer holds 3 units after its terminator, so the first name has
    // offset 3. Pointers are formed only once the buffer is complete.
    uint32_t offsets[MSN_FEAT_NAMES];
    for (uint32_t i = 0; i < nameCount; ++i) {
        offsets[i] = static_cast<uint32_t>(entry->buffer.size());
        entry->buffer += names[i];
        entry->buffer.push_back(0);
    }
    MsnFeat& feat = entry->feat;
    feat.group = group;
    feat.value8 = value8;
    feat.subKey = subKey;
    feat.entryIndex = entryIndex;
    feat.value32 = value32;
    feat.text = entry->buffer.c_str();
    feat.nameCount = nameCount;
    for (uint32_t i = 0; i < nameCount; ++i)
        feat.names[i] = entry->buffer.c_str() + offsets[i];
    // Entries may arrive in any order; the slots skipped by growing stay null, which
    // MissionCliFeatGet checks for. An entry with an index already present replaces the old one.
    if (found->entries.size() <= entryIndex)
        found->entries.resize(entryIndex + 1);
    found->entries[entryIndex] = std::move(entry);
    return true;
}

bool On402(const void* record, void*) {
    CRecord r(record);
    const uint32_t group = r.U32();
    const uint32_t subKey = r.U32();
    MsnFeatGroup* found = FindGroup(group, subKey);
    if (!found)
        return true;
    // A second ready message with no entry in between means the new set is empty, so the entries
    // shown before are dropped. After a message 401 the flag is false and the collected entries
    // are kept.
    if (found->shown)
        found->entries.clear();
    found->shown = true;
    found->shownAt = TimeGetMs();
    UiMsgMissionFeatReady msg{group, subKey};
    MsnBroadcast(UI_MSG_MISSION_FEAT_READY, &msg);
    return true;
}

// ---- Progress bars -----------------------------------------------------------------------

void ReadTexts(CRecord* r, MsnBar* bar) {
    char16_t text[kCaptionUnits];
    r->Text(text, kCaptionUnits);
    bar->text1 = text;
    r->Text(text, kCaptionUnits);
    bar->text2 = text;
}

// The reads follow the record's field order and must not be rearranged. Message 415 carries the
// texts first and then these values, while 417 carries the values alone.
void ReadValues(CRecord* r, MsnBar* bar) {
    bar->rec.flags = r->S8();
    bar->rec.rate = r->F32();
    bar->rec.value = Clamp01(r->F32());
    bar->rec.valueA = r->U32();
    bar->rec.valueB = r->U32();
}

void BroadcastBar(uint32_t msgId, uint32_t id) {
    UiMsgMissionProgress msg{id};
    MsnBroadcast(msgId, &msg);
}

bool On415(const void* record, void*) {
    CRecord r(record);
    const uint32_t id = r.U32();
    if (id >= MSN_PROGRESS_BARS)
        return MsnRefuse(415, "id < 32");
    MsnState* state = MsnGet();
    if (state->bars[id])
        return MsnRefuse(415, "!bars[id]");
    auto bar = std::make_unique<MsnBar>();
    bar->rec.id = id;
    ReadTexts(&r, bar.get());
    ReadValues(&r, bar.get());
    // The bar is stored fully read and before the broadcast, which carries only the id; a receiver
    // can then fetch it with MissionCliProgressGet.
    state->bars[id] = std::move(bar);
    BroadcastBar(UI_MSG_MISSION_PROGRESS_ADDED, id);
    return true;
}

bool On416(const void* record, void*) {
    const uint32_t id = CRecord(record).U32();
    // The range test must come first, as it keeps the array from being indexed with an id past its
    // end.
    if (id >= MSN_PROGRESS_BARS || !MsnGet()->bars[id])
        return MsnRefuse(416, "bars[id]");
    // Broadcast before the reset, so receivers can still read the bar they are told is going.
    BroadcastBar(UI_MSG_MISSION_PROGRESS_REMOVED, id);
    MsnGet()->bars[id].reset();
    return true;
}

bool On417(const void* record, void*) {
    CRecord r(record);
    const uint32_t id = r.U32();
    if (id >= MSN_PROGRESS_BARS || !MsnGet()->bars[id])
        return MsnRefuse(417, "bars[id]");
    ReadValues(&r, MsnGet()->bars[id].get());
    BroadcastBar(UI_MSG_MISSION_PROGRESS_CHANGED, id);
    return true;
}

bool On418(const void* record, void*) {
    CRecord r(record);
    const uint32_t id = r.U32();
    if (id >= MSN_PROGRESS_BARS || !MsnGet()->bars[id])
        return MsnRefuse(418, "bars[id]");
    ReadTexts(&r, MsnGet()->bars[id].get());
    BroadcastBar(UI_MSG_MISSION_PROGRESS_CHANGED, id);
    return true;
}

// ---- Notices -----------------------------------------------------------------------------

bool On430(const void* record, void*) {
    char16_t text[kCaptionUnits];
    CRecord(record).Text(text, kCaptionUnits);
    std::vector<char16_t>& notice = MsnGet()->notice;
    uint32_t length = StrLen(text);
    // Cannot wrap below zero, because the insert below never takes the buffer past the maximum.
    // With 10 units of room and a text of 15, the first 10 are kept and 5 are logged as dropped.
    const uint32_t room = MSN_NOTICE_MAX_UNITS - static_cast<uint32_t>(notice.size());
    if (length > room) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: notice text over %u units, %u dropped", MSN_NOTICE_MAX_UNITS,
                   length - room);
        length = room;
    }
    notice.insert(notice.end(), text, text + length);
    return true;
}

// The notice text, terminated, handed to fn; the buffer is emptied after.
template <class Fn>
void ShowNotice(Fn fn) {
    // Taking the text out first means that notice text added while fn runs collects in the member
    // buffer and is not lost or mixed in. The clear is needed because a moved-from vector has no
    // guaranteed content.
    std::vector<char16_t> text = std::move(MsnGet()->notice);
    MsnGet()->notice.clear();
    text.push_back(0);
    // The pointer dies when this function returns, so receivers must copy text they want to keep.
    // With no text collected, fn still runs and gets an empty string.
    fn(text.data());
}

bool On377(const void* record, void*) {
    const uint32_t flag = CRecord(record).U32();
    ShowNotice([&](const char16_t* text) {
        UiMsgNoticeLine msg{text, nullptr, 0, -1.0f, flag ? MSN_COLOR_GREEN : MSN_COLOR_RED};
        MsnBroadcast(UI_MSG_NOTICE_LINE, &msg);
    });
    return true;
}

bool On378(const void*, void*) {
    ShowNotice([](const char16_t* text) {
        UiMsgMissionNoticeText msg{text};
        MsnBroadcast(UI_MSG_MISSION_NOTICE_TEXT, &msg);
    });
    return true;
}

// A handler is reached only through its entry here, which MsnValueHandlers hands out. The array
// has static storage, so the pointer given out stays valid.
const GameMsgHandler kHandlers[] = {
    {377, On377}, {378, On378}, {381, On381}, {382, On382}, {383, On383}, {384, On384}, {385, On385},
    {386, On386}, {387, On387}, {388, On388}, {401, On401}, {402, On402}, {415, On415}, {416, On416},
    {417, On417}, {418, On418}, {430, On430},
};

// The mission state when a mission context exists (other areas ask for configuration
// values before and after one does).
MsnState* StateIfAny() {
    auto* context = static_cast<MsCliContext*>(PropGet(PROP_ID_MISSION));
    return context ? &context->msn : nullptr;
}

}  // namespace

// A limit of 0 counts up; any other limit counts down and stops at 0. A running clock started at
// 6000 and read at 13000 has 7000 elapsed: without a limit it shows 7000, with limit 10000 it
// shows 3000.
uint32_t MsnTimeShown(bool running, uint32_t time, uint32_t limit) {
    const uint32_t elapsed = running ? TimeGetMs() - time : time;
    if (!limit)
        return elapsed;
    return elapsed < limit ? limit - elapsed : 0;
}

uint32_t MsnValueHandlers(const GameMsgHandler** out) {
    *out = kHandlers;
    return sizeof(kHandlers) / sizeof(kHandlers[0]);
}

// The result tells a missing clock from a countdown that ran out: both set ms to 0, but only the
// latter returns true.
bool MissionCliClockGet(uint32_t* ms) {
    const MsnClock* clock = MsnGet()->clock.get();
    *ms = clock ? MsnTimeShown(clock->flags & MSN_CLOCK_RUNNING, clock->time, clock->limit) : 0;
    return clock != nullptr;
}

const MsnFeat* MissionCliFeatGet(uint32_t group, uint32_t subKey, uint32_t entryIndex) {
    const MsnFeatGroup* found = FindGroup(group, subKey);
    if (!found || entryIndex >= found->entries.size() || !found->entries[entryIndex])
        return nullptr;
    // The record stays owned by its group. The pointer ends when a message 401 replaces the entry
    // or the group's set is cleared.
    return &found->entries[entryIndex]->feat;
}

void MissionCliFeatRequest(uint32_t group, uint32_t subKey) {
    const MsnFeatGroup* found = FindGroup(group, subKey);
    // A recently shown group is announced again from the stored entries and nothing is sent. The
    // unsigned difference stays right across a wrap of the tick counter.
    if (found && found->shown && TimeGetMs() - found->shownAt < MSN_FEAT_FRESH_MS) {
        UiMsgMissionFeatReady msg{group, subKey};
        MsnBroadcast(UI_MSG_MISSION_FEAT_READY, &msg);
        return;
    }
    // The same masks as in FeatKey, so the ids sent match the key under which the answer is stored
    // when it echoes them.
    const uint32_t words[] = {CLI_MSG_MISSION_FEAT_REQUEST, group & 0xFFFF, subKey & 0xFF};
    MsnSend(words, 3);
}

void MissionCliProgressAdvance(float seconds) {
    for (auto& bar : MsnGet()->bars) {
        // The rate is a change per second and may be negative. A value of 0.9 at rate 0.4 over
        // half a second would reach 1.1 and is held at 1.
        if (bar)
            bar->rec.value = Clamp01(bar->rec.value + seconds * bar->rec.rate);
    }
}

bool MissionCliProgressGet(uint32_t id, MsnProgress* out) {
    *out = {};
    const MsnBar* bar = id < MSN_PROGRESS_BARS ? MsnGet()->bars[id].get() : nullptr;
    if (!bar)
        return false;
    *out = bar->rec;
    // The texts are borrowed from the bar, so they last until message 418 changes them or 416
    // removes the bar. An empty text is reported as null.
    out->text1 = bar->text1.empty() ? nullptr : bar->text1.c_str();
    out->text2 = bar->text2.empty() ? nullptr : bar->text2.c_str();
    return true;
}

int32_t MissionCliValueGet(const char* name, int32_t defaultValue) {
    return MissionCliConfigLookup(&MsnGet()->ints, name, defaultValue);
}

const char16_t* MissionCliValueGetText(const char* name) {
    CMissionCliConfigNode* node = MissionCliConfigFind(&MsnGet()->texts, name);
    return node ? reinterpret_cast<MsnNamed*>(node)->text : nullptr;
}

uint32_t MissionCliConfigGet(const char* name, uint32_t defaultValue) {
    const MsnState* state = StateIfAny();
    if (!state)
        return defaultValue;
    // The default passes through int32_t and back unchanged, since both casts keep the bits:
    // 0xFFFFFFFF becomes -1 and returns as 0xFFFFFFFF.
    return static_cast<uint32_t>(MissionCliConfigLookup(&state->config, name, static_cast<int32_t>(defaultValue)));
}

bool MissionCliConfigTest(const char* name, bool defaultValue) {
    return MissionCliConfigGet(name, defaultValue ? 1 : 0) != 0;
}

/*
 * Holds the client's copy of the character's stats, faction counters, visibility bits, titles and
 * labelled values in the shared char context, answers queries on them and tells the interface of
 * changes. Where a server message handler broadcasts, it writes the context first, so a listener
 * that reads back through the getters finds the new value. A stat is kept twice: an add changes
 * value at once, while the getters answer reported, which catches up in a single callback run
 * after the character actions under way. Titles and labels are arrays indexed by id that grow on
 * demand, so ids the server skipped hold zeroed records.
 */
#include "Char/Cli/ChCliStat.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliSorted.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"

namespace {

// The word that the title enumeration, the value query and the value update share; a title with 0
// here is passed over by the enumeration.
constexpr uint32_t TITLE_WORD_VALUE = 1;
constexpr uint32_t TEXT_ID_LABEL_STYLED = 10;
constexpr uint32_t TEXT_ID_LABEL_PLAIN = 11;
constexpr uint32_t TEXT_ID_LABEL_VALUE = 33146;
constexpr uint32_t TEXT_ID_DECIMAL = 33145;
constexpr uint32_t TEXT_ID_NUMBER = 4;
constexpr uint32_t LABEL_FLAG_DECIMAL = 0x1;
constexpr uint32_t STAT_WITH_CHAT_LINE = 9;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

void Post(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, const_cast<void*>(data), nullptr);
}

// The index itself travels in the pointer argument, so a receiver must cast it back and never
// dereference it.
void PostIndex(uint32_t msgId, uint32_t index) {
    Post(msgId, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
}

// The old string is freed before the copy is made, so text must not point into field. Null is
// stored as an empty string, which leaves a null field to mean a record that was never set.
void SetText(char16_t*& field, const char16_t* text) {
    MemFree(field);
    field = StrDup(text ? text : u"");
}

// Stats 1, 3, 5 and 11 show their gain by kind; the others none.
int32_t GainKind(uint32_t stat) {
    switch (stat) {
        case 1: return 0;
        case 3: return 1;
        case 5: return 3;
        case 11: return 2;
        default: return -1;
    }
}

// The second number of the chat line for stat 9: 10 gives 5, 11 to 15 give 10, and 16 or more
// gives 15.
uint32_t Tier(uint32_t value) {
    return value < 11 ? 5 : value < 16 ? 10 : 15;
}

const CharTitle& TitleAt(uint32_t index) {
    const TArray<CharTitle>& titles = Ctx()->titles;
    ASSERTMSG(index < titles.Count(), "index < m_count");
    return titles[index];
}

// Runs before an array is grown: ChCliGrowTo allocates index + 1 records, so an unchecked server
// index could ask for a huge array, and 0xFFFFFFFF would wrap to 0.
bool IndexAllowed(const char* op, uint32_t index) {
    if (index < CHAR_TITLES_MAX)
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "%s (index %u): index out of range", op, index);
    return false;
}

// The four counters rely on consecutive message ids. The message carries no value; listeners fetch
// it with the getters.
void SetCounter(uint32_t counter, uint32_t value) {
    Ctx()->counterValues[counter] = value;
    Post(UI_MSG_FACTION_COUNTER_0 + counter, nullptr);
}

}  // namespace

// ---- Getters ----------------------------------------------------------------------------

uint32_t CharCliGetStat(uint32_t stat) {
    ASSERTMSG(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    // Adds still waiting for CharCliPendingStatCallback are not included.
    return Ctx()->stat[stat].reported;
}

// Levels and skill points follow one experience table.
void CharCliGetExperienceBand(uint32_t experience, uint32_t* start, uint32_t* term) {
    CharDataExperienceGetSkillRange(experience, start, term);
}

// Finds the first level whose requirement lies above experience and returns the requirements on
// both sides of it. If levels 1 and 2 required 100 and 300, experience 100 would give 100 to 300,
// as reaching a requirement exactly counts as passing it. At the last level the end is
// CHAR_LEVEL_END_NONE.
void CharCliGetLevelRange(uint32_t experience, uint32_t* start, uint32_t* end) {
    uint32_t level = 1;
    while (level < CHAR_LEVEL_LAST && CharDataExperienceGetSkillRequirement(level) <= experience)
        ++level;
    *start = CharDataExperienceGetSkillRequirement(level - 1);
    *end = level < CHAR_LEVEL_LAST ? CharDataExperienceGetSkillRequirement(level) : CHAR_LEVEL_END_NONE;
}

// Answers 4 when stats 1 and 3 are equal, 1 when stat 3 is greater and 0 when stat 1 is.
uint32_t CharCliCompareStats13() {
    const CharStat* stat = Ctx()->stat;
    if (stat[1].reported == stat[3].reported)
        return 4;
    return stat[3].reported > stat[1].reported ? 1 : 0;
}

uint32_t CharCliGetFactionCounter0() {
    return Ctx()->counterValues[0];
}
uint32_t CharCliGetFactionCounter1() {
    return Ctx()->counterValues[1];
}
uint32_t CharCliGetFactionCounter2() {
    return Ctx()->counterValues[2];
}
uint32_t CharCliGetFactionCounter3() {
    return Ctx()->counterValues[3];
}

uint32_t CharCliGetAppearanceFlags() {
    return Ctx()->statVisBits;
}

bool CharCliTestAppearanceFlag(uint32_t vis) {
    ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    return (Ctx()->statVisBits >> vis) & 1;
}

// Start with *iterator at 0 and call until -1. The iterator moves past the returned title: values
// 0, 5, 0, 7 give 1, then 3, then -1.
int32_t CharCliTitleEnum(uint32_t* iterator) {
    const TArray<CharTitle>& titles = Ctx()->titles;
    while (*iterator < titles.Count()) {
        uint32_t index = (*iterator)++;
        if (titles[index].word[TITLE_WORD_VALUE])
            return static_cast<int32_t>(index);
    }
    return -1;
}

const char16_t* CharCliTitleGetName(uint32_t index) {
    return TitleAt(index).text[0];
}

const char16_t* CharCliTitleGetDescription(uint32_t index) {
    return TitleAt(index).text[1];
}

// The pointer leads into the titles array, so don't keep it across a CharCliTitleSet, which may
// grow the array.
const CharTitle* CharCliTitleGetRecord(uint32_t index) {
    return &TitleAt(index);
}

// Unlike the getters that go through TitleAt, this accepts an index beyond the array and answers
// 0.
uint32_t CharCliTitleGetValue(uint32_t index) {
    const TArray<CharTitle>& titles = Ctx()->titles;
    return index < titles.Count() ? titles[index].word[TITLE_WORD_VALUE] : 0;
}

const CharLabelledPair* CharCliLabelGetRecord(uint32_t index) {
    const TArray<CharLabelledPair>& labels = Ctx()->labelledPairs;
    ASSERTMSG(index < labels.Count(), "index < m_count");
    return &labels[index];
}

const CharLabelledPair* CharCliLabelFind(uint32_t index) {
    const TArray<CharLabelledPair>& labels = Ctx()->labelledPairs;
    return index < labels.Count() ? &labels[index] : nullptr;
}

// Without the value, style is ignored and the record's own string is returned, which the next
// CharCliLabelSet of that index frees. A record only zeroed by growth has null text and reads as
// empty.
const char16_t* CharCliLabelGetText(uint32_t index, uint32_t style, bool withValue) {
    const CharLabelledPair* record = CharCliLabelGetRecord(index);
    const char16_t* label = record->text ? record->text : u"";
    if (!withValue)
        return label;
    // The formatted value lives in a scratch buffer of its own until the next recycle.
    const char16_t* value = CharCliFormatValue(record->flags, record->value);
    const char16_t* prefix = TextEncodeId(style ? TEXT_ID_LABEL_STYLED : TEXT_ID_LABEL_PLAIN);
    return TextConcat(prefix, TEXT_ID_LABEL_VALUE, TEXT_PARAM_CODED1, label, TEXT_PARAM_CODED2, value, TEXT_PARAM_END);
}

// With the decimal flag the value counts tenths: 125 is passed on as 12 and 5.
const char16_t* CharCliFormatValue(uint32_t flags, uint32_t value) {
    if (flags & LABEL_FLAG_DECIMAL)
        return TextEncode(TEXT_ID_DECIMAL, TEXT_PARAM_NUM1, value / 10, TEXT_PARAM_NUM2, value % 10, TEXT_PARAM_END);
    return TextEncode(TEXT_ID_NUMBER, TEXT_PARAM_NUM1, value, TEXT_PARAM_END);
}

uint32_t CharCliMapCountFirst() {
    return Ctx()->serverValuePair[0];
}

uint32_t CharCliMapCountSecond() {
    return Ctx()->serverValuePair[1];
}

// ---- Server messages --------------------------------------------------------------------

void CharCliStatSetAll(const uint32_t* values) {
    CharStat* stat = Ctx()->stat;
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        uint32_t previous = stat[i].reported;
        // Sets both numbers, so adds still pending are overwritten and their callback finds
        // nothing changed for this stat.
        stat[i] = {values[i], values[i]};
        // A stat that was 0 is filled in silently; only a change from a nonzero value is
        // announced.
        if (previous && previous != values[i])
            PostIndex(UI_MSG_STAT_CHANGED, i);
    }
}

void CharCliFactionCounterSet0(uint32_t value) {
    SetCounter(0, value);
}
void CharCliFactionCounterSet1(uint32_t value) {
    SetCounter(1, value);
}
void CharCliFactionCounterSet2(uint32_t value) {
    SetCounter(2, value);
}
void CharCliFactionCounterSet3(uint32_t value) {
    SetCounter(3, value);
}

void CharCliStatAdd(uint32_t stat, uint32_t delta) {
    if (stat >= CHAR_STATS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliStatAdd (stat %u): stat < CHAR_STATS", stat);
        return;
    }
    ChCliContext* context = Ctx();
    // A loss arrives as a wrapped unsigned delta: adding 0xFFFFFFFF lowers the value by 1. The
    // signed test below keeps losses from being shown as gains.
    context->stat[stat].value += delta;
    const ChCliBase* own = context->playerControlledChar;
    const CharChatOps* ops = CharCliChatGetOps();
    if (own && static_cast<int32_t>(delta) >= 0) {
        if (stat == 0)
            ops->showGain(own->m_agent, delta);
        else if (int32_t kind = GainKind(stat); kind >= 0)
            ops->showStatGain(own->m_agent, static_cast<uint32_t>(kind), delta);
    }
    // Only the first add schedules the callback; later ones join it, so +50 and +30 give one
    // change of 80. The mark is set before scheduling because the callback refuses to run without
    // it.
    if (!context->pendingStat) {
        context->pendingStat = 1;
        ops->callAfterActions(own ? own->m_agent : 0, CharCliPendingStatCallback, nullptr);
    }
}

void CharCliPendingStatCallback(void*) {
    ChCliContext* context = Ctx();
    // A reset between the schedule and the call has already dropped what was pending.
    if (context->pendingStat != 1) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CharCliPendingStatCallback: !context->pendingStat");
        return;
    }
    // Cleared before the broadcasts, so an add made by a listener schedules a callback of its own.
    --context->pendingStat;
    // Two passes: all stats are brought up to date before the first message, so a listener reading
    // several stats never sees a mix of old and new. Adds that cancel out, such as +5 and -5,
    // announce nothing.
    bool changed[CHAR_STATS] = {};
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        CharStat& stat = context->stat[i];
        changed[i] = stat.value != stat.reported;
        stat.reported = stat.value;
    }
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        if (!changed[i])
            continue;
        PostIndex(UI_MSG_STAT_CHANGED, i);
        if (i == STAT_WITH_CHAT_LINE) {
            uint32_t value = context->stat[i].reported;
            CharCliChatGetOps()->chatAddCoded(CHAR_STAT_CHAT_CHANNEL, TextEncode(CHAR_STAT_CHAT_TEXT, TEXT_PARAM_NUM1, value,
                                                                   TEXT_PARAM_NUM2, Tier(value), TEXT_PARAM_END));
        }
    }
}

void CharCliStatVisSet(uint32_t bits, uint32_t mask) {
    ChCliContext* context = Ctx();
    // Only the bits of the mask change, so a mask of 0 keeps the word whatever bits say.
    context->statVisBits = (bits & mask) | (context->statVisBits & ~mask);
    CharUiStatVis ui{mask, context->statVisBits};
    Post(UI_MSG_STAT_VIS_CHANGED, &ui);
}

void CharCliLabelSet(uint32_t index, uint32_t flags, uint32_t value, const char16_t* label) {
    if (!IndexAllowed("CharCliLabelSet", index))
        return;
    // New records come zeroed, so SetText starts from a null pointer, not from garbage.
    CharLabelledPair& record = ChCliGrowTo(Ctx()->labelledPairs, index);
    record.flags = flags;
    record.value = value;
    SetText(record.text, label);
}

void CharCliTitleSetValue(uint32_t title, uint32_t value) {
    TArray<CharTitle>& titles = Ctx()->titles;
    // A null description marks a record that growth created but CharCliTitleSet never filled;
    // values for such titles are dropped.
    if (title >= titles.Count() || !titles[title].text[1])
        return;
    titles[title].word[TITLE_WORD_VALUE] = value;
    PostIndex(UI_MSG_TITLE_CHANGED, title);
}

void CharCliTitleSet(uint32_t title, const uint32_t* words, const char16_t* name, const char16_t* description) {
    if (!IndexAllowed("CharCliTitleSet", title))
        return;
    // The reference stays good only until the array grows again, so the record is filled
    // completely before the broadcast lets other code run.
    CharTitle& record = ChCliGrowTo(Ctx()->titles, title);
    for (uint32_t w = 0; w < CHAR_STAT_WORDS_TITLE; ++w)
        record.word[w] = words[w];
    SetText(record.text[0], name);
    SetText(record.text[1], description);
    PostIndex(UI_MSG_TITLE_CHANGED, title);
}

void CharCliServerValuePairSet(uint32_t a, uint32_t b) {
    ChCliContext* context = Ctx();
    context->serverValuePair[0] = a;
    context->serverValuePair[1] = b;
    CharUiPair ui{a, b};
    Post(UI_MSG_MAP_COUNTERS, &ui);
}

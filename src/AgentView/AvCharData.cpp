// The per-agent character records: what the server reports about a character, kept with
// or without a view.
#include <cmath>
#include <new>
#include <vector>

#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

constexpr IAgentView::CharStat kStatFull = {0.0f, 0.0f, 1.0f, 1.0f, 0};
// The template copied into each new record and into each record being reset.
constexpr IAgentView::CCharData kInitial = {0, 0, 0, AV_CHAR_LEVEL_NONE, 0, 0, 0, {kStatFull, kStatFull}, 0};

// Indexed directly by agent id; a slot stays null until CharDataGet is first asked for that id.
std::vector<IAgentView::CCharData*> s_records;
// Holds the memory of the records. They are not freed one by one, only together at shutdown.
CSparePool s_pool;

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

const IAgentView::CCharData* CharDataInitial() {
    return &kInitial;
}

// Creates the record on first use: asking for agent 40 in an empty table grows it to 41 slots and
// fills the last. Growing moves only the pointers, so a record's address stays good until
// CharDataShutdown.
IAgentView::CCharData* CharDataGet(uint32_t agentId) {
    if (agentId >= s_records.size())
        s_records.resize(size_t{agentId} + 1, nullptr);
    ASSERTMSG(agentId < s_records.size(), "index < m_count");
    if (!s_records[agentId])
        s_records[agentId] = new (SparePoolAlloc(&s_pool, sizeof(IAgentView::CCharData), "IAgentView::CCharData"))
            IAgentView::CCharData(kInitial);
    return s_records[agentId];
}

// Unlike CharDataGet this creates nothing, and gives null for an id that has no record yet.
IAgentView::CCharData* CharDataFind(uint32_t agentId) {
    return agentId < s_records.size() ? s_records[agentId] : nullptr;
}

// The record keeps one byte of each value while the message carries the full arguments. It is
// written first, so a listener that reads it back finds the new professions.
void CharDataSetProfessions(IAgentView::CCharData* record, uint32_t agentId, uint32_t primary, uint32_t secondary) {
    record->primary = uint8_t(primary);
    record->secondary = uint8_t(secondary);
    AvUiCharProfessions ui{agentId, primary, secondary};
    FrameBroadcast(UI_MSG_AV_CHAR_PROFESSIONS, &ui, nullptr);
}

void CharDataSetLevel(IAgentView::CCharData* record, uint32_t agentId, uint32_t level) {
    record->level = uint8_t(level);
    AvUiCharValue ui{agentId, level};
    FrameBroadcast(UI_MSG_AV_CHAR_LEVEL, &ui, nullptr);
}

// With changedOnly set, a repeated death leaves the bars alone and only bits that differ are
// announced. Without it, all the bits of the notify mask are reported as changed.
void CharDataSetStatus(IAgentView::CCharData* record, uint32_t agentId, uint32_t status, bool notify, bool changedOnly) {
    const uint32_t old = record->status;
    const bool dead = status & AV_CHAR_STATUS_DEAD;
    // A death stops the bars where they are: nothing regenerates or waits to be applied.
    if (dead && !(changedOnly && (old & AV_CHAR_STATUS_DEAD))) {
        for (IAgentView::CharStat& stat : record->stats)
            stat.valueB = stat.rateB = 0.0f;
    }
    // Stored before the early returns, so a silent update still takes effect.
    record->status = status;
    if (!notify)
        return;
    const uint32_t changed = changedOnly ? (old ^ status) & AV_CHAR_STATUS_NOTIFY : AV_CHAR_STATUS_NOTIFY;
    if (!changed)
        return;
    AvUiCharStatus ui{agentId, status & AV_CHAR_STATUS_NOTIFY, changed};
    FrameBroadcast(UI_MSG_AV_CHAR_STATUS, &ui, nullptr);
}

// In an outpost the bar is also filled; elsewhere its value stays as it was.
void CharDataSetStatMax(IAgentView::CCharData* record, uint32_t stat, uint32_t maximum, bool outpost) {
    IAgentView::CharStat& s = record->stats[stat];
    s.maximum = maximum;
    if (outpost)
        s.valueB = 1.0f;
}

float CharStatClampedAdd(float* value, float change) {
    const float old = *value;
    if (!std::isfinite(change))
        return 0.0f;
    float next = old + change;
    if (next > 1.0f)
        next = 1.0f;
    const float floor = old <= 0.0f ? old : 0.0f;
    if (next < floor)
        next = floor;
    *value = next;
    return next - old;
}

float CharDataStatChange(IAgentView::CCharData* record, uint32_t stat, float change) {
    return CharStatClampedAdd(&record->stats[stat].valueB, change);
}

void CharDataGetStat(const IAgentView::CCharData* record, uint32_t stat, AvCharStatRecord* out) {
    ASSERTMSG(out, "stat");
    if (!record) {
        *out = {1.0f, 0, 0.0f, 0.0f, 0};
        return;
    }
    const IAgentView::CharStat& s = record->stats[stat];
    out->status = record->status;
    out->maximum = s.maximum;
    // The dead read as empty whatever values are still stored.
    if (record->status & AV_CHAR_STATUS_DEAD) {
        out->fraction = 0.0f;
        out->rateB = 0.0f;
        out->valueA = 1.0f;
        return;
    }
    // The lower of the two values is shown, so 0.8 and 0.5 give 0.5.
    out->fraction = Clamp01(s.valueA < s.valueB ? s.valueA : s.valueB);
    out->rateB = s.rateB;
    out->valueA = s.valueA < 0.0f ? 0.0f : s.valueA;
}

// These two fields outlive the reset, so they are saved before the template overwrites the record.
void CharDataResetRecord(IAgentView::CCharData* record) {
    const uint8_t unused = record->unused, pose = record->poseVariant;
    *record = kInitial;
    record->unused = unused;
    record->poseVariant = pose;
}

void CharDataReset(uint32_t agentId) {
    if (IAgentView::CCharData* record = CharDataFind(agentId))
        CharDataResetRecord(record);
}

void CharDataRegenerate(float dt) {
    for (size_t id = 1; id < s_records.size(); ++id) {
        IAgentView::CCharData* record = s_records[id];
        if (!record)
            continue;
        for (IAgentView::CharStat& s : record->stats) {
            if (s.rateB != 0.0f)
                CharStatClampedAdd(&s.valueB, s.rateB * dt);
            if (s.rateA != 0.0f)
                CharStatClampedAdd(&s.valueA, s.rateA * dt);
        }
    }
}

// The pointers go before the memory they point into. Each record handed out earlier is invalid
// from here on.
void CharDataShutdown() {
    std::vector<IAgentView::CCharData*>().swap(s_records);
    SparePoolFreeAll(&s_pool);
}

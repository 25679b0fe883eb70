// Tournaments: the two tables (the current one and, during a batch, the one being filled),
// the player's registrations, the brackets with their participants, and the one-line
// tournament notice.
#include <algorithm>
#include <cstdint>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnContext.h"

namespace {

constexpr uint32_t kRegNameUnits = 64;
constexpr uint32_t kTagUnits = 6;
// Registration statuses that may give a notice (1, 4, 6, 7, 8, 9, 10, 11, 12).
constexpr uint32_t kNoticeStatuses = 0x1FD2;

// Notice texts and kinds.
constexpr uint32_t kTextStarting = 59884;
constexpr uint32_t kTextRunningReady = 63053;
constexpr uint32_t kTextRunningParty = 59885;
constexpr uint32_t kTextRunning = 61782;
constexpr uint32_t kTextFinished = 59901;

// The two indexes are equal outside a batch. 366 points target at the other table, and 367 makes
// that table current.
bool Batching(const MsnState* state) {
    return state->current != state->target;
}

// Handlers write here and getters read the current table. Outside a batch they are the same one,
// so a single update shows at once.
MsnTournTable& Target(MsnState* state) {
    return state->tables[state->target];
}

// Gives null both for an index past the end and for an empty slot.
MsnTournRec* Find(MsnTournTable& table, uint32_t index) {
    return index < table.byIndex.size() ? table.byIndex[index].get() : nullptr;
}

MsnTournRec* FindCurrent(uint32_t index) {
    MsnState* state = MsnGet();
    return Find(state->tables[state->current], index);
}

// Puts the record at its own index, growing the table when needed.
void Store(MsnTournTable& table, std::unique_ptr<MsnTournRec> rec) {
    const uint32_t index = rec->rec.index;
    if (table.byIndex.size() <= index)
        table.byIndex.resize(index + 1);
    // A replacement leaves the count alone. With 3 records in 4 slots, storing index 5 gives 6
    // slots and a count of 4; storing it again keeps 4.
    if (!table.byIndex[index])
        ++table.count;
    table.byIndex[index] = std::move(rec);
}

void Free(MsnTournTable& table, uint32_t index) {
    if (Find(table, index)) {
        // The slot is emptied in place, since the position in the vector is the tournament's
        // index.
        table.byIndex[index].reset();
        --table.count;
    }
}

void BroadcastTournaments() {
    // During a batch the visible table has not changed, so nothing is sent; 367 sends one message
    // for the whole batch.
    if (!Batching(MsnGet()))
        MsnBroadcast(UI_MSG_MISSION_TOURNAMENTS, nullptr);
}

void BroadcastBattles() {
    MsnBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr);
}

// Removes the first registration of index (of type, or any type for 0); true when one was.
bool RemoveRegistration(uint32_t index, uint32_t type) {
    std::vector<MsnRegistration>& regs = MsnGet()->registrations;
    for (size_t i = 0; i < regs.size(); ++i) {
        if (regs[i].index == index && (!type || regs[i].type == type)) {
            // The last entry fills the gap, which is cheap but changes the order of the list.
            // Returning at once means the moved entry need not be tested here.
            regs[i] = regs.back();
            regs.pop_back();
            return true;
        }
    }
    return false;
}

bool RemoveRegistrations(uint32_t index) {
    bool any = false;
    // Type 0 matches every type, so this repeats until no registration of the index is left.
    while (RemoveRegistration(index, 0))
        any = true;
    return any;
}

// Reads the record of 368 and 371.
std::unique_ptr<MsnTournRec> ReadRecord(const void* record) {
    // The reads follow the record's layout, so their order must not change, even for fields that
    // are not used here.
    CRecord r(record);
    auto rec = std::make_unique<MsnTournRec>();
    MsnTournament& t = rec->rec;
    t.index = r.U32();
    t.kind = r.U32();
    t.nameText = r.U32();
    t.field4 = r.U32();
    const uint32_t elapsed = r.U32();
    t.field6 = r.U32();
    t.field7 = r.U32();
    t.duration = r.U32();
    t.field9 = r.U32();
    t.field10 = r.U32();
    t.number1 = r.U32();
    t.field12 = r.U32();
    t.number2 = r.U32();
    for (uint32_t& f : t.field14)
        f = r.U32();
    t.field19 = r.U32();
    t.field20 = r.U32();
    t.field21 = r.U32();
    t.field22 = r.U32();
    t.state = r.U32();
    // The record gives the time already passed, and the local start is worked back from it:
    // elapsed 40 at second 1000 gives 960.
    t.start = TimeGetSeconds() - elapsed;
    return rec;
}

bool IndexAllowed(uint32_t id, uint32_t index) {
    if (ConstCapAllows(CONST_CAP_TOURNAMENT, index))
        return true;
    // MsnRefuse returns true for a handled record, so it is negated to say that the index is not
    // allowed. The test comes before Store, which sizes the table by the index.
    return !MsnRefuse(id, "index < TOURNAMENTS");
}

// Opens a batch. The old table stays visible while 368 and its companions fill the other one.
bool On366(const void*, void*) {
    MsnState* state = MsnGet();
    if (Batching(state))
        return MsnRefuse(366, "!batching");
    // Swaps 0 and 1.
    state->target = state->current ^ 1;
    Target(state) = {};
    // Registrations have no second copy, so the old ones go now and those of the batch are visible
    // as they arrive.
    state->registrations.clear();
    return true;
}

// Closes the batch by making the filled table current. Pointers that getters gave out from the old
// table end here.
bool On367(const void*, void*) {
    MsnState* state = MsnGet();
    if (!Batching(state))
        return MsnRefuse(367, "batching");
    state->tables[state->current] = {};
    // This makes the two indexes equal again. It must come before the notice update, which does
    // nothing during a batch.
    state->current = state->target;
    BroadcastBattles();
    MsnBroadcast(UI_MSG_MISSION_TOURNAMENTS, nullptr);
    MissionCliTournamentNoticeUpdate();
    return true;
}

// Adds a tournament or replaces the one at its index; 371 differs in that it needs an existing
// one.
bool On368(const void* record, void*) {
    std::unique_ptr<MsnTournRec> rec = ReadRecord(record);
    if (!IndexAllowed(368, rec->rec.index))
        return true;
    Store(Target(MsnGet()), std::move(rec));
    BroadcastTournaments();
    MissionCliTournamentNoticeUpdate();
    return true;
}

bool On369(const void* record, void*) {
    const uint32_t index = CRecord(record).U32();
    MsnState* state = MsnGet();
    if (!Find(Target(state), index))
        return MsnRefuse(369, "tourn");
    // Registrations and tournament are both removed before the first broadcast, so a receiver that
    // asks back sees neither.
    const bool registered = RemoveRegistrations(index);
    Free(Target(state), index);
    // Without a registration the tournament could not give a notice, so the notice needs no
    // update.
    if (registered) {
        BroadcastBattles();
        MissionCliTournamentNoticeUpdate();
    }
    BroadcastTournaments();
    return true;
}

bool On370(const void* record, void*) {
    const uint32_t index = CRecord(record).U32();
    MsnTournRec* rec = Find(Target(MsnGet()), index);
    if (!rec)
        return MsnRefuse(370, "tourn");
    // The tournament itself stays; its brackets and the player's registrations for it go.
    rec->brackets.clear();
    RemoveRegistrations(index);
    BroadcastTournaments();
    MissionCliTournamentNoticeUpdate();
    return true;
}

bool On371(const void* record, void*) {
    std::unique_ptr<MsnTournRec> rec = ReadRecord(record);
    const uint32_t index = rec->rec.index;
    if (!IndexAllowed(371, index))
        return true;
    MsnState* state = MsnGet();
    if (!Find(Target(state), index))
        return MsnRefuse(371, "tourn");
    // The new record takes the place of the old one as a whole, and its brackets start empty.
    Store(Target(state), std::move(rec));
    BroadcastTournaments();
    MissionCliTournamentNoticeUpdate();
    return true;
}

void ReadRegistration(CRecord* r, MsnRegistration* reg) {
    reg->index = r->U32();
    reg->type = r->U32();
    reg->status = r->U32();
    char16_t name[kRegNameUnits];
    r->Text(name, kRegNameUnits);
    StrCopy(reg->name, name, 32);
}

bool On372(const void* record, void*) {
    CRecord r(record);
    MsnRegistration reg{};
    ReadRegistration(&r, &reg);
    // Repeats are not filtered. Lookups by index take the first match in the list.
    MsnGet()->registrations.push_back(reg);
    BroadcastBattles();
    MissionCliTournamentNoticeUpdate();
    return true;
}

bool On373(const void* record, void*) {
    CRecord r(record);
    const uint32_t index = r.U32();
    const uint32_t type = r.U32();
    // A type of 0 in the record removes the first registration of the index, whatever its type.
    if (RemoveRegistration(index, type)) {
        BroadcastBattles();
        MissionCliTournamentNoticeUpdate();
    }
    return true;
}

bool On374(const void* record, void*) {
    CRecord r(record);
    MsnRegistration reg{};
    ReadRegistration(&r, &reg);
    for (MsnRegistration& existing : MsnGet()->registrations) {
        // Only the index is compared, so the type is overwritten along with the status and name.
        // Without a match nothing is added.
        if (existing.index == reg.index) {
            existing = reg;
            BroadcastBattles();
            MissionCliTournamentNoticeUpdate();
            return true;
        }
    }
    return true;
}

// Collects one participant. The record does not say which bracket it belongs to; the 376 that
// follows the participants does.
bool On375(const void* record, void*) {
    CRecord r(record);
    MsnParticipant p{};
    p.field1 = r.U32();
    char16_t name[kRegNameUnits];
    r.Text(name, kRegNameUnits);
    StrCopy(p.name, name, 32);
    char16_t tag[kTagUnits];
    r.Text(tag, kTagUnits);
    StrCopy(p.tag, tag, 5);
    const uint32_t field4 = r.U32();
    // 0xFFFF stands for no value and becomes -1; other words, such as 7, are kept as they are.
    p.field4 = field4 == 0xFFFF ? -1 : static_cast<int32_t>(field4);
    for (uint32_t& f : p.field5)
        f = r.U32();
    p.field9 = r.U32();
    p.field10 = r.U32();
    for (uint32_t& f : p.field11)
        f = r.U32();
    p.field15 = r.U32();
    p.field16 = r.U32();
    for (uint32_t& f : p.field17)
        f = r.U32();
    p.field20 = r.U32();
    MsnGet()->pending.push_back(p);
    return true;
}

bool On376(const void* record, void*) {
    CRecord r(record);
    const uint32_t index = r.U32();
    const uint32_t bracket = r.U32();
    const uint32_t version = r.U32();
    MsnState* state = MsnGet();
    // Taken before the tournament is looked up. Should the lookup fail, these participants are
    // dropped and do not slip into the next bracket.
    std::vector<MsnParticipant> pending = std::move(state->pending);
    state->pending.clear();
    MsnTournRec* rec = Find(Target(state), index);
    if (!rec)
        return true;
    // Creates the bracket on its first arrival and reuses it later.
    MsnBracket& slot = rec->brackets[bracket];
    // The arrival time starts the quiet and stale periods that MissionCliTournamentBracketRequest
    // measures.
    slot.time = TimeGetMs();
    slot.version = version;
    slot.participants = std::move(pending);
    for (size_t i = 0; i < slot.participants.size(); ++i)
        slot.participants[i].position = static_cast<uint32_t>(i + 1);
    UiMsgMissionBracket msg{index, bracket};
    MsnBroadcast(UI_MSG_MISSION_TOURNAMENT_BRACKET, &msg);
    return true;
}

const GameMsgHandler kHandlers[] = {
    {366, On366}, {367, On367}, {368, On368}, {369, On369}, {370, On370}, {371, On371},
    {372, On372}, {373, On373}, {374, On374}, {375, On375}, {376, On376},
};

// Whether a tournament of this kind is shown on a map of this kind word.
bool KindAllows(uint32_t kind, uint32_t mapKind) {
    // Kind 1 needs map kind 4 and kind 0 needs map kind 15; other kinds pass on either.
    if (kind == 1)
        return mapKind == 4;
    if (kind == 0)
        return mapKind == 15;
    return true;
}

const MsnRegistration* NoticeRegistration(uint32_t index) {
    for (const MsnRegistration& reg : MsnGet()->registrations) {
        // The first registration of the index decides, even if a later one has a fitting status.
        // The limit of 32 keeps the shift defined. Status 4 shifts the mask to 0x1FD, whose low
        // bit is set; status 5 gives 0xFE and no notice.
        if (reg.index == index)
            return reg.status < 32 && (kNoticeStatuses >> reg.status & 1) ? &reg : nullptr;
    }
    return nullptr;
}

bool PartyAnswer(bool (*op)()) {
    // An operation that is not set counts as no.
    return op && op();
}

// The notice of a tournament, or null when its state gives none.
const char16_t* NoticeText(const MsnTournament& t, const MsnRegistration& reg, uint32_t* kind) {
    const char16_t* name = TextEncodeId(t.nameText);
    switch (t.state) {
        case 1: *kind = 4; return TextEncode(kTextStarting, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
        case 2: {
            uint32_t text = kTextRunning;
            *kind = 5;
            const MsCliOps* ops = MsCliGetOps();
            // Status 1 wins over the party's state. Otherwise the party text is used when the
            // party test says yes, with kind 6 for its leader while the mode is on and kind 4 for
            // the rest. Failing both, the plain text keeps kind 5.
            if (reg.status == 1) {
                text = kTextRunningReady;
                *kind = 4;
            } else if (PartyAnswer(ops->partyTestModeOrState)) {
                text = kTextRunningParty;
                *kind = PartyAnswer(ops->partyIsModeOn) && PartyAnswer(ops->partyIsLeader) ? 6 : 4;
            }
            // Held in a local so that the characters last until TextEncode has read them.
            const std::u16string regName = MsnLiteral(reg.name);
            const char16_t* description = ConstTournamentGetDescription(t.kind, t.number1, t.number2);
            return TextEncode(text, TEXT_PARAM_NUM1, t.number1, TEXT_PARAM_NUM2, t.number2, TEXT_PARAM_CODED1, name,
                              TEXT_PARAM_LIT2, regName.c_str(), TEXT_PARAM_CODED3, description, TEXT_PARAM_END);
        }
        case 3: {
            *kind = 4;
            const char16_t* description = ConstTournamentGetDescription(t.kind, t.number1, t.number2);
            return TextEncode(kTextFinished, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED2, description, TEXT_PARAM_NUM1,
                              t.number1, TEXT_PARAM_NUM2, t.number2, TEXT_PARAM_END);
        }
        // Other states give no text, and the caller then passes over the tournament.
        default: return nullptr;
    }
}

}  // namespace

uint32_t MsnTournHandlers(const GameMsgHandler** out) {
    *out = kHandlers;
    return sizeof(kHandlers) / sizeof(kHandlers[0]);
}

const MsnTournament* MissionCliTournamentGet(uint32_t index) {
    const MsnTournRec* rec = FindCurrent(index);
    return rec ? &rec->rec : nullptr;
}

// Walks the filled slots of the current table, starting from a cursor of 0. With slots 0 and 3
// filled out of 4, it returns slot 0 and cursor 1, then slot 3 and cursor 4, then null.
const MsnTournament* MissionCliTournamentNext(uint32_t* cursor) {
    MsnState* state = MsnGet();
    const MsnTournTable& table = state->tables[state->current];
    for (uint32_t i = *cursor; i < table.byIndex.size(); ++i) {
        if (table.byIndex[i]) {
            *cursor = i + 1;
            return &table.byIndex[i]->rec;
        }
    }
    *cursor = static_cast<uint32_t>(table.byIndex.size());
    return nullptr;
}

uint32_t MissionCliTournamentCount() {
    MsnState* state = MsnGet();
    // Counts filled slots, so it can be lower than the size of the table. During a batch it is
    // still the old table's count.
    return state->tables[state->current].count;
}

// Gives the type of the first registration for the index, with 0 meaning none was found.
uint32_t MissionCliTournamentRegistration(uint32_t index) {
    for (const MsnRegistration& reg : MsnGet()->registrations) {
        if (reg.index == index)
            return reg.type;
    }
    return 0;
}

uint32_t MissionCliTournamentGetPlayerInstance(uint32_t index) {
    return MissionCliTournamentRegistration(index);
}

// The position is an offset from 0. An unknown tournament or bracket, or an offset past the end,
// gives null.
const MsnParticipant* MissionCliTournamentParticipant(uint32_t index, uint32_t bracket, uint32_t position) {
    const MsnTournRec* rec = FindCurrent(index);
    if (!rec)
        return nullptr;
    auto it = rec->brackets.find(bracket);
    if (it == rec->brackets.end() || position >= it->second.participants.size())
        return nullptr;
    return &it->second.participants[position];
}

uint32_t MissionCliTournamentBracketCount(uint32_t index, uint32_t bracket) {
    const MsnTournRec* rec = FindCurrent(index);
    if (!rec)
        return 0;
    // Uses find because operator[] would create an empty bracket just by asking.
    auto it = rec->brackets.find(bracket);
    return it == rec->brackets.end() ? 0 : static_cast<uint32_t>(it->second.participants.size());
}

// Asks the server for a bracket, telling it which version is held. Version 0 goes out when nothing
// is held or the copy is stale.
void MissionCliTournamentBracketRequest(uint32_t index, uint32_t bracket) {
    MsnTournRec* rec = FindCurrent(index);
    if (!rec)
        return;
    uint32_t version = 0;
    auto it = rec->brackets.find(bracket);
    if (it != rec->brackets.end()) {
        MsnBracket& slot = it->second;
        const uint32_t now = TimeGetMs();
        const uint32_t since = now - slot.time;
        // A bracket that arrived or was asked for a moment ago is not asked for again. One that is
        // not held yet has no time to compare, so its request goes out.
        if (since < MSN_BRACKET_QUIET_MS)
            return;
        version = since >= MSN_BRACKET_STALE_MS ? 0 : slot.version;
        // Asking restarts the quiet period even before an answer comes.
        slot.time = now;
    }
    const uint32_t words[] = {CLI_MSG_MISSION_BRACKET_REQUEST, index, bracket & 0xFFFF, version & 0xFF};
    MsnSend(words, 4);
}

// Picks the one tournament notice to show: among the registered tournaments that fit the map and
// have a text, the one with the least time left. Handlers call it after their changes, so it works
// from the new state.
void MissionCliTournamentNoticeUpdate() {
    MsnState* state = MsnGet();
    // The tables and registrations are half filled during a batch; 367 calls again once it is
    // closed.
    if (Batching(state))
        return;
    const uint32_t mapKind = MissionCliGetMapKind();
    const char16_t* found = nullptr;
    UiMsgMissionTournamentNotice msg{};
    if (mapKind == 4 || mapKind == 15) {
        const uint32_t now = TimeGetSeconds();
        for (const auto& rec : state->tables[state->current].byIndex) {
            if (!rec || !KindAllows(rec->rec.kind, mapKind))
                continue;
            const MsnTournament& t = rec->rec;
            const MsnRegistration* reg = NoticeRegistration(t.index);
            if (!reg)
                continue;
            // Widened to 64 bits so that the sum cannot wrap and a passed end is negative. Start
            // 960 and duration 100 leave 60 at second 1000, and -40 at 1100, which becomes 0
            // below.
            const int64_t left = static_cast<int64_t>(t.start) + t.duration - now;
            const uint32_t seconds = left > 0 ? static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)) : 0;
            // On a tie the earlier index stays.
            if (found && seconds >= msg.secondsLeft)
                continue;
            uint32_t kind = 0;
            // The best choice changes only when there is a text, so a tournament without one
            // cannot push out another.
            if (const char16_t* text = NoticeText(t, *reg, &kind)) {
                found = text;
                msg = {text, kind, t.index, seconds};
            }
        }
    }
    state = MsnGet();
    if (found) {
        // Remembers that a notice is up, so that a later update knows there is one to take down.
        state->tournFlags |= MSN_TOURN_NOTICE_SHOWN;
        MsnBroadcast(UI_MSG_MISSION_TOURNAMENT_NOTICE, &msg);
    } else if (state->tournFlags & MSN_TOURN_NOTICE_SHOWN) {
        // Cleared here so that the empty notice is sent once and not on every update that finds
        // nothing.
        state->tournFlags &= ~MSN_TOURN_NOTICE_SHOWN;
        UiMsgMissionTournamentNotice none{};
        MsnBroadcast(UI_MSG_MISSION_TOURNAMENT_NOTICE, &none);
    }
}

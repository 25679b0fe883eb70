// The teams of a game map with their account or guild identity and coloured notices, and
// the score boxes with their timers.
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnContext.h"

namespace {

constexpr uint32_t kTeamNameUnits = 20;
constexpr uint32_t kGuildNameUnits = 32;
constexpr uint32_t kTagUnits = 6;
constexpr uint32_t kScoreTextUnits = 122;

// Texts of the team names.
constexpr uint32_t kTextNoTeam = 3;
constexpr uint32_t kTextAccountTeam = 8;
constexpr uint32_t kTextGuildTeam = 2654;
constexpr uint32_t kTextTeam = 2656;
// The second line of notices 16 and 17, with the stored number.
constexpr uint32_t kTextNumber = 2652;

MsnTeam* ByParty(uint32_t partyId) {
    MsnState* state = MsnGet();
    auto it = state->teamByParty.find(partyId);
    return it == state->teamByParty.end() ? nullptr : it->second;
}

// Several parties may share a token, and skip says how many matches to pass over.
MsnTeam* ByToken(uint32_t token, uint32_t skip = 0) {
    for (const auto& team : MsnGet()->teams) {
        // The counter drops on a match alone: with skip 1 the first match lowers it to 0 and the
        // second is returned.
        if (team->token == token && !skip--)
            return team.get();
    }
    return nullptr;
}

// Only a game map has teams. The tables outlive the map, and a window or a gadget message
// may still ask after the server moved the player on: outside a game map there is none.
bool TeamsShown() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// The team of a getter.
MsnTeam* GetterTeam(uint32_t partyId) {
    return TeamsShown() ? ByParty(partyId) : nullptr;
}

bool On390(const void* record, void*) {
    // Nothing is broadcast here; On399 reads the number when it builds a notice.
    MsnGet()->teamNumber = CRecord(record).U32();
    return true;
}

// Adds the account identity to a team that 428 has already announced. The record is read into
// locals first, so a refusal leaves the team unchanged.
bool On427(const void* record, void*) {
    CRecord r(record);
    const uint32_t partyId = r.U32();
    const uint32_t valueA = r.U32();
    const uint32_t valueB = r.U32();
    char16_t name[kTeamNameUnits];
    r.Text(name, kTeamNameUnits);
    MsnTeam* team = ByParty(partyId);
    if (!team)
        return MsnRefuse(427, "party");
    if (!(team->flags & TEAM_PARTY_FLAG_ACCOUNT))
        return MsnRefuse(427, "party->flags & TEAM_PARTY_FLAG_ACCOUNT");
    // Made on first arrival, so a null account means the identity is still to come. A later 427
    // overwrites it in place.
    if (!team->account)
        team->account = std::make_unique<MsnTeamAccount>();
    team->account->valueA = valueA;
    team->account->valueB = valueB;
    StrCopy(team->account->name, name, kTeamNameUnits);
    return true;
}

bool On428(const void* record, void*) {
    CRecord r(record);
    auto team = std::make_unique<MsnTeam>();
    team->partyId = r.U32();
    team->token = r.U32();
    team->flags = r.U32();
    team->color = r.U32();
    team->territory = r.U32();
    r.Text(team->name, kTeamNameUnits);
    MsnState* state = MsnGet();
    // Asks with count because operator[] would insert a null entry. The first team of a party
    // stays and a repeat is refused.
    if (state->teamByParty.count(team->partyId))
        return MsnRefuse(428, "!m_tableByPartyId[partyId]");
    // The plain pointer is taken before team is moved from. It stays valid as the vector grows,
    // since growth moves the owning pointers and not the teams.
    state->teamByParty[team->partyId] = team.get();
    state->teams.push_back(std::move(team));
    return true;
}

// The guild counterpart of On427: it needs the team from 428 and the guild flag, and changes
// nothing when it refuses.
bool On429(const void* record, void*) {
    CRecord r(record);
    const uint32_t partyId = r.U32();
    uint32_t emblem[7];
    for (uint32_t& e : emblem)
        e = r.U32();
    const uint32_t valueA = r.U32();
    const uint32_t valueB = r.U32();
    char16_t name[kGuildNameUnits];
    r.Text(name, kGuildNameUnits);
    char16_t tag[kTagUnits];
    r.Text(tag, kTagUnits);
    MsnTeam* team = ByParty(partyId);
    if (!team)
        return MsnRefuse(429, "party");
    if (!(team->flags & TEAM_PARTY_FLAG_GUILD))
        return MsnRefuse(429, "party->flags & TEAM_PARTY_FLAG_GUILD");
    if (!team->guild)
        team->guild = std::make_unique<MsnTeamGuild>();
    MsnTeamGuild& guild = *team->guild;
    guild.valueA = valueA;
    guild.valueB = valueB;
    // The size is that of the local array, seven words, so guild.emblem must hold at least as
    // many.
    memcpy(guild.emblem, emblem, sizeof(emblem));
    StrCopy(guild.name, name, kGuildNameUnits);
    StrCopy(guild.tag, tag, 5);
    return true;
}

// ---- Team notices --------------------------------------------------------------------------

// OWN_RED: red for the own team, else white for an observer, else green.
enum NoticeColor : uint8_t { RED, BASE, RED_WHEN_OWN, WHITE, OWN_RED };

// The text ids of one notice type by viewer: an observer, a player of the team concerned, or
// another player. Type 6, for example, shows 2639 to the own team and nothing to other players.
struct NoticeRow {
    uint32_t observer;  // 0: none
    bool observerName;  // the observer's text takes the colour's name
    uint32_t own;
    uint32_t other;
    bool otherName;
    uint32_t second;
    NoticeColor color;
};

// Rows by type; type 13 and the zero cells show nothing.
constexpr NoticeRow kNotices[] = {
    {0, false, 2628, 0, false, 0, RED},
    {0, false, 2629, 0, false, 0, RED},
    {2632, true, 2630, 2631, false, 0, BASE},
    {54520, true, 37712, 54519, false, 0, BASE},
    {2638, true, 2636, 2638, true, 0, BASE},
    {2635, true, 2633, 2634, false, 0, BASE},
    {2640, true, 2639, 0, false, 0, RED_WHEN_OWN},
    {2641, false, 2641, 2641, false, 0, WHITE},
    {2642, false, 2642, 2642, false, 0, WHITE},
    {2645, true, 2643, 2644, false, 0, BASE},
    {28139, false, 28139, 28139, false, 0, BASE},
    {54747, true, 54746, 54745, false, 0, OWN_RED},
    {58608, false, 58608, 58608, false, 0, OWN_RED},
    {0, false, 0, 0, false, 0, BASE},
    {2646, false, 2646, 2646, false, 2653, WHITE},
    {2647, false, 2647, 2647, false, 0, WHITE},
    {2649, true, 2648, 0, false, 0, BASE},
    {2651, true, 2650, 0, false, 0, BASE},
};

// Turns a row's rule into a colour. The caller works out base, which BASE returns as it is and
// RED_WHEN_OWN returns for other teams.
uint32_t Color(NoticeColor rule, uint32_t base, bool own, bool observer) {
    switch (rule) {
        case RED: return MSN_COLOR_RED;
        case RED_WHEN_OWN: return own ? MSN_COLOR_RED : base;
        case WHITE: return MSN_COLOR_WHITE;
        // The own team is tested first, so an observer whose own team matches gets red and not
        // white.
        case OWN_RED: return own ? MSN_COLOR_RED : observer ? MSN_COLOR_WHITE : MSN_COLOR_GREEN;
        case BASE: break;
    }
    return base;
}

// Shows a team notice: the type picks the row, the viewer picks the text in it, and the team gives
// the colour and its name. Types without a text for this viewer end quietly as handled.
bool On399(const void* record, void*) {
    CRecord r(record);
    const uint32_t type = r.U32();
    const uint32_t token = r.U32();
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return MsnRefuse(399, "context->map == MISSION_MAP_GAME");
    // The table has rows 0 to 17; a higher type is ignored without a log line.
    if (type >= sizeof(kNotices) / sizeof(kNotices[0]))
        return true;
    const NoticeRow& row = kNotices[type];
    const MsnTeam* team = ByToken(token);
    const MsCliOps* ops = MsCliGetOps();
    // The party operation may be absent. Then there is no own team, and a player sees the texts
    // meant for others.
    const MsnTeam* ownTeam = ops->partyGetPlayerParty ? ByParty(ops->partyGetPlayerParty()) : nullptr;
    // Tokens are compared and not party ids, so another party with the same token counts as the
    // own team.
    const bool own = team && ownTeam && team->token == ownTeam->token;
    const bool observer = MissionCliIsObserver();

    uint32_t text;
    bool withName;
    if (observer) {
        // In type 4 an observer whose own team is concerned gets the player's text 2636 without a
        // colour name. Any other observer gets 2638 with the name.
        text = type == 4 && own ? row.own : row.observer;
        withName = row.observerName && !(type == 4 && own);
    } else {
        // Texts for the own team are encoded without a colour name, whatever the row says.
        text = own ? row.own : row.other;
        withName = !own && row.otherName;
    }
    if (!text)
        return true;

    uint32_t base;
    // A player sees green for the own team and red for others. An observer sees the light form of
    // the team's colour, or green when the team or its colour is missing.
    if (!observer || !team)
        base = own || observer ? MSN_COLOR_GREEN : MSN_COLOR_RED;
    else
        base = team->color ? ConstColorGetArgbLight(team->color) : MSN_COLOR_GREEN;
    // A missing team or colour falls back to the no-team text, so the encoded parameter still has
    // a text id.
    const uint32_t colorName = team && team->color ? ConstColorGetName(team->color) : kTextNoTeam;

    const char16_t* coded = withName ? TextEncode(text, TEXT_PARAM_CODED1, TextEncodeId(colorName), TEXT_PARAM_END)
                                     : TextEncodeId(text);
    const char16_t* second = row.second ? TextEncodeId(row.second) : nullptr;
    // Rows 16 and 17 have no second text of their own. The own team gets the number there, except
    // on map kinds 0, 3 and 16, where the line stays empty.
    if ((type == 16 || type == 17) && own && !observer) {
        const uint32_t mapKind = MissionCliGetMapKind();
        if (mapKind != 0 && mapKind != 3 && mapKind != 16)
            second = TextEncode(kTextNumber, TEXT_PARAM_NUM1, MsnGet()->teamNumber, TEXT_PARAM_END);
    }
    // The message lives on the stack, so a receiver may use its address during the broadcast but
    // must not keep it.
    UiMsgNoticeLine msg{coded, second, 0, -1.0f, Color(row.color, base, own, observer)};
    MsnBroadcast(UI_MSG_NOTICE_LINE, &msg);
    return true;
}

// ---- Scores --------------------------------------------------------------------------------

MsnScore* Score(uint32_t index) {
    MsnState* state = MsnGet();
    return index < state->scores.size() ? state->scores[index].get() : nullptr;
}

bool On421(const void* record, void*) {
    CRecord r(record);
    // The low byte alone is used, which keeps the index within 0 to 255 and the list within 256
    // slots: 0x105 becomes 5.
    const uint32_t index = r.U32() & 0xFF;
    auto score = std::make_unique<MsnScore>();
    MsnScoreRec& rec = score->rec;
    rec.flags = r.S8();
    rec.limit = r.U32();
    char16_t text[kScoreTextUnits];
    r.Text(text, kScoreTextUnits);
    // Copied into the score before the same buffer is used for the second text.
    score->text1 = text;
    rec.value1 = r.U32();
    r.Text(text, kScoreTextUnits);
    score->text2 = text;
    rec.value2 = r.U32();
    rec.value3 = r.U32();
    rec.value4 = r.U32();
    // The pointers lead into the score's own strings. The score stays where it is on the heap when
    // its owner moves, so they hold as long as the strings are not changed.
    rec.text1 = score->text1.c_str();
    rec.text2 = score->text2.c_str();
    if (rec.flags & MSN_SCORE_TIMER) {
        rec.flags |= MSN_SCORE_RUNNING;
        // While the timer runs, this field holds its start time; while it is stopped, it holds the
        // time already counted. The running flag tells which, so the two must change together.
        score->timer = TimeGetMs();
    }
    MsnState* state = MsnGet();
    if (state->scores.size() <= index)
        state->scores.resize(index + 1);
    // A box already at this index is freed and replaced.
    state->scores[index] = std::move(score);
    UiMsgMissionScore msg{index, &state->scores[index]->rec};
    MsnBroadcast(UI_MSG_MISSION_SCORE, &msg);
    return true;
}

bool On422(const void* record, void*) {
    const uint32_t index = CRecord(record).U32();
    if (!Score(index))
        return true;
    // The slot is emptied and not erased, because erasing would shift the indexes of the boxes
    // after it.
    MsnGet()->scores[index].reset();
    UiMsgMissionScoreRemoved msg{index};
    MsnBroadcast(UI_MSG_MISSION_SCORE_REMOVED, &msg);
    return true;
}

bool On423(const void* record, void*) {
    MsnScore* score = Score(CRecord(record).U32());
    // A timer that already runs is left alone, since the sum below would take its start time for a
    // counted time.
    if (score && (score->rec.flags & MSN_SCORE_TIMER) && !(score->rec.flags & MSN_SCORE_RUNNING)) {
        score->rec.flags |= MSN_SCORE_RUNNING;
        // Turns the counted time into a start time: stopped at 5000 and resumed at 90000 gives
        // 85000, so 5000 ms have passed at that moment.
        score->timer = TimeGetMs() - score->timer;
    }
    return true;
}

bool On424(const void* record, void*) {
    CRecord r(record);
    MsnScore* score = Score(r.U32());
    const uint32_t value = r.U32();
    if (score && (score->rec.flags & MSN_SCORE_TIMER) && (score->rec.flags & MSN_SCORE_RUNNING)) {
        score->rec.flags &= ~MSN_SCORE_RUNNING;
        // The stopped value comes from the record and not from the local clock, so the box shows
        // what the server counted.
        score->timer = value;
    }
    return true;
}

const GameMsgHandler kHandlers[] = {
    {390, On390}, {399, On399}, {421, On421}, {422, On422}, {423, On423},
    {424, On424}, {427, On427}, {428, On428}, {429, On429},
};

}  // namespace

uint32_t MsnTeamHandlers(const GameMsgHandler** out) {
    *out = kHandlers;
    return sizeof(kHandlers) / sizeof(kHandlers[0]);
}

// Builds the name from the best identity at hand: account, then guild, then the team's own name.
// Outside a game map, or for an unknown party, it gives the no-team text.
const char16_t* MissionCliTeamGetName(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    if (!team)
        return TextEncodeId(kTextNoTeam);
    // A flagged team whose identity has not arrived yet shows its own name.
    if ((team->flags & TEAM_PARTY_FLAG_ACCOUNT) && team->account) {
        // The filtered copy is a local, because its characters must outlive the TextEncode call
        // that reads them.
        const std::u16string name = MsnLiteral(team->account->name);
        return TextEncode(kTextAccountTeam, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
    }
    if ((team->flags & TEAM_PARTY_FLAG_GUILD) && team->guild) {
        const std::u16string name = MsnLiteral(team->guild->name);
        const std::u16string tag = MsnLiteral(team->guild->tag);
        return TextEncode(kTextGuildTeam, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_LIT2, tag.c_str(), TEXT_PARAM_END);
    }
    const std::u16string name = MsnLiteral(team->name);
    return TextEncode(kTextTeam, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
}

uint32_t MissionCliTeamGetColor(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    return team ? team->color : 0;
}

// Value A or B of the account or guild identity (0 while it has not arrived).
uint32_t MissionCliTeamGetValueA(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    if (!team)
        return 0;
    // The account flag decides first. A team with both flags gives 0 until its account arrives,
    // even if the guild is known; MissionCliTeamGetName would move on to the guild instead.
    if (team->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return team->account ? team->account->valueA : 0;
    if (team->flags & TEAM_PARTY_FLAG_GUILD)
        return team->guild ? team->guild->valueA : 0;
    return 0;
}

// Chooses between account and guild by the same rule as value A, so both values come from one
// identity.
uint32_t MissionCliTeamGetValueB(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    if (!team)
        return 0;
    if (team->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return team->account ? team->account->valueB : 0;
    if (team->flags & TEAM_PARTY_FLAG_GUILD)
        return team->guild ? team->guild->valueB : 0;
    return 0;
}

// Rank is value A and rating is value B of whichever identity the flags select.
uint32_t MissionCliTeamGetRank(uint32_t partyId) {
    return MissionCliTeamGetValueA(partyId);
}

uint32_t MissionCliTeamGetRating(uint32_t partyId) {
    return MissionCliTeamGetValueB(partyId);
}

// Needs both the emblem flag and an arrived guild, else null. The pointer leads into the guild
// record, where a later 429 changes the words in place.
const uint32_t* MissionCliTeamGetEmblem(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    return team && (team->flags & TEAM_PARTY_FLAG_EMBLEM) && team->guild ? team->guild->emblem : nullptr;
}

uint32_t MissionCliTeamGetTerritory(uint32_t partyId) {
    const MsnTeam* team = GetterTeam(partyId);
    return team ? team->territory : MSN_TERRITORY_NONE;
}

uint32_t MissionCliTeamGetCount() {
    if (!TeamsShown())
        return 0;
    return static_cast<uint32_t>(MsnGet()->teams.size());
}

// Raising skip from 0 until this returns false walks the parties that share a token. On failure
// partyId is set to 0.
bool MissionCliTeamFromToken(uint32_t token, uint32_t skip, uint32_t* partyId) {
    const MsnTeam* team = TeamsShown() ? ByToken(token, skip) : nullptr;
    *partyId = team ? team->partyId : 0;
    return team != nullptr;
}

void MissionCliGetTeams(TArray<uint32_t>* tokens) {
    if (!TeamsShown())
        return;
    // Tokens are added behind what the caller's array already holds, and a token shared by two
    // parties appears twice.
    for (const auto& team : MsnGet()->teams)
        tokens->Append(team->token);
}

// Looks in the table directly, without the game map test that the getters make.
bool MissionCliValidateTeam(uint32_t token) {
    return ByToken(token) != nullptr;
}

uint32_t MissionCliScoreGetTime(uint32_t index) {
    const MsnScore* score = Score(index);
    if (!score || !(score->rec.flags & MSN_SCORE_TIMER))
        return 0;
    // The flag is handed on with the timer because it decides whether the value is a start time or
    // a counted time.
    return MsnTimeShown(score->rec.flags & MSN_SCORE_RUNNING, score->timer, score->rec.limit);
}

/*
 * Remembers each guild request until its answer arrives and turns that answer into something the
 * player sees. GuildTransactionAdd stores a record under a fresh id and then calls the guild
 * client; GuildTransactionComplete finds the record by that id, takes it out and shows a chat line
 * for result 0 or an error dialog otherwise. Both work on the one manager behind s_transactionMgr,
 * so GuildTransactionCreate has to run before the first add, while an answer without a manager is
 * dropped. The texts come from tables indexed by transaction type.
 */
#include "Ui/Game/Guild/GuildTransaction.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"

namespace {

struct Record {
    uint32_t type;
    uint32_t id;
    char16_t text[GUILD_TRANSACTION_TEXT_CHARS];
};

struct CGuildTransactionMgr {
    uint32_t m_nextId = 1;
    std::vector<Record> m_pending;  // unordered: a finished one takes the last one's place
};

CGuildTransactionMgr* s_transactionMgr = nullptr;

constexpr uint32_t TEXT_GENERIC_FAILURE = 617, TEXT_BUSY = 71292, TEXT_DISBAND_FAILED = 641;
constexpr uint32_t RESULT_BUSY = 11;
// The membership sound: its coded file reference.
constexpr char16_t kJoinSound[] = {0x11EB, 0x0102, 0};

// Indexed by GuildTransactionType, so the order must follow the enum: TRANSACTION_KICK is 13 and
// gets 1849. An entry left off the end would still compile, as 0.
constexpr uint32_t kSuccessText[TRANSACTIONS] = {TEXT_ID_NONE, 1836, 1837, 27934, 1846, 1845, 27935,
                                                 27932,        27933, 1840, 1841,  1847, 1848, 1849,
                                                 27936,        27937, 1851, 27938, 27939};
constexpr uint32_t kTransactionName[TRANSACTIONS] = {TEXT_ID_NONE, 595, 596, 605, 593, 592,   599,  594, 607, 598,
                                                     600,          602, 603, 604, 610, 624, 606, 27532, 27533};

// One result code and the text that explains it for a given transaction type.
struct FailureRow {
    uint32_t result, text;
};
struct FailureRows {
    const FailureRow* rows;
    uint32_t count;
};
constexpr FailureRow kDemote[] = {{25, 619}, {26, 620}, {29, 621}};
constexpr FailureRow kMakeLeader[] = {{25, 622}, {26, 623}};
constexpr FailureRow kDisband[] = {{10, 1852}, {19, 643}};
constexpr FailureRow kAnswerInvite[] = {{3, 34372}, {17, 642}};
constexpr FailureRow kAnswerMemberInvite[] = {{17, 1835}};
constexpr FailureRow kInviteGuild[] = {{3, 1842}, {4, 32230}, {5, 1843},  {6, 32926},  {7, 28236},
                                       {13, 28234}, {15, 28235}, {22, 31698}, {23, 28237}, {25, 632}};
constexpr FailureRow kInvite[] = {{12, 629}, {14, 625}, {15, 626}, {16, 628}, {18, 627},
                                  {21, 630}, {23, 631}, {25, 632}, {26, 633}};
constexpr FailureRow kRemove[] = {{19, 643}, {25, 634}, {26, 635}};
constexpr FailureRow kRemoveGuild[] = {{13, 28239}, {25, 28238}};
constexpr FailureRow kLeaveAlliance[] = {{20, 28240}};
constexpr FailureRow kLeave[] = {{19, 643}, {20, 28241}};
constexpr FailureRow kPromote[] = {{25, 637}, {26, 638}, {29, 639}};
constexpr FailureRow kCancelAllianceInvite[] = {{17, 1838}, {25, 1839}};
constexpr FailureRow kCancelMemberInvite[] = {{17, 27928}, {25, 27929}};

template <size_t N>
constexpr FailureRows Rows(const FailureRow (&rows)[N]) {
    return {rows, static_cast<uint32_t>(N)};
}
// Also indexed by type. Types that fail alike share rows: accepting and declining an invite,
// inviting a guest and a member, removing a guest and kicking.
constexpr FailureRows kFailures[TRANSACTIONS] = {
    {nullptr, 0},          Rows(kDemote),         Rows(kMakeLeader),  Rows(kDisband),
    Rows(kAnswerInvite),   Rows(kAnswerMemberInvite), Rows(kInviteGuild), Rows(kAnswerInvite),
    Rows(kAnswerMemberInvite), Rows(kInvite),     Rows(kInvite),      Rows(kRemove),
    Rows(kRemoveGuild),    Rows(kRemove),         Rows(kLeaveAlliance), Rows(kLeave),
    Rows(kPromote),        Rows(kCancelAllianceInvite), Rows(kCancelMemberInvite),
};

bool TakesOperand(uint32_t type) {
    return type != TRANSACTION_DISBAND && type != TRANSACTION_LEAVE_ALLIANCE && type != TRANSACTION_LEAVE;
}

// An empty name selects the encoding without a parameter; otherwise the name goes in as literal
// text.
const char16_t* SuccessText(uint32_t type, const char16_t* text) {
    if (!text[0])
        return TextEncodeId(kSuccessText[type]);
    return TextEncode(kSuccessText[type], TEXT_PARAM_LIT1, UiCarriedText(text).c_str(), TEXT_PARAM_END);
}

// The type's own rows are tried first, then the fallbacks. For a kick, result 25 finds text 634 in
// kRemove, result 11 gets the busy text, and result 7 gets the generic text with transaction name
// 604 and the number 7.
const char16_t* FailureText(uint32_t type, uint32_t result, const char16_t* text) {
    ASSERTMSG(type < TRANSACTIONS, "type < TRANSACTIONS");
    const std::u16string name = UiCarriedText(text);
    const FailureRows& rows = kFailures[type];
    for (uint32_t i = 0; i < rows.count; ++i) {
        if (rows.rows[i].result == result)
            return TextEncode(rows.rows[i].text, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
    }
    // Disbanding has no generic text: whatever else went wrong, the guild still has members.
    if (type == TRANSACTION_DISBAND)
        return TextEncode(TEXT_DISBAND_FAILED, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
    if (result == RESULT_BUSY)
        return TextEncode(TEXT_BUSY, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
    // The transaction's name goes into the generic text as a coded parameter, unlike the literal
    // player or guild name, so it is encoded on its own first.
    CTextWords transaction;
    TextEncodeIdInto(&transaction, kTransactionName[type]);
    return TextEncode(TEXT_GENERIC_FAILURE, TEXT_PARAM_CODED1, transaction.Ptr(), TEXT_PARAM_LIT2, name.c_str(),
                      TEXT_PARAM_NUM1, result, TEXT_PARAM_END);
}

void ChatLine(const char16_t* coded) {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->chatAddCoded)
        ops->chatAddCoded(GUILD_TRANSACTION_CHAT_CHANNEL, coded);
}

void PlayJoinSound() {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->playSound)
        ops->playSound(ExtractArchiveFileId(kJoinSound, nullptr), 0);
}

// Returns an index into m_pending, or -1 when the id is unknown or no queue exists. The index
// holds only until the vector next changes.
int32_t Find(uint32_t id) {
    if (!s_transactionMgr)
        return -1;
    const std::vector<Record>& pending = s_transactionMgr->m_pending;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].id == id)
            return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

void GuildTransactionCreate() {
    ASSERTMSG(!s_transactionMgr, "!s_transactionMgr");
    s_transactionMgr = new CGuildTransactionMgr;
}

void GuildTransactionDestroy() {
    delete s_transactionMgr;
    s_transactionMgr = nullptr;
}

uint32_t GuildTransactionAdd(uint32_t type, const char16_t* name, uint32_t value, const char16_t* text) {
    ASSERTMSG(type > TRANSACTION_NONE && type < TRANSACTIONS, "type > TRANSACTION_NONE && type < TRANSACTIONS");
    ASSERTMSG(s_transactionMgr, "s_transactionMgr");
    if (!TakesOperand(type))
        ASSERTMSG(!name && !value, "!operand");
    const uint32_t id = s_transactionMgr->m_nextId++;
    // The text starts zeroed, so a null text leaves an empty string, which SuccessText shows
    // without a parameter.
    Record record{type, id, {}};
    if (text)
        StrCopy(record.text, text, GUILD_TRANSACTION_TEXT_CHARS);
    s_transactionMgr->m_pending.push_back(record);
    GuildCliTransaction(type, id, name, value);
    // The client may have completed the transaction inside the call above, which removes the
    // record; looking the id up again tells the two cases apart. Ids start at 1, which leaves 0
    // free to mean finished.
    return Find(id) >= 0 ? id : 0;
}

void GuildTransactionComplete(uint32_t transactionId, uint32_t result) {
    const int32_t at = Find(transactionId);
    if (at < 0)
        return;
    std::vector<Record>& pending = s_transactionMgr->m_pending;
    // A copy, because the slot is overwritten next and the texts below still need the type and
    // name.
    const Record record = pending[static_cast<size_t>(at)];
    // Taken out before the outcome shows, so that nothing the outcome runs finds it pending.
    pending[static_cast<size_t>(at)] = pending.back();
    // With A, B, C pending and A finished, C moves to the front and the list becomes C, B.
    pending.pop_back();
    if (result == 0) {
        ChatLine(SuccessText(record.type, record.text));
        if (record.type == TRANSACTION_ACCEPT_MEMBER_INVITE)
            PlayJoinSound();
        return;
    }
    UiErrorCreateDialog(0, GUILD_TRANSACTION_ERROR_CHILD, FailureText(record.type, result, record.text), false, false);
}

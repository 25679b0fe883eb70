// The friend client's requests, lookups and message events.
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Friend/FriendTable.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"

namespace {

// ---- The program's own operations ---------------------------------------------------

void OnEventMessage(const EvtMsgHdr*, const void* data) {
    // GcApiReadEvent splits the event into message id, record and size; when it returns false the
    // outputs are not used and the event is ignored.
    uint32_t msgId, bytes;
    const uint8_t* record;
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        FriendOnGcEvent(msgId, record, bytes);
}
// Ahead of the chat client, whose completion set reads the table these events change.
constexpr int32_t FRIEND_EVENT_PRIORITY = 1;
void OpEventRegister(bool on) {
    if (on)
        EvtRegisterHandler(EVENT_MESSAGE, OnEventMessage, FRIEND_EVENT_PRIORITY);
    else
        EvtUnregisterHandler(EVENT_MESSAGE, OnEventMessage);
}

// The rename request goes through GcApiFriendLookup, which is why the rename event is read as a
// GcFriendLookupRecord.
const FriendOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .updateByName = GcApiUpdateFriendByName,
    .updateByGuid = GcApiUpdateFriendById,
    .rename = GcApiFriendLookup,
    .setStatus = GcApiSendFriendStatus,
    .eventRegister = OpEventRegister,
    .chatLine = CommCliChatAddCoded,
};
// Never null, since FriendSetOps puts the default table back for a null argument; the calls
// through it therefore need no check.
const FriendOps* s_ops = &kDefaultOps;

constexpr uint8_t kZeroGuid[16] = {};
// Client-only entries start online.
constexpr uint32_t FRIEND_STATUS_CLIENT = 1;

FriendTable& Table() {
    return FriendTableGet();
}

void Refuse(uint32_t msgId, const char* why) {
    LogMsgAnsi(LOG_TYPE_ERROR, "Friend: message event %u dropped: %s", msgId, why);
}

// These entries have no account id the server could be asked about, so they are changed in the
// table directly.
bool IsClientOnly(const FriendEntry* entry) {
    return entry->category == FRIEND_CATEGORY_KNOWN || entry->category == FRIEND_CATEGORY_TRADE;
}

// Categories above 2 go to the server as 3.
uint32_t ServerCategory(uint32_t category) {
    // For example 2 stays 2, while 4 becomes 3.
    return category > FRIEND_CATEGORY_IGNORED ? FRIEND_CATEGORY_KNOWN : category;
}

void Added(const FriendEntry* entry) {
    UiMsgFriendAdded msg{entry};
    s_ops->broadcast(UI_MSG_FRIEND_ADDED, &msg);
}

// The id is saved first because Remove deletes the entry. The broadcast comes last, so a listener
// that looks the id up no longer finds the entry. Callers must not use their pointer afterwards.
void Removed(FriendEntry* entry) {
    UiMsgFriendRemoved msg{entry->friendId};
    Table().Remove(entry);
    s_ops->broadcast(UI_MSG_FRIEND_REMOVED, &msg);
}

// Callers have to save the old category and status before they touch the entry, because the entry
// already holds the new values here.
void Changed(const FriendEntry* entry, uint32_t categoryBefore, uint32_t statusBefore) {
    UiMsgFriendChanged msg{entry, categoryBefore, statusBefore};
    s_ops->broadcast(UI_MSG_FRIEND_CHANGED, &msg);
}

// A name field of a record: at most FRIEND_NAME_CHARS - 1 units, terminated.
void Name(char16_t* out, const char16_t* field) {
    // The field may come without a terminator, so it is copied whole and its last unit
    // overwritten: a field of 20 used units keeps the first 19.
    char16_t units[FRIEND_NAME_CHARS];
    memcpy(units, field, sizeof(units));
    units[FRIEND_NAME_CHARS - 1] = 0;
    StrCopy(out, units, FRIEND_NAME_CHARS);
}

// Brings one entry in line with the server: it adds an unknown friend, removes one whose category
// became none, and otherwise updates the names, the id and the category. A result other than zero
// is a failed request, which is shown in chat and leaves the table alone.
void OnUpdate(const GcFriendUpdateRecord& rec) {
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    Name(friendName, rec.friendName);
    Name(characterName, rec.characterName);
    if (rec.result) {
        char16_t literal[FRIEND_NAME_CHARS];
        CtCopyLiteral(literal, FRIEND_NAME_CHARS, friendName, FRIEND_NAME_CHARS);
        s_ops->chatLine(COMM_TYPE_FRIEND,
                        TextEncode(CtResultText(rec.result), TEXT_PARAM_LIT1, literal, TEXT_PARAM_END));
        s_ops->broadcast(UI_MSG_FRIEND_ERROR, nullptr);
        return;
    }
    // The table has counters for the server's categories 0-2 only.
    if (rec.state > FRIEND_CATEGORY_IGNORED)
        return Refuse(FRIEND_EVENT_UPDATE, "category");
    FriendEntry* entry = Table().FindByFriendName(friendName);
    if (!entry) {
        // A new entry starts with no status received; the status event fills it in later. A
        // removal of an unknown friend needs no action.
        if (rec.state != FRIEND_CATEGORY_NONE)
            Added(Table().Add(rec.state, FRIEND_STATUSES, rec.friendId, friendName, characterName));
        return;
    }
    const uint32_t categoryBefore = entry->category;
    const uint32_t statusBefore = entry->status;
    // An empty name means the record brings none, so the known one is kept. An equal name is
    // skipped to spare the table from relinking the entry. The id below follows the same rule,
    // with all zeros for none.
    if (characterName[0] && StrCmp(characterName, entry->characterName, UINT32_MAX) != 0)
        Table().SetCharacterName(entry, characterName);
    if (!FriendGuidIsZero(rec.friendId) && memcmp(rec.friendId, entry->userGuid, 16) != 0)
        Table().SetGuid(entry, rec.friendId);
    // Removed frees the entry, so this path must return before SetCategory and Changed would use
    // it.
    if (rec.state == FRIEND_CATEGORY_NONE)
        return Removed(entry);
    Table().SetCategory(entry, rec.state);
    Changed(entry, categoryBefore, statusBefore);
}

void OnRename(const GcFriendLookupRecord& rec) {
    char16_t name[FRIEND_NAME_CHARS];
    Name(name, rec.name);
    // The entry is looked up by account id because its friend name is the very thing that changes.
    // After a failure it stays null, so the table is untouched, yet the result is still broadcast
    // below.
    FriendEntry* entry = rec.result ? nullptr : Table().FindByGuid(rec.friendId);
    if (entry && name[0]) {
        const uint32_t categoryBefore = entry->category;
        const uint32_t statusBefore = entry->status;
        Table().SetFriendName(entry, name);
        Changed(entry, categoryBefore, statusBefore);
    }
    UiMsgFriendNameResult msg{name, rec.result};
    s_ops->broadcast(UI_MSG_FRIEND_NAME_RESULT, &msg);
}

void OnValue(const GcPlayerRecord& rec) {
    char16_t name[FRIEND_NAME_CHARS];
    Name(name, rec.name);
    FriendEntry* entry = Table().FindByFriendName(name);
    if (!entry)
        return;
    const uint32_t categoryBefore = entry->category;
    const uint32_t statusBefore = entry->status;
    // Neither category nor status changes here, so listeners get before values equal to the
    // current ones and must read the new extra from the entry.
    entry->extra = rec.a;
    Changed(entry, categoryBefore, statusBefore);
}

void OnStatus(const GcMessage44Record& rec) {
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    Name(friendName, rec.name1);
    Name(characterName, rec.name2);
    FriendEntry* entry = Table().FindByFriendName(friendName);
    if (!entry)
        return;
    const uint32_t categoryBefore = entry->category;
    const uint32_t statusBefore = entry->status;
    // Values outside the known range are stored as "no status received": a 7 becomes 4, which
    // FriendIsOnline counts as offline.
    entry->status = rec.value < FRIEND_STATUSES ? rec.value : FRIEND_STATUSES;
    if (characterName[0] && StrCmp(characterName, entry->characterName, UINT32_MAX) != 0)
        Table().SetCharacterName(entry, characterName);
    if (!FriendGuidIsZero(rec.id) && memcmp(rec.id, entry->userGuid, 16) != 0)
        Table().SetGuid(entry, rec.id);
    Changed(entry, categoryBefore, statusBefore);
}

// Copies the record into a typed local, so its alignment in the event does not matter. A longer
// record is accepted and its tail ignored; when false is returned, out is unset and must not be
// used.
template <class Record>
bool Read(uint32_t msgId, const void* data, uint32_t bytes, Record* out) {
    if (!data || bytes < sizeof(Record)) {
        Refuse(msgId, "short record");
        return false;
    }
    memcpy(out, data, sizeof(Record));
    return true;
}

}  // namespace

const FriendOps* FriendGetOps() {
    return s_ops;
}

// Only the pointer is kept, so the caller's table must stay alive until it is replaced.
void FriendSetOps(const FriendOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

// A null result is no failure: the request went to the server, and the entry appears when OnUpdate
// handles the answer. Category 5 or above takes this path too and is sent as 3.
const FriendEntry* FriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t category) {
    ASSERT(characterName && characterName[0]);
    ASSERT(friendName && friendName[0]);
    if (category <= FRIEND_CATEGORY_IGNORED || category >= FRIEND_CATEGORIES) {
        s_ops->updateByName(characterName, friendName, ServerCategory(category));
        return nullptr;
    }
    // Checked before adding because the table's Add would delete an existing entry of the same
    // friend name, including one kept by the server.
    if (const FriendEntry* entry = Table().FindByFriendName(friendName))
        return entry;
    const FriendEntry* entry = Table().Add(category, FRIEND_STATUS_CLIENT, kZeroGuid, friendName, characterName);
    Added(entry);
    return entry;
}

void FriendRemove(uint32_t friendId) {
    FriendEntry* entry = Table().Get(friendId);
    if (!entry)
        return;
    if (IsClientOnly(entry))
        return Removed(entry);
    // The entry stays in the table until the server's answer arrives with category none and
    // OnUpdate removes it.
    s_ops->updateByGuid(entry->userGuid, entry->friendName, FRIEND_CATEGORY_NONE);
}

void FriendSetCategory(uint32_t friendId, uint32_t category) {
    FriendEntry* entry = Table().Get(friendId);
    if (!entry)
        return;
    // The extra value is dropped at once, without waiting for the answer and without a changed
    // broadcast.
    if (category == FRIEND_CATEGORY_IGNORED)
        entry->extra = 0;
    if (IsClientOnly(entry)) {
        // With no account id to send, the request goes by name. It has to precede Removed, which
        // frees the strings passed here; the friend returns as a new entry once the server
        // answers.
        s_ops->updateByName(entry->characterName, entry->friendName, ServerCategory(category));
        return Removed(entry);
    }
    s_ops->updateByGuid(entry->userGuid, entry->friendName, ServerCategory(category));
}

void FriendRename(uint32_t friendId, const char16_t* newName) {
    const FriendEntry* entry = Table().Get(friendId);
    // Unknown ids and entries of other categories are passed over silently, so no name result
    // follows for them.
    if (entry && (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_IGNORED))
        s_ops->rename(entry->userGuid, newName);
}

// The table takes the new status right away, so FriendGetStatus returns it without waiting for the
// server.
void FriendSetStatus(uint32_t status) {
    ASSERT(status < FRIEND_STATUSES);
    Table().ownStatus = status;
    s_ops->setStatus(status);
}

uint32_t FriendGetStatus() {
    return Table().ownStatus;
}

const FriendEntry* FriendGetById(uint32_t friendId) {
    return Table().Get(friendId);
}

const FriendEntry* FriendFindByFriendName(const char16_t* name) {
    return Table().FindByFriendName(name);
}

const FriendEntry* FriendFindByCharacterName(const char16_t* name) {
    return Table().FindByCharacterName(name);
}

const FriendEntry* FriendFindByGuid(const uint8_t userGuid[16]) {
    return Table().FindByGuid(userGuid);
}

const FriendEntry* FriendIterate(uint32_t* index) {
    return Table().Next(index);
}

uint32_t FriendCategoryCount(uint32_t category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return Table().CategoryCount(category);
}

// A name that is null or not in the table counts as not ignored.
bool FriendIsIgnored(const char16_t* characterName) {
    const FriendEntry* entry = Table().FindByCharacterName(characterName);
    return entry && entry->category == FRIEND_CATEGORY_IGNORED;
}

bool FriendIsOnline(const FriendEntry* entry) {
    return entry->status >= 1 && entry->status < FRIEND_STATUSES;
}

void FriendClear() {
    Table().Clear();
}

// The table is emptied before the handler is registered, so the first event meets a fresh table.
void FriendInit() {
    FriendClear();
    s_ops->eventRegister(true);
}

// Status 0 is sent while the handler is still registered, and the table is cleared only after
// events have stopped. FriendClear then sets the own status to FRIEND_STATUSES, so that is what
// FriendGetStatus returns afterwards, not 0.
void FriendShutdown() {
    Table().ownStatus = 0;
    s_ops->setStatus(0);
    s_ops->eventRegister(false);
    FriendClear();
}

// Each known id has its own record type; the handler runs only after Read has filled it. Other ids
// are ignored without a log line, since the event also carries messages meant for others.
void FriendOnGcEvent(uint32_t msgId, const void* data, uint32_t bytes) {
    switch (msgId) {
        case FRIEND_EVENT_UPDATE: {
            GcFriendUpdateRecord rec;
            if (Read(msgId, data, bytes, &rec))
                OnUpdate(rec);
            break;
        }
        case FRIEND_EVENT_RENAME: {
            GcFriendLookupRecord rec;
            if (Read(msgId, data, bytes, &rec))
                OnRename(rec);
            break;
        }
        case FRIEND_EVENT_VALUE: {
            GcPlayerRecord rec;
            if (Read(msgId, data, bytes, &rec))
                OnValue(rec);
            break;
        }
        case FRIEND_EVENT_STATUS: {
            GcMessage44Record rec;
            if (Read(msgId, data, bytes, &rec))
                OnStatus(rec);
            break;
        }
        default: break;
    }
}

/*
 * Merges logon and logoff reports about friends and guild members into pending records and counts
 * each down to its dispatch. The two change handlers filter a report and call a setter, which goes
 * through SetName to FindOrCreate, where reports with the same type and character name meet in one
 * record. GmPersonUpdate ages the records and removes those due. The setters and GmPersonUpdate
 * need GmPersonCreate to have run, while the change handlers, the reset and the readers accept a
 * missing list. The announcement window at the end shares no state with this.
 */
#include "Ui/Game/GmPerson.h"

#include <list>
#include <memory>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Friend/FriendApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"

namespace {

// Type and character name form the key. The friend and guild names are filled separately, so
// either may be empty at dispatch.
struct PersonNotification {
    uint32_t type;
    float secondsUntilDispatch;
    std::u16string characterName, friendName, guildMemberName;
};

namespace Person {
// Null means that there is no context, which differs from an empty list.
std::unique_ptr<std::list<PersonNotification>> s_context;
}

constexpr uint32_t FRIEND_STATUS_OFFLINE = 0;

// Lengths are compared first, so that a name does not match a longer one it begins: "Ann" and
// "Anna" differ by 3 against 4.
bool SameName(const std::u16string& a, const char16_t* b) {
    const uint32_t length = static_cast<uint32_t>(a.size());
    return StrLen(b) == length && StrCmpI(a.c_str(), b, length) == 0;
}

// The type is part of the key, so a logon and a logoff of one character stay two records. The
// returned pointer holds until that record is erased or the list is cleared.
PersonNotification* FindOrCreate(uint32_t type, const char16_t* characterName) {
    ASSERTMSG(Person::s_context, "s_context");
    ASSERTMSG(type < NOTIFICATION_TYPES, "notificationType < NOTIFICATION_TYPES");
    ASSERTMSG(characterName, "characterName");
    for (PersonNotification& record : *Person::s_context) {
        ASSERTMSG(record.type < NOTIFICATION_TYPES, "iterator->type < NOTIFICATION_TYPES");
        ASSERTMSG(!record.characterName.empty(), "iterator->characterName.Count()");
        if (record.type == type && SameName(record.characterName, characterName))
            return &record;
    }
    // Only a new record gets the full delay; a match above returns with its countdown untouched.
    Person::s_context->push_back(PersonNotification{type, GM_PERSON_DISPATCH_SECONDS, characterName, {}, {}});
    return &Person::s_context->back();
}

// Writes one of the two names and leaves the other. If the friend side reports "Ann" and the guild
// side "Bea" for the same character and type, one record holds both.
void SetName(uint32_t type, bool guild, const char16_t* name, const char16_t* characterName) {
    ASSERTMSG(Person::s_context, "Person::s_context");
    ASSERTMSG(name, guild ? "guildMemberName" : "friendName");
    ASSERTMSG(characterName, "characterName");
    PersonNotification* record = FindOrCreate(type, characterName);
    (guild ? record->guildMemberName : record->friendName) = name;
}

// Checks the record's invariants; the caller does the removal.
void Dispatch(const PersonNotification& notification) {
    ASSERTMSG(notification.type < NOTIFICATION_TYPES, "notification.type < NOTIFICATION_TYPES");
    ASSERTMSG(notification.secondsUntilDispatch <= 0, "notification.secondsUntilDispatch <= 0");
    ASSERTMSG(!notification.characterName.empty(), "notification.characterName.Count()");
    // Neither kind shows anything.
}

}  // namespace

void GmPersonCreate() {
    ASSERTMSG(!Person::s_context, "!Person::s_context");
    Person::s_context = std::make_unique<std::list<PersonNotification>>();
}

void GmPersonDestroy() {
    Person::s_context.reset();
}

void GmPersonReset() {
    if (Person::s_context)
        Person::s_context->clear();
}

void GmPersonSetFriendName(const char16_t* friendName, const char16_t* characterName) {
    SetName(NOTIFICATION_TYPE_OFFLINE, false, friendName, characterName);
}

void GmPersonSetOnlineFriendName(const char16_t* friendName, const char16_t* characterName) {
    SetName(NOTIFICATION_TYPE_ONLINE, false, friendName, characterName);
}

void GmPersonSetGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName) {
    SetName(NOTIFICATION_TYPE_OFFLINE, true, guildMemberName, characterName);
}

void GmPersonSetOnlineGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName) {
    SetName(NOTIFICATION_TYPE_ONLINE, true, guildMemberName, characterName);
}

void GmPersonOnFriendChanged(const void* uiMsgFriendChanged) {
    const auto& msg = *static_cast<const UiMsgFriendChanged*>(uiMsgFriendChanged);
    if (!Person::s_context || !msg.entry)
        return;  // no game-UI context yet
    const FriendEntry& entry = *msg.entry;
    // Entries of other categories in the friend list raise no notice.
    if (entry.category != FRIEND_CATEGORY_FRIEND)
        return;
    // Status 4 is the one an entry has until the server reports a real one.
    if (msg.statusBefore == FRIEND_STATUS_OFFLINE && entry.status != FRIEND_STATUS_OFFLINE)
        GmPersonSetOnlineFriendName(entry.friendName, entry.characterName);
    else if (msg.statusBefore != FRIEND_STATUS_OFFLINE && msg.statusBefore != FRIEND_STATUSES &&
             entry.status == FRIEND_STATUS_OFFLINE)
        GmPersonSetFriendName(entry.friendName, entry.characterName);
}

void GmPersonOnGuildMemberChanged(const void* uiMsgGuildMemberChanged) {
    const auto& msg = *static_cast<const UiMsgGuildMemberChanged*>(uiMsgGuildMemberChanged);
    if (!Person::s_context)
        return;  // no game-UI context yet
    // The old value comes from the message and the new one from the roster, so the roster must
    // already hold the change when this runs.
    const GuildCliMember* member = GuildCliMemberFind(msg.name);
    if (!member) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmPerson: a guild member change names no member of the roster");
        return;
    }
    // The roster's second name is the member's character (the member name itself when the
    // server sent none); the player's own logons are no news.
    const char16_t* characterName = member->secondName;
    // An empty name cannot serve as a key: FindOrCreate and Dispatch both assert that it is
    // filled.
    if (!characterName[0])
        return;
    const char16_t* own = GuildCliGetCharacterName();
    // Without a known own name the test is skipped and the report goes on.
    if (own && StrCmpI(own, characterName, GUILD_PLAYER_CHARS) == 0)
        return;
    // Only a change between zero and nonzero counts; a move from 1 to 2 adds nothing.
    if (!msg.previousValueH && member->valueH)
        GmPersonSetOnlineGuildMemberName(member->name, characterName);
    else if (msg.previousValueH && !member->valueH)
        GmPersonSetGuildMemberName(member->name, characterName);
}

void GmPersonUpdate(float elapsed) {
    ASSERTMSG(Person::s_context, "Person::s_context");
    for (auto it = Person::s_context->begin(); it != Person::s_context->end();) {
        // A record with 0.5 seconds left and 0.6 elapsed falls to about -0.1 and is dispatched in
        // this call.
        it->secondsUntilDispatch -= elapsed;
        if (it->secondsUntilDispatch <= 0) {
            Dispatch(*it);
            // Erasing yields the next position, so the iterator is advanced by hand only in the
            // other branch.
            it = Person::s_context->erase(it);
        } else {
            ++it;
        }
    }
}

uint32_t GmPersonCount() {
    return Person::s_context ? static_cast<uint32_t>(Person::s_context->size()) : 0;
}

bool GmPersonGet(uint32_t index, GmPersonRecord* out) {
    if (!Person::s_context || index >= Person::s_context->size())
        return false;
    // A list has no direct indexing, so this walks from the front. The strings are copied out and
    // stay valid after the record is dropped.
    auto it = Person::s_context->begin();
    std::advance(it, index);
    *out = GmPersonRecord{it->type, it->secondsUntilDispatch, it->characterName, it->friendName, it->guildMemberName};
    return true;
}

uintptr_t GmAnnouncementProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr uint32_t VIEW_STYLES = 0x20080;
    switch (hdr->msgId) {
        // Names the dialog procedure as the base, which the call at the end then passes other
        // messages to.
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlDefDlgProc); return 0;
        case FRAME_MSG_CREATE: {
            // The first pointer in the create data is the coded text; absent data is treated like
            // a null text and caught by the assertion.
            void* text = data ? *static_cast<void* const*>(data) : nullptr;
            ASSERTMSG(text, "msg.createParam");
            const FrameId view = FrameCreate(hdr->frameId, VIEW_STYLES, 0, UiCtlViewProc, nullptr, nullptr);
            // The text control becomes page 0 of the view, which is the part that scrolls it.
            CtlViewSetPage(view, 0, CtlTextMlProc, text);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// An alliance category: the guilds of one alliance role under a collapsible header with
// their count; the invited guilds' category also carries the information line and, for
// the alliance leader of a guild that may invite, the invitation editor.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/Game/Guild/GuildCategory.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildInviteEdit.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace {

// Shows the guilds of one alliance role as a sorted, selectable list under a collapsible header.
// The role arrives once as the create parameter and selects the header text. Entries come in
// through the add, remove and update messages, which the window procedure turns into calls on the
// class; the list's item code is the guild index, so an entry is found without a table of its own,
// and m_count is kept beside the list for the header. The invited role alone also listens to guild
// broadcasts and rebuilds its information line and editor from the current client state.
constexpr uint32_t kHeaderText[] = {0, 506, 505, 504};
constexpr uint32_t TEXT_COUNT = 33692;
constexpr uint32_t TEXT_NOT_LEADER = 33164, TEXT_LEADER = 33165, TEXT_NO_FACTION = 33162, TEXT_MAY_INVITE = 514;
constexpr uint32_t HEADER_STYLES = 768, ENTRIES_STYLES = 512, INFO_STYLES = 768, INFO_TEXT_FLAGS = 16;

// The header, the list, the information line and the editor are child frames found by their codes,
// and the base class supplies the collapsing. Beyond that the category holds only m_key, the role,
// and m_count.
class CGuildAllianceCategory : public CGuildCategory {
public:
    // Changes only when an item is really added to or removed from the list; refilling a present
    // entry leaves it alone.
    uint32_t m_count = 0;

    // The base class gets the context field that keeps this page's collapsed categories and the
    // notification code by which an entry reports a double click.
    CGuildAllianceCategory()
        : CGuildCategory(&GuildContext::allianceCollapsed, GUILD_ALLIANCE_MEMBER_NOTIFY_DOUBLE_CLICK) {}
    // Returns a null frame when the guild is not in this category, which the callers use as their
    // membership test.
    FrameId Entry(uint32_t guildIndex) const {
        return CtlFrameListGetItemFrameId(Entries(), static_cast<int32_t>(guildIndex));
    }

    void OnCreate(void* data) override {
        // The create data points to a slot whose word is the role itself, not a pointer to it.
        m_key = FrameWordOf(*static_cast<void* const*>(data));
        // The range also keeps kHeaderText[m_key] inside its four elements; slot 0 belongs to no
        // role.
        ASSERTMSG(m_key >= GUILD_ALLIANCE_ROLE_INVITED && m_key <= GUILD_ALLIANCE_ROLE_LEADER, "msg.createParam");
        const FrameId header =
            FrameCreate(m_frameId, HEADER_STYLES, GUILD_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc, nullptr, nullptr);
        CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, 1);
        const FrameId entries =
            FrameCreate(m_frameId, ENTRIES_STYLES, GUILD_CATEGORY_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
        FrameSetMouseFlags(entries, 0, ~0u);
        // The handler must be in place before the first entry is added, since Add itself asks for
        // no sort of a new item.
        FrameSendMsg(entries, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&GuildAllianceCompare), nullptr);
        HeaderLine();
        if (m_key == GUILD_ALLIANCE_ROLE_INVITED) {
            Invitations();
            // Only this category registers, so the broadcast cases of the window procedure can
            // call Invitations without checking the role.
            for (uint32_t msgId :
                 {UI_MSG_GUILD_ALLIANCE_ENTRY, UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_LEVEL})
                FrameRegisterBroadcast(m_frameId, msgId);
        }
        // The saved state is applied last, when all children exist to be hidden; until then the
        // header stands open.
        if (!Expanded()) {
            CtlSendMsgArg(header, UI_GROUP_HEADER_MSG_SET_OPEN, 0);
            ShowBody(false);
        }
    }

    // The count appears only from two guilds on: for the leader role a count of 1 gives plain text
    // 504, while a count of 2 wraps that text and the number in TEXT_COUNT.
    void HeaderLine() {
        const char16_t* line = TextEncodeId(kHeaderText[m_key]);
        if (m_count > 1) {
            CTextWords header;
            TextEncodeIdInto(&header, kHeaderText[m_key]);
            line = TextEncode(TEXT_COUNT, TEXT_PARAM_CODED1, header.Ptr(), TEXT_PARAM_NUM1, m_count, TEXT_PARAM_END);
        }
        FrameSendMsg(Child(GUILD_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(line),
                     nullptr);
    }

    // The information line and the editor of the invited guilds' category.
    void Invitations() {
        const bool observing = MissionCliIsObserver();
        const bool leader = GuildCliIsLeader();
        uint32_t faction = 0, points = 0;
        GuildCliGetFaction(0, &faction, &points);
        const bool levelled = GuildCliGetLevel(0) >= GUILD_EMBLEM_LEVEL;
        FrameId info = Child(GUILD_CATEGORY_CHILD_INFO);
        if (observing) {
            if (info)
                FrameDestroy(info);
        } else {
            if (!info) {
                info = FrameCreate(m_frameId, INFO_STYLES, GUILD_CATEGORY_CHILD_INFO, CtlTextMlProc, nullptr, nullptr);
                CtlSendMsgArg(info, CTL_TEXTML_MSG_SET_TEXT_FLAGS, INFO_TEXT_FLAGS);
                // A line made by a later broadcast may arrive while the category is collapsed, so
                // it starts with the visibility of the rest.
                FrameShow(info, Expanded());
            }
            // The first unmet condition decides the text. A leader whose guild is below
            // GUILD_EMBLEM_LEVEL and has no faction reads TEXT_LEADER, and TEXT_NO_FACTION only
            // once the level is reached.
            const uint32_t text = !leader ? TEXT_NOT_LEADER
                                  : !levelled ? TEXT_LEADER
                                  : faction == GUILD_FACTION_NONE ? TEXT_NO_FACTION
                                                                  : TEXT_MAY_INVITE;
            FrameSendMsg(info, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
        }
        const FrameId editor = Child(GUILD_CATEGORY_CHILD_EDITOR);
        // These are the conditions of TEXT_MAY_INVITE, so the editor stands exactly when that text
        // does; keep both in step.
        const bool editorShown = !observing && leader && levelled && faction != GUILD_FACTION_NONE;
        if (editor && !editorShown)
            FrameDestroy(editor);
        if (!editor && editorShown) {
            const FrameId made = FrameCreate(m_frameId, 0, GUILD_CATEGORY_CHILD_EDITOR, GuildInviteEditProc,
                                             FrameWord(GUILD_INVITE_TYPE_GUILD), nullptr);
            FrameShow(made, Expanded());
        }
        // The information line or the editor may have come, gone or changed its text, which moves
        // the entries.
        FrameInvalidateLayout(m_frameId);
    }

    // Adding a guild twice refreshes its entry instead of doubling it. The entry's role is not
    // compared with m_key here, so the sender must pick the right category.
    void Add(const GuildCliAlliance& entry) {
        if (const FrameId present = Entry(entry.guildIndex)) {
            FrameSendMsg(present, GUILD_ALLIANCE_MEMBER_MSG_REFILL, const_cast<GuildCliAlliance*>(&entry), nullptr);
            // The sort goes by guild name, which may have changed since the entry was placed.
            CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SORT_ITEM, entry.guildIndex);
            return;
        }
        CtlFrameListAddItem(Entries(), 0, static_cast<int32_t>(entry.guildIndex), GuildAllianceMemberProc,
                            const_cast<GuildCliAlliance*>(&entry));
        ++m_count;
        HeaderLine();
        FrameInvalidateLayout(m_frameId);
    }

    // Returns false and changes nothing when the guild is not listed here, so a sender may try one
    // category after another.
    bool Remove(uint32_t guildIndex) {
        if (!Entry(guildIndex))
            return false;
        FrameSendMsg(Entries(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(guildIndex), nullptr);
        // The count follows the entries; going below zero would be a fault of ours, kept from wrapping.
        if (m_count)
            --m_count;
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "GuildAllianceCategory: m_count would go below zero");
        HeaderLine();
        FrameInvalidateLayout(m_frameId);
        return true;
    }

    // False means that the guild is not listed here or that its role no longer matches this
    // category; the old entry then stays until a remove message takes it out.
    bool Update(const GuildCliAlliance& entry) {
        const FrameId present = Entry(entry.guildIndex);
        if (!present || entry.relation != m_key)
            return false;
        FrameSendMsg(present, GUILD_ALLIANCE_MEMBER_MSG_REFILL, const_cast<GuildCliAlliance*>(&entry), nullptr);
        CtlSendMsgArg(Entries(), CTL_FRAMELIST_MSG_SORT_ITEM, entry.guildIndex);
        return true;
    }
};

}  // namespace

uintptr_t GuildAllianceCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_ALLIANCE_CATEGORY_MSG_CLEAR_SELECTION:
            CtlSendMsgNone(UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_CLEAR_SELECTION);
            return 0;
        case GUILD_ALLIANCE_CATEGORY_MSG_ADD:
            if (const auto* entry = static_cast<const GuildCliAlliance*>(data))
                UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Add(*entry);
            return 0;
        case GUILD_ALLIANCE_CATEGORY_MSG_IS_EMPTY: {
            ASSERTMSG(result, "isEmpty");
            // Counts as empty if the list leaves the result unwritten.
            uintptr_t empty = 1;
            FrameSendMsg(UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Entries(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr,
                         &empty);
            *static_cast<uintptr_t*>(result) = empty;
            return 0;
        }
        case GUILD_ALLIANCE_CATEGORY_MSG_REMOVE:
            ASSERTMSG(result, "wasRemoved");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Remove(FrameWordOf(data));
            return 0;
        case GUILD_ALLIANCE_CATEGORY_MSG_SELECT_FIRST: {
            const uint32_t guildIndex = UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->SelectFirstEntry(true);
            // The result is optional here, unlike in the remove, update and is-empty messages,
            // which assert it.
            if (result)
                *static_cast<uintptr_t*>(result) = guildIndex;
            return 0;
        }
        case GUILD_ALLIANCE_CATEGORY_MSG_UPDATE: {
            ASSERTMSG(result, "success");
            const auto* entry = static_cast<const GuildCliAlliance*>(data);
            *static_cast<uintptr_t*>(result) = entry && UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Update(*entry);
            return 0;
        }
        case UI_MSG_GUILD_ALLIANCE_ENTRY: {
            const auto* msg = static_cast<const UiMsgGuildAllianceEntry*>(data);
            // Entries of other guilds cannot change what the player may do, so only the own
            // guild's entry rebuilds the line and the editor.
            if (msg && msg->entry && msg->entry->guildIndex == GuildCliGetPlayerGuild())
                UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Invitations();
            return 0;
        }
        case UI_MSG_GUILD_PLAYER_RANK:
        case UI_MSG_GUILD_FACTION:
        case UI_MSG_GUILD_LEVEL: UiCtlInstanceGet<CGuildAllianceCategory>(hdr)->Invitations(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildAllianceCategory>(hdr, data, result);
}

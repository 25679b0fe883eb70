/*
 * Keeps two lists of team agent rows, split by class flags, in step with the party: Create fills
 * them from the current minions, then the add and remove broadcasts change them one agent at a
 * time. Changes to rows or folding set a changed word, which the outer dialog reads and clears
 * when its view reports a change, to decide whether to resize. The control holds a single
 * selection for both lists and reports it to its parent. PartyMinionsProc is the dialog around it,
 * with the control as the page of a scroll view.
 */
#include "Ui/Game/Party/PtMinionRoster.h"

#include <initializer_list>
#include <tuple>
#include <utility>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtTeamAgent.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t HEADER_STYLES = 0x2300;
constexpr uint32_t LIST_STYLES = 0x300;
constexpr uint32_t VIEW_STYLES = 0x20380;
constexpr uint32_t TEXT_HEADER_1 = 88052;
constexpr uint32_t TEXT_HEADER_2 = 94075;
constexpr uint32_t CLASS_FLAG_MINION = 0x100;
constexpr uint32_t CLASS_FLAG_SPIRIT = 0x4000;
constexpr uint32_t CLASS_FLAG_MARKED = 0x400;
constexpr uint32_t ROW_STYLES_MASK = 0x7FFF;
constexpr float STACK_GAP = 5;
constexpr uint32_t VIEW_NOTIFY_CHANGED = 0x7FFFFFFF;

// One instance per list control, owned through the frame's param word: created on FRAME_MSG_CREATE
// and deleted on FRAME_MSG_DESTROY.
struct CPtMinionRoster {
    FrameId frameId = 0;
    uint32_t partyId = 0;
    // Set by adding, removing and folding; only reading it through PT_MINION_MSG_GET_CHANGED
    // clears it.
    uint32_t changed = 0;
    PtSelection selection{};

    FrameId Child(int32_t code) const { return FrameGetChild(frameId, code); }

    void Create() {
        // In this style the control stays empty: no children, no broadcasts, and a measured height
        // of 0.
        if (FrameTestStyles(frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY))
            return;
        for (auto [header, list, text] : {std::tuple{PT_MINION_CHILD_HEADER_1, PT_MINION_CHILD_LIST_1, TEXT_HEADER_1},
                                          std::tuple{PT_MINION_CHILD_HEADER_2, PT_MINION_CHILD_LIST_2, TEXT_HEADER_2}}) {
            const char16_t* codedHeaderText = TextEncodeId(text);
            ASSERTMSG(codedHeaderText, "codedHeaderText");
            const FrameId h = FrameCreate(frameId, HEADER_STYLES, header, UiCtlGroupHeaderProc,
                                          const_cast<char16_t*>(codedHeaderText), nullptr);
            // The header starts open to match its list, which is shown from the start, but stays
            // hidden until Add puts the first row into that list.
            FrameSendMsg(h, UI_GROUP_HEADER_MSG_SET_OPEN, PtWord(1), nullptr);
            FrameCreate(frameId, LIST_STYLES, list, CtlFrameListProc, nullptr, nullptr);
            FrameShow(h, false);
        }
        // Minions already present take the same path as later broadcasts, so the class filters and
        // the duplicate check hold for them too.
        for (uint32_t i = 0; i < PartyCliGetMinionCount(partyId); ++i) {
            const uint32_t* agent = PartyCliGetMinion(partyId, i);
            ASSERTMSG(agent, "addMsg.teamAgent");
            UiMsgPartyMinionAdd msg{partyId, agent};
            Add(msg);
        }
        FrameRegisterBroadcast(frameId, UI_MSG_PARTY_TEAM_AGENT_ADD);
        FrameRegisterBroadcast(frameId, UI_MSG_PARTY_TEAM_AGENT_REMOVE);
    }

    // The spirit flag alone decides: 0x100 gives false, 0x4000 and 0x4100 give true.
    static bool Second(uint32_t flags) { return (flags & CLASS_FLAG_SPIRIT) != 0; }

    void Add(const UiMsgPartyMinionAdd& msg) {
        // The broadcast may concern any party; only agents of this control's party are taken.
        if (msg.partyId != partyId || !msg.agentId)
            return;
        const uint32_t agent = *msg.agentId;
        const uint32_t flags = PtUtilAgentClassFlags(agent);
        // An agent with neither flag has no row here: flags 0x400 alone are dropped. In the
        // marked-only style 0x100 is dropped as well, while 0x500 is kept.
        if (!(flags & (CLASS_FLAG_MINION | CLASS_FLAG_SPIRIT)))
            return;
        if (FrameTestStyles(frameId, ROSTER_STYLE_MARKED_ONLY) && !(flags & CLASS_FLAG_MARKED))
            return;
        const FrameId list = Child(Second(flags) ? PT_MINION_CHILD_LIST_2 : PT_MINION_CHILD_LIST_1);
        // The server's word: an agent it adds twice keeps its one row.
        if (CtlFrameListGetItemFrameId(list, static_cast<int32_t>(agent)))
            return;
        // The agent id doubles as the item's code in the list; the duplicate check above and
        // Remove both find the row by it. The row takes its styles from this control, cut to the
        // mask.
        const FrameId row = CtlFrameListAddItem(list, FrameTestStyles(frameId, ROW_STYLES_MASK),
                                                static_cast<int32_t>(agent), PtTeamAgentProc,
                                                const_cast<UiMsgPartyMinionAdd*>(&msg));
        // FRAME_MSG_ENABLE reaches only the rows that exist at that time, so a later row has to
        // copy the current state itself.
        FrameEnable(row, FrameIsEnabled(frameId));
        FrameShow(Child(Second(flags) ? PT_MINION_CHILD_HEADER_2 : PT_MINION_CHILD_HEADER_1), true);
        changed = 1;
        FrameInvalidateLayout(frameId);
    }

    void Remove(const UiMsgPartyAgent& msg) {
        if (msg.partyId != partyId)
            return;
        // The class may be gone with the agent: look in both lists.
        for (auto [list, header] : {std::pair{PT_MINION_CHILD_LIST_1, PT_MINION_CHILD_HEADER_1},
                                    std::pair{PT_MINION_CHILD_LIST_2, PT_MINION_CHILD_HEADER_2}}) {
            if (!CtlFrameListGetItemFrameId(Child(list), static_cast<int32_t>(msg.agentId)))
                continue;
            FrameSendMsg(Child(list), CTL_FRAMELIST_MSG_REMOVE_ITEM, PtWord(msg.agentId), nullptr);
            // Asked after the removal, so that the last row to leave also hides its header.
            uintptr_t empty = 0;
            FrameSendMsg(Child(list), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
            if (empty)
                FrameShow(Child(header), false);
            changed = 1;
            FrameInvalidateLayout(frameId);
        }
    }

    void OnChildNotify(const FrameNotifyMsg& n) {
        if (n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED &&
            (n.childCode == PT_MINION_CHILD_HEADER_1 || n.childCode == PT_MINION_CHILD_HEADER_2)) {
            // The header's data is non-null when its group is open. Place skips a hidden list, so
            // a folded group shrinks to its header.
            const int32_t list = n.childCode == PT_MINION_CHILD_HEADER_1 ? PT_MINION_CHILD_LIST_1 : PT_MINION_CHILD_LIST_2;
            FrameShow(Child(list), n.data != nullptr);
            FrameInvalidateLayout(frameId);
            changed = 1;
            return;
        }
        // A row's message arrives wrapped twice: the list's notification points to an item record,
        // whose data points to the row's PtSelection.
        if (n.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n.data)
            return;
        const auto& item = *static_cast<const CtlFrameListItemNotify*>(n.data);
        if (item.notifyId != PT_NOTIFY_SELECTION || !item.data)
            return;
        const auto& s = *static_cast<const PtSelection*>(item.data);
        // Suppose agent 7 is selected: a deselect of agent 9 is ignored, a deselect of 7 clears
        // the selection, and a select of 9 replaces 7. This keeps a late deselect of an old row
        // from wiping out a newer choice.
        const bool current = selection.valid && s.memberType == selection.memberType && s.value == selection.value;
        if (!s.valid && !current)
            return;
        selection.valid = 0;
        selection = s.valid ? s : PtSelection{};
        // The parent is told of clearing too, and then receives a selection whose valid is 0.
        FrameNotifyParent(frameId, PT_NOTIFY_SELECTION, &selection, nullptr);
    }

    // Stacks the shown children from the top edge down; y grows upwards, so the cursor falls. With
    // height 100 and children 20 and 30 high, the cursor goes 105, 85, 55 and the rects start at y
    // 80 and 50, the first one ending at the top edge. With measured set nothing is moved and only
    // the total, here 50, is returned.
    void Place(float width, float height, Coord2f* measured) {
        float cursor = height + STACK_GAP;
        float total = 0;
        for (int32_t code : {PT_MINION_CHILD_HEADER_1, PT_MINION_CHILD_LIST_1, PT_MINION_CHILD_HEADER_2,
                             PT_MINION_CHILD_LIST_2}) {
            // The order of the codes above is the order on screen: each header directly over its
            // own list. Hidden children take no room.
            const FrameId child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            Coord2f size{};
            FrameMeasure(&size, child, Coord2f{width, 0});
            cursor -= size.y;
            total += size.y;
            if (!measured)
                FrameSetRect(child, Coord2f{0, cursor - STACK_GAP}, Coord2f{width, size.y});
        }
        if (measured)
            *measured = Coord2f{width, total};
    }
};

}  // namespace

uintptr_t PtMinionRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Null before creation and after destruction; such messages skip the instance and go to the
    // base proc.
    auto* self = hdr->param ? static_cast<CPtMinionRoster*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            self = new CPtMinionRoster;
            self->frameId = hdr->frameId;
            // The create message's data points to the create parameter, which itself points to the
            // party word, hence the two steps. A null parameter means party 0, the own party.
            const auto* party = static_cast<const uint32_t*>(*static_cast<void* const*>(data));
            self->partyId = party ? *party : 0;
            *hdr->param = self;
            // Must follow the lines above: it reads frameId and partyId, and messages sent here
            // while the children are made find the instance only through the param word.
            self->Create();
            break;
        }
        case FRAME_MSG_DESTROY:
            // The word is cleared along with the delete, so a later message cannot reach the freed
            // instance.
            delete self;
            *hdr->param = nullptr;
            break;
        default:
            if (!self)
                break;
            switch (hdr->msgId) {
                case PT_MINION_MSG_GET_SELECTION:
                    ASSERTMSG(result, "selection");
                    *static_cast<PtSelection*>(result) = self->selection;
                    return 0;
                // Reading resets the word, so a second query gives 0 until something changes
                // again.
                case PT_MINION_MSG_GET_CHANGED:
                    *static_cast<uintptr_t*>(result) = std::exchange(self->changed, 0u);
                    return 0;
                case UI_MSG_PARTY_TEAM_AGENT_ADD:
                    if (data)
                        self->Add(*static_cast<const UiMsgPartyMinionAdd*>(data));
                    break;
                case UI_MSG_PARTY_TEAM_AGENT_REMOVE:
                    if (data)
                        self->Remove(*static_cast<const UiMsgPartyAgent*>(data));
                    break;
                case FRAME_MSG_CHILD_NOTIFY:
                    if (data)
                        self->OnChildNotify(*static_cast<const FrameNotifyMsg*>(data));
                    break;
                case FRAME_MSG_ENABLE:
                    // The enabled state is handed to each row of both lists by walking the
                    // siblings until there is none left.
                    for (int32_t list : {PT_MINION_CHILD_LIST_1, PT_MINION_CHILD_LIST_2})
                        for (FrameId row = FrameGetRelative(self->Child(list), FRAME_RELATION_CHILD_FIRST, 0); row;
                             row = FrameGetRelative(self->Child(list), FRAME_RELATION_CHILD_NEXT, row))
                            FrameEnable(row, FrameIsEnabled(hdr->frameId));
                    break;
                case FRAME_MSG_LAYOUT: {
                    const auto* layout = static_cast<const FrameLayoutMsg*>(data);
                    self->Place(layout->width, layout->height, nullptr);
                    return 0;
                }
                case FRAME_MSG_MEASURE: {
                    const auto* measure = static_cast<const FrameMeasureMsg*>(data);
                    // The height is passed as 0 because measuring uses only the total, not the
                    // cursor.
                    self->Place(measure->width, 0, measure->size);
                    return 0;
                }
                default: break;
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The dialog's content. It does not touch the rows; it hosts the view, follows its size and asks
// for a new window size when the content may have changed.
uintptr_t PartyMinionsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static constexpr uint32_t kOwnParty = 0;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // Closing is left to the parent; the message does not go on to the base proc.
        case FRAME_MSG_CLOSE: FrameNotifyParent(self, 7, result, nullptr); return 0;
        case FRAME_MSG_CREATE: {
            // The page receives the address of kOwnParty, which is static and so stays valid after
            // this case ends.
            CtlViewPageDesc page{0, PtMinionRosterProc, const_cast<uint32_t*>(&kOwnParty)};
            FrameCreate(self, VIEW_STYLES, 0, UiCtlViewProc, &page, nullptr);
            // The messages registered here are the ones the default case recognises with
            // PtUtilIsPartyMessage.
            PtUtilRegisterPartyMessages(self);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            if (n && n->childCode == 0 && n->notifyId == VIEW_NOTIFY_CHANGED) {
                // The view's notification alone does not prove new content, so the page is asked;
                // without a page the word stays 0 and the window keeps its size.
                uintptr_t changed = 0;
                if (const FrameId page = CtlViewGetPage(n->frameId))
                    FrameSendMsg(page, PT_MINION_MSG_GET_CHANGED, nullptr, &changed);
                if (changed)
                    PtResizeWindow(self);
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            FrameId child = 0;
            // The first child found in the order 0, 1, 2 sets the size; the view created above has
            // code 0. A dialog without a child trips the assert.
            for (int32_t code : {0, 1, 2})
                if (!child)
                    child = FrameGetChild(self, code);
            ASSERTMSG(child, "childFrame");
            FrameMeasure(measure->size, child, Coord2f{measure->width, measure->height});
            return 0;
        }
        default:
            if (PtUtilIsPartyMessage(hdr->msgId))
                PtResizeWindow(self);
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

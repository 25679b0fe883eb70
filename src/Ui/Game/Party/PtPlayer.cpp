/*
 * Builds and runs one player's row: the member bar, the hero rows beneath it and the controls
 * around them. PtPlayerProc hands the frame's messages to a CPtPlayer through PtRowDispatch.
 * Creation fills the row from the party client's present state and then registers for the
 * broadcasts that change it. Selection travels in a loop: a click only sends a request up to the
 * parent, and the mark changes when PT_ROW_MSG_SELECTION comes back down. Adding, removing and
 * placing heroes share a packed array of agent ids, and each nonzero id in it must have its child
 * frame.
 */
#include "Ui/Game/Party/PtPlayer.h"

#include <initializer_list>
#include <algorithm>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/Party/PtAssistButton.h"
#include "Ui/Game/Party/PtAddHero.h"
#include "Ui/Game/Party/PtButtons.h"
#include "Ui/Game/Party/PtHero.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

using Ids = std::initializer_list<uint32_t>;

constexpr uint32_t CHILD_STYLES = 0x300;
// The assist button starts hidden and is shown only while the player has a called target.
constexpr uint32_t ASSIST_STYLES = FRAME_STYLE_POPUP | FRAME_STYLE_HIDDEN;
constexpr uint32_t PLACE_FLAG_MENU = 148;
constexpr uint32_t PLACE_ROW = 304;
// While the map has this flag, UpdateHeroAdd returns before it creates or destroys anything.
constexpr uint32_t MAP_FLAG_NO_HEROES = 0x4000000;
constexpr uint32_t PLAYER_STATE_PRESENT = 0x1;
// The flag menu's two entries and their texts.
constexpr uint32_t FLAG_ENTRY_SET = 1;
constexpr uint32_t FLAG_ENTRY_CLEAR = 2;
constexpr uint32_t TEXT_FLAG_SET = 65933;
constexpr uint32_t TEXT_FLAG_CLEAR = 68603;

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

class CPtPlayer {
public:
    void OnCreate(void* createParam) {
        ASSERTMSG(createParam, "msg.createParam");
        const auto& msg = *static_cast<const UiMsgPartyPlayer*>(createParam);
        // The message is read only during creation: the ids are copied and the entry pointer is
        // not kept.
        ASSERTMSG(msg.entry, "uiMsg.member");
        m_partyId = msg.partyId;
        m_playerId = msg.entry->playerId;
        // Only the row of the controlled agent's player gets the menu, and not while observing.
        // Other rows have no child with this code, so Place has to test for it.
        if (CharCliPlayerGetAgent(m_playerId) == CharCliAgentGetControlled() && InOutpost() &&
            !MissionCliIsObserver()) {
            UiDropMenuCreate menu{CtlBtnProc, nullptr};
            const FrameId flagMenu =
                FrameCreate(m_frameId, CHILD_STYLES, PT_PLAYER_CHILD_FLAG_MENU, UiCtlDropMenuProc, &menu, nullptr);
            // The menu's button shows the player's flag now.
            FrameId button = 0;
            // The button belongs to the menu control, so it is asked for by message and the icon
            // is put into it as a filling child. The icon gets 0 here, while the menu's entries
            // pass their own ids 1 and 2.
            FrameSendMsg(flagMenu, UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
            FrameCreate(button, FRAME_STYLE_FILL_PARENT, 0, PtPlayerFlagIconProc, PtWord(0), nullptr);
        }
        FrameCreate(m_frameId, ASSIST_STYLES, PT_PLAYER_CHILD_ASSIST, PtAssistButtonProc, nullptr, nullptr);
        const FrameId bar = PtUtilCreateMemberBar(m_frameId, 0);
        FrameSendMsg(bar, AGENT_STATUS_MSG_SET_PLAYER, PtWord(m_playerId), nullptr);
        // The bar is tied to its player first and then gets the same ENABLE with a null word that
        // a later ABSENT message sends.
        if (!(msg.entry->flags & PLAYER_STATE_PRESENT))
            FrameSendMsg(bar, AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
        // The broadcast reports only later calls, so a call made before this row existed is taken
        // from the entry.
        if (msg.entry->calledTarget) {
            m_calledTarget = msg.entry->calledTarget;
            const FrameId assist = FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST);
            FrameShow(assist, true);
            // The latest mark is set if the entry PartyCliGetCalledTarget(0) returns is this very
            // one, compared by pointer.
            FrameSendMsg(assist, PT_ASSIST_MSG_SET_LATEST, PtWord(PartyCliGetCalledTarget(0) == msg.entry), nullptr);
        }
        // This walks the heroes of the whole party; AddHero drops those that belong to other
        // players.
        for (uint32_t i = 0; i < PartyCliGetHeroCount(m_partyId); ++i) {
            const PartyCliHero* hero = PartyCliGetHero(m_partyId, i);
            ASSERTMSG(hero, "addMsg.hero");
            UiMsgPartyHero add{m_partyId, hero};
            AddHero(add);
        }
        UpdateHeroAdd();
        // UI_MSG_PARTY_LOCK_CHANGED is not in this list because UpdateHeroAdd registers it only
        // while the add-hero control exists.
        for (uint32_t id : Ids{UI_MSG_HERO_DATA_ADD, UI_MSG_PARTY_HERO_ADD, UI_MSG_PARTY_HERO_REMOVE,
                            UI_MSG_PARTY_TARGET_CALL, UI_MSG_PARTY_PLAYER_PRESENT, UI_MSG_PARTY_PLAYER_ABSENT})
            FrameRegisterBroadcast(m_frameId, id);
    }

    bool OnMessage(uint32_t msgId, void* data, void* /*result*/) {
        switch (msgId) {
            case PT_ROW_MSG_SELECTION: ShowSelection(*static_cast<const PtSelection*>(data)); return true;
            case UI_MSG_HERO_DATA_ADD: UpdateHeroAdd(); return false;
            case UI_MSG_PARTY_HERO_ADD: AddHero(*static_cast<const UiMsgPartyHero*>(data)); return false;
            case UI_MSG_PARTY_HERO_REMOVE: RemoveHero(*static_cast<const UiMsgPartyHeroRemove*>(data)); return false;
            case UI_MSG_PARTY_TARGET_CALL: TargetCall(*static_cast<const UiMsgPartyCalledTarget*>(data)); return false;
            case UI_MSG_PARTY_PLAYER_PRESENT:
            case UI_MSG_PARTY_PLAYER_ABSENT: {
                const auto& msg = *static_cast<const UiMsgPartyPlayer*>(data);
                ASSERTMSG(msg.entry, "msg.member");
                // The broadcast reaches the rows of all players, so both the party and the player
                // must match.
                if (msg.partyId != m_partyId || msg.entry->playerId != m_playerId)
                    return false;
                const FrameId bar = FrameGetChild(m_frameId, PT_PLAYER_CHILD_BAR);
                if (msgId == UI_MSG_PARTY_PLAYER_PRESENT) {
                    FrameSendMsg(bar, AGENT_STATUS_MSG_SET_PLAYER, PtWord(m_playerId), nullptr);
                } else {
                    FrameSendMsg(bar, AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
                    // Only the button is hidden; m_calledTarget keeps its value.
                    FrameShow(FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST), false);
                }
                return false;
            }
            case UI_MSG_PARTY_LOCK_CHANGED:
                // The control hides while the lock is on. Place gives a hidden control no room, so
                // the layout has to be redone after the change.
                FrameShow(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_ADD),
                          !static_cast<const UiMsgPartyOn*>(data)->on);
                FrameInvalidateLayout(m_frameId);
                return false;
            case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*static_cast<const FrameNotifyMsg*>(data)); return false;
            case FRAME_MSG_POSITION: PlaceAssistSide(); return false;
            default: return false;
        }
    }

    void ShowSelection(const PtSelection& s) {
        if (s.memberType == MEMBER_TYPE_PLAYER && s.value == m_playerId) {
            FrameSendMsg(FrameGetChild(m_frameId, PT_PLAYER_CHILD_BAR), AGENT_STATUS_MSG_MARK_TARGET, PtWord(s.valid),
                         nullptr);
        } else if (s.memberType == MEMBER_TYPE_HERO) {
            uint32_t agent = 0;
            // A hero selection packs the owner's player id and the hero's agent id into one value.
            // The agent id alone finds the hero's row here, because it is part of the child code.
            PtUtilSplitHeroCode(s.value, nullptr, &agent);
            // Remembered so that RemoveHero can tell whether the hero that leaves is the selected
            // one; 0 means none.
            m_selectedHero = s.valid ? agent : 0;
            if (const FrameId hero = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + static_cast<int32_t>(agent)))
                FrameSendMsg(hero, PT_ROW_MSG_SELECTION, const_cast<PtSelection*>(&s), nullptr);
        }
    }

    // Brings the add-hero control in line with the hero pool. It runs at creation and on each
    // UI_MSG_HERO_DATA_ADD, and repeated calls leave a control that is already right alone.
    void UpdateHeroAdd() {
        if (m_playerId != MissionCliGetPlayerId() || !InOutpost() || (MissionCliGetMapFlags() & MAP_FLAG_NO_HEROES))
            return;
        uint32_t iterator = 0;
        const FrameId control = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_ADD);
        // A single enumeration step from 0 is enough, since it only matters whether the pool
        // yields a hero at all.
        if (CharCliHeroEnumPool(&iterator)) {
            if (!control) {
                FrameCreate(m_frameId, CHILD_STYLES, PT_PLAYER_CHILD_HERO_ADD, PtHeroAddProc, nullptr, nullptr);
                // The registration lives exactly as long as the control, so the lock handler does
                // not run without a child to show or hide.
                FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_LOCK_CHANGED);
            }
        } else if (control) {
            FrameDestroy(control);
            FrameUnregisterBroadcast(m_frameId, UI_MSG_PARTY_LOCK_CHANGED);
        }
    }

    void AddHero(const UiMsgPartyHero& msg) {
        if (msg.partyId != m_partyId || !msg.entry || msg.entry->ownerPlayerId != m_playerId)
            return;
        const uint32_t agent = msg.entry->agentId;
        // The agent id is added to the first hero code: agent 37 becomes child 41, while codes 0
        // to 3 stay with the fixed children.
        const int32_t childCode = PT_PLAYER_CHILD_HERO_FIRST + static_cast<int32_t>(agent);
        // The server's word: a hero it adds twice keeps its one row.
        if (FrameGetChild(m_frameId, childCode)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtPlayer: hero agent %u of player %u joined twice", agent, m_playerId);
            return;
        }
        // The array is packed, so the first zero is the place after the last hero. Reaching the
        // end means all seven places are taken.
        uint32_t* slot = std::find(std::begin(m_heroAgentId), std::end(m_heroAgentId), 0u);
        if (slot == std::end(m_heroAgentId)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtPlayer: hero agent %u of player %u left out, the row holds %u", agent,
                       m_playerId, PT_PLAYER_HEROES);
            return;
        }
        *slot = agent;
        // The row's own low 15 style bits pass on to the hero row.
        const uint32_t styles = FrameTestStyles(m_frameId, 0x7FFF) | CHILD_STYLES;
        const FrameId row = FrameCreate(m_frameId, styles, childCode, PtHeroProc, const_cast<UiMsgPartyHero*>(&msg),
                                        nullptr);
        // The slot number counts from 0, so the third hero is told 2.
        FrameSendMsg(row, PT_ROW_MSG_SLOT, PtWord(static_cast<uint32_t>(slot - m_heroAgentId)), nullptr);
        FrameInvalidateLayout(m_frameId);
    }

    // Finds the row of a hero that is in m_heroAgentId. A missing frame is an assertion failure,
    // because the array and the child frames must agree.
    FrameId HeroFrame(uint32_t agent) const {
        const FrameId frame = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + static_cast<int32_t>(agent));
        ASSERTMSG(frame, "heroFrame");
        return frame;
    }

    void RemoveHero(const UiMsgPartyHeroRemove& msg) {
        if (msg.partyId != m_partyId || msg.ownerPlayerId != m_playerId)
            return;
        // A search for agent 0 would match the first empty slot, which is why the test below also
        // rejects a zero id.
        uint32_t* slot = std::find(std::begin(m_heroAgentId), std::end(m_heroAgentId), msg.agentId);
        // A hero left out of a full row has nothing to take away.
        if (!msg.agentId || slot == std::end(m_heroAgentId))
            return;
        // The deselect request goes out while the hero's row still stands, so the roster's answer
        // through ShowSelection can still reach it.
        if (m_selectedHero == msg.agentId) {
            PtSelection s{MEMBER_TYPE_HERO, 0, PtUtilMakeHeroCode(m_playerId, msg.agentId)};
            FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
        }
        FrameDestroy(HeroFrame(msg.agentId));
        // Closes the gap so that the array stays packed. With agents 11, 22, 33 and 22 removed,
        // end is index 3: 33 moves to index 1 and its row is told slot 1, then index 2 is zeroed.
        // The slot found above is not zero, so end lies past it and end[-1] is within the array.
        uint32_t* end = std::find(slot, std::end(m_heroAgentId), 0u);
        for (uint32_t* at = slot; at + 1 < end; ++at) {
            *at = at[1];
            FrameSendMsg(HeroFrame(*at), PT_ROW_MSG_SLOT, PtWord(static_cast<uint32_t>(at - m_heroAgentId)), nullptr);
        }
        end[-1] = 0;
        FrameInvalidateLayout(m_frameId);
    }

    // A cleared call is handled first and ends the work. A call by another player takes only the
    // latest mark from this row; its own target and the shown button stay.
    void TargetCall(const UiMsgPartyCalledTarget& msg) {
        const FrameId assist = FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST);
        if (msg.clearedPlayerId == m_playerId) {
            m_calledTarget = 0;
            FrameShow(assist, false);
            return;
        }
        if (msg.playerId == m_playerId) {
            m_calledTarget = msg.calledTarget;
            FrameShow(assist, m_calledTarget != 0);
            FrameSendMsg(assist, PT_ASSIST_MSG_SET_LATEST, PtWord(1), nullptr);
        } else if (msg.playerId) {
            FrameSendMsg(assist, PT_ASSIST_MSG_SET_LATEST, nullptr, nullptr);
        }
    }

    void OnChildNotify(const FrameNotifyMsg& n) {
        if (n.childCode == PT_PLAYER_CHILD_BAR && n.notifyId == AGENT_STATUS_NOTIFY_SELECTED) {
            // The bar's word becomes the valid field, so the same request selects or deselects.
            // The bar is not marked here but when the roster answers.
            PtSelection s{MEMBER_TYPE_PLAYER, PtWordOf(n.data), m_playerId};
            FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, &s, nullptr);
        } else if (n.childCode == PT_PLAYER_CHILD_FLAG_MENU && n.notifyId == UI_DROP_MENU_NOTIFY_FILL) {
            for (auto [id, text] :
                 {std::pair{FLAG_ENTRY_SET, TEXT_FLAG_SET}, std::pair{FLAG_ENTRY_CLEAR, TEXT_FLAG_CLEAR}}) {
                UiDropMenuEntry entry{id, {nullptr, PtPlayerFlagIconProc, PtWord(id), TextEncodeId(text)}};
                FrameSendMsg(n.frameId, UI_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
            }
        } else if (n.childCode == PT_PLAYER_CHILD_FLAG_MENU && n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN) {
            const uint32_t entry = PtWordOf(n.data);
            ASSERTMSG(entry == FLAG_ENTRY_SET || entry == FLAG_ENTRY_CLEAR, "No valid case for switch variable '\"\"'");
            // The choice is compared with the flag the party client holds now, so choosing the
            // state already in force sends no action.
            const bool flag = PartyCliIsPlayerFlag1(m_partyId, m_playerId);
            if (entry == FLAG_ENTRY_SET && !flag)
                PartyCliPlayerAction(1);
            else if (entry == FLAG_ENTRY_CLEAR && flag)
                PartyCliPlayerAction(0);
        } else if (n.childCode == PT_PLAYER_CHILD_ASSIST && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // The target was called some time ago, so AvValidate is asked before it is selected.
            if (m_calledTarget && AvValidate(m_calledTarget))
                AvSelectSetTarget(m_calledTarget);
        } else if (n.childCode >= PT_PLAYER_CHILD_HERO_FIRST && n.notifyId == PT_NOTIFY_SELECTION) {
            FrameNotifyParent(m_frameId, PT_NOTIFY_SELECTION, n.data, nullptr);
        }
    }

    // The assist button stands on the side of the row away from the screen's edge.
    void PlaceAssistSide() {
        const FrameId assist = FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST);
        if (!assist)
            return;
        FrameRect rect{};
        FrameGetOuterRect(m_frameId, &rect);
        Coord2f centre{};
        // The row's rectangle is in its parent's coordinates, so the centre is mapped to the root
        // before it is compared with the screen.
        FrameMapPoint(&centre, FrameGetParent(m_frameId), Coord2f{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2},
                      FRAME_ID_ROOT);
        FrameRect root{};
        FrameGetOuterRect(FRAME_ID_ROOT, &root);
        // 1 stands for the right side. With a root 1000 wide, a row centred at 300 gets its button
        // on the right and one at 800 on the left; exactly 500 counts as right.
        const uintptr_t right = centre.x <= (root.x1 - root.x0) / 2 ? 1 : 0;
        uintptr_t side = 0;
        FrameSendMsg(assist, PT_ASSIST_MSG_GET_SIDE, nullptr, &side);
        // Layout is asked for only when the side changes; otherwise every position message would
        // cause another one.
        if (side != right) {
            FrameSendMsg(assist, PT_ASSIST_MSG_SET_SIDE, PtWord(static_cast<uint32_t>(right)), nullptr);
            FrameInvalidateLayout(m_frameId);
        }
    }

    // Serves two passes: with occupied set it measures and adds up the space needed, with null it
    // puts the children in place. Both must visit the same children in the same order, or the
    // measured size will not fit the result.
    void Place(FrameRect* m, Coord2f* occupied) {
        const FrameId menu = FrameGetChild(m_frameId, PT_PLAYER_CHILD_FLAG_MENU);
        if (menu && FrameIsShown(menu)) {
            if (occupied) {
                // The menu stands beside the bar and adds no height of its own.
                Coord2f menuSize{};
                UiCtlMarginsPut(menu, PLACE_FLAG_MENU, m, &menuSize);
                occupied->x += menuSize.x;
            } else {
                UiCtlMarginsPut(menu, PLACE_FLAG_MENU, m, nullptr);
            }
        }
        const FrameId bar = FrameGetChild(m_frameId, PT_PLAYER_CHILD_BAR);
        FrameRect barRect{};
        if (occupied) {
            UiCtlMarginsPut(bar, PLACE_ROW, m, occupied);
        } else {
            FrameMarginsParams p{};
            UiCtlMarginsPut(bar, PLACE_ROW, m, nullptr, &p);
            barRect = FrameRect{p.x, p.y, p.x + p.resultWidth, p.y + p.resultHeight};
            // The assist button is placed only in the second pass, as it needs the bar's final
            // rectangle. It adds nothing to the measured size.
            PlaceAssist(barRect);
        }
        // Array order is slot order, so the heroes stand in the order of the numbers they were
        // told.
        for (uint32_t agent : m_heroAgentId)
            if (agent)
                UiCtlMarginsPut(HeroFrame(agent), PLACE_ROW, m, occupied);
        const FrameId heroAdd = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_ADD);
        if (heroAdd && FrameIsShown(heroAdd))
            UiCtlMarginsPut(heroAdd, PLACE_ROW, m, occupied);
    }

    void PlaceAssist(const FrameRect& bar) {
        const FrameId assist = FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST);
        if (!assist)
            return;
        Coord2f size{};
        FrameMeasure(&size, assist, Coord2f{0, 0});
        uintptr_t right = 0;
        FrameSendMsg(assist, PT_ASSIST_MSG_GET_SIDE, nullptr, &right);
        FrameRect row{};
        FrameGetOuterRect(m_frameId, &row);
        // The button lies outside the row, in the row's own coordinates. For a row 200 wide and a
        // button 24 wide, x is 200 on the right and -24 on the left.
        const float x = right ? row.x1 - row.x0 : -size.x;
        // Centred on the bar, not on the whole row with its heroes: a bar from 100 to 120 and a
        // button 16 high give (220 - 16) / 2 = 102.
        FrameSetRect(assist, Coord2f{x, (bar.y0 + bar.y1 - size.y) / 2}, size);
    }

    FrameId m_frameId = 0;
    uint32_t m_partyId = 0;
    uint32_t m_playerId = 0;
    // Packed from the front, with 0 for an empty place; the index is the slot number the hero's
    // row is told.
    uint32_t m_heroAgentId[PT_PLAYER_HEROES] = {};
    uint32_t m_selectedHero = 0;
    // The agent this player has called, or 0 for none.
    uint32_t m_calledTarget = 0;
};

}  // namespace

uintptr_t PtPlayerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PtRowDispatch<CPtPlayer>(hdr, data, result);
}

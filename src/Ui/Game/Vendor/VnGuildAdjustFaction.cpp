/*
 * Runs a page that gives 5000 faction points to the guild's alliance, plus the panel where the
 * player types a name to confirm it. Creation takes the faction from the service record, builds
 * the children and registers for stat, guild and transaction broadcasts; the relevant ones lead to
 * recomputing what is shown from the client's current state. Page and panel talk through messages:
 * the page sends the name down, the panel asks for it again whenever it evaluates the typed text,
 * and it reports changes of the match. That match and the outstanding request are the two bits in
 * m_flags that gate the accept button.
 */
#include "Ui/Game/Vendor/VnGuildAdjustFaction.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Vendor/VnFrame.h"

namespace {

// NO_FACTION lies outside kFactions, whose indices are 0 and 1, so it must be ruled out before
// Texts() is used. It is also the value LeadingFits takes as no conflict.
constexpr uint32_t FACTIONS = 2, NO_FACTION = 4;
constexpr uint32_t TEXT_ACCEPT = 1010, TEXT_CANCEL = 967, TEXT_HINT = 1009;
constexpr uint32_t HEADER_STYLES = 0x8300, STATUS_STYLES = 0x300, PANEL_STYLES = 0x300, ACCEPT_STYLES = 0x40300,
                   CANCEL_STYLES = 0x40100, EDIT_STYLES = 0x92e400;
constexpr uint32_t HEADER_FONT_STYLE = 3, HEADING_FONT_STYLE = 8;
// Bits of m_flags: the first follows the panel's match notification, the second is up from sending
// a request until its reply.
constexpr uint32_t NAME_MATCHES = 0x1, TRANSACTION_ISSUED = 0x2;
constexpr uint32_t POINTS_LOW = 2499;
constexpr float BUTTON_MIN_WIDTH = 120.0f;

// Per faction: its points stat and texts.
struct FactionTexts {
    // The rows below are filled by position, and the ids do not run in field order: row 0 has
    // heading 1021 before prompt 1020. The first field is a stat number, the rest are text ids.
    uint32_t pointsStat, header, ready, otherLeads, pointsLow, allianceDiffers, pointsShort, noGuild, heading, prompt;
};
constexpr FactionTexts kFactions[FACTIONS] = {
    {1, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

// Both locals start at the empty answer, so a call that fills nothing in yields NO_FACTION and 0
// points.
uint32_t AllianceFaction(uint32_t* points = nullptr) {
    uint32_t faction = NO_FACTION, total = 0;
    GuildCliAllianceFaction(&faction, &total);
    if (points)
        *points = total;
    return faction;
}

// Gives an empty string instead of null, both without a leader and without a name for it, because
// callers pass the result straight on as a literal text parameter.
const char16_t* AllianceLeaderName() {
    const uint32_t leader = GuildCliGetAllianceLeader();
    const char16_t* name = leader ? GuildCliGetName(leader) : nullptr;
    return name ? name : u"";
}

// If the record names an unknown faction, m_faction stays NO_FACTION for the page's whole life: it
// then has just the cancel button, registers no broadcasts, and Refresh and OnUiMessage return at
// once.
class CVnGuildAdjustFaction : public CUiCtlStacked {
public:
    std::u16string m_playerName;
    uint32_t m_faction = NO_FACTION;
    uint32_t m_flags = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Precondition: m_faction is 0 or 1, since there is no range check here. The checks in
    // OnCreate, Refresh and OnUiMessage keep the empty page away from it.
    const FactionTexts& Texts() const { return kFactions[m_faction]; }
    uint32_t Points() const { return CharCliGetStat(Texts().pointsStat); }
    // An answer of NO_FACTION counts as no conflict. For m_faction 0, the answers 0 and 4 pass and
    // 1 fails.
    bool LeadingFits() const {
        const uint32_t leading = CharCliCompareStats13();
        return leading == NO_FACTION || leading == m_faction;
    }
    // Kept apart from the points because it also decides whether the header shows: a player who
    // merely lacks points still sees it.
    bool AllButPoints() const {
        return GuildCliGetPlayerGuild() && LeadingFits() && AllianceFaction() == m_faction;
    }
    // The same as having at least the cost: 4999 fails, 5000 passes.
    bool CanExecute() const { return AllButPoints() && Points() > VN_GUILD_FACTION_COST - 1; }

    void OnCreate(void* data) override {
        // data points at the create parameter, which is itself a pointer to the record, hence the
        // double indirection.
        const auto* record = *static_cast<const CharUiServiceWords* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION,
                  "tabDesc->service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION");
        // Created before the faction is checked, so that a page with an unusable record can still
        // be closed.
        FrameCreate(m_frameId, CANCEL_STYLES, VN_GUILD_FACTION_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        if (record->word[0] >= FACTIONS) {
            // The server named no faction this page serves: only the way out.
            LogMsgAnsi(LOG_TYPE_ERROR, "VnGuildAdjustFaction: no faction %u; the page stays empty", record->word[0]);
            return;
        }
        m_faction = record->word[0];
        const FrameId header = FrameCreate(
            m_frameId, HEADER_STYLES, VN_GUILD_FACTION_CHILD_HEADER, CtlTextProc,
            const_cast<char16_t*>(TextEncode(Texts().header, TEXT_PARAM_NUM1, VN_GUILD_FACTION_COST, TEXT_PARAM_NUM2,
                                             VN_GUILD_FACTION_COST, TEXT_PARAM_END)),
            nullptr);
        FrameSendMsg(header, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(HEADER_FONT_STYLE), nullptr);
        const FrameId status =
            FrameCreate(m_frameId, STATUS_STYLES, VN_GUILD_FACTION_CHILD_STATUS, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(status, 0, 0xFFFFFFFF);
        FrameCreate(m_frameId, PANEL_STYLES, VN_GUILD_FACTION_CHILD_CONFIRM, VnGuildFactionConfirmProc,
                    FrameWord(m_faction), nullptr);
        FrameAddClass(Child(VN_GUILD_FACTION_CHILD_CONFIRM), UiCtlPanelProc, 0);
        const FrameId accept = FrameCreate(m_frameId, ACCEPT_STYLES, VN_GUILD_FACTION_CHILD_ACCEPT, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        // Nothing has been typed yet; from the Refresh below onwards RefreshAccept decides.
        FrameEnable(accept, 0);
        // The character module keeps the name as plain text: its leading name is taken at once.
        char16_t name[VN_GUILD_FACTION_NAME_CHARS + 1] = {};
        if (const char16_t* own = CharCliGetOwnName())
            CtCopyPlayerName(name, own, VN_GUILD_FACTION_NAME_CHARS + 1);
        // Must be set before the message below: SetName makes the panel evaluate, which asks this
        // page for m_playerName through GET_NAME. No later code assigns it, so pointers handed out
        // are not invalidated by a change of name.
        m_playerName = name;
        FrameSendMsg(Child(VN_GUILD_FACTION_CHILD_CONFIRM), VN_FACTION_CONFIRM_MSG_SET_NAME,
                     const_cast<char16_t*>(m_playerName.c_str()), nullptr);
        // Called once by hand, because the broadcasts registered below report later changes, not
        // the present state.
        Refresh();
        for (uint32_t msgId : {UI_MSG_STAT_CHANGED, UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRANSACTION_DONE,
                               UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_FACTION})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // The first failing condition picks the text, so the order of the tests is their priority.
    // Points come last: 2499 gives pointsLow, 2500 to 4999 give pointsShort, 5000 gives ready. The
    // ready text is reached exactly when CanExecute holds, so a condition added to one must be
    // added to the other.
    uint32_t StatusText() const {
        if (!LeadingFits())
            return Texts().otherLeads;
        if (!GuildCliGetPlayerGuild())
            return Texts().noGuild;
        if (AllianceFaction() != m_faction)
            return Texts().allianceDiffers;
        if (Points() <= POINTS_LOW)
            return Texts().pointsLow;
        if (Points() < VN_GUILD_FACTION_COST)
            return Texts().pointsShort;
        return Texts().ready;
    }

    // Works from the client's current state and not from remembered values, so it can be repeated
    // at will and in response to any of the broadcasts.
    void Refresh() {
        if (m_faction >= FACTIONS)
            return;
        FrameShow(Child(VN_GUILD_FACTION_CHILD_HEADER), AllButPoints() ? 1 : 0);
        uint32_t alliancePoints = 0;
        AllianceFaction(&alliancePoints);
        // Whichever text StatusText picks receives this same set of parameters, so their numbering
        // is shared by all the status texts of both factions.
        CtlTextSetCodedText(Child(VN_GUILD_FACTION_CHILD_STATUS),
                            TextEncode(StatusText(), TEXT_PARAM_NUM1, alliancePoints, TEXT_PARAM_NUM2, Points(),
                                       TEXT_PARAM_NUM3, VN_GUILD_FACTION_COST, TEXT_PARAM_LIT1, m_playerName.c_str(),
                                       TEXT_PARAM_LIT2, AllianceLeaderName(), TEXT_PARAM_END));
        RefreshPanel();
        RefreshAccept();
        // Stack leaves out hidden children, so showing or hiding one moves the others.
        FrameUpdateLayout(m_frameId);
    }

    // Hidden while the contribution is impossible, but merely disabled while a request is out. The
    // panel's OnEnable hands the disabling on to the edit field.
    void RefreshPanel() {
        const FrameId panel = Child(VN_GUILD_FACTION_CHILD_CONFIRM);
        const bool can = CanExecute();
        FrameShow(panel, can ? 1 : 0);
        FrameEnable(panel, can && !(m_flags & TRANSACTION_ISSUED) ? 1 : 0);
    }
    void RefreshAccept() {
        const FrameId accept = Child(VN_GUILD_FACTION_CHILD_ACCEPT);
        const bool can = CanExecute();
        FrameShow(accept, can ? 1 : 0);
        // Needs the match bit set and the request bit clear: m_flags 1 enables, while 0, 2 and 3
        // do not.
        FrameEnable(accept, can && (m_flags & (NAME_MATCHES | TRANSACTION_ISSUED)) == NAME_MATCHES ? 1 : 0);
    }

    // The bit is raised before the request, so panel and button are already locked during the call
    // and OnUiMessage would accept a reply that came from within it. If the request was not sent,
    // the bit has to come down again here, or the page would wait for a reply and stay locked.
    void Accept() {
        ASSERTMSG(!(m_flags & TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        m_flags |= TRANSACTION_ISSUED;
        RefreshPanel();
        RefreshAccept();
        if (!CharCliGuildAdjustFaction(0, m_faction, VN_GUILD_FACTION_COST)) {
            m_flags &= ~TRANSACTION_ISSUED;
            RefreshPanel();
            RefreshAccept();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_GUILD_FACTION_CHILD_ACCEPT:
                // The enabled test keeps a click from reaching the assertion in Accept while a
                // request is out.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                break;
            case VN_GUILD_FACTION_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                break;
            case VN_GUILD_FACTION_CHILD_CONFIRM:
                switch (n.notifyId) {
                    case VN_FACTION_CONFIRM_NOTIFY_MATCH:
                        // Replaces this bit alone and leaves TRANSACTION_ISSUED as it is. The
                        // match flag travels in the pointer value, so null means no match.
                        m_flags = (m_flags & ~NAME_MATCHES) | (n.data ? NAME_MATCHES : 0);
                        RefreshAccept();
                        break;
                    case VN_FACTION_CONFIRM_NOTIFY_ENTER:
                        // Enter takes the way through the button instead of calling Accept, so the
                        // enabled test above covers the keyboard too.
                        FrameSendMsg(Child(VN_GUILD_FACTION_CHILD_ACCEPT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                        break;
                    case VN_FACTION_CONFIRM_NOTIFY_GET_NAME:
                        // The answer is given during the notification itself: Evaluate passes the
                        // address of a local pointer and reads it as soon as the call returns.
                        ASSERTMSG(n.result, "msg.notifyParam");
                        *static_cast<const char16_t**>(n.result) = m_playerName.c_str();
                        break;
                    default: break;
                }
                break;
            default: break;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (m_faction >= FACTIONS)
            return;
        switch (msgId) {
            case UI_MSG_STAT_CHANGED: {
                // Here data is not an address: the stat number itself is packed into it and must
                // not be dereferenced.
                const uint32_t stat = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
                // These are the pointsStat values of the two rows in kFactions and must follow
                // that table. A change to either faction's points refreshes the page.
                if (stat == 1 || stat == 3)
                    Refresh();
                return;
            }
            case UI_MSG_GUILD_JOINED:
            case UI_MSG_GUILD_CLEARED:
            case UI_MSG_GUILD_FACTION: Refresh(); return;
            default: break;
        }
        // What gets this far are the two transaction messages, whose data begins with the service
        // number. Replies for other services, or arriving while this page has nothing outstanding,
        // are ignored.
        if (!data || *static_cast<const uint32_t*>(data) != CHAR_TRANSACTION_GUILD_ADJUST_FACTION ||
            !(m_flags & TRANSACTION_ISSUED))
            return;
        // Either outcome unlocks the page. After a success it stays open, and the status text is
        // left to the stat and guild broadcasts.
        m_flags &= ~TRANSACTION_ISSUED;
        RefreshPanel();
        RefreshAccept();
        if (msgId == UI_MSG_CHAR_TRANSACTION_FAILED) {
            const auto& failed = *static_cast<const CharUiTransactionFailed*>(data);
            VnShowTransactionError(m_frameId, VN_GUILD_FACTION_CHILD_ERROR,
                                   TextEncodeId(VnTransactionErrorText(failed.service, failed.error)), true);
        }
    }

    // The status, the header, the panel from the top (a line apart); the buttons along the bottom.
    float Stack(float width, float height, bool measureOnly) override {
        // margins is the space still free. Rows take their height and a gap from its top, so the
        // order of the codes below is the order on screen.
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        const float line = FrameGetFontHeight(m_frameId);
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        for (int32_t code : {VN_GUILD_FACTION_CHILD_STATUS, VN_GUILD_FACTION_CHILD_HEADER,
                             VN_GUILD_FACTION_CHILD_CONFIRM}) {
            const FrameId child = Child(code);
            // A hidden row takes neither height nor the gap after it: with too few points, the
            // panel drops out while status and header remain.
            if (!child || !FrameIsShown(child))
                continue;
            if (measureOnly) {
                FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
                FrameMarginsReserve(line, FRAME_MARGINS_TOP, &margins, &occupied);
            } else {
                FramePlaceInMargins(child, ROW, &margins, nullptr);
                FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
            }
        }
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        // Neither button consumes height, so both share the bottom row at opposite ends. The
        // accept button keeps its place while hidden and does not exist on the empty page.
        for (auto [code, flags] : {std::pair{VN_GUILD_FACTION_CHILD_CANCEL, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT},
                                   std::pair{VN_GUILD_FACTION_CHILD_ACCEPT, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT}}) {
            const FrameId child = Child(code);
            if (!child)
                continue;
            if (measureOnly) {
                Coord2f size{};
                FrameMeasure(&size, child, Coord2f{width, height});
                if (code == VN_GUILD_FACTION_CHILD_CANCEL)  // the buttons share one row
                    occupied.y += size.y;
            } else {
                FramePlaceInMargins(child, flags, &margins, &button);
            }
        }
        return occupied.y;
    }

};

// ---- The confirmation panel ----

class CVnFactionConfirm : public CUiCtlStacked {
public:
    uint32_t m_faction = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Edit() const { return Child(VN_FACTION_CONFIRM_CHILD_EDIT); }
    // The last reported result lives in the edit field's user data, not in a member; Evaluate
    // writes it.
    bool Matches() const { return FrameGetUserData(Edit()) != 0; }

    void OnCreate(void* data) override {
        const uint32_t faction = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
        // Protects the kFactions lookups here and in SetName, which have no check of their own.
        ASSERTMSG(faction < FACTIONS, "No valid case for switch variable 'faction'");
        m_faction = faction;
        const FrameId heading = FrameCreate(m_frameId, 0, VN_FACTION_CONFIRM_CHILD_HEADING, CtlTextProc,
                                            const_cast<char16_t*>(TextEncodeId(kFactions[faction].heading)), nullptr);
        FrameSendMsg(heading, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(HEADING_FONT_STYLE), nullptr);
        FrameSetMouseFlags(heading, 0, 0xFFFFFFFF);
        FrameCreate(m_frameId, 0, VN_FACTION_CONFIRM_CHILD_PROMPT, CtlTextProc, nullptr, nullptr);
        const FrameId edit = FrameCreate(m_frameId, EDIT_STYLES, VN_FACTION_CONFIRM_CHILD_EDIT, UiCtlEditProc,
                                         nullptr, nullptr);
        CtlEditSetMaxChars(edit, VN_GUILD_FACTION_NAME_CHARS + 1);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t*>(TextEncodeId(TEXT_HINT)), nullptr);
    }

    // The name is not stored here, Evaluate fetches it from the parent. Evaluating again is needed
    // because a new name can turn text already typed into a match, or end one.
    void SetName(const char16_t* name) {
        ASSERTMSG(name, "playerName");
        CtlTextSetCodedText(Child(VN_FACTION_CONFIRM_CHILD_PROMPT),
                            TextEncode(kFactions[m_faction].prompt, TEXT_PARAM_LIT1, name, TEXT_PARAM_LIT2,
                                       AllianceLeaderName(), TEXT_PARAM_END));
        Evaluate();
    }

    void Evaluate() {
        const char16_t* name = nullptr;
        FrameNotifyParent(m_frameId, VN_FACTION_CONFIRM_NOTIFY_GET_NAME, nullptr, &name);
        char16_t typed[VN_GUILD_FACTION_NAME_CHARS + 1] = {};
        CtlEditGetText(Edit(), VN_GUILD_FACTION_NAME_CHARS + 1, typed);
        // typed has room for 20 characters and the terminator, so the name is cut to its first 20
        // as well. The comparison is exact, including case: for the name Abc, abc does not match.
        // An empty or missing name never matches, as otherwise an untouched field would confirm.
        const bool match =
            name && *name && std::u16string_view(name).substr(0, VN_GUILD_FACTION_NAME_CHARS) == typed;
        // Reports changes alone, so the page does not redo its button at each keystroke.
        if (match == Matches())
            return;
        // Stored before the notification, so a CAN_EXECUTE query made in response already sees the
        // new value.
        FrameSetUserData(Edit(), match ? 1 : 0);
        FrameNotifyParent(m_frameId, VN_FACTION_CONFIRM_NOTIFY_MATCH, FrameWord(match), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != VN_FACTION_CONFIRM_CHILD_EDIT)
            return;
        // Enter is passed on after a match and otherwise dropped.
        if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
            Evaluate();
        else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER && Matches())
            FrameNotifyParent(m_frameId, VN_FACTION_CONFIRM_NOTIFY_ENTER, nullptr, nullptr);
    }

    // Hands the panel's own state to the edit field; data is non-null for enabled.
    void OnEnable(void* data) override {
        FrameEnable(Edit(), data ? 1 : 0);
    }

    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        const float line = FrameGetFontHeight(m_frameId);
        // The gap after the row with the same index in order: at a line height of 12, that is 12
        // below the heading, 0 below the prompt and 6 below the edit field.
        const float gaps[] = {line, 0, line / 2};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        const int32_t order[] = {VN_FACTION_CONFIRM_CHILD_HEADING, VN_FACTION_CONFIRM_CHILD_PROMPT,
                                 VN_FACTION_CONFIRM_CHILD_EDIT};
        for (size_t i = 0; i < std::size(order); ++i) {
            if (measureOnly) {
                FrameMeasureInMargins(Child(order[i]), ROW, &margins, &occupied, nullptr);
                FrameMarginsReserve(gaps[i], FRAME_MARGINS_TOP, &margins, &occupied);
            } else {
                FramePlaceInMargins(Child(order[i]), ROW, &margins, nullptr);
                FrameMarginsShrink(gaps[i], FRAME_MARGINS_TOP, &margins);
            }
        }
        return occupied.y;
    }
};

}  // namespace

// Broadcasts are routed by hand to OnUiMessage, and the rest goes to UiCtlInstanceProc. A message
// newly registered in OnCreate needs its case here too, or OnUiMessage will not see it.
uintptr_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_STAT_CHANGED:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_FACTION:
            UiCtlInstanceGet<CVnGuildAdjustFaction>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnGuildAdjustFaction>(hdr, data, result);
}

uintptr_t VnGuildFactionConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Answers with the stored match and does not evaluate again.
        case VN_FACTION_CONFIRM_MSG_CAN_EXECUTE:
            ASSERTMSG(result, "canExecute");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CVnFactionConfirm>(hdr)->Matches();
            return 0;
        case VN_FACTION_CONFIRM_MSG_SET_NAME:
            UiCtlInstanceGet<CVnFactionConfirm>(hdr)->SetName(static_cast<const char16_t*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnFactionConfirm>(hdr, data, result);
}

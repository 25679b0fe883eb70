/*
 * Runs the page on which the player spends reward points to unlock a hero. Offers arrive as
 * broadcasts, are checked against the table limits and handed to the hero list, which reports back
 * which hero is selected. The page keeps just the selected id and asks the list for the definition
 * whenever the cost line or the accept button has to be worked out again. Accepting sends one
 * request and remembers its hero until a done or failed broadcast for this service clears it.
 * Point changes, selections, offers and results all end in the same refresh methods, so the button
 * follows the current state.
 */
#include "Ui/Game/Vendor/VnUnlockHero.h"

#include <unordered_set>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnRewardPoints.h"

namespace {

constexpr uint32_t TEXT_HELP = 54517, TEXT_POINTS = 1070, TEXT_ACCEPT = 35046, TEXT_CANCEL = 967,
                   TEXT_COST = 54516, TEXT_OWNED = 54559;
constexpr uint32_t TEXT_STYLES = 0x100, ACCEPT_STYLES = 0x40100;
constexpr uint32_t HERO_WORD_NAME = 3;
// The fixed high part of the request word. Accept puts the hero id into the low bits, so hero 5 is
// sent as 0x0E000005.
constexpr uint32_t UNLOCK_HERO = 0x0E000000;
// Ids from 0 to 37 pass the check in Offer; 38 and above are logged and skipped.
constexpr uint32_t HEROES = 38;

class CVnUnlockHero : public CUiCtlInstance {
public:
    // The hero whose unlock request is waiting for an answer, 0 when none is. While it is set the
    // accept button stays disabled.
    uint32_t m_pendingHero = 0;
    // The hero id last reported by the list, 0 for none. It changes only through the list's
    // notification, so it follows the list's own selection.
    uint32_t m_selection = 0;
    // Heroes known to be unlocked, from offers and from finished requests. Ids are inserted but
    // not removed, and a duplicate insert changes nothing.
    std::unordered_set<uint32_t> m_unlocked;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    static uint32_t Points() { return CharCliGetStat(VN_REWARD_POINTS_STAT); }

    // The create data points to a pointer to the service record, hence the double indirection. The
    // children are created before the refresh methods run, because those find their targets by
    // child code.
    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_UNLOCK_HERO, "createParam.service == CHAR_TRANSACTION_UNLOCK_HERO");
        FrameCreate(m_frameId, TEXT_STYLES, VN_UNLOCK_HERO_CHILD_HELP, CtlTextMlProc, nullptr, u"TxtHelp");
        CtlTextMlSetCodedText(Child(VN_UNLOCK_HERO_CHILD_HELP), TextEncodeId(TEXT_HELP));
        const FrameId points =
            FrameCreate(m_frameId, TEXT_STYLES, VN_UNLOCK_HERO_CHILD_POINTS, CtlTextProc, nullptr, u"TxtPoints");
        const uint32_t colour = VN_HERO_COLOR_SELECTED;
        FrameSendMsg(points, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
        UpdatePoints();
        const FrameId cost = FrameCreate(m_frameId, TEXT_STYLES, VN_UNLOCK_HERO_CHILD_COST, CtlTextProc, nullptr, u"TxtCost");
        FrameSetDepth(cost, 1);
        FrameCreate(m_frameId, ACCEPT_STYLES, VN_UNLOCK_HERO_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)), u"BtnAccept");
        FrameCreate(m_frameId, 0, VN_UNLOCK_HERO_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        FrameCreate(m_frameId, 0, VN_UNLOCK_HERO_CHILD_LIST, VnUnlockHeroListProc, nullptr, u"ListHeroes");
        // Nothing is selected yet, so these two calls hide the cost line and disable the accept
        // button.
        UpdateCost();
        UpdateAccept();
        for (uint32_t msgId : {UI_MSG_STAT_CHANGED, UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_HEROES_OFFERED,
                               UI_MSG_CHAR_TRANSACTION_DONE})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    void UpdatePoints() {
        CtlTextSetCodedText(Child(VN_UNLOCK_HERO_CHILD_POINTS),
                            TextEncode(TEXT_POINTS, TEXT_PARAM_NUM1, Points(), TEXT_PARAM_END));
    }

    // Fetches the selected hero's definition from its list entry. The definition is zeroed first
    // and its id compared afterwards, so an answer that was not filled in for this hero counts as
    // no selection.
    bool Selected(VnHeroDef* def) const {
        *def = {};
        if (!m_selection)
            return false;
        FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_LIST), VN_HERO_LIST_MSG_GET_DEF, FrameWord(m_selection), def);
        return def->hero == m_selection;
    }
    // Either source is enough: the entry's own flag or the page's set.
    bool Unlocked(const VnHeroDef& def) const {
        return (def.flags & VN_HERO_FLAG_UNLOCKED) || m_unlocked.count(def.hero);
    }

    // Shows the owned text for an unlocked hero, otherwise the price. The price takes the short
    // colour only when points are strictly below it: at a cost of 15, 14 points give the short
    // colour and 15 the normal one.
    void UpdateCost() {
        const FrameId cost = Child(VN_UNLOCK_HERO_CHILD_COST);
        VnHeroDef def{};
        if (!Selected(&def)) {
            FrameShow(cost, 0);
            return;
        }
        uint32_t colour;
        if (Unlocked(def)) {
            CtlTextSetCodedText(cost, TextEncode(TEXT_OWNED, TEXT_PARAM_CODED1,
                                                 TextEncodeId(ConstHeroGetClientData(def.hero)->word[HERO_WORD_NAME]),
                                                 TEXT_PARAM_END));
            colour = VN_HERO_COLOR_UNLOCKED;
        } else {
            CtlTextSetCodedText(cost, TextEncode(TEXT_COST, TEXT_PARAM_NUM1, def.cost, TEXT_PARAM_END));
            colour = Points() < def.cost ? VN_HERO_COLOR_SHORT : VN_HERO_COLOR_NORMAL;
        }
        FrameSendMsg(cost, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        FrameShow(cost, 1);
    }

    void UpdateAccept() {
        VnHeroDef def{};
        // Selected comes first because it fills the definition that the later conditions read.
        // Points equal to the cost are enough.
        const bool can = Selected(&def) && !m_pendingHero && !Unlocked(def) && Points() >= def.cost;
        FrameEnable(Child(VN_UNLOCK_HERO_CHILD_ACCEPT), can ? 1 : 0);
    }

    // Adds an offer's heroes to the list one by one; a bad record is skipped without dropping the
    // rest of the offer.
    void Offer(const CharUiOfferedHeroes& offer) {
        for (uint32_t i = 0; i < offer.count; ++i) {
            const CharHeroData& hero = offer.heroes[i];
            // This must come before the list sees the hero, since a new entry looks up the hero's
            // table record by id and reads it without a check. A profession equal to
            // CHAR_PROFESSIONS passes and later gets the empty text id from VnHeroProfessionName.
            if (hero.hero >= HEROES || hero.value[0] > CHAR_PROFESSIONS) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnUnlockHero: offer of hero %u (profession %u) is outside the tables; left out",
                           hero.hero, hero.value[0]);
                continue;
            }
            if (hero.flags & VN_HERO_FLAG_UNLOCKED)
                m_unlocked.insert(hero.hero);
            FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_LIST), VN_HERO_LIST_MSG_ADD, const_cast<CharHeroData*>(&hero),
                         nullptr);
        }
        // The offer may have marked the selected hero as unlocked, so the cost line and the button
        // are worked out again.
        UpdateCost();
        UpdateAccept();
    }

    // Requires a selection and no request in flight, the two states in which UpdateAccept disables
    // the button. The pending hero is set before the call and taken back if the call reports
    // failure, which makes the button usable again.
    void Accept() {
        ASSERTMSG(!m_pendingHero, "!m_pendingHero");
        ASSERTMSG(m_selection, "m_selection");
        m_pendingHero = m_selection;
        if (!CharCliInfoCall(UNLOCK_HERO | m_pendingHero))
            m_pendingHero = 0;
        UpdateAccept();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_UNLOCK_HERO_CHILD_ACCEPT:
                // The enabled check keeps a click from reaching the asserts in Accept.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Accept();
                return;
            case VN_UNLOCK_HERO_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_UNLOCK_HERO_CHILD_LIST:
                if (n.notifyId == VN_HERO_LIST_NOTIFY_SELECTED) {
                    // Store the selection first, because both refreshes read it through Selected.
                    m_selection = FrameWordOf(n.data);
                    UpdateAccept();
                    UpdateCost();
                    FrameUpdateLayout(m_frameId);
                } else if (n.notifyId == VN_HERO_LIST_NOTIFY_ACTIVATE) {
                    // Activating an entry presses the accept button instead of calling Accept, so
                    // it goes through the same enabled check as a click.
                    FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_ACCEPT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                }
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_STAT_CHANGED:
                // For this message the data is the stat id itself carried in the pointer, not an
                // address to read from.
                if (FrameWordOf(data) == VN_REWARD_POINTS_STAT) {
                    UpdatePoints();
                    UpdateCost();
                    UpdateAccept();
                }
                return;
            case UI_MSG_HEROES_OFFERED:
                if (data)
                    Offer(*static_cast<const CharUiOfferedHeroes*>(data));
                return;
            default: break;
        }
        // Done and failed both start with the transaction type. Results of other services, or ones
        // that come when this page has no request out, are ignored.
        if (!data || *static_cast<const uint32_t*>(data) != CHAR_TRANSACTION_UNLOCK_HERO || !m_pendingHero)
            return;
        // The pending hero is cleared before the refreshes, otherwise UpdateAccept would leave the
        // button disabled.
        const uint32_t hero = m_pendingHero;
        m_pendingHero = 0;
        if (msgId == UI_MSG_CHAR_TRANSACTION_DONE) {
            // The hero goes into the page's set and its entry is told as well, so the cost line
            // and the list row agree.
            m_unlocked.insert(hero);
            FrameSendMsg(Child(VN_UNLOCK_HERO_CHILD_LIST), VN_HERO_LIST_MSG_UNLOCKED, FrameWord(hero), nullptr);
            UpdateCost();
            UpdateAccept();
            return;
        }
        UpdateAccept();
        VnPageShowResult(m_frameId, msgId, data, VN_UNLOCK_HERO_CHILD_ERROR, 0);
    }

    // Help and points on top; the buttons at the bottom with the cost above them; the list between.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        const float line = FrameGetFontHeight(m_frameId);
        constexpr uint32_t TOP_ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        // Each placed row takes its height out of the margins, and the shrink adds a line of space
        // below it, so the order of the calls is the order on screen.
        for (int32_t code : {VN_UNLOCK_HERO_CHILD_HELP, VN_UNLOCK_HERO_CHILD_POINTS}) {
            FramePlaceInMargins(Child(code), TOP_ROW, &margins, nullptr);
            FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
        }
        VnPageLayoutButtons(Child(VN_UNLOCK_HERO_CHILD_CANCEL), Child(VN_UNLOCK_HERO_CHILD_ACCEPT), &margins);
        FrameMarginsShrink(line / 2, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(VN_UNLOCK_HERO_CHILD_COST),
                            FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        FrameMarginsShrink(line, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(Child(VN_UNLOCK_HERO_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

}  // namespace

// The bound keeps the profession from indexing past the name table; CHAR_PROFESSIONS and above
// give TEXT_ID_NONE.
const char16_t* VnHeroProfessionName(uint32_t profession) {
    return TextEncodeId(profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : TEXT_ID_NONE);
}

uintptr_t VnUnlockHeroProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // These are the broadcasts registered in OnCreate. They are handed to the instance here,
        // while messages without a case go on to the common instance handling.
        case UI_MSG_STAT_CHANGED:
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_HEROES_OFFERED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
            UiCtlInstanceGet<CVnUnlockHero>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnUnlockHero>(hdr, data, result);
}

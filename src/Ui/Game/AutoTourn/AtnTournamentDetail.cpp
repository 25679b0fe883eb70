/*
 * Shows the facts of one tournament as a vertical stack of text rows. The SET message stores a
 * tournament id and nothing more; the REFRESH message reads that tournament again and rewrites the
 * rows, so a caller sends SET first and REFRESH after it. A row with no text is hidden, and the
 * stacking pass skips hidden rows, so a missing fact takes no space. Creating, hiding and stacking
 * all walk one list of child codes, which therefore also sets the order from top to bottom.
 */
#include <string>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStacked.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/AutoTourn/AtnMain.h"

namespace {

constexpr uint32_t TEXT_NONE = 100298, TEXT_EXTRA = 63452, TEXT_TICKETS = 69946, TEXT_NAME = 61756;
// Indexed by the tournament's type, which Refresh checks to be at most 1 before it reads the
// table.
constexpr uint32_t TEXT_NUMBERS[2] = {59856, 61748};
constexpr uint32_t TEXT_SCHEDULE = 62465, TEXT_PERIOD_0 = 59861, TEXT_PERIOD_1 = 59862, TEXT_PERIOD_2_3 = 73510,
                   TEXT_PERIOD_4 = 73511, TEXT_PERIOD_5 = 59879;
constexpr uint32_t TEXT_DESCRIPTION_JOIN = 88057;
constexpr uint32_t NAME_TEXT_STYLE = 8;

// The description's texts by the month of the second time: r, p, q, b, c.
struct AtnMonthTexts {
    uint32_t r, p, q, b, c;
};
// Indexed by month minus one: a second time in March (month 3) reads row 2, so q is 41564 and b is
// 10660.
constexpr AtnMonthTexts kAtnMonthTexts[12] = {
    {10666, 10690, 10696, 41160, 39732}, {10696, 22078, 22072, 39738, 22084}, {10690, 39732, 41564, 10660, 10666},
    {39738, 22084, 22078, 10702, 41564}, {10666, 10690, 22072, 39738, 22078}, {39732, 22078, 10690, 22066, 22084},
    {39738, 41564, 39732, 10660, 22078}, {41160, 10666, 22072, 10702, 10690}, {39732, 22066, 41160, 41564, 10696},
    {41564, 10702, 22084, 22072, 39732}, {22084, 22072, 10678, 41160, 22078}, {39732, 10666, 10690, 10660, 10696},
};
// Used when the month is outside 1 to 12, so that each parameter of the description still gets a
// valid text id.
constexpr AtnMonthTexts kAtnMonthNone{10666, 10666, 10666, 10666, 10666};

std::u16string AtnClock(uint32_t seconds) {
    return ConstTimeFormatClock(TimeToFileTime(seconds), CONST_TIME_AM_PM);
}
std::u16string AtnDate(uint32_t seconds) {
    return ConstTimeFormatDateTime(TimeToFileTime(seconds), true);
}

// Type 0 fills the description with three fixed texts. Other types take theirs from the month of
// the second time, with three of the five first merged into one, because the description has three
// parameters.
std::u16string AtnDescription(const AtnTournament& t) {
    if (t.type == 0)
        return TextEncode(t.description, TEXT_PARAM_CODED1, TextEncodeId(76871), TEXT_PARAM_CODED2,
                          TextEncodeId(76873), TEXT_PARAM_CODED3, TextEncodeId(76875), TEXT_PARAM_END);
    // The record starts zeroed, and month 0 fails the range check below and selects kAtnMonthNone.
    OsDateRec date{};
    OsTimeToDate(TimeToFileTime(t.secondTime), &date);
    const AtnMonthTexts& m = date.month >= 1 && date.month <= 12 ? kAtnMonthTexts[date.month - 1] : kAtnMonthNone;
    const std::u16string q = TextEncodeId(m.q), p = TextEncodeId(m.p), c = TextEncodeId(m.c);
    // The parameters go in as c, q, p, which is not the field order. For January that is 39732,
    // 10696, 10690; the result then stands between b (41160) and r (10666) in the final text.
    const std::u16string joined = TextEncode(TEXT_DESCRIPTION_JOIN, TEXT_PARAM_CODED1, c.c_str(), TEXT_PARAM_CODED2,
                                             q.c_str(), TEXT_PARAM_CODED3, p.c_str(), TEXT_PARAM_END);
    const std::u16string b = TextEncodeId(m.b), r = TextEncodeId(m.r);
    return TextEncode(t.description, TEXT_PARAM_CODED1, b.c_str(), TEXT_PARAM_CODED2, joined.c_str(),
                      TEXT_PARAM_CODED3, r.c_str(), TEXT_PARAM_END);
}

// The schedule line of a period; empty for a period the server should not have sent.
std::u16string AtnSchedule(const AtnTournament& t) {
    std::u16string inner;
    switch (t.period) {
        case 0: {
            // The date comes from the start alone; the second time adds just its clock.
            const std::u16string a = AtnClock(t.start), d = AtnDate(t.start), b = AtnClock(t.secondTime);
            inner = TextEncode(TEXT_PERIOD_0, TEXT_PARAM_CODED1, a.c_str(), TEXT_PARAM_CODED2, d.c_str(),
                               TEXT_PARAM_CODED3, b.c_str(), TEXT_PARAM_END);
            break;
        }
        case 1: {
            const std::u16string a = AtnClock(t.thirdTime), d = AtnDate(t.thirdTime);
            inner = TextEncode(TEXT_PERIOD_1, TEXT_PARAM_CODED1, a.c_str(), TEXT_PARAM_CODED2, d.c_str(),
                               TEXT_PARAM_END);
            break;
        }
        case 2:
        case 3:
        case 4: {
            // Periods 2 to 4 share this description and differ in the text around it: 4 has its
            // own, 2 and 3 use the same one.
            const std::u16string desc = ConstTournamentGetDescription(t.kind, t.number1, t.number2);
            inner = TextEncode(t.period == 4 ? TEXT_PERIOD_4 : TEXT_PERIOD_2_3, TEXT_PARAM_CODED1, desc.c_str(),
                               TEXT_PARAM_END);
            break;
        }
        case 5: inner = TextEncodeId(TEXT_PERIOD_5); break;
        // Returning before the schedule text is wrapped around inner gives Set an empty string,
        // which hides the row.
        default: return {};
    }
    return TextEncode(TEXT_SCHEDULE, TEXT_PARAM_CODED1, inner.c_str(), TEXT_PARAM_END);
}

constexpr int32_t kAtnDetailOrder[] = {ATN_DETAIL_CHILD_DESCRIPTION, ATN_DETAIL_CHILD_EXTRA,
                                       ATN_DETAIL_CHILD_TICKETS,     ATN_DETAIL_CHILD_NAME,
                                       ATN_DETAIL_CHILD_NUMBERS,     ATN_DETAIL_CHILD_SCHEDULE};

class CAtnTournamentDetail : public CUiCtlStacked {
public:
    // Zero means no tournament, and Refresh then hides the rows.
    uint32_t m_tournId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The name is a plain text control with its own font style; the other rows are multi-line
    // controls. Set relies on this split when it picks the call that changes the text.
    void OnCreate(void*) override {
        for (int32_t code : kAtnDetailOrder) {
            if (code == ATN_DETAIL_CHILD_NAME) {
                const FrameId name = FrameCreate(m_frameId, 0, code, CtlTextProc, nullptr, nullptr);
                CtlSendMsgArg(name, CTL_TEXT_MSG_SET_FONT_STYLE, NAME_TEXT_STYLE);
            } else {
                FrameCreate(m_frameId, 0, code, CtlTextMlProc, nullptr, nullptr);
            }
        }
    }

    // An empty text hides the child and leaves its old content in place, which is harmless to the
    // layout because Stack passes over hidden rows.
    void Set(FrameId child, const std::u16string& text) {
        FrameShow(child, !text.empty());
        if (text.empty())
            return;
        if (FrameGetChildCode(child) == ATN_DETAIL_CHILD_NAME)
            CtlTextSetCodedText(child, text.c_str());
        else
            CtlTextMlSetCodedText(child, text.c_str());
    }

    // Rereads the tournament on each call rather than keeping a copy, so it can be sent again
    // whenever the data may have changed.
    void Refresh() {
        AtnTournament t{};
        // With no id, or an id that can no longer be found, the whole panel goes blank instead of
        // showing old facts.
        if (!m_tournId || !AtnTournamentGet(m_tournId, &t)) {
            for (int32_t code : kAtnDetailOrder)
                FrameShow(Child(code), 0);
            FrameInvalidateLayout(m_frameId);
            return;
        }
        Set(Child(ATN_DETAIL_CHILD_EXTRA),
            t.extraNumber ? TextEncode(TEXT_EXTRA, TEXT_PARAM_NUM1, t.extraNumber, TEXT_PARAM_END) : u"");
        // The range check comes before the name lookup; a ticket type outside the known ones shows
        // the TEXT_NONE text.
        const std::u16string ticket =
            TextEncodeId(t.ticketType < ATN_TICKET_TYPES ? ConstTournamentGetTicketName(t.ticketType) : TEXT_NONE);
        Set(Child(ATN_DETAIL_CHILD_TICKETS), TextEncode(TEXT_TICKETS, TEXT_PARAM_NUM1, t.ticketCount,
                                                        TEXT_PARAM_CODED1, ticket.c_str(), TEXT_PARAM_END));
        // TEXT_NONE as the description id marks a tournament without one, so the row is hidden.
        Set(Child(ATN_DETAIL_CHILD_DESCRIPTION), t.description != TEXT_NONE ? AtnDescription(t) : u"");
        const std::u16string name = TextEncodeId(t.nameText), date = AtnDate(t.start);
        Set(Child(ATN_DETAIL_CHILD_NAME), TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_CODED2,
                                                     date.c_str(), TEXT_PARAM_END));
        Set(Child(ATN_DETAIL_CHILD_NUMBERS),
            t.type <= 1 ? TextEncode(TEXT_NUMBERS[t.type], TEXT_PARAM_NUM1, t.number1, TEXT_PARAM_NUM2, t.number2,
                                     TEXT_PARAM_END)
                        : u"");
        Set(Child(ATN_DETAIL_CHILD_SCHEDULE), AtnSchedule(t));
        // Rows may have appeared, vanished or changed height, so the stack has to be laid out
        // again.
        FrameInvalidateLayout(m_frameId);
    }

    // Serves both measuring and placing, so the two must treat the rows alike. Occupied is filled
    // in while measuring; a placing pass leaves it at zero and returns 0.
    float Stack(float width, float height, bool measureOnly) override {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        for (int32_t code : kAtnDetailOrder) {
            const FrameId child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            if (measureOnly)
                FrameMeasureInMargins(child, ROW, &margins, &occupied, nullptr);
            else
                FramePlaceInMargins(child, ROW, &margins, nullptr);
            // One font line of space follows the description. It is reserved when measuring and
            // cut off when placing; doing one without the other would make the measured height
            // disagree with the placed rows.
            if (code == ATN_DETAIL_CHILD_DESCRIPTION) {
                if (measureOnly)
                    FrameMarginsReserve(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins, &occupied);
                else
                    FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
            }
        }
        return occupied.y;
    }
};

}  // namespace

uintptr_t AtnTournamentDetailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case ATN_DETAIL_MSG_REFRESH: UiCtlInstanceGet<CAtnTournamentDetail>(hdr)->Refresh(); return 0;
        case ATN_DETAIL_MSG_SET:
            // The id travels in the data pointer itself, not in memory behind it. The rows keep
            // their old text until a refresh.
            UiCtlInstanceGet<CAtnTournamentDetail>(hdr)->m_tournId =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CAtnTournamentDetail>(hdr, data, result);
}

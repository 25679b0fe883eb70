// An alliance entry: one guild of the alliance with its emblem, name and tag, faction points
// and the date it joined (or was invited).
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/UiTabard.h"

namespace {

// Draws one guild of the alliance as a list entry and reports mouse presses on it. Creation builds
// the child frames and then fills them from the alliance entry; a refill message runs the same
// filling again. Role and date come from the entry, while name, tag, points and emblem are looked
// up in the guild client by the stored guild index. Guild record broadcasts refresh the points and
// the emblem alone. The entry does not select itself: it notifies its parent and changes its look
// when the selected or unselected message comes back. The sort function for the categories' lists
// stands at the end.
constexpr uint32_t TEXT_FACTION = 34456, TEXT_INVITED_ON = 31678, TEXT_JOINED_ON = 566;
constexpr uint32_t TEXT_OPTION = 16, SMALL_FONT_STYLE = 2, TITLE_FONT_STYLE = 7;
constexpr uint32_t COLOR_UNSELECTED = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;

void SetCoded(FrameId text, const char16_t* coded) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

// Keeps no copy of the alliance entry, only the guild index; everything else is written straight
// into the child frames.
class CGuildAllianceMember : public CUiCtlInstance {
public:
    // Decides which record broadcasts concern this entry, and is set by Fill before anything is
    // looked up.
    uint32_t m_guildIndex = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create data points to a slot that holds the entry's address, hence the double
        // indirection.
        const auto* entry = *static_cast<const GuildCliAlliance* const*>(data);
        ASSERTMSG(entry, "msg.createParam");
        const FrameId tabard =
            FrameCreate(m_frameId, 0, GUILD_ALLIANCE_MEMBER_CHILD_TABARD, UiTabardProc, nullptr, u"Tabard");
        // Stays hidden until Record finds an emblem.
        FrameShow(tabard, 0);
        const struct {
            int32_t code;
            uint32_t fontStyle;
            const char16_t* name;
        } texts[] = {{GUILD_ALLIANCE_MEMBER_CHILD_FACTION, SMALL_FONT_STYLE, u"TxtFaction"},
                     {GUILD_ALLIANCE_MEMBER_CHILD_TITLE, TITLE_FONT_STYLE, u"TxtTitle"},
                     {GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE, SMALL_FONT_STYLE, u"TxtJoinDate"}};
        for (const auto& t : texts) {
            const FrameId text = FrameCreate(m_frameId, 0, t.code, CtlTextProc, nullptr, t.name);
            // The font style and the option share one word: the title gets 7 | 16 = 23, the two
            // small texts 2 | 16 = 18.
            CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, t.fontStyle | TEXT_OPTION);
        }
        SetColor(Child(GUILD_ALLIANCE_MEMBER_CHILD_TITLE), COLOR_UNSELECTED);
        const FrameId selection =
            FrameCreate(m_frameId, 0, GUILD_ALLIANCE_MEMBER_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
        FrameSetDepth(selection, -1);
        // The form is applied once all named children exist.
        FrameApplyForm(m_frameId, u"GuildAllianceMember");
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_RECORD_LONG);
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_RECORD);
        // Must come last, because it writes into the children made above.
        Fill(*entry);
    }

    // Serves both creation and refill, so it sets or hides each part anew and nothing of an
    // earlier entry stays visible.
    void Fill(const GuildCliAlliance& entry) {
        // Record reads this index, so it has to be stored first.
        m_guildIndex = entry.guildIndex;
        Record();
        const FrameId date = Child(GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE);
        // A packed date of 0 means no date: the text is left as it was and the line is hidden
        // below.
        if (entry.value) {
            CTextWords formatted;
            TextAppendCodedInto(&formatted, ConstTimeFormatDateTime(OsTimeFromPackedDate(entry.value), false));
            // The same date field is worded by role: an invited guild shows when it was invited,
            // the others when they joined.
            SetCoded(date, TextEncode(entry.relation == GUILD_ALLIANCE_ROLE_INVITED ? TEXT_INVITED_ON : TEXT_JOINED_ON,
                                      TEXT_PARAM_CODED1, formatted.Ptr(), TEXT_PARAM_END));
        }
        FrameShow(date, entry.value != 0);
        const char16_t* name = GuildCliGetName(m_guildIndex);
        const char16_t* tag = GuildCliGetTag(m_guildIndex);
        // The client lists only guilds it holds a record of; one lost since shows no title.
        if (!name || !tag)
            LogMsgAnsi(LOG_TYPE_ERROR, "GuildAllianceMember: guild %u has no name", m_guildIndex);
        SetCoded(Child(GUILD_ALLIANCE_MEMBER_CHILD_TITLE), GuildNameLine(name, tag));
    }

    // The faction points and the emblem, which the guild's record updates change.
    void Record() {
        // Only the points are shown; the faction is fetched because the call returns both.
        uint32_t faction = 0, points = 0;
        GuildCliGetFaction(m_guildIndex, &faction, &points);
        SetCoded(Child(GUILD_ALLIANCE_MEMBER_CHILD_FACTION), TextEncode(TEXT_FACTION, TEXT_PARAM_NUM1, points, TEXT_PARAM_END));
        const FrameId tabard = Child(GUILD_ALLIANCE_MEMBER_CHILD_TABARD);
        const uint32_t* emblem = GuildCliGetEmblem(m_guildIndex);
        if (emblem) {
            UiTabardRecord record{0, emblem};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, &record, nullptr);
        }
        // A guild without an emblem hides the frame, so an emblem set earlier is not left on view.
        FrameShow(tabard, emblem != nullptr);
    }

    // Changes only the looks, the title's colour and the selection frame; which entry is selected
    // is the list's business.
    void Look(bool selected) {
        SetColor(Child(GUILD_ALLIANCE_MEMBER_CHILD_TITLE), selected ? COLOR_SELECTED : COLOR_UNSELECTED);
        CtlSendMsgArg(Child(GUILD_ALLIANCE_MEMBER_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, selected);
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(GUILD_ALLIANCE_MEMBER_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    // Only button 0 counts. Bit 0 of the flags marks a double click, so one press sends either the
    // double click or the request for selection, not both.
    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        FrameNotifyParent(m_frameId,
                          (mouse.flags & 1) ? GUILD_ALLIANCE_MEMBER_NOTIFY_DOUBLE_CLICK : GUILD_ALLIANCE_MEMBER_NOTIFY_SELECT,
                          nullptr, nullptr);
    }
};

}  // namespace

uintptr_t GuildAllianceMemberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_ALLIANCE_MEMBER_MSG_UNSELECTED:
        case GUILD_ALLIANCE_MEMBER_MSG_SELECTED:
            // Both messages share one path: 85 gives true, 84 gives false.
            UiCtlInstanceGet<CGuildAllianceMember>(hdr)->Look(hdr->msgId == GUILD_ALLIANCE_MEMBER_MSG_SELECTED);
            return 0;
        case GUILD_ALLIANCE_MEMBER_MSG_REFILL:
            if (const auto* entry = static_cast<const GuildCliAlliance*>(data))
                UiCtlInstanceGet<CGuildAllianceMember>(hdr)->Fill(*entry);
            return 0;
        case UI_MSG_GUILD_RECORD_LONG:
        case UI_MSG_GUILD_RECORD: {
            auto* self = UiCtlInstanceGet<CGuildAllianceMember>(hdr);
            // The broadcast reaches every entry registered for it, so each one picks out its own
            // guild. Title and date are not touched here; they change only with a refill.
            if (const auto* record = static_cast<const UiMsgGuildRecord*>(data); record && record->guildIndex == self->m_guildIndex)
                self->Record();
            return 0;
        }
        default: break;
    }
    return UiCtlInstanceProc<CGuildAllianceMember>(hdr, data, result);
}

// The child codes of the list items are guild indices, which is how the names are found. "Bears"
// against "Ants" gives true, the reverse false. Equal names and a missing name give false both
// ways, so neither guild is then said to come after the other.
bool GuildAllianceCompare(FrameId a, FrameId b) {
    const char16_t* nameA = GuildCliGetName(static_cast<uint32_t>(FrameGetChildCode(a)));
    const char16_t* nameB = GuildCliGetName(static_cast<uint32_t>(FrameGetChildCode(b)));
    return nameA && nameB && StrCmp(nameA, nameB, GUILD_NAME_CHARS) > 0;
}

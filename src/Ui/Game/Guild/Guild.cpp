/*
 * Shows the guild dialog by message: GuildProc turns guild broadcasts into a full rebuild of the
 * window's single content child, and the player's guild index decides whether that child is the
 * guild page or the bare invitations page. The guild page creates its controls empty, fills them
 * from the guild client through Refresh, and from then on re-reads the client whenever a
 * registered broadcast arrives. The page last chosen lives in the shared guild context, so it
 * outlasts a rebuild. The window creates the transaction queue before any content exists and
 * passes the answers to it. The invitations page has no instance object, because its children are
 * made once and the rebuild replaces them.
 */
#include "Ui/Game/Guild/Guild.h"

#include <string>

#include "Base/Os/Assert.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildHistory.h"
#include "Ui/Game/Guild/GuildInvitationList.h"
#include "Ui/Game/Guild/GuildRoster.h"
#include "Ui/Game/Guild/GuildTransaction.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t TEXT_NAME_LINE = 510, TEXT_TRAVEL = 511, TEXT_TRAVEL_RETURN = 512, TEXT_STATUS = 31242;
constexpr uint32_t TEXT_NUMBER = 4, TEXT_NONE = 537, TEXT_CREATE_TITLE = 526, TEXT_CREATE = 527;
constexpr uint32_t CONTENT_STYLES = 128, NAME_STYLES = 0x84000, TRAVEL_STYLES = 0x40000, TITLE_STYLES = 0x80000;
constexpr uint32_t TITLE_FONT_STYLE = 8, TITLE_COLOR = 0xFFFFEAB8;
// The map kind and region whose travel goes back instead of to the hall, and where there is
// no travel at all.
constexpr uint32_t MAP_KIND_RETURN = 4, MAP_REGION_NO_TRAVEL = 1, MAP_REGION_WORD = 1;
// Invitation list kinds shown here: guest invitations and membership invitations.
constexpr uint32_t INVITE_KIND_GUEST = 1, INVITE_KIND_MEMBER = 2;

struct PageRow {
    uint32_t label;
    FrameProc proc;
};
// The row index is the page's number: it goes out as the page item's code, comes back in the
// selection notification and is stored in the context. The rows must therefore stay in the order
// of the GUILD_PAGE_ constants.
const PageRow kPages[GUILD_PAGES] = {
    {535, GuildRosterProc},
    {536, GuildStatusProc},
    {534, GuildInviteIncomingProc},
    {533, GuildAllianceProc},
};

const char16_t* Text(const char16_t* text) {
    return text ? text : u"";
}

// The level is a parameter because a level broadcast brings its own value, while Refresh passes
// the one from the guild client.
bool TravelShown(uint32_t level) {
    return level >= GUILD_HALL_LEVEL && GuildMapRegion() != MAP_REGION_NO_TRAVEL;
}

// Builds the status line from numbers and from three texts that are encoded first and then nested
// as coded parameters. Those three locals must stay alive until the outer TextEncode call has read
// them.
const char16_t* StatusText() {
    // Starting at GUILD_FACTION_NONE with 0 points makes the line read as "none" if the call fills
    // in nothing, since that value fails the range test below.
    uint32_t allianceFaction = GUILD_FACTION_NONE, alliancePoints = 0;
    GuildCliAllianceFaction(&allianceFaction, &alliancePoints);
    CTextWords statA, factionName, territory;
    // Zero is shown as the "none" text instead of a number: 12 is encoded through text 4 with 12
    // as its parameter, 0 becomes text 537.
    if (const uint32_t a = GuildCliGetValueC(0))
        TextEncodeInto(&statA, TEXT_NUMBER, TEXT_PARAM_NUM1, a, TEXT_PARAM_END);
    else
        TextEncodeIdInto(&statA, TEXT_NONE);
    // The faction comes from the server: one outside the table reads as none.
    TextEncodeIdInto(&factionName, allianceFaction < GUILD_FACTION_NONE ? ConstCharGetFactionName(allianceFaction)
                                                                        : TEXT_NONE);
    TextEncodeIdInto(&territory, UiGetTerritoryText(static_cast<int32_t>(GuildCliGetTerritory(0))));
    return TextEncode(TEXT_STATUS, TEXT_PARAM_NUM1, GuildCliGetValueD(0), TEXT_PARAM_NUM2, alliancePoints,
                      TEXT_PARAM_NUM3, GuildCliGetValueE(0), TEXT_PARAM_CODED1, territory.Ptr(), TEXT_PARAM_CODED2,
                      statA.Ptr(), TEXT_PARAM_CODED3, factionName.Ptr(), TEXT_PARAM_END);
}

// ---- The dialog's content ----

class CGuildWindow : public CUiCtlInstance {
public:
    // The queue comes first so that the pages made by Rebuild find it in place. The closing
    // Rebuild covers guild data that is already complete; if it is not, the roster-complete
    // broadcast registered here triggers the build later.
    void OnCreate(void*) override {
        GuildTransactionCreate();
        for (uint32_t msgId : {UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_ROSTER_COMPLETE,
                               UI_MSG_GUILD_TRANSACTION_FAILED})
            FrameRegisterBroadcast(m_frameId, msgId);
        Rebuild();
    }
    void OnDestroy() override { GuildTransactionDestroy(); }

    // The old content is destroyed before the completeness test, so content of a former guild
    // never stays up while new data is awaited; the dialog is simply empty until then. It also has
    // to go before the new child is created, because both use the same child code.
    void Rebuild() {
        if (const FrameId old = FrameGetChild(m_frameId, GUILD_CHILD_CONTENT))
            FrameDestroy(old);
        if (!GuildCliIsRosterComplete())
            return;
        FrameCreate(m_frameId, CONTENT_STYLES, GUILD_CHILD_CONTENT,
                    GuildCliGetPlayerGuild() ? GuildNavProc : GuildInviteIncomingProc, nullptr, nullptr);
        // The new child gets its rectangle in OnLayout, so a layout pass has to be requested after
        // creating it.
        FrameInvalidateLayout(m_frameId);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (const FrameId content = FrameGetChild(m_frameId, GUILD_CHILD_CONTENT))
            FrameSetRect(content, Coord2f{0, 0}, Coord2f{layout.width, layout.height});
    }
};

// ---- The guild page ----

class CGuildNav : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Creates the controls, applies the form once they all exist, and leaves the name and status
    // texts to the closing Refresh.
    void OnCreate(void*) override {
        FrameCreate(m_frameId, NAME_STYLES, GUILD_NAV_CHILD_NAME, UiCtlLabelProc, nullptr, u"TxtGuild");
        // The label is chosen once, here, whereas Travel asks GuildTravelReturns again at the
        // click.
        const FrameId travel =
            FrameCreate(m_frameId, TRAVEL_STYLES, GUILD_NAV_CHILD_TRAVEL, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(GuildTravelReturns() ? TEXT_TRAVEL_RETURN : TEXT_TRAVEL)),
                        u"BtnTravel");
        FrameSetClassFlags(travel, UiCtlBtnProc, UI_BTN_CLASS_CHECK_SKIN, 0);
        FrameSetDepth(travel, 1);
        const FrameId status = FrameCreate(m_frameId, 0, GUILD_NAV_CHILD_STATUS, CtlTextMlProc, nullptr, u"TxtStatus");
        FrameSetMouseFlags(status, 0, ~0u);
        const FrameId pages = FrameCreate(m_frameId, 0, GUILD_NAV_CHILD_PAGES, UiCtlPageProc, nullptr, u"Pages");
        for (uint32_t page = 0; page < GUILD_PAGES; ++page) {
            const CtlPageItem item{TextEncodeId(kPages[page].label), 0, static_cast<int32_t>(page), kPages[page].proc,
                                   nullptr};
            FrameSendMsg(pages, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), nullptr);
        }
        // The selection follows the loop because the page has to be added before it can be
        // selected. A remembered number outside the table falls back to page 0.
        const uint32_t selected = GuildContextGet()->selectedPage;
        CtlSendMsgArg(pages, CTL_PAGE_MSG_SELECT_PAGE, selected < GUILD_PAGES ? selected : 0);
        // GuildNavProc lists the same messages in its switch. A message registered here but
        // missing there would go to the generic instance handling and never reach OnUiMessage.
        for (uint32_t msgId :
             {UI_MSG_GUILD_ALLIANCE_ENTRY, UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_RECORD_LONG, UI_MSG_GUILD_RECORD,
              UI_MSG_GUILD_VALUE_E, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_VALUE_C, UI_MSG_GUILD_VALUE_D,
              UI_MSG_GUILD_LEVEL, UI_MSG_GUILD_307})
            FrameRegisterBroadcast(m_frameId, msgId);
        FrameApplyForm(m_frameId, u"GuildNav");
        Refresh();
    }

    // Index 0 asks the guild client for the player's own guild.
    void Refresh() {
        ShowTravel(GuildCliGetLevel(0));
        FrameSendMsg(Child(GUILD_NAV_CHILD_NAME), CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(GuildNameLine(GuildCliGetName(0), GuildCliGetTag(0))), nullptr);
        UpdateStatus();
    }
    // Changes visibility and leaves the enabled state alone, so a button disabled by a click stays
    // disabled when it is shown again.
    void ShowTravel(uint32_t level) { FrameShow(Child(GUILD_NAV_CHILD_TRAVEL), TravelShown(level)); }
    void UpdateStatus() {
        FrameSendMsg(Child(GUILD_NAV_CHILD_STATUS), CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(StatusText()),
                     nullptr);
    }

    void Travel() {
        const FrameId travel = Child(GUILD_NAV_CHILD_TRAVEL);
        if (!FrameIsEnabled(travel))
            return;
        // Disabled before the broadcast goes out, so a second click arriving while it is handled
        // stops at the test above. Nothing on the page is touched after the broadcast.
        FrameEnable(travel, 0);
        if (GuildTravelReturns()) {
            FrameBroadcast(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
            return;
        }
        FrameBroadcast(UI_MSG_TRAVEL_GUILD_HALL, const_cast<uint8_t*>(GuildCliGetPlayerRecord()), nullptr);
    }

    // The selected page's number travels in the notification's data pointer itself. It is
    // range-checked before it is stored, so the context keeps its former page when the value is
    // not a valid one.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == GUILD_NAV_CHILD_TRAVEL && n.notifyId == CTL_BTN_NOTIFY_CLICKED)
            Travel();
        else if (n.childCode == GUILD_NAV_CHILD_PAGES && n.notifyId == CTL_PAGE_NOTIFY_SELECTED)
            if (const auto page = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)); page < GUILD_PAGES)
                GuildContextGet()->selectedPage = page;
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            // Uses the level carried by the message and ignores levels of other guilds: if the
            // player's guild is 5, a message for guild 9 leaves the button as it is.
            case UI_MSG_GUILD_LEVEL: {
                const auto* level = static_cast<const UiMsgGuildLevel*>(data);
                if (level && level->guildIndex == GuildCliGetPlayerGuild())
                    ShowTravel(level->level);
                return;
            }
            case UI_MSG_GUILD_307: Refresh(); return;
            // The remaining registered messages lead to a fresh status text, so no message needs
            // its data read here.
            default: UpdateStatus(); return;
        }
    }
};

// The guest list appears in both variants; without a guild the creation texts and the membership
// list join it. Each variant applies its form last, when the children it arranges exist.
void InvitesCreate(FrameId self) {
    FrameCreate(self, 0, GUILD_INVITES_CHILD_GUEST, GuildInvitationListProc, FrameWord(INVITE_KIND_GUEST), u"InviteGuest");
    if (GuildCliGetPlayerGuild()) {
        FrameApplyForm(self, u"GuildInviteIncoming-Guilded");
        return;
    }
    const FrameId title = FrameCreate(self, TITLE_STYLES, GUILD_INVITES_CHILD_CREATE_TITLE, CtlTextProc,
                                      const_cast<char16_t*>(TextEncodeId(TEXT_CREATE_TITLE)), u"TxtCreateTitle");
    CtlSendMsgArg(title, CTL_TEXT_MSG_SET_FONT_STYLE, TITLE_FONT_STYLE);
    // The message takes the address of the colour, so the constant needs a local variable to point
    // to.
    const uint32_t color = TITLE_COLOR;
    FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    FrameCreate(self, 0, GUILD_INVITES_CHILD_CREATE_TEXT, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_CREATE)),
                u"TxtCreate");
    FrameCreate(self, 0, GUILD_INVITES_CHILD_MEMBER, GuildInvitationListProc, FrameWord(INVITE_KIND_MEMBER),
                u"InviteMember");
    FrameApplyForm(self, u"GuildInviteIncoming-Unguilded");
}

}  // namespace

bool GuildTravelReturns() {
    return MissionCliGetMapKind() == MAP_KIND_RETURN && !GuildCliIsFlagged(0);
}

// An observer's region comes from the constant data of the observed map. A map without a record
// gives 0, which differs from region 1 and so does not rule out travel.
uint32_t GuildMapRegion() {
    if (!MissionCliIsObserver())
        return MissionCliGetMapRegion();
    const ConstMissionRec* map = ConstMissionTryGetClientData(MissionCliGetPlayerMapId());
    return map ? map->word[MAP_REGION_WORD] : 0;
}

// Null names and tags become empty literals. The strings made by UiCarriedText are temporaries
// that live until the return expression ends, long enough for TextEncode to read them.
const char16_t* GuildNameLine(const char16_t* name, const char16_t* tag) {
    return TextEncode(TEXT_NAME_LINE, TEXT_PARAM_LIT1, UiCarriedText(Text(name)).c_str(), TEXT_PARAM_LIT2,
                      UiCarriedText(Text(tag)).c_str(), TEXT_PARAM_END);
}

uintptr_t GuildProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_ROSTER_COMPLETE: UiCtlInstanceGet<CGuildWindow>(hdr)->Rebuild(); return 0;
        // The message brings a transaction id and a code, and both go to the queue, which this
        // window owns. The content is not rebuilt for it.
        case UI_MSG_GUILD_TRANSACTION_FAILED:
            if (const auto* done = static_cast<const UiMsgGuildTransactionFailed*>(data))
                GuildTransactionComplete(done->transactionId, done->code);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildWindow>(hdr, data, result);
}

uintptr_t GuildNavProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_ALLIANCE_ENTRY:
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
        case UI_MSG_GUILD_RECORD_LONG:
        case UI_MSG_GUILD_RECORD:
        case UI_MSG_GUILD_VALUE_E:
        case UI_MSG_GUILD_FACTION:
        case UI_MSG_GUILD_VALUE_C:
        case UI_MSG_GUILD_VALUE_D:
        case UI_MSG_GUILD_LEVEL:
        case UI_MSG_GUILD_307: UiCtlInstanceGet<CGuildNav>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildNav>(hdr, data, result);
}

// Adds the children on creation and then passes that message on to the base procedure like the
// others.
uintptr_t GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        InvitesCreate(hdr->frameId);
    return FrameCallBaseProc(hdr, data, result);
}

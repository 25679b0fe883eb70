// The wiki link button: see UiCtlWebLink.h.
#include "Ui/Controls/UiCtlWebLink.h"

#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/UiUrl.h"

namespace {

constexpr uint32_t QUESTS = 1452;
// Two different scales: MAP_KINDS bounds the caller's map kind (0 or 1), while MAP_KIND_EXPLORABLE
// is compared with word 3 of the map's record.
constexpr uint32_t MAP_KINDS = 2;
constexpr uint32_t MAP_KIND_EXPLORABLE = 2;
constexpr uint32_t URL_CHARS = 256;
constexpr uint32_t BUTTON_STYLES = 0x300, BUTTON_TEXT = 3, DEFAULT_URL = 4;
constexpr uint32_t TIP_STYLES = 0x2000, TEXT_LITERAL = 8;
constexpr uint32_t PLACE_BUTTON = 196;
constexpr float TALL_EXTRA = 8;

// What value holds depends on linkType: a single id for most types, map id and map kind for a map,
// and zeros for a guild, which is named by the guild string instead.
struct WebLink {
    FrameId frameId = 0;
    bool pageIsAvailable = false;
    // One past the last type, so the record names no valid link until Create gives it one.
    uint32_t linkType = UI_WEB_LINK_TYPES;
    std::u16string guild;
    uint32_t value[2] = {};
};

WebLink* Record(const FrameMsgHdr* hdr) {
    auto* link = static_cast<WebLink*>(*hdr->param);
    ASSERTMSG(link, "ptr");
    return link;
}

FrameId Button(const WebLink& link) {
    return FrameGetChild(link.frameId, 0);
}

// The address is built from the record at each use and not cached, so the availability test, the
// tip and a click all follow the current link.
std::string Url(const WebLink& link) {
    return UiWebLinkUrl(link.linkType, link.value[0], link.value[1], link.guild.c_str());
}

// The host is widened byte by byte, which suits ASCII. The tip's size is passed in bytes, so 10
// coded words count as 20. An empty address leaves an empty host, and the tip is set all the same.
void UpdateTip(const WebLink& link) {
    const std::string host = UiWebLinkHost(Url(link));
    std::u16string wide(host.begin(), host.end());
    const char16_t* tip = TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, wide.c_str(), TEXT_PARAM_END);
    FrameSetTip(Button(link), TIP_STYLES, CtlTextProc, const_cast<char16_t*>(tip),
                TextCodedWords(tip) * static_cast<uint32_t>(sizeof(char16_t)));
}

// A new link: its page is there when its address is; the parent hears of each change.
void SetLink(WebLink* link, uint32_t type, uint32_t value0, uint32_t value1, const char16_t* guild) {
    // A change of type drops the old guild name. Within the guild type a null name keeps the
    // earlier one, but a link that has just become a guild link must bring its name, since the
    // page name asserts on an empty one.
    if (type != link->linkType)
        link->guild.clear();
    link->linkType = type;
    link->value[0] = value0;
    link->value[1] = value1;
    if (guild)
        link->guild = guild;
    // Worked out after all fields are in place, because Url reads the record. An id outside its
    // range gives an empty address and so counts as no page.
    const bool available = !Url(*link).empty();
    if (available != link->pageIsAvailable) {
        // Stored before the parent is told, so a parent that asks UI_WEB_LINK_MSG_HAS_PAGE from
        // its handler gets the new answer.
        link->pageIsAvailable = available;
        FrameNotifyParent(link->frameId, UI_WEB_LINK_NOTIFY_PAGE, reinterpret_cast<void*>(uintptr_t{available}),
                          nullptr);
    }
    // Done even when availability stays the same, as the new address may have another host.
    UpdateTip(*link);
}

void Create(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // The record goes into the param slot before the button is created, because the handler for
    // the button's notifications looks it up there.
    auto* link = new WebLink;
    *hdr->param = link;
    link->frameId = hdr->frameId;
    FrameCreate(hdr->frameId, BUTTON_STYLES, 0, CtlTextBtnProc, const_cast<char16_t*>(TextEncodeId(BUTTON_TEXT)),
                nullptr);
    // The link starts as web-link id 4. The fields are set directly and not through SetLink, so
    // the parent gets no page notification at creation and has to ask for the state.
    link->linkType = UI_WEB_LINK_TYPE_URL;
    link->value[0] = DEFAULT_URL;
    link->pageIsAvailable = !Url(*link).empty();
    UpdateTip(*link);
    FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_FONT_SET_CHANGED);
}

// Clicks are handled here. The button's decode notification is passed up under this control's own
// id with its data unchanged, so the parent need not know the inner button.
void OnChildNotify(WebLink* link, const FrameNotifyMsg& n) {
    if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED) {
        const std::string url = Url(*link);
        if (link->pageIsAvailable && !url.empty())
            UiOpenUrlString(url.c_str());
    } else if (n.notifyId == CTL_TEXTBTN_NOTIFY_DECODED) {
        FrameNotifyParent(link->frameId, UI_WEB_LINK_NOTIFY_DECODED, n.data, nullptr);
    }
}

// Hands the test's result back and logs a failure, so that callers can use it as a guard. With
// QUESTS at 1452, quest 1451 passes and 1452 is logged and refused.
bool InRange(bool ok, const char* what, uint32_t value) {
    if (!ok)
        LogMsgAnsi(LOG_TYPE_ERROR, "Web link: %s %u has no page", what, value);
    return ok;
}

}  // namespace

// Ids outside their tables end in an empty name and a log line, while a missing guild name, a map
// kind above 1 or an unknown type is an assertion. Quest 12 becomes "Game_link:Quest_12".
std::string UiWebLinkPageName(uint32_t type, uint32_t value0, uint32_t value1, const char16_t* guild) {
    char page[URL_CHARS];
    switch (type) {
        case UI_WEB_LINK_TYPE_QUEST:
            if (!InRange(value0 < QUESTS, "quest", value0))
                return {};
            StrPrintfAnsi(page, sizeof(page), "Game_link:Quest_%u", value0);
            return page;
        case UI_WEB_LINK_TYPE_GUILD: {
            ASSERTMSG(guild, "guildName");
            ASSERTMSG(guild[0], "guildName[0]");
            // Four bytes for each UTF-16 unit and one for the terminator is more than UTF-8 can
            // need: a name of 2 units gets 9 bytes.
            std::vector<char> utf8(StrLen(guild) * 4 + 1);
            StrToUtf8(utf8.data(), guild, static_cast<uint32_t>(utf8.size()));
            // The size is asked for first because percent-encoding lengthens the text: a space
            // becomes the three characters %20.
            std::vector<char> encoded(UrlEncodeSize(utf8.data()));
            UrlPercentEncode(encoded.data(), utf8.data(), static_cast<uint32_t>(encoded.size()));
            StrPrintfAnsi(page, sizeof(page), "Guild:%s", encoded.data());
            return page;
        }
        case UI_WEB_LINK_TYPE_MAP: {
            if (!InRange(value0 < MISSIONS, "map", value0))
                return {};
            ASSERTMSG(value1 < MAP_KINDS, "msg.missionMap < MISSION_MAPS");
            const ConstMissionRec* rec = MsCliGetOps()->mapRecord(value0);
            // Kind 0 is an outpost whatever the record says. For kind 1 the record decides, and a
            // missing record falls through to the mission form: map 10 gives Explorable_10 if word
            // 3 is 2, else Mission_10.
            const char* format = value1 == 0                                      ? "Game_link:Outpost_%u"
                                 : rec && rec->word[3] == MAP_KIND_EXPLORABLE ? "Game_link:Explorable_%u"
                                                                                  : "Game_link:Mission_%u";
            StrPrintfAnsi(page, sizeof(page), format, value0);
            return page;
        }
        case UI_WEB_LINK_TYPE_SKILL:
            if (!InRange(value0 < CONST_SKILLS, "skill", value0))
                return {};
            StrPrintfAnsi(page, sizeof(page), "Game_link:Skill_%u", value0);
            return page;
        case UI_WEB_LINK_TYPE_PROFESSION:
            if (!InRange(value0 < CHAR_PROFESSIONS, "profession", value0))
                return {};
            StrPrintfAnsi(page, sizeof(page), "Game_link:Skills_for_profession_%u", value0);
            return page;
        default: ASSERTMSG(false, "No valid case for switch variable 'm_linkType'"); return {};
    }
}

std::string UiWebLinkUrl(uint32_t type, uint32_t value0, uint32_t value1, const char16_t* guild) {
    char url[URL_CHARS];
    // A web-link id already stands for a whole address, so it skips the page name;
    // UiWebLinkPageName has no case for this type and would assert.
    if (type == UI_WEB_LINK_TYPE_URL) {
        ASSERTMSG(value0 != URL_ID_NONE, "urlId != URL_ID_NONE");
        ASSERTMSG(value0 < URL_ID_COUNT, "urlId < URL_IDS");
        UrlGet(value0, sizeof(url), url);
        return url;
    }
    const std::string page = UiWebLinkPageName(type, value0, value1, guild);
    // Without this an id that was refused would still be turned into an address, and the link
    // would count as having a page.
    if (page.empty())
        return {};
    UrlBuild(URL_ID_WIKI_SEARCH, page.c_str(), sizeof(url), url);
    return url;
}

std::string UiWebLinkHost(const std::string& url) {
    // The separator has to go first: its own slashes would otherwise be the first ones found and
    // leave just "http:". Text without a separator is taken from its start, and a port stays part
    // of the host.
    const size_t scheme = url.find("://");
    std::string host = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const size_t slash = host.find('/');
    if (slash != std::string::npos)
        host.resize(slash);
    return host;
}

uintptr_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Meaningful just for the messages that pass a number as data; for those that pass a pointer
    // it is a cut-down address and goes unused.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(hdr); return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<WebLink*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_FONT_SET_CHANGED: UpdateTip(*Record(hdr)); break;
        case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(Record(hdr), *static_cast<const FrameNotifyMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(Button(*Record(hdr)), PLACE_BUTTON, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The button's size is written first and the extra added to it, so a button measured
            // 20 high makes a tall control 28 high.
            FrameMeasure(measure.size, Button(*Record(hdr)), Coord2f{measure.width, measure.height});
            if (FrameTestStyles(hdr->frameId, UI_WEB_LINK_STYLE_TALL))
                measure.size->y += TALL_EXTRA;
            return 0;
        }
        case UI_WEB_LINK_MSG_SET_URL: SetLink(Record(hdr), UI_WEB_LINK_TYPE_URL, value, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_SET_QUEST: SetLink(Record(hdr), UI_WEB_LINK_TYPE_QUEST, value, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_SET_GUILD:
            // The name is copied into the record, so the sender's string need last no longer than
            // this call.
            SetLink(Record(hdr), UI_WEB_LINK_TYPE_GUILD, 0, 0, static_cast<const char16_t*>(data));
            return 0;
        case UI_WEB_LINK_MSG_SET_MAP: {
            const auto* map = static_cast<const UiWebLinkMap*>(data);
            ASSERTMSG(map, "msg");
            SetLink(Record(hdr), UI_WEB_LINK_TYPE_MAP, map->mapId, map->mapKind, nullptr);
            return 0;
        }
        case UI_WEB_LINK_MSG_SET_SKILL: SetLink(Record(hdr), UI_WEB_LINK_TYPE_SKILL, value, 0, nullptr); return 0;
        case UI_WEB_LINK_MSG_SET_PROFESSION:
            SetLink(Record(hdr), UI_WEB_LINK_TYPE_PROFESSION, value, 0, nullptr);
            return 0;
        case UI_WEB_LINK_MSG_GET_TEXT: {
            auto* text = static_cast<TArray<char16_t>*>(result);
            ASSERTMSG(text, "decodedText");
            const FrameId button = Button(*Record(hdr));
            const auto length = static_cast<uint32_t>(CtlSendMsgGet(button, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH));
            // The length leaves out the terminator, hence the extra element: a text of 4
            // characters needs an array of 5.
            text->SetCount(length + 1, length + 1);
            CtlTextBtnGetText(button, text->Ptr(), length + 1);
            return 0;
        }
        case UI_WEB_LINK_MSG_HAS_PAGE:
            ASSERTMSG(result, "pageIsAvailable");
            *static_cast<uintptr_t*>(result) = Record(hdr)->pageIsAvailable;
            return 0;
        case UI_WEB_LINK_MSG_SET_CODED_TEXT:
            // Changes the label alone; the link, its tip and its page state stay as they are.
            CtlTextBtnSetCodedText(Button(*Record(hdr)), static_cast<const char16_t*>(data));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

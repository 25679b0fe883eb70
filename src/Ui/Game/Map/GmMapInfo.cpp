// The map info and travel pane: see GmMapInfo.h.
#include "Ui/Game/Map/GmMapInfo.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Services/UiMapPicture.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiTabard.h"

#include <string>

namespace {

constexpr uint32_t TEXT_CANCEL = 24, TEXT_TRAVEL = 687, TEXT_PORTS = 697;
constexpr uint32_t TEXT_HOLDER = 692, TEXT_GUILD_NAME_TAG = 510, TEXT_SIDE = 694, TEXT_BREAK = 2, TEXT_BEFORE_DESC = 7;
constexpr uint32_t TEXT_NEITHER_SIDE = 3;
constexpr uint32_t MAP_WORD_DESCRIPTION = 30;
constexpr uint32_t MAP_KIND_GUILD_HALL = 4;
constexpr uint32_t DLG_BASE_FLAGS = 0x28;
constexpr uint32_t CANCEL_STYLES = 0x442000, TRAVEL_STYLES = 0x444000, DISTRICT_STYLES = 0x1000;
constexpr uint32_t GAP_STYLES = 0x4000, PORTS_STYLES = 0x20000, THUMB_STYLES = 0x1000, DESC_STYLES = 0x20000;
constexpr uint32_t PORTS_TEXT_STYLES = 0x80000, TITLE_STYLES = 0xA4000, PORT_ITEM_STYLES = 0x4000;
constexpr uint32_t PORTS_LIST_STYLES = 0x18000;
constexpr uint32_t HEADING_TEXT_STYLE = 8;
constexpr uint32_t PANEL_CLASS_FLAG = 1;
constexpr int32_t DEPTH_THUMB = 0, DEPTH_TABARD = 1, DEPTH_BORDER = 2;
constexpr uint32_t GAMEPAD_FLAGS = 0x40;
constexpr uint32_t CALLOUT_LAYER = 1;
constexpr uint32_t TABARD_ART = 175175;
constexpr uint32_t ITEM_NOTIFY_ACTIVATE = 9, MOUSE_DOUBLE_CLICK = 1;
// These fill m_destination until OnCreate sets a real one. DISTRICT_NONE differs from the 0 that
// SetDestination stores for any district.
constexpr int32_t LANGUAGE_NONE = 18, DISTRICT_NONE = -1, TERRITORY_NONE = 7;

const uint32_t* Words(uint32_t mapId) {
    return UiConstRowsGet()->mission(mapId)->word;
}

// Server text as one quote of exactly its length: mark-up characters in it stay characters.
std::u16string Quoted(const char16_t* text) {
    // Null text is treated as empty, and empty text is returned without a quote tag.
    const std::u16string plain = text ? text : u"";
    if (plain.empty())
        return plain;
    // The length is written in decimal by putting each digit in front of the last: 12 gives "2",
    // then "12". It counts UTF-16 units, so "Abc" becomes "<quote=3>Abc".
    std::u16string number;
    for (size_t n = plain.size(); n; n /= 10)
        number.insert(number.begin(), static_cast<char16_t>(u'0' + n % 10));
    return u"<quote=" + number + u">" + plain;
}

// The pane keeps its choice in m_destination and draws from it. OnCreate builds the children,
// picks a first destination and calls Refresh; choosing a port replaces the destination and
// refreshes again, while choosing a district edits it in place. The parent is told of a travel
// request without data and can read the choice through GM_MAP_INFO_MSG_GET_DESTINATION.
class CGmMapInfo : public CUiCtlInstance {
public:
    GmMapTravelDestination m_destination{LANGUAGE_NONE, DISTRICT_NONE, MISSIONS, TERRITORY_NONE};
    // The point the callout leads to, in the parent frame's coordinates; OnPaint converts it.
    Coord2f m_anchor{0, 0};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The message data is a pointer to the pointer to the create record, hence the double
    // indirection.
    void OnCreate(void* data) override {
        const auto* create = *static_cast<const GmMapInfoCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        const uint32_t* rec = Words(create->mapId);
        // An always-known map gets the port list: the pane then offers travel to other maps, not
        // to the map it was opened for.
        const bool ports = (rec[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_ALWAYS_KNOWN) != 0;
        const uint32_t kind = rec[GM_MAP_WORD_KIND];
        ASSERTMSG(!(ports && kind == MAP_KIND_GUILD_HALL), "No valid case for switch variable 'form'");
        // The children must exist before FillPorts and Refresh, which find them by their child
        // codes.
        CreateChildren(kind, ports);
        if (ports)
            FillPorts(rec[GM_MAP_WORD_WORLD]);
        FrameApplyForm(m_frameId, kind == MAP_KIND_GUILD_HALL ? u"GmMapInfo-GuildHall"
                                  : ports                     ? u"GmMapInfo-UsingPortList"
                                                              : u"GmMapInfo");
        m_anchor = {static_cast<float>(create->anchorX), static_cast<float>(create->anchorY)};
        // Without a port list the destination is the opened map. With one it is the list's
        // selection, so the list has to be filled before this point.
        uint32_t destination = create->mapId;
        if (ports) {
            int32_t selected = 0;
            if (CtlFrameListGetSelection(Child(GM_MAP_INFO_CHILD_PORTS), &selected)) {
                destination = static_cast<uint32_t>(selected);
            } else {
                // Every port of the list lies in this map's own world: nowhere to go from here.
                LogMsgAnsi(LOG_TYPE_ERROR, "Map info: map %u lists no port of another world", create->mapId);
                FrameEnable(Child(GM_MAP_INFO_CHILD_TRAVEL), 0);
            }
        }
        SetDestination(destination);
        Refresh();
        // The guild list broadcast makes GmMapInfoProc call Refresh, so the holder's name and
        // tabard follow changes while the pane is open.
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_LIST);
        FrameSetGamepadFlags(m_frameId, GAMEPAD_FLAGS, 0);
    }

    void CreateChildren(uint32_t kind, bool ports) {
        const FrameId border =
            FrameCreate(m_frameId, 0, GM_MAP_INFO_CHILD_BORDER_THUMB, UiCtlPanelProc, nullptr, u"BorderThumb");
        FrameSetClassFlags(border, UiCtlPanelProc, PANEL_CLASS_FLAG, 0);
        FrameSetDepth(border, DEPTH_BORDER);
        FrameCreate(m_frameId, CANCEL_STYLES, GM_MAP_INFO_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        FrameCreate(m_frameId, TRAVEL_STYLES, GM_MAP_INFO_CHILD_TRAVEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_TRAVEL)), u"BtnTravel");
        // A guild hall has no district chooser, so code that uses this child must allow for its
        // absence, as Refresh does.
        if (kind != MAP_KIND_GUILD_HALL)
            FrameCreate(m_frameId, DISTRICT_STYLES, GM_MAP_INFO_CHILD_DISTRICT, UiCtlDistrictProc, nullptr,
                        u"District");
        // The picture starts with no map; the first Refresh sends the one to load.
        const FrameId thumb = FrameCreate(m_frameId, THUMB_STYLES, GM_MAP_INFO_CHILD_THUMB, UiMapPictureProc,
                                          FrameWord(UI_MAP_NONE), u"ImgThumb");
        FrameSetDepth(thumb, DEPTH_THUMB);
        const FrameId tabard =
            FrameCreate(m_frameId, 0, GM_MAP_INFO_CHILD_TABARD, GmMapTabardFrameProc, nullptr, u"TabardAlliance");
        FrameSetDepth(tabard, DEPTH_TABARD);
        CtlViewPageDesc desc{0, CtlTextMlProc, nullptr};
        FrameCreate(m_frameId, DESC_STYLES, GM_MAP_INFO_CHILD_DESC, UiCtlViewProc, &desc, u"TxtDesc");
        const FrameId title = FrameCreate(m_frameId, TITLE_STYLES, GM_MAP_INFO_CHILD_TITLE, CtlTextProc, nullptr,
                                          u"TxtTitle");
        FrameSetTextStyle(title, HEADING_TEXT_STYLE);
        // The children below belong to the port list form alone, and OnCreate reads them only when
        // ports is set.
        if (!ports)
            return;
        FrameCreate(m_frameId, GAP_STYLES, GM_MAP_INFO_CHILD_GAP_PORTS, UiCtlSeparatorProc, nullptr, u"GapPorts");
        // The list is a page inside the scrolling view, so FillPorts asks the view for its page
        // before adding items.
        CtlViewPageDesc list{PORTS_LIST_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view =
            FrameCreate(m_frameId, PORTS_STYLES, GM_MAP_INFO_CHILD_PORTS, UiCtlViewProc, &list, u"ListPorts");
        FrameAddClass(view, UiCtlPanelProc, 0);
        const FrameId text = FrameCreate(m_frameId, PORTS_TEXT_STYLES, GM_MAP_INFO_CHILD_PORTS_TEXT, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_PORTS)), u"TxtPorts");
        FrameSetTextStyle(text, HEADING_TEXT_STYLE);
    }

    void FillPorts(uint32_t world) {
        TArray<uint32_t> ports;
        GmMapGetPortList(world, &ports);
        const FrameId list = CtlViewGetPage(Child(GM_MAP_INFO_CHILD_PORTS));
        // Ports in the opened map's own world are left out. Each item's code is the port's map id,
        // which lets a selection be cast straight back to a destination.
        for (uint32_t port : ports)
            if (Words(port)[GM_MAP_WORD_WORLD] != world)
                CtlFrameListAddItem(list, PORT_ITEM_STYLES, static_cast<int32_t>(port), UiCtlBulletItemProc,
                                    const_cast<char16_t*>(TextEncodeId(Words(port)[GM_MAP_WORD_NAME])));
    }

    // A new map: its preferred territory and language, any district.
    void SetDestination(uint32_t mapId) {
        int32_t territory = 0;
        uint32_t language = 0;
        UiGetPreferredDistrict(mapId, &territory, &language);
        // The order here is language, district, map, territory, unlike the record built in
        // Refresh. All are integers, so mixing them up is easy to miss.
        m_destination = {static_cast<int32_t>(language), 0, mapId, territory};
    }

    // Rebuilds each child that depends on the destination from m_destination alone, so it can be
    // run again whenever the destination or the guild data changes.
    void Refresh() {
        const uint32_t mapId = m_destination.mapId;
        const uint32_t* rec = Words(mapId);
        // The holder is looked up only for maps with a frontier threshold. For others guild stays
        // null, which also hides the tabard below.
        const GuildCliMapGuild* guild = rec[GM_MAP_WORD_FRONTIER_THRESHOLD] ? GmMapGetOps()->mapGuild(mapId) : nullptr;
        if (const FrameId district = Child(GM_MAP_INFO_CHILD_DISTRICT)) {
            // The successor replaces the map in the district chooser only. Picture, title,
            // description and m_destination keep the original map.
            uint32_t shown = mapId;
            if (rec[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_SHOWN_BY_SUCCESSOR) {
                shown = rec[GM_MAP_WORD_SUCCESSOR];
                ASSERTMSG(shown != MISSIONS, "MISSIONS != testMissionData.successor");
            }
            UiCtlDistrictRecord record{shown, m_destination.territory, m_destination.language, m_destination.district};
            FrameSendMsg(district, UI_CTL_DISTRICT_MSG_SET_DISTRICT, &record, nullptr);
        }
        FrameSendMsg(Child(GM_MAP_INFO_CHILD_THUMB), UI_MAP_PICTURE_MSG_LOAD, FrameWord(mapId), nullptr);
        CtlTextSetCodedText(Child(GM_MAP_INFO_CHILD_TITLE), TextEncodeId(rec[GM_MAP_WORD_NAME]));
        CTextWords desc;
        // A map without a threshold shows just its description. The others put the holder, or a
        // text saying there is none, in front of it.
        if (!rec[GM_MAP_WORD_FRONTIER_THRESHOLD]) {
            TextEncodeIdInto(&desc, rec[MAP_WORD_DESCRIPTION]);
        } else {
            if (guild) {
                // The quoted strings are named locals because TextEncode is given raw pointers
                // into them.
                const std::u16string name = Quoted(guild->name), tag = Quoted(guild->tag);
                const char16_t* nameTag = TextEncode(TEXT_GUILD_NAME_TAG, TEXT_PARAM_LIT1, name.c_str(),
                                                     TEXT_PARAM_LIT2, tag.c_str(), TEXT_PARAM_END);
                TextEncodeInto(&desc, TEXT_HOLDER, TEXT_PARAM_CODED1, nameTag, TEXT_PARAM_END);
                TextAppendIdInto(&desc, TEXT_BREAK);
                // Sides 0 and 1 have a faction name; a larger value such as 2 uses the text for
                // neither side.
                const uint32_t side = guild->side <= 1 ? ConstCharGetFactionName(guild->side) : TEXT_NEITHER_SIDE;
                TextAppendInto(&desc, TEXT_SIDE, TEXT_PARAM_CODED1, TextEncodeId(side), TEXT_PARAM_NUM1, guild->number,
                               TEXT_PARAM_END);
            } else {
                TextEncodeIdInto(&desc, GM_MAP_INFO_TEXT_NO_HOLDER);
            }
            TextAppendIdInto(&desc, TEXT_BEFORE_DESC);
            TextAppendIdInto(&desc, rec[MAP_WORD_DESCRIPTION]);
        }
        CtlTextMlSetCodedText(CtlViewGetPage(Child(GM_MAP_INFO_CHILD_DESC)), desc.Ptr());
        const FrameId tabard = Child(GM_MAP_INFO_CHILD_TABARD);
        FrameShow(tabard, guild ? 1 : 0);
        // With no holder the tabard is hidden and sent nothing, so it needs a new record each time
        // a holder appears.
        if (guild) {
            UiTabardRecord record{0, guild->tabard};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, &record, nullptr);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case GM_MAP_INFO_CHILD_CANCEL:
                // Other notifications from the button are ignored. Nothing of this pane is touched
                // after FrameDestroy.
                if (n.notifyId == 7)
                    FrameDestroy(m_frameId);
                return;
            case GM_MAP_INFO_CHILD_TRAVEL:
                if (n.notifyId == 7)
                    FrameNotifyParent(m_frameId, GM_MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
                return;
            case GM_MAP_INFO_CHILD_DISTRICT:
                if (n.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN) {
                    // The map in the record is deliberately not copied: Refresh may have given the
                    // chooser the successor, and the destination must stay the original map.
                    const auto* chosen = static_cast<const UiCtlDistrictRecord*>(n.data);
                    m_destination.territory = chosen->territory;
                    m_destination.language = chosen->language;
                    m_destination.district = chosen->instance;
                }
                return;
            case GM_MAP_INFO_CHILD_PORTS:
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                    // Here the data pointer is the item code itself, a map id, and must not be
                    // dereferenced. SetDestination also drops any district chosen for the previous
                    // port.
                    SetDestination(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
                    Refresh();
                } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                    const auto* item = static_cast<const CtlFrameListItemNotify*>(n.data);
                    // An activation without mouse data or without the double-click flag does
                    // nothing. The item's code is not read here, so travel goes to the destination
                    // set by the last selection.
                    if (item->notifyId == ITEM_NOTIFY_ACTIVATE && item->data &&
                        (static_cast<const FrameMouseMsg*>(item->data)->flags & MOUSE_DOUBLE_CLICK))
                        FrameNotifyParent(m_frameId, GM_MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
                }
                return;
            default: return;
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // The callout is added only in the pass for layer bit 0; other passes skip it.
        if (!(paint.layerMask & 1))
            return;
        Coord2f p;
        // The anchor is converted anew at each paint, so the callout still leads to the same point
        // of the parent after the pane has moved.
        FrameMapPoint(&p, FrameGetParent(m_frameId), m_anchor, m_frameId);
        GmMapAddCallout(m_frameId, paint.outer, p, CALLOUT_LAYER);
    }
};

}  // namespace

uintptr_t GmMapInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The dialog flags are added to those already present, so flags set by the creator
            // survive.
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlDlgProc;
            *create->baseFlags |= DLG_BASE_FLAGS;
            return 0;
        }
        case GM_MAP_INFO_MSG_GET_DESTINATION:
            // The caller supplies the storage and gets a copy, so later choices in the pane do not
            // alter what it has read.
            ASSERTMSG(result, "travelDestination");
            *static_cast<GmMapTravelDestination*>(result) = UiCtlInstanceGet<CGmMapInfo>(hdr)->m_destination;
            return 0;
        // The broadcast ends here and is not passed on to the instance procedure.
        case UI_MSG_GUILD_LIST: UiCtlInstanceGet<CGmMapInfo>(hdr)->Refresh(); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGmMapInfo>(hdr, data, result);
}

// Extends the tabard control with a frame around it; messages not answered here go to the base
// procedure.
uintptr_t GmMapTabardFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiTabardProc); return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The frame art is added first, then the break lets the base procedure handle the same
            // paint message, without which the tabard itself would not be drawn.
            if (paint.layerMask & 1)
                FrameAddContentNineGridThirds(hdr->frameId, paint.outer, UiArtName(TABARD_ART), Coord2f{32, 32}, 7,
                                              0, 0, nullptr);
            break;
        }
        // The insets are answered here without asking the base, which keeps the tabard clear of
        // the frame art.
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 8, 8, 8, 5); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

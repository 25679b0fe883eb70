// The deck builder window, its attribute panel and the chooser's mode toggle: see DeckBuilder.h.
#include "Ui/Game/Deck/DeckBuilder.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Attributes/AttribList.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/UiArt.h"

namespace {

// Runs the deck builder window as a set of frame procedures that share one piece of state, the
// agent being edited. A choice in the roster arrives as a child notify and goes through SetAgent,
// which hands the agent to the child frames, refills the profession list, retitles the window and
// broadcasts whom it edits. A profession choice goes out as a request, and the list is filled
// again when the change is broadcast back. The attribute panel keeps its own copy of the agent,
// and its open state lives in a preference flag. Both records live from the create message to the
// destroy message.
constexpr uint32_t CHILD_STYLES = 0x100;
constexpr uint32_t TEXT_NONE = 3, TEXT_LABEL = 44161, TEXT_PROFESSION_PAIR = 44162, TEXT_TITLE = 35886,
                   TEXT_TITLE_REDUCED = 78942, TEXT_TITLE_OF = 51772, TEXT_ATTRIB_POINTS = 57737,
                   TEXT_HERO_STORED = 10, TEXT_HERO_PLAIN = 11;
constexpr uint32_t LABEL_COLOUR = 0xFFFFEAB8, LABEL_FONT_STYLE = 16, LABEL_TEXT_STYLE = 8;
// Bits 0 to 10 set, so the mask test in FillProfessions lets professions 0 to 10 through.
constexpr uint32_t ALL_PROFESSIONS = 2047;
constexpr uint32_t MOUSE_FLAG_INPUT = 8;
constexpr uint32_t ART_TOGGLE = 0x1043F9F;
// The button measures 64 by 12, but its image is drawn 5 units further down, 17 high in a 12 high
// rectangle.
constexpr float TOGGLE_WIDTH = 64, TOGGLE_HEIGHT = 12, TOGGLE_EXTEND = 5;

// Shared by the toggles of the class: made at class init, closed at class shutdown, and null
// outside that span.
HFrameImageList s_imageList;

// Allocated on create, kept in the frame's param word and deleted on destroy. Agent 0 means that
// nobody is being edited.
struct Window {
    FrameId frameId;
    uint32_t agent;
};
// The panel's counterpart of Window. Its agent changes through DECK_MSG_SET_AGENT and decides
// which point broadcasts concern the panel.
struct Panel {
    FrameId frameId;
    uint32_t agent;
};

// Gates both the profession list and the dropping of bar skills onto the window.
bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// Returns a text id. Profession 0 and values past the table give TEXT_NONE, so the result can go
// straight to TextEncodeId.
uint32_t ProfessionName(uint32_t profession) {
    return profession && profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : TEXT_NONE;
}

// The profession chooser: the current secondary and every other allowed one but 0 and the primary.
void FillProfessions(Window* w) {
    const FrameId list = FrameGetChild(w->frameId, DECK_CHILD_PROFESSIONS);
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // Without an agent the list stays cleared and disabled, and no profession is looked up.
    if (!w->agent) {
        FrameEnable(list, 0);
        return;
    }
    const uint32_t primary = ChCliProfessionGetPrimary(w->agent);
    uint32_t secondary = ChCliProfessionGetSecondary(w->agent);
    const CharHeroActive* hero = CharCliHeroFindAgent(w->agent);
    // With secondary set to 0 the loop lists entry 0, which shows the primary's name alone, and
    // skips the primary itself. Otherwise the primary would be listed as a pair with itself.
    if (primary == secondary) {
        // The server gave both professions alike; list the primary alone.
        LogMsgAnsi(2, "DeckBuilder (agent %u): agentPrimaryProf != agentSecondaryProf", w->agent);
        secondary = 0;
    }
    // A hero may take any profession in the mask, while another agent is held to the bits the
    // character client has for it.
    const uint32_t mask = hero ? ALL_PROFESSIONS : ChCliProfessionGetSecondaryBits(w->agent);
    const CharHeroData* heroData = hero ? CharCliHeroGetData(hero->hero) : nullptr;
    uint32_t selected = CTL_DROPLIST_INDEX_NULL;
    // The current secondary is listed even when its mask bit is clear. For example, with primary
    // 2, secondary 5 and mask 0x68 (bits 3, 5 and 6), the list holds 3, 5 and 6, and entry 1 is
    // selected.
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
        const bool current = p == secondary;
        if (!current && (p == 0 || p == primary || !(mask >> p & 1)))
            continue;
        // Profession 0 gets this far only when it is the current secondary, so a lone primary name
        // stands for having no secondary.
        const char16_t* text =
            p == 0 ? TextEncodeId(ProfessionName(primary))
                   : TextEncode(TEXT_PROFESSION_PAIR, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(primary)),
                                TEXT_PARAM_CODED2, TextEncodeId(ConstCharGetProfessionName(p)), TEXT_PARAM_END);
        // Heroes get a suffix after the name, chosen by whether the last value of their data is
        // nonzero. An agent without hero data keeps the plain text.
        if (heroData)
            text = TextConcatId(text, heroData->value[CHAR_HERO_VALUES - 1] ? TEXT_HERO_STORED : TEXT_HERO_PLAIN);
        // The profession travels as the item's data, because the skipped entries make the list
        // index differ from it. The notify handler reads it back from there.
        CtlDropListAddItem(list, text, p);
        if (current)
            selected = CtlDropListGetCount(list) - 1;
    }
    if (selected == CTL_DROPLIST_INDEX_NULL) {
        // A secondary profession beyond the table: nothing to select.
        LogMsgAnsi(2, "DeckBuilder (agent %u): entryIndex", w->agent);
    } else {
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, FrameWord(selected), nullptr);
    }
    // The list can be used only in an outpost, and only when there is something besides the
    // current entry to pick.
    FrameEnable(list, InOutpost() && CtlDropListGetCount(list) > 1 ? 1 : 0);
}

// Moves the whole window to another agent. A repeat of the current agent returns at once, so a
// selection reported twice causes no second refill or broadcast.
void SetAgent(Window* w, uint32_t agent) {
    if (agent == w->agent)
        return;
    // Stored before anything else runs, since FillProfessions reads the agent from the record.
    w->agent = agent;
    // These children take the same message, with the agent in the data word itself rather than
    // behind a pointer.
    for (int32_t code : std::initializer_list<int32_t>{DECK_CHILD_ATTRIB_PANEL, DECK_CHILD_CHOOSER, DECK_CHILD_TEMPLATES})
        FrameSendMsg(FrameGetChild(w->frameId, code), DECK_MSG_SET_AGENT, FrameWord(agent), nullptr);
    FillProfessions(w);
    const uint32_t title = MissionCliIsMapKind5() ? TEXT_TITLE_REDUCED : TEXT_TITLE;
    const FrameId roster = FrameGetChild(w->frameId, DECK_CHILD_ROSTER);
    const char16_t* name = agent ? CharCliAgentGetName(agent) : nullptr;
    // The agent's name joins the title only while the roster is visible. A name that is not known
    // yet is replaced by TEXT_NONE, so the encoded title still gets both parameters.
    if (agent && FrameIsShown(roster))
        FrameSetTitle(w->frameId, TextEncode(TEXT_TITLE_OF, TEXT_PARAM_CODED1, TextEncodeId(title), TEXT_PARAM_CODED2,
                                             name ? name : TextEncodeId(TEXT_NONE), TEXT_PARAM_END));
    else
        FrameSetTitle(w->frameId, TextEncodeId(title));
    // Tells listeners which agent's button to darken. Destroying the window sends the same message
    // with 0.
    FrameBroadcast(UI_MSG_DECK_BUILDER_DARKEN, FrameWord(agent), nullptr);
}

// Builds the record, then the children, then applies the first agent. The record goes into the
// param word first because a child may notify during its creation, and the notify handler asserts
// that the record exists.
void CreateWindow(const FrameMsgHdr* hdr, void* data) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    const FrameId self = hdr->frameId;
    auto* w = new Window{self, 0};
    *hdr->param = w;
    // The data points at the create parameter, which may itself be null. Its first word is the
    // agent to select at the start, with 0 for no preference.
    const auto* param = data ? static_cast<const uint32_t*>(*static_cast<void* const*>(data)) : nullptr;
    FrameSetMouseFlags(self, MOUSE_FLAG_INPUT, 0);
    // On maps of kind 5 this style hides the children it is applied to. The chooser is created
    // without it, and LayoutWindow leaves the hidden ones out, so the chooser gets the room.
    const uint32_t reduced = MissionCliIsMapKind5() ? FRAME_STYLE_HIDDEN : 0;
    const FrameId panel = FrameCreate(self, CHILD_STYLES | reduced, DECK_CHILD_ATTRIB_PANEL,
                                      GmDeckBuilderAttribPanelProc, nullptr, nullptr);
    FrameAddClass(panel, UiCtlPanelProc, 0);
    FrameCreate(self, CHILD_STYLES | reduced, DECK_CHILD_PROFESSIONS, UiCtlDropListProc, nullptr, nullptr);
    const FrameId menu =
        FrameCreate(self, CHILD_STYLES | reduced, DECK_CHILD_TEMPLATES, TemplatesStorageMenuProc, nullptr, nullptr);
    FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_TYPE, FrameWord(0), nullptr);
    FrameCreate(self, 0x300 | reduced, DECK_CHILD_SEPARATOR, UiCtlSeparatorProc, nullptr, nullptr);
    const FrameId label = FrameCreate(self, CHILD_STYLES | reduced, DECK_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
    CtlTextSetCodedText(label, TextEncodeId(TEXT_LABEL));
    // This message takes a pointer to the colour, unlike the font style below, which travels in
    // the data word. The constant has static storage, so the pointer stays valid after this
    // function returns.
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOUR), nullptr);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(LABEL_FONT_STYLE), nullptr);
    FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    const FrameId roster = FrameCreate(self, CHILD_STYLES | reduced, DECK_CHILD_ROSTER, GmPosseRosterProc, nullptr, nullptr);
    FrameCreate(self, CHILD_STYLES, DECK_CHILD_CHOOSER, GmDeckBuilderChooserProc, nullptr, nullptr);
    // Selecting comes before the query below, so that the query reports the requested agent.
    if (param && param[0])
        FrameSendMsg(roster, POSSE_MSG_SELECT, FrameWord(param[0]), nullptr);
    uint32_t agent = 0;
    // Without a character of its own the roster has no one to select.
    if (CharCliAgentGetControlled())
        FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, nullptr, &agent);
    SetAgent(w, agent);
    // The tip flag is cleared only if the panel is visible. On maps of kind 5 the panel is hidden
    // and the flag keeps its value.
    if (FrameIsShown(panel))
        PrefSetFlag(PREF_FLAG_ATTRIBUTE_POINTS_TIP, 0);
    // Registered last, so the broadcast handlers find the record filled and the children in place.
    for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_PROFESSION_SECONDARY_BITS, UI_MSG_PROFESSIONS_CHANGED, UI_MSG_DECK_BUILDER_QUERY_DARKEN})
        FrameRegisterBroadcast(self, msg);
}

// Cuts the client area from the top down: roster, separator, the row of controls, the attribute
// panel, and the rest for the chooser. Each placed block shortens m, so the order of these steps
// is the order on screen. The y axis points up, which makes m.y1 the top edge.
void LayoutWindow(FrameId self, float width, float height) {
    FrameRect m{0, 0, width, height};
    const FrameId roster = FrameGetChild(self, DECK_CHILD_ROSTER);
    const FrameId separator = FrameGetChild(self, DECK_CHILD_SEPARATOR);
    constexpr uint32_t ACROSS_TOP = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    if (FrameIsShown(roster) || FrameIsShown(separator)) {
        FramePlaceInMargins(roster, ACROSS_TOP, &m, nullptr);
        FrameMarginsShrink(3, FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(separator, ACROSS_TOP, &m, nullptr);
    }
    const FrameId list = FrameGetChild(self, DECK_CHILD_PROFESSIONS);
    const FrameId label = FrameGetChild(self, DECK_CHILD_LABEL);
    const FrameId menu = FrameGetChild(self, DECK_CHILD_TEMPLATES);
    if (FrameIsShown(list) || FrameIsShown(label) || FrameIsShown(menu)) {
        // Measuring without a real limit yields the natural sizes, which the row is then built
        // from.
        constexpr Coord2f UNBOUNDED{100000, 100000};
        Coord2f listSize{}, labelSize{}, menuSize{};
        FrameMeasure(&listSize, list, UNBOUNDED);
        FrameMeasure(&labelSize, label, UNBOUNDED);
        FrameMeasure(&menuSize, menu, UNBOUNDED);
        // The tallest control sets the row height and the others are centred on it. With m.y1 =
        // 300 and heights 24, 14 and 20 for menu, label and list, the row is 24, its centre is
        // 288, and the lower edges are at 276, 281 and 278.
        const float rowH = std::max({listSize.y, labelSize.y, menuSize.y});
        const float centre = m.y1 - rowH / 2;
        // With m.x0 = 0, a menu 24 wide and a label 60 wide, the menu starts at 1, the label at 35
        // and the list at 100.
        const float menuX = m.x0 + 1, labelX = menuX + menuSize.x + 10, listX = labelX + labelSize.x + 5;
        FrameSetRect(menu, Coord2f{menuX, centre - menuSize.y / 2}, menuSize);
        FrameSetRect(label, Coord2f{labelX, centre - labelSize.y / 2}, labelSize);
        // The list takes the remaining width. The tiny minimum keeps the width above zero when the
        // window is too narrow.
        FrameSetRect(list, Coord2f{listX, centre - listSize.y / 2}, Coord2f{std::max(1e-6f, m.x1 - listX), listSize.y});
        FrameMarginsShrink(rowH, FRAME_MARGINS_TOP, &m);
    }
    const FrameId panel = FrameGetChild(self, DECK_CHILD_ATTRIB_PANEL);
    if (FrameIsShown(panel)) {
        FramePlaceInMargins(panel, ACROSS_TOP, &m, nullptr);
        FrameMarginsShrink(6, FRAME_MARGINS_TOP, &m);
    }
    const FrameId chooser = FrameGetChild(self, DECK_CHILD_CHOOSER);
    // Comes last because it fills whatever height the blocks above have left.
    if (FrameIsShown(chooser))
        FramePlaceInMargins(chooser, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &m, nullptr);
}

// ---- Attribute panel ----------------------------------------------------------------

void PanelHeaderText(Panel* p) {
    const FrameId header = FrameGetChild(p->frameId, DECK_ATTRIB_CHILD_HEADER);
    const char16_t* text = TextEncodeId(TEXT_NONE);
    // An agent the server sent no attributes for has no points to show.
    if (p->agent && ChCliAttribFind(p->agent))
        text = TextEncode(TEXT_ATTRIB_POINTS, TEXT_PARAM_NUM1, static_cast<uint32_t>(ChCliAttribGetPoints(p->agent)),
                          TEXT_PARAM_NUM2, ChCliAttribGetPointTotal(p->agent), TEXT_PARAM_END);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(text), nullptr);
}

// Serves both measuring and placing, so the two agree on the flags. A non-null measured asks for
// the size and moves nothing.
void PanelLayout(FrameId self, float width, float height, Coord2f* measured) {
    FrameRect m{0, 0, width, height};
    Coord2f occupied{};
    const FrameId header = FrameGetChild(self, DECK_ATTRIB_CHILD_HEADER);
    const FrameId list = FrameGetChild(self, DECK_ATTRIB_CHILD_LIST);
    constexpr uint32_t HEADER = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    constexpr uint32_t LIST = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
    if (measured) {
        FrameMeasureInMargins(header, HEADER, &m, &occupied, nullptr);
        // A hidden list adds no height, so a closed panel shrinks to its header.
        if (FrameIsShown(list))
            FrameMeasureInMargins(list, LIST, &m, &occupied, nullptr);
        *measured = occupied;
        return;
    }
    FramePlaceInMargins(header, HEADER, &m, nullptr);
    if (FrameIsShown(list))
        FramePlaceInMargins(list, LIST, &m, nullptr);
}

}  // namespace

uintptr_t DeckBuilderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // A frame without a param word has nowhere to keep a record, so the base procedure handles it.
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<Window*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CreateWindow(hdr, data); break;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(w, "ptr");
            // The agent is cleared and 0 broadcast before the delete, so a listener that reacts
            // during the broadcast does not meet a freed record.
            w->agent = 0;
            FrameBroadcast(UI_MSG_DECK_BUILDER_DARKEN, FrameWord(0), nullptr);
            delete w;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& msg = *static_cast<const FrameDropMsg*>(data);
            // Other kinds of drag, and skill drags without a payload, go on to the base procedure.
            if (msg.type != MOUSE_OP_DRAG_SKILL || !msg.data)
                break;
            const auto& drag = *static_cast<const GmSkillDrag*>(msg.data);
            // An index equal to CHAR_SKILL_HOTKEYS is no slot of a bar, so such a drag is not
            // accepted here: there is nothing to take off.
            if (drag.hotKeyIndex != CHAR_SKILL_HOTKEYS && InOutpost())
                *msg.accepted = DRAG_EFFECT_SKILL_RETURN;
            return 0;
        }
        case FRAME_MSG_DROP: return 0;  // the bar's slot takes the skill off when it hears the effect
        case FRAME_MSG_CHILD_NOTIFY: {
            ASSERTMSG(w, "ptr");
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == DECK_CHILD_PROFESSIONS && n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                const uint32_t index = FrameWordOf(n.data);
                // Reached only with an agent and an index inside the list, so a null index sends
                // nothing. The choice takes effect when UI_MSG_PROFESSIONS_CHANGED comes back and
                // refills the list.
                if (w->agent && index < CtlDropListGetCount(n.frameId))
                    CharCliProfessionRequest(w->agent, static_cast<uint32_t>(CtlDropListGetItemData(n.frameId, index)));
            } else if (n.childCode == DECK_CHILD_ROSTER && n.notifyId == POSSE_NOTIFY_SELECTED) {
                SetAgent(w, FrameWordOf(n.data));
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            LayoutWindow(hdr->frameId, msg.width, msg.height);
            return 0;
        }
        case UI_MSG_PROFESSION_SECONDARY_BITS:
        case UI_MSG_PROFESSIONS_CHANGED:
            ASSERTMSG(w, "ptr");
            // Both records start with the agent.
            if (data && w->agent && *static_cast<const uint32_t*>(data) == w->agent)
                FillProfessions(w);
            return 0;
        // Lets a frame that missed the last darken broadcast ask for the current agent. The answer
        // is written through result, which must not be null.
        case UI_MSG_DECK_BUILDER_QUERY_DARKEN:
            ASSERTMSG(result, "agentId");
            ASSERTMSG(!FrameIsDestroying(hdr->frameId), "!FrameIsDestroying(m_frameId)");
            *static_cast<uint32_t*>(result) = w ? w->agent : 0;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmDeckBuilderAttribPanelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Panel*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!p, "!*hdr.param");
            p = new Panel{self, 0};
            *hdr->param = p;
            const bool open = PrefGetFlag(PREF_FLAG_DECK_BUILDER_ATTRIBUTES_OPEN) != 0;
            // The list is created even when the panel is closed, hidden, so that it still receives
            // the agent and can be shown later without a rebuild.
            FrameCreate(self, 0x1300 | (open ? 0 : FRAME_STYLE_HIDDEN), DECK_ATTRIB_CHILD_LIST, AttribListProc, nullptr,
                        nullptr);
            const FrameId header = FrameCreate(self, 0x300, DECK_ATTRIB_CHILD_HEADER, UiCtlGroupHeaderProc,
                                               const_cast<char16_t*>(TextEncodeId(TEXT_NONE)), nullptr);
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, FrameWord(open), nullptr);
            PanelHeaderText(p);
            for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_ATTRIB_POINTS, UI_MSG_ATTRIB_POINTS_TOTAL, UI_MSG_PREF_FLAG_CHANGED})
                FrameRegisterBroadcast(self, msg);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            break;
        case DECK_MSG_SET_AGENT:
            ASSERTMSG(p, "ptr");
            if (FrameWordOf(data) != p->agent) {
                p->agent = FrameWordOf(data);
                PanelHeaderText(p);
                // The agent already sits in the data word, so the word is passed on unchanged.
                FrameSendMsg(FrameGetChild(self, DECK_ATTRIB_CHILD_LIST), ATTRIB_LIST_MSG_SET_AGENT, data, nullptr);
            }
            return 0;
        case UI_MSG_ATTRIB_POINTS:
        case UI_MSG_ATTRIB_POINTS_TOTAL:
            if (p && data && static_cast<const CharUiAttribPoints*>(data)->agent == p->agent)
                PanelHeaderText(p);
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto& pref = *static_cast<const UiMsgPrefChanged*>(data);
            // Visibility follows the stored flag, not the click. The header's notify below merely
            // writes the flag, and this broadcast then shows or hides the list, so a change made
            // elsewhere has the same effect.
            if (pref.pref == PREF_FLAG_DECK_BUILDER_ATTRIBUTES_OPEN) {
                FrameShow(FrameGetChild(self, DECK_ATTRIB_CHILD_LIST), pref.value ? 1 : 0);
                // The measured height depends on the list being shown, so the old layout is
                // dropped and the new one made at once.
                FrameInvalidateLayout(self);
                FrameUpdateLayout(self);
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == DECK_ATTRIB_CHILD_HEADER && n.notifyId == UI_GROUP_HEADER_NOTIFY_TOGGLED)
                PrefSetFlag(PREF_FLAG_DECK_BUILDER_ATTRIBUTES_OPEN, FrameWordOf(n.data) ? 1 : 0);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            PanelLayout(self, msg.width, msg.height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            PanelLayout(self, msg.width, msg.height, msg.size);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmDeckBuilderToggleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The button class supplies the clicking and the checked state. This procedure replaces
        // the drawing, the insets and the size.
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlBtnProc;
            return 0;
        }
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_imageList, "!s_imageList");
            // The last sizes divide a 64 by 64 picture into four 64 by 16 images, matching the
            // indexes 0 to 3 used when drawing.
            s_imageList = FrameImageListCreateFromArt(19, 7, 26, Coord2u{64, 16}, Coord2u{64, 64}, UiArtName(ART_TOGGLE), 4);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_imageList, "s_imageList");
            HandleCloseSafe(s_imageList);
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Elements of another kind are swallowed undrawn, and so is this one while the image
            // list is missing.
            if (add.kind == 0 && s_imageList) {
                const FrameId self = hdr->frameId;
                uintptr_t checked = 0;
                FrameSendMsg(self, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
                FrameRect rect = add.rect;
                rect.y0 -= TOGGLE_EXTEND;
                // The index is 2 for checked plus 1 for hovered: unchecked and idle gives 0,
                // checked and hovered gives 3.
                FrameAddContentImage(self, rect, s_imageList, (checked ? 2 : 0) + (FrameIsHovered(self) ? 1 : 0),
                                     add.layer, add.outModel);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{TOGGLE_WIDTH, TOGGLE_HEIGHT};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

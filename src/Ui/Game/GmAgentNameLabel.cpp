// The agent name label: see GmAgentNameLabel.h.
#include "Ui/Game/GmAgentNameLabel.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Gadget/GdCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <string>

namespace {

// Shows an agent as one line of text held by two text children, the professions with level and the
// name. Control messages choose an agent or player, or write and restyle the texts directly;
// broadcasts later refetch the affected half when they carry the stored agent id. Fetched text
// goes through SetName and RefreshProfessions, which do nothing while updates are suspended. The
// label itself keeps just ids and a flag word, since the children hold the text. The formatting
// functions at the end need no label and serve other callers too.
constexpr uint32_t TEXT_EMPTY = 1;
constexpr uint32_t TEXT_PROFESSIONS_LEVEL_ONLY = 705;
constexpr uint32_t TEXT_PROFESSION_ONE = 825, TEXT_PROFESSION_TWO = 826;
constexpr uint32_t CHILD_STYLES = 0x2300;
constexpr uint32_t CHILD_TEXT_FLAGS = 16;
constexpr uint32_t PLACE_LEFT = 134;
constexpr float GAP = 6;
constexpr uint32_t FLAG_SUSPENDED = 0x1;
constexpr uint32_t ITEM_NAME_FLAGS = 255;

// Children are looked up by code at the time of use and not cached, so a label created without the
// name child works through the same methods: the null checks skip what does not exist.
class CGmAgentNameLabel : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        if (!Styled(AGENT_NAME_LABEL_STYLE_PROFESSIONS_ONLY))
            FrameCreate(m_frameId, CHILD_STYLES, AGENT_NAME_LABEL_CHILD_NAME, CtlTextMlProc, nullptr, nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, AGENT_NAME_LABEL_CHILD_PROFESSIONS, CtlTextMlProc, nullptr, nullptr);
        // This has to follow both FrameCreate calls, because Both passes over a child that does
        // not exist yet.
        Both(CTL_TEXTML_MSG_SET_TEXT_FLAGS, FrameWord(CHILD_TEXT_FLAGS));
        if (Styled(AGENT_NAME_LABEL_STYLE_HALF_OPACITY))
            FrameSetOpacity(m_frameId, 0.5f);
        FrameRegisterBroadcast(m_frameId, UI_MSG_AV_CHAR_CREATED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_AV_CHAR_LEVEL);
        FrameRegisterBroadcast(m_frameId, UI_MSG_AV_CHAR_PROFESSIONS);
        // Without a name child a name change has nothing to update, so the broadcast is not
        // requested.
        if (!Styled(AGENT_NAME_LABEL_STYLE_PROFESSIONS_ONLY))
            FrameRegisterBroadcast(m_frameId, UI_MSG_AGENT_NAME_CHANGED);
    }

    void OnLayout(void* data) override {
        const auto& l = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect m{0, 0, l.width, l.height};
        FrameMarginsShrink(FrameGetPixelSize(), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &m);
        // The same rectangle is handed from one placement to the next, so the order of the calls
        // sets the order on the line: professions, gap, name.
        FramePlaceInMargins(Child(AGENT_NAME_LABEL_CHILD_PROFESSIONS), PLACE_LEFT, &m, nullptr);
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &m);
        if (const FrameId name = Child(AGENT_NAME_LABEL_CHILD_NAME))
            FramePlaceInMargins(name, PLACE_LEFT, &m, nullptr);
    }

    // Widths add up and the taller child sets the height. Professions of 40 x 14 and a name of 100
    // x 16 give 46 x 14 first, then 146 x 16. The gap counts only while the professions are shown,
    // and with neither child shown the size stays 0 x 0.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f size{0, 0};
        const FrameId professions = Child(AGENT_NAME_LABEL_CHILD_PROFESSIONS);
        if (professions && FrameIsShown(professions)) {
            Coord2f p{};
            FrameGetPreferredSize(&p, professions);
            size = Coord2f{p.x + GAP, p.y};
        }
        const FrameId name = Child(AGENT_NAME_LABEL_CHILD_NAME);
        if (name && FrameIsShown(name)) {
            Coord2f n{};
            FrameGetPreferredSize(&n, name);
            size = Coord2f{size.x + n.x, std::max(size.y, n.y)};
        }
        *m.size = size;
    }

    // The test of m_agentId in each case keeps a cleared label from reacting to a message that
    // carries id 0. The data differs by message: the created message holds the id in the data word
    // itself, the others point to a record.
    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_AV_CHAR_CREATED:
                if (m_agentId && FrameWordOf(data) == m_agentId)
                    SetName();
                break;
            case UI_MSG_AGENT_NAME_CHANGED:
                if (m_agentId && static_cast<const CharUiAgentName*>(data)->agent == m_agentId)
                    SetName();
                break;
            case UI_MSG_AV_CHAR_LEVEL:
                if (m_agentId && static_cast<const AvUiCharValue*>(data)->agentId == m_agentId)
                    RefreshProfessions();
                break;
            case UI_MSG_AV_CHAR_PROFESSIONS:
                if (m_agentId && static_cast<const AvUiCharProfessions*>(data)->agentId == m_agentId)
                    RefreshProfessions();
                break;
            default: break;
        }
    }

    void OnControl(uint32_t msgId, void* data) {
        switch (msgId) {
            case AGENT_NAME_LABEL_MSG_SET_AGENT:
                // Clearing first matters even when a new agent follows: a leftover player id would
                // still decide the name, and SetName leaves the old text in place when it finds no
                // name. It also ends a suspension.
                Clear();
                if (FrameWordOf(data)) {
                    m_agentId = FrameWordOf(data);
                    SetName();
                    RefreshProfessions();
                }
                break;
            case AGENT_NAME_LABEL_MSG_SET_COLOR: Both(CTL_TEXTML_MSG_SET_TEXT_COLOR, data); break;
            case AGENT_NAME_LABEL_MSG_ENABLE_UPDATES:
                if (!data) {
                    m_flags |= FLAG_SUSPENDED;
                } else {
                    // The flag has to go before SetName runs, which would otherwise return at
                    // once.
                    m_flags &= ~FLAG_SUSPENDED;
                    SetName();
                }
                break;
            case AGENT_NAME_LABEL_MSG_SET_TEXT_FLAGS: Both(CTL_TEXTML_MSG_SET_TEXT_FLAGS, data); break;
            case AGENT_NAME_LABEL_MSG_SET_PLAYER:
                Clear();
                if (FrameWordOf(data)) {
                    m_playerId = FrameWordOf(data);
                    // The agent is resolved once, here. The name goes by the player id, while the
                    // broadcasts and the professions go by this agent id.
                    m_agentId = CharCliPlayerGetAgent(m_playerId);
                    SetName();
                    RefreshProfessions();
                }
                break;
            // Text given directly does not pass the suspended check, so it still reaches the child
            // while updates are off. It lasts until a later SetName finds a name or the label is
            // cleared.
            case AGENT_NAME_LABEL_MSG_SET_NAME: SetText(AGENT_NAME_LABEL_CHILD_NAME, static_cast<const char16_t*>(data)); break;
            case AGENT_NAME_LABEL_MSG_SET_PROFESSIONS: {
                ASSERTMSG(data, "professions");
                const auto& p = *static_cast<const GmAgentNameLabelProfessions*>(data);
                SetText(AGENT_NAME_LABEL_CHILD_PROFESSIONS, GmFormatProfessions(p.primary, p.secondary, p.level));
                break;
            }
            case AGENT_NAME_LABEL_MSG_SET_TEXT_STYLE:
                for (int32_t code : {AGENT_NAME_LABEL_CHILD_NAME, AGENT_NAME_LABEL_CHILD_PROFESSIONS})
                    if (const FrameId child = Child(code))
                        FrameSetTextStyle(child, FrameWordOf(data));
                break;
            default: break;
        }
    }

private:
    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The data is forwarded untouched, so it may be a plain word or a pointer, whichever the
    // child's message expects.
    void Both(uint32_t msgId, void* data) {
        for (int32_t code : {AGENT_NAME_LABEL_CHILD_NAME, AGENT_NAME_LABEL_CHILD_PROFESSIONS})
            if (const FrameId child = Child(code))
                FrameSendMsg(child, msgId, data, nullptr);
    }

    void SetText(int32_t code, const char16_t* coded) {
        if (const FrameId child = Child(code))
            FrameSendMsg(child, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
    }

    // A player id or the character style settles the question before the view is asked, so the
    // label can treat an agent as a character even when its view type says nothing of the kind.
    bool IsCharacter() const {
        return m_playerId || Styled(AGENT_NAME_LABEL_STYLE_CHARACTER) || AvGetType(m_agentId) == AV_TYPE_CHAR;
    }

    // The sources are tried in order: player, character, then gadget or item by view type. Other
    // types return early and leave the shown text alone.
    void SetName() {
        if ((m_flags & FLAG_SUSPENDED) || !Child(AGENT_NAME_LABEL_CHILD_NAME))
            return;
        const char16_t* name = nullptr;
        // Declared outside the switch because name points into this string, which has to live
        // until SetText has sent it.
        std::u16string itemName;
        if (m_playerId) {
            name = CharCliPlayerGetName(m_playerId);
        } else if (IsCharacter()) {
            name = CharCliAgentGetName(m_agentId);
        } else {
            switch (AvGetType(m_agentId)) {
                case AV_TYPE_GADGET: name = GadgetCliAgentGetName(m_agentId); break;
                case AV_TYPE_ITEM:
                    itemName = ItemCliGetName(ItemCliGetAgentItem(m_agentId), ITEM_NAME_FLAGS, 0);
                    name = itemName.c_str();
                    break;
                default: return;
            }
        }
        // An unknown name keeps what the label shows.
        if (name && name[0])
            SetText(AGENT_NAME_LABEL_CHILD_NAME, name);
    }

    // Agents that are not characters get the empty text, which also removes professions left from
    // before.
    void RefreshProfessions() {
        if (m_flags & FLAG_SUSPENDED)
            return;
        SetText(AGENT_NAME_LABEL_CHILD_PROFESSIONS,
                IsCharacter() ? GmFormatAgentProfessions(m_agentId, !Styled(AGENT_NAME_LABEL_STYLE_NO_LEVEL))
                              : TextEncodeId(TEXT_EMPTY));
    }

    // Zeroing the flags lifts a suspension along with the ids. The texts are blanked through
    // SetText because SetName ignores empty names and so cannot blank the label.
    void Clear() {
        m_agentId = 0;
        m_playerId = 0;
        m_flags = 0;
        SetText(AGENT_NAME_LABEL_CHILD_NAME, TextEncodeId(TEXT_EMPTY));
        SetText(AGENT_NAME_LABEL_CHILD_PROFESSIONS, TextEncodeId(TEXT_EMPTY));
    }

    uint32_t m_agentId = 0;
    // When nonzero it takes precedence over m_agentId as the source of the name.
    uint32_t m_playerId = 0;
    uint32_t m_flags = 0;
};

}  // namespace

// Negative levels mean no level, so level 0 is still written out. Level 20 without professions
// gives the level-only text with 20, and level -1 without professions gives the empty text.
const char16_t* GmFormatProfessions(uint32_t primary, uint32_t secondary, int32_t level) {
    // Used only in the branches where the level is not negative, so the conversion to unsigned
    // keeps its value.
    const auto n = static_cast<uint32_t>(level);
    // Professions come from server records (pools, listings, agents): one outside the
    // table shows as none rather than reaching the table's bounds check.
    if (primary >= CHAR_PROFESSIONS)
        primary = 0;
    if (secondary >= CHAR_PROFESSIONS)
        secondary = 0;
    // Tested before the primary because the one-profession text has no place for a second
    // abbreviation. A secondary without a primary therefore also uses the two-profession text.
    if (secondary) {
        // The abbreviations are built first: each encoder call takes a fresh scratch buffer.
        const char16_t* a = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        const char16_t* b = TextEncodeId(ConstCharGetProfessionAbbrev(secondary));
        // Without a level the number parameter is left out of the list altogether. The list has a
        // variable length and must close with TEXT_PARAM_END.
        return level < 0 ? TextEncode(TEXT_PROFESSION_TWO, TEXT_PARAM_CODED1, a, TEXT_PARAM_CODED2, b, TEXT_PARAM_END)
                         : TextEncode(TEXT_PROFESSION_TWO, TEXT_PARAM_CODED1, a, TEXT_PARAM_CODED2, b,
                                      TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
    }
    if (primary) {
        const char16_t* a = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        return level < 0 ? TextEncode(TEXT_PROFESSION_ONE, TEXT_PARAM_CODED1, a, TEXT_PARAM_END)
                         : TextEncode(TEXT_PROFESSION_ONE, TEXT_PARAM_CODED1, a, TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
    }
    return level < 0 ? TextEncodeId(TEXT_EMPTY) : TextEncode(TEXT_PROFESSIONS_LEVEL_ONLY, TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
}

const char16_t* GmFormatAgentProfessions(uint32_t agentId, bool withLevel) {
    // Both start at 0, which GmFormatProfessions reads as no profession.
    uint32_t primary = 0, secondary = 0;
    AvCharGetProfessions(agentId, &primary, &secondary);
    return GmFormatProfessions(primary, secondary, withLevel ? static_cast<int32_t>(AvCharGetLevel(agentId)) : -1);
}

uintptr_t GmAgentNameLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The instance hangs on hdr->param and does not exist before creation, so the create message
    // and messages without an instance go straight to UiCtlInstanceProc.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* label = UiCtlInstanceGet<CGmAgentNameLabel>(hdr);
        if (hdr->msgId >= FRAME_UI_MSG) {
            label->OnUiMessage(hdr->msgId, data);
            // Broadcasts are passed on to the base after the label has seen them, whereas control
            // messages end here with 0.
            return FrameCallBaseProc(hdr, data, result);
        }
        // The range test relies on the control ids being consecutive, 84 to 91. A message added
        // after the last one is not delivered until this bound moves.
        if (hdr->msgId >= AGENT_NAME_LABEL_MSG_SET_AGENT && hdr->msgId <= AGENT_NAME_LABEL_MSG_SET_TEXT_STYLE) {
            label->OnControl(hdr->msgId, data);
            return 0;
        }
    }
    return UiCtlInstanceProc<CGmAgentNameLabel>(hdr, data, result);
}

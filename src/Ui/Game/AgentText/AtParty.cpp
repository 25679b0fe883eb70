/*
 * Builds one of two forms of label over a player's agent, picked once at creation from the group
 * size: a name label, or a number beside an icon. Measuring and layout do not remember the form;
 * they look up which children exist, so creation must finish before either gives a useful size.
 * Messages the procedure does not answer itself go on to AtBaseProc. The icon list is shared by
 * the group plates, so AtPartyInit has to run before the first of them is created.
 */
#include "Ui/Game/AgentText/AtParty.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t ART_PARTY_ICON = 9125;
constexpr uint32_t NAME_STYLES = 0xA300, ICON_STYLES = 0x300, COUNT_STYLES = 0xA4000;
constexpr uint32_t TEXT_COUNT = 4, FONT_STYLE = 16, NAME_TEXT_FLAGS = 0x10;
// ICON_ROOM is the icon plus a gap of 1, and MARGIN is INSET on both sides. Measuring uses the
// sums and layout the parts, so change them together.
constexpr float ICON = 16, ICON_ROOM = 17, MARGIN = 4, INSET = 2;

HFrameImageList s_iconList;

class CAtParty : public CAtAvoid {
public:
    using CAtAvoid::CAtAvoid;

    void OnCreate(const AtPartyCreate& create);
    // OnCreate makes either the count or the name, so the order of the lookups does not matter.
    // The result is 0 while neither exists.
    FrameId Label() const {
        const FrameId count = FrameGetChild(m_frame, AT_PARTY_CHILD_COUNT);
        return count ? count : FrameGetChild(m_frame, AT_PARTY_CHILD_NAME);
    }
};

void CAtParty::OnCreate(const AtPartyCreate& create) {
    m_agent = CharCliPlayerGetAgent(create.playerId);
    uint32_t colour = create.colour;
    // Sizes 0 and 1 both count as a player alone.
    if (create.groupSize < 2) {
        const FrameId name = FrameCreate(m_frame, NAME_STYLES, AT_PARTY_CHILD_NAME, GmAgentNameLabelProc, nullptr, nullptr);
        FrameSendMsg(name, AGENT_NAME_LABEL_MSG_SET_PLAYER, reinterpret_cast<void*>(uintptr_t{create.playerId}),
                     nullptr);
        FrameSendMsg(name, AGENT_NAME_LABEL_MSG_SET_COLOR, &colour, nullptr);
        FrameSendMsg(name, AGENT_NAME_LABEL_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{NAME_TEXT_FLAGS}),
                     nullptr);
    } else {
        CtlImageListImage icon{s_iconList, 0};
        FrameCreate(m_frame, ICON_STYLES, AT_PARTY_CHILD_ICON, CtlImageListProc, &icon, nullptr);
        const std::u16string size = TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, create.groupSize, TEXT_PARAM_END);
        const FrameId count = FrameCreate(m_frame, COUNT_STYLES, AT_PARTY_CHILD_COUNT, CtlTextProc,
                                          const_cast<char16_t*>(size.c_str()), nullptr);
        FrameSendMsg(count, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        FrameSendMsg(count, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
    }
    FrameSetTextStyle(m_frame, 0);
    Hide();
    m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_ANCHOR_HEAD;
}

}  // namespace

void AtPartyInit() {
    ASSERTMSG(!s_iconList, "!s_iconList");
    s_iconList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{16, 16}, UiArtName(ART_PARTY_ICON), 1);
}

void AtPartyShutdown() {
    // Clearing the handle after the close lets a later AtPartyInit pass its assertion.
    HandleCloseSafe(s_iconList);
    s_iconList = nullptr;
}

uintptr_t AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* party = hdr->param ? static_cast<CAtParty*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = *static_cast<const AtPartyCreate* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(!party, "!*hdr.param");
            // The slot keeps the CAtBase pointer because each later message casts the void pointer
            // back to CAtBase first; storing the CAtParty pointer would break that cast. It is
            // filled before OnCreate, so messages that arrive while the children are made already
            // find the object.
            auto* created = new CAtParty(hdr->frameId);
            *hdr->param = static_cast<CAtBase*>(created);
            created->OnCreate(*create);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<CAtBase*>(party);
            *hdr->param = nullptr;
            return 0;
        // Answered here so that painting does not reach AtBaseProc.
        case FRAME_MSG_PAINT: return 0;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f size{0, 0};
            if (party)
                if (const FrameId label = party->Label())
                    FrameMeasure(&size, label, Coord2f{measure.width, measure.height});
            // A count of 50 x 12 with the icon gives 50 + 17 + 4 = 71 wide and 16 + 4 = 20 high.
            if (FrameGetChild(hdr->frameId, AT_PARTY_CHILD_ICON)) {
                size.x += ICON_ROOM;
                size.y = std::max(size.y, ICON);
            }
            *measure.size = Coord2f{size.x + MARGIN, size.y + MARGIN};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            float x = INSET;
            if (const FrameId label = party ? party->Label() : 0) {
                Coord2f size{0, 0};
                FrameMeasure(&size, label, Coord2f{layout.width, layout.height});
                FrameSetRect(label, Coord2f{INSET, (layout.height - size.y) / 2}, size);
                // The text starts at 2, so adding 3 to its width leaves a gap of 1: a text of 50
                // ends at 52, and the icon runs from 53 to 69 of the 71 measured.
                x = size.x + 3;
            }
            if (const FrameId icon = FrameGetChild(hdr->frameId, AT_PARTY_CHILD_ICON))
                FrameSetRect(icon, Coord2f{x, (layout.height - ICON) / 2}, Coord2f{ICON, ICON});
            return 0;
        }
        default: return AtBaseProc(hdr, data, result);
    }
}

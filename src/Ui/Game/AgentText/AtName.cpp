/*
 * Shows an agent's name plate: a frame with two markup text children, one for the name and one for
 * a description that is hidden while it has no text. Creation and name updates pass the same kind
 * of record through SetTexts and SetFlagsFrom; measuring and layout then leave out a hidden
 * description. Opacity follows the distance from the camera on each frame update, unless the
 * preference for opaque plates is on, when the plate does not listen for updates. AT_FLAG_CLASS
 * mirrors the top bit of the agent's status and decides whether a marker is drawn.
 */
#include "Ui/Game/AgentText/AtName.h"

#include <algorithm>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Pref/PrApi.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t MARKUP_FLAGS_ADDED = 0x10;
constexpr int32_t DEPTH_DARK = -2;
constexpr uint32_t STATUS_MARKER_BIT = 0x80000000;
constexpr uint32_t ART_STATUS_MARKER = 379423, ART_DESCRIPTION_PANEL = 143005;
constexpr uint32_t LAYER_MARKER = 5, LAYER_BACKGROUND = 0;
constexpr uint32_t PAINT_MARKER = 0x20, PAINT_BACKGROUND = 0x1;
constexpr float MAX_WIDTH = 400.0f, DESCRIPTION_GAP = 5.0f;
// Squared distances, so no root is needed: the fade starts at 1000 units and reaches its floor at
// 3000, since 1000000 + 8000000 is 3000 squared.
constexpr float FADE_NEAR_SQ = 1000000.0f, FADE_RANGE_SQ = 8000000.0f, FADE_FLOOR = 0.55f;

class CAtName : public CAtAvoid {
public:
    using CAtAvoid::CAtAvoid;

    void OnCreate(const IAgentView::AvUiAgentText& create);
    void OnUpdate(const IAgentView::AvUiAgentText& record);
    void SetTexts(const IAgentView::AvUiAgentText& record);
    void SetFlagsFrom(const IAgentView::AvUiAgentText& record);
    void Fade();
    void OnPaint(const FramePaintMsg& paint);
    void OnMeasure(const FrameMeasureMsg& measure);
    void OnLayout(const FrameLayoutMsg& layout);
};

bool HasText(const void* coded) {
    return coded && static_cast<const char16_t*>(coded)[0];
}

// The coded text goes as the pointer itself, the colour by address. A colour whose top byte is 0
// is not sent, so the one set before is not replaced.
void SetLine(FrameId child, const void* coded, uint32_t colour, uint32_t style) {
    FrameSendMsg(child, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<void*>(coded), nullptr);
    if (colour >> 24)
        FrameSendMsg(child, CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
    FrameSetTextStyle(child, style);
}

bool KeepOpaque() {
    return UiGetOps()->prefFlag(PREF_FLAG_NAME_PLATES_OPAQUE) != 0;
}

void CAtName::SetTexts(const IAgentView::AvUiAgentText& record) {
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId description = FrameGetChild(m_frame, AT_NAME_CHILD_DESCRIPTION);
    ASSERTMSG(name, "name");
    ASSERTMSG(description, "description");
    SetLine(name, record.name, record.nameColour, record.nameStyle);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{record.nameMarkup + MARKUP_FLAGS_ADDED}),
                 nullptr);
    // An empty description only hides the child and does not replace its text; measuring, layout
    // and painting therefore ask whether it is shown.
    const bool second = HasText(record.description);
    if (second)
        SetLine(description, record.description, record.descriptionColour, record.descriptionStyle);
    FrameShow(description, second);
}

void CAtName::SetFlagsFrom(const IAgentView::AvUiAgentText& record) {
    FrameSetDepth(m_frame, record.depth);
    // Clears as well as sets, so an update can withdraw what an earlier record turned on.
    auto set = [&](uint32_t flag, bool on) { m_flags = on ? m_flags | flag : m_flags & ~flag; };
    set(AT_FLAG_BACKGROUND_DARK, record.depth >= DEPTH_DARK);
    set(AT_FLAG_BACKGROUND, record.background != 0);
    set(AT_FLAG_CLICKABLE, record.clickable != 0);
}

void CAtName::OnCreate(const IAgentView::AvUiAgentText& create) {
    m_agent = create.agentId;
    for (int32_t code : {AT_NAME_CHILD_NAME, AT_NAME_CHILD_DESCRIPTION}) {
        const FrameId child = FrameCreate(m_frame, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        // Clicks fall through to the plate.
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    }
    SetTexts(create);
    SetFlagsFrom(create);
    if (AvCharGetStatus(m_agent) & STATUS_MARKER_BIT)
        m_flags |= AT_FLAG_CLASS;
    Hide();
    // Only a fading plate listens for updates. Fade also runs here, so the opacity is set before
    // the first update arrives.
    if (KeepOpaque()) {
        FrameSetOpacity(m_frame, 1.0f);
    } else {
        FrameRegisterBroadcast(m_frame, FRAME_MSG_UPDATE);
        Fade();
    }
    // Registered in both cases, as the preference can switch either way while the plate exists.
    FrameRegisterBroadcast(m_frame, UI_MSG_PREF_FLAG_CHANGED);
}

void CAtName::OnUpdate(const IAgentView::AvUiAgentText& record) {
    SetTexts(record);
    SetFlagsFrom(record);
    // 0x21 is the marker's bit 0x20 with the background's 0x1; a plate without the marker redraws
    // just the background.
    FrameInvalidateLayers(m_frame, (m_flags & AT_FLAG_CLASS) ? 0x21 : 0x1);
}

void CAtName::Fade() {
    float distanceSq = 0;
    // If no distance can be had, the plate keeps its last opacity.
    if (AtCameraDistanceSq(m_agent, &distanceSq))
        FrameSetOpacity(m_frame, AtNameFadeOpacity(distanceSq));
}

void CAtName::OnPaint(const FramePaintMsg& paint) {
    const FrameRect& r = paint.inner;
    if ((m_flags & AT_FLAG_CLASS) && (paint.layerMask & PAINT_MARKER)) {
        // A square 10 units larger than the inner height, set across the x1 side: an inner
        // rectangle of 100 by 20 at the origin gives x 98 to 128 and y -3 to 27.
        const FrameRect marker{r.x1 - 2, r.y0 - 3, r.x1 + 8 + (r.y1 - r.y0), r.y1 + 7};
        FrameAddContentArt(m_frame, marker, UiArtName(ART_STATUS_MARKER).path, Coord2f{32, 32}, Coord2f{0, 0},
                           Coord2f{32, 32}, 7, 0, LAYER_MARKER, nullptr);
    }
    if (!(m_flags & AT_FLAG_BACKGROUND) || !(paint.layerMask & PAINT_BACKGROUND))
        return;
    const FrameId description = FrameGetChild(m_frame, AT_NAME_CHILD_DESCRIPTION);
    if (!description || !FrameIsShown(description)) {
        AtBaseDrawBackground(*this, paint);
        return;
    }
    const FrameRect panel{r.x0 - 7, r.y0 - 9, r.x1 + 7, r.y1 + 9};
    FrameAddContentNineGridThirds(m_frame, panel, UiArtName(ART_DESCRIPTION_PANEL).path, Coord2f{32, 32}, 7, 0,
                                  LAYER_BACKGROUND, nullptr);
}

// Adds the margins that OnLayout takes off again. A name of 120 by 16 and a description of 90 by
// 12 give 122 by 34: 16 + 12, the gap of 5 and 1 more. The name alone gives 122 by 17.
void CAtName::OnMeasure(const FrameMeasureMsg& measure) {
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId description = FrameGetChild(m_frame, AT_NAME_CHILD_DESCRIPTION);
    if (!name || !description) {
        // The child codes are logged before the asserts, so the log shows which children are left.
        LogMsgAnsi(LOG_TYPE_ERROR, "AtName with no name or desc; child codes:");
        for (FrameId c = FrameGetRelative(m_frame, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frame, FRAME_RELATION_CHILD_NEXT, c))
            LogMsgAnsi(LOG_TYPE_ERROR, "%u", static_cast<uint32_t>(FrameGetChildCode(c)));
        ASSERTMSG(name, "name");
        ASSERTMSG(description, "desc");
    }
    const Coord2f limit{std::min(measure.width, MAX_WIDTH), measure.height};
    Coord2f first{0, 0}, second{0, 0};
    FrameMeasure(&first, name, limit);
    if (FrameIsShown(description))
        FrameMeasure(&second, description, limit);
    *measure.size = Coord2f{std::max(first.x, second.x) + 2,
                            first.y + second.y + (second.y != 0 ? DESCRIPTION_GAP : 0) + 1};
}

// Measures the name again at the width really given, since wrapping can change its height, and
// puts it at the far y end; a shown description gets the rest. At height 34 a name 16 high starts
// at 17, and the description runs from 1 for 12 units, just what OnMeasure counted.
void CAtName::OnLayout(const FrameLayoutMsg& layout) {
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId description = FrameGetChild(m_frame, AT_NAME_CHILD_DESCRIPTION);
    if (!name)
        return;
    Coord2f size{0, 0};
    FrameMeasure(&size, name, Coord2f{std::min(layout.width - 2, MAX_WIDTH), layout.height - 1});
    FrameSetRect(name, Coord2f{1, layout.height - size.y - 1}, size);
    if (description && FrameIsShown(description))
        FrameSetRect(description, Coord2f{1, 1},
                     Coord2f{layout.width - 2, layout.height - size.y - 1 - DESCRIPTION_GAP});
}

CAtName* Get(const FrameMsgHdr* hdr) {
    auto* name = static_cast<CAtName*>(static_cast<CAtBase*>(*hdr->param));
    ASSERTMSG(name, "ptr");
    return name;
}

}  // namespace

// Falls in a straight line over the squared distance, from 1 to 0.55. At 2000 units t is (4000000
// - 1000000) / 8000000 = 0.375 and the opacity 0.625 * 0.45 + 0.55, about 0.83.
float AtNameFadeOpacity(float distanceSquared) {
    const float t = std::clamp((distanceSquared - FADE_NEAR_SQ) / FADE_RANGE_SQ, 0.0f, 1.0f);
    return (1 - t) * (1 - FADE_FLOOR) + FADE_FLOOR;
}

uintptr_t AtNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Creation passes a pointer to the record's pointer, while the name update below
            // passes the record itself.
            const auto* create = *static_cast<const IAgentView::AvUiAgentText* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(create->name, "create.name");
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* name = new CAtName(hdr->frameId);
            *hdr->param = static_cast<CAtBase*>(name);
            name->OnCreate(*create);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<CAtBase*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_PAINT: Get(hdr)->OnPaint(*static_cast<const FramePaintMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: Get(hdr)->OnMeasure(*static_cast<const FrameMeasureMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: Get(hdr)->OnLayout(*static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_UPDATE: Get(hdr)->Fade(); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            // A child may go only together with the plate, since SetTexts and OnMeasure assert
            // that both are there.
            if (notify.notifyId == FRAME_NOTIFY_DESTROYING)
                ASSERTMSG(FrameIsDestroying(hdr->frameId), "FrameIsDestroying(hdr.frameId)");
            return 0;
        }
        case UI_MSG_AV_CHAR_STATUS: {
            CAtName* name = Get(hdr);
            const auto& status = *static_cast<const AvUiCharStatus*>(data);
            if (status.agentId != name->m_agent) {
                LogMsgAnsi(LOG_TYPE_ERROR, "AtName: status of agent %u for the plate of agent %u ignored",
                           status.agentId, name->m_agent);
                return 0;
            }
            name->m_flags = (status.status & STATUS_MARKER_BIT) ? name->m_flags | AT_FLAG_CLASS
                                                                 : name->m_flags & ~AT_FLAG_CLASS;
            // The status bit changes nothing but the marker, so the background layer is left
            // alone.
            FrameInvalidateLayers(hdr->frameId, PAINT_MARKER);
            return 0;
        }
        case UI_MSG_AGENT_NAME_UPDATE: {
            const auto* record = static_cast<const IAgentView::AvUiAgentText*>(data);
            ASSERTMSG(record && record->name, "msg.name");
            Get(hdr)->OnUpdate(*record);
            return 0;
        }
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto& changed = *static_cast<const UiMsgPrefChanged*>(data);
            if (changed.pref != PREF_FLAG_NAME_PLATES_OPAQUE)
                return 0;
            // Listening has to stop as well, or the next update would fade the plate again. On the
            // way back Fade runs at once instead of waiting for an update.
            if (changed.value) {
                FrameUnregisterBroadcast(hdr->frameId, FRAME_MSG_UPDATE);
                FrameSetOpacity(hdr->frameId, 1.0f);
            } else {
                FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_UPDATE);
                Get(hdr)->Fade();
            }
            return 0;
        }
        default: return AtBaseProc(hdr, data, result);
    }
}

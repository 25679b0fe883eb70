/*
 * Makes a text that rises over an agent and fades, and keeps the list of floaters in the air that
 * model floaters also join. AtFloatProc creates the object, stores it in the frame's parameter
 * slot and routes measure, render-start and destroy messages to it. Creation places the text,
 * steps it off the listed floaters and only then links it. From there render-start messages raise
 * its offset and set its opacity until the rise limit destroys the frame.
 */
#include "Ui/Game/AgentText/AtFloat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr uint32_t TEXT_STYLES = 0x184280;
constexpr uint32_t FONT_STYLE = 16;
constexpr float START_OFFSET = -15.0f, SEPARATE_GAP = 4.0f;

struct FloatList {
    TList<AtFloatNode> list{offsetof(AtFloatNode, link)};
    bool left = false;  // the side of the last separation
};

FloatList& Floaters() {
    static FloatList s_floaters;
    return s_floaters;
}

// The comparisons are strict, so two floaters lying edge to edge do not count as overlapping.
bool Overlap(const FrameRect& a, const FrameRect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

}  // namespace

void AtFloatListInit() {
    Floaters().list.UnlinkAll();
    Floaters().left = false;
}

CAtFloat* AtFloatListHead() {
    const AtFloatNode* node = Floaters().list.Head();
    return node ? node->owner : nullptr;
}

CAtFloat* AtFloatListNext(const CAtFloat* floater) {
    const AtFloatNode* node = Floaters().list.Next(&floater->m_node);
    return node ? node->owner : nullptr;
}

CAtFloat::CAtFloat(FrameId frame) : CAtBase(frame) {
    m_node.owner = this;
}

CAtFloat::~CAtFloat() {
    m_node.link.Unlink();
}

void CAtFloat::OnCreate(const void* createParam) {
    const auto* create = static_cast<const IAgentView::AvUiFloatText*>(createParam);
    ASSERTMSG(create, "msg.createParam");
    m_kind = static_cast<int32_t>(create->kind);
    m_agent = create->agentId;
    m_colour = create->colour;
    m_profile = create->b ? 0 : 1;
    m_offset.y = START_OFFSET;
    m_scale = 1.0f;
    const FrameId text =
        FrameCreate(m_frame, TEXT_STYLES, AT_FLOAT_CHILD_TEXT, CtlTextProc, const_cast<void*>(create->text), nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &m_colour, nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{FONT_STYLE}), nullptr);
    FrameSetTextStyle(text, create->a);
    m_flags |= AT_FLAG_ANCHOR_HEAD;
    // Separate compares m_rect, so the frame has to be placed first. Launch comes after it, so the
    // list still holds just the older floaters.
    Update();
    Move();
    Separate(SEPARATE_GAP);
    Hide();
    Launch();
}

void CAtFloat::Launch() {
    FrameRegisterBroadcast(m_frame, FRAME_MSG_RENDER_START);
    Floaters().list.LinkHead(&m_node);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFF);
}

void CAtFloat::OnRenderStart(float dt) {
    const AtFloatProfile& profile = AT_FLOAT_PROFILES[m_profile];
    m_offset.y += profile.speed * dt;
    const float risen = m_offset.y - START_OFFSET;
    if (risen > profile.riseLimit) {
        FrameDestroy(m_frame);  // deletes this floater
        return;
    }
    // With profile 0 a text that has risen 37.5 of 50 units has p = 0.75; this is past the
    // fade-out start of 0.5, so alpha is 0.25 * 255 / 0.5, rounded to 128. The whole rise at 40
    // units per second takes 1.25 seconds.
    const float p = risen / profile.riseLimit;
    float alpha = 255;
    if (p < profile.fadeInEnd)
        alpha = std::round(p * 255 / profile.fadeInEnd);
    else if (p > profile.fadeOutStart)
        alpha = std::round((1 - p) * 255 / (1 - profile.fadeOutStart));
    m_colour = (m_colour & 0x00FFFFFF) | (static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24);
    if (const FrameId text = FrameGetChild(m_frame, AT_FLOAT_CHILD_TEXT))
        FrameSendMsg(text, CTL_TEXT_MSG_SET_MODEL_COLOR, &m_colour, nullptr);
    Update();
    Move();
}

void CAtFloat::OnMeasure(const FrameMeasureMsg& measure) {
    Coord2f size{0, 0};
    if (const FrameId text = FrameGetChild(m_frame, AT_FLOAT_CHILD_TEXT))
        FrameMeasure(&size, text, Coord2f{measure.width, measure.height});
    *measure.size = size;
}

// The side flips on each call, even when nothing overlaps: after AtFloatListInit the first call
// goes left and the second right. The flag is shared by all floaters.
void CAtFloat::Separate(float gap) {
    FloatList& floaters = Floaters();
    floaters.left = !floaters.left;
    const float direction = floaters.left ? -1.0f : 1.0f;
    bool moved = false;
    for (const AtFloatNode* node = floaters.list.Head(); node;) {
        const CAtFloat* other = node->owner;
        if (other == this || !Overlap(other->m_rect, m_rect)) {
            node = floaters.list.Next(node);
            continue;
        }
        // Moving left, a right edge at 60 over a neighbour starting at 50 gives d = -10, so the
        // two edges meet. The shift goes into m_offset so that it outlasts this frame, and into
        // m_rect so that the next comparison sees it.
        const float d = (m_rect.x1 - other->m_rect.x0) * direction;
        m_offset.x += d;
        m_rect.x0 += d;
        m_rect.x1 += d;
        m_pos.x += d;
        moved = true;
        // The new place may cover a floater that was already passed, so the scan starts again.
        node = floaters.list.Head();
    }
    if (moved)
        m_offset.x += gap * direction;
}

uintptr_t AtFloatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* floater = hdr->param ? static_cast<CAtFloat*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!floater, "!*hdr.param");
            // The slot is filled before OnCreate runs, so a message that reaches the frame during
            // creation finds its object. It holds a CAtBase pointer, the type the casts here start
            // from.
            auto* created = new CAtFloat(hdr->frameId);
            *hdr->param = static_cast<CAtBase*>(created);
            created->OnCreate(*static_cast<void* const*>(data));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (floater) {
                // Creation must have ended in Launch; the destructor then takes the node out of
                // the list.
                ASSERTMSG(floater->m_node.link.IsLinked(), "node");
                delete floater;
                *hdr->param = nullptr;
            }
            return 0;
        case FRAME_MSG_MEASURE:
            if (floater)
                floater->OnMeasure(*static_cast<const FrameMeasureMsg*>(data));
            return 0;
        case FRAME_MSG_RENDER_START:
            if (floater)
                floater->OnRenderStart(data ? static_cast<const FrameRenderStartMsg*>(data)->smoothed : 0.0f);
            return 0;
        default: return AtBaseProc(hdr, data, result);
    }
}

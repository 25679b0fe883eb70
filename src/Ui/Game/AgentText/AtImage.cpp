/*
 * Draws one image from an image list over an agent, as a text of the edge set. AtImageProc makes
 * the object from the create record, then answers paint and measure from the copy it keeps; other
 * messages go to the shared base procedure.
 */
#include "Ui/Game/AgentText/AtImage.h"

#include "Base/Os/Assert.h"
#include "Ui/Game/AgentText/AtAvoid.h"

namespace {

constexpr uint32_t LAYER_IMAGE = 0;

class CAtImage : public CAtBaseEdge {
public:
    // The record is copied whole because paint and measure read it long after creation, when the
    // caller's own may be gone.
    CAtImage(FrameId frame, const AtImageCreate& create) : CAtBaseEdge(frame), m_create(create) {
        m_agent = create.agent;
        m_flags |= AT_FLAG_ANCHOR_GLYPH;
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    }

    AtImageCreate m_create;
};

}  // namespace

uintptr_t AtImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* image = hdr->param ? static_cast<CAtImage*>(static_cast<CAtBase*>(*hdr->param)) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = *static_cast<const AtImageCreate* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(!image, "!*hdr.param");
            *hdr->param = static_cast<CAtBase*>(new CAtImage(hdr->frameId, *create));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // Deleting through the base runs the virtual destructors, which also take the object
            // out of the edge set.
            delete static_cast<CAtBase*>(image);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (!image || !(paint.layerMask & (1u << LAYER_IMAGE)) || !image->m_create.imageList)
                return 0;
            const AtImageCreate& c = image->m_create;
            // Only the corner is rounded to a pixel; width and height are added afterwards, so
            // rounding does not change the image's size.
            const Coord2f corner =
                FrameRoundPointToPixel(Coord2f{paint.inner.x0 + c.offsetX, paint.inner.y0 + c.offsetY});
            FrameAddContentImage(hdr->frameId, FrameRect{corner.x, corner.y, corner.x + c.width, corner.y + c.height},
                                 c.imageList, c.index, LAYER_IMAGE, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The offset counts towards the size because the image is drawn shifted by it: width
            // 32 with offset 4 needs 36.
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = image ? Coord2f{image->m_create.width + image->m_create.offsetX,
                                            image->m_create.height + image->m_create.offsetY}
                                  : Coord2f{0, 0};
            return 0;
        }
        default: return AtBaseProc(hdr, data, result);
    }
}

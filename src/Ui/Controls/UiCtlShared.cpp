// The drawing steps the game-styled controls share: see UiCtlStdInt.h.
#include "Ui/Controls/UiCtlStdInt.h"

#include "Engine/Frame/FrNonclient.h"
#include "Ui/UiArt.h"

namespace {

// Stateless helpers called from control procedures in the middle of a message: they add art to a
// content layer, fill in the base or inset answer, pick the close image, or keep a colour in the
// frame's parameter slot.
constexpr uint32_t ART_HOVER = 134700;

}  // namespace

void UiCtlAddNineGrid(FrameId frameId, const FrameRect& rect, uint32_t art, Coord2f dims, uint32_t layer,
                      HGrModel* outModel) {
    FrameAddContentNineGridThirds(frameId, rect, UiArtName(art), dims, 7, 0, layer, outModel);
}

void UiCtlAddHoverGlow(FrameId frameId, const FrameRect& rect, uint32_t layer) {
    FrameAddContentArt(frameId, rect, UiArtName(ART_HOVER), Coord2f{32, 32}, Coord2f{0, 0}, Coord2f{32, 32}, 14,
                       0x100000, layer, nullptr);
}

void UiCtlSetBase(void* classCreateData, FrameProc base) {
    *static_cast<FrameClassCreateMsg*>(classCreateData)->baseProc = base;
}

void UiCtlSetInsets(void* result, float left, float bottom, float right, float top) {
    auto* insets = static_cast<float*>(result);
    insets[0] = left;
    insets[1] = bottom;
    insets[2] = right;
    insets[3] = top;
}

// The press counts only while the close element is also the tracked one, so a press that has slid
// off it gives 0.
uint32_t UiCtlCloseImage(const FramePaintMsg& paint) {
    if (paint.trackElement != FRAME_NC_CLOSE)
        return 0;
    return paint.clickElement == FRAME_NC_CLOSE ? 2 : 1;
}

// The slot holds the colour word itself, not a pointer to an instance. Only a changed colour is
// stored and invalidates the frame.
void UiCtlSetParamColor(const FrameMsgHdr* hdr, void* data) {
    const auto color = reinterpret_cast<uintptr_t>(data) & 0xFFFFFFFFu;
    if (color != (reinterpret_cast<uintptr_t>(*hdr->param) & 0xFFFFFFFFu)) {
        *hdr->param = reinterpret_cast<void*>(color);
        FrameInvalidate(hdr->frameId);
    }
}

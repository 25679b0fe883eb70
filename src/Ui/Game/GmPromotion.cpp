/*
 * Fills a fixed-size frame with up to three text children and stacks them. On the create message
 * the proc sets the size, then Create checks the promotion number and makes the title, the body
 * and, if seconds are left, a time line. Layout looks the children up by code, so no state is kept
 * between messages. Other messages go to the base proc.
 */
#include "Ui/Game/GmPromotion.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliContext.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"

namespace {

constexpr uint32_t PROMOTION_CODE = 0;  // the account's plain promotion texts
constexpr uint32_t TITLE_STYLES = 0x24000, BODY_STYLES = 0x300, TIME_STYLES = 0x24000;
constexpr float LINE_HEIGHT = 20.0f;

void Layout(FrameId self, const FrameLayoutMsg& layout) {
    // A missing time line gives its strip to the body. At height 128 the title sits at 108, and
    // the body fills 20 to 108 with a time line or 0 to 108 without.
    const FrameId time = FrameGetChild(self, GM_PROMOTION_CHILD_TIME);
    const float bottom = time ? LINE_HEIGHT : 0.0f;
    const float top = layout.height - LINE_HEIGHT;
    if (const FrameId title = FrameGetChild(self, GM_PROMOTION_CHILD_TITLE))
        FrameSetRect(title, {0, top}, {layout.width, LINE_HEIGHT});
    // Below 40 units the two strips would overlap, so the body's height stops at 0 instead of
    // going negative.
    if (const FrameId body = FrameGetChild(self, GM_PROMOTION_CHILD_BODY))
        FrameSetRect(body, {0, bottom}, {layout.width, top > bottom ? top - bottom : 0});
    if (time)
        FrameSetRect(time, {0, 0}, {layout.width, LINE_HEIGHT});
}

void Create(FrameId self, const GmPromotionCreate& create) {
    ASSERTMSG(create.record, "create.record");
    // Every record names its promotion first; the current one and the warning give the
    // seconds left second.
    const uint32_t promotion = static_cast<const AcctUiPromotionEnd*>(create.record)->promotion;
    // Returning here leaves the frame without children, which Layout copes with.
    if (promotion >= ACCOUNT_PROMOTIONS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmPromotion: promotion %u is none the game knows; nothing shown", promotion);
        return;
    }
    FrameCreate(self, TITLE_STYLES, GM_PROMOTION_CHILD_TITLE, CtlTextProc,
                const_cast<char16_t*>(TextEncodeId(ConstAccountGetPromotionTitle(promotion, PROMOTION_CODE))),
                u"TxtTitle");
    FrameCreate(self, BODY_STYLES, GM_PROMOTION_CHILD_BODY, CtlTextMlProc,
                const_cast<char16_t*>(TextEncodeId(ConstAccountGetPromotionBody(promotion, PROMOTION_CODE))),
                u"TxtBody");
    // An end notice keeps 0, and so gets no time line.
    uint32_t left = 0;
    if (create.kind == GM_PROMOTION_CURRENT)
        left = static_cast<const AcctUiPromotionCurrent*>(create.record)->countdown;
    else if (create.kind == GM_PROMOTION_WARNING)
        left = static_cast<const AcctUiPromotionWarning*>(create.record)->remaining;
    if (left)
        FrameCreate(self, TIME_STYLES, GM_PROMOTION_CHILD_TIME, CtlTextProc,
                    const_cast<char16_t*>(ConstTimeFormatElapsed(left)), u"TxtTime");
}

}  // namespace

uintptr_t GmPromotionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The data points to the create parameter, itself a pointer, hence the double
            // dereference.
            const auto* create = *static_cast<const GmPromotionCreate* const*>(data);
            ASSERTMSG(create, "msg.createParam");
            FrameSetSize(hdr->frameId, {GM_PROMOTION_WIDTH, GM_PROMOTION_HEIGHT});
            Create(hdr->frameId, *create);
            return 0;
        }
        case FRAME_MSG_LAYOUT: Layout(hdr->frameId, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

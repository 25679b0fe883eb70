/*
 * Shows a checkout reply as up to five rows of a label and a price. The set message writes the
 * amounts into the price children and shows or hides each row; layout and measuring then read that
 * visibility back from the children, so the frame keeps no state of its own. Rows are stacked from
 * the layout's full height downwards.
 */
#include "Ui/Store/StoreSummary.h"

#include <algorithm>

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Store/StoreCatalog.h"

namespace {

// Indexed by creation order, not by row position: label child 5 + i takes entry i, so the top
// row's label child 7 shows entry 2.
constexpr uint32_t kLabels[STORE_SUMMARY_ROWS] = {34893, 34885, 34880, 34883, 34881};
// Top to bottom: {label child, value child, amount of the reply}.
struct Row {
    int32_t label, value;
    uint32_t amount;
};
constexpr Row kRows[STORE_SUMMARY_ROWS] = {{7, 2, 0}, {6, 1, 1}, {5, 0, 2}, {8, 3, 3}, {9, 4, 4}};

// The price child stands for the whole row, which works because Set shows and hides it together
// with its label. A missing child counts as hidden.
bool Shown(FrameId self, const Row& row) {
    const FrameId value = FrameGetChild(self, row.value);
    return value && FrameIsShown(value);
}

void Set(FrameId self, const GcShopCheckoutRecord& reply) {
    // The currency indexes the price array below, so an unknown one is refused and the rows keep
    // their previous contents.
    if (reply.currency >= STORE_CURRENCIES)
        return;
    for (uint32_t i = 0; i < STORE_SUMMARY_ROWS; ++i) {
        const Row& row = kRows[i];
        const float amount = reply.amounts[row.amount];
        // The first and last rows stay visible at any amount; the others need one above zero.
        // Amounts of 10, 0, 2, 0, 12 show rows 0, 2 and 4.
        const bool always = i == 0 || i == STORE_SUMMARY_ROWS - 1;
        const bool show = always || amount > 0;
        StorePriceRecord record{};
        record.currency = reply.currency;
        record.price[reply.currency] = show ? amount : 0.0f;
        const FrameId value = FrameGetChild(self, row.value);
        const FrameId label = FrameGetChild(self, row.label);
        FrameSendMsg(value, STORE_PRICE_MSG_SET, &record, nullptr);
        FrameShow(value, show);
        FrameShow(label, show);
    }
    // A change in the visible rows changes both height and positions, so the layout has to run
    // again.
    FrameInvalidateLayout(self);
}

Coord2f Measured(FrameId child) {
    Coord2f size{};
    FrameGetPreferredSize(&size, child);
    return size;
}

}  // namespace

uintptr_t StoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const StorePriceRecord zero{};
            for (int32_t code = 0; code < 5; ++code)
                FrameCreate(self, 0x300, code, StorePriceTextProc, const_cast<StorePriceRecord*>(&zero), nullptr);
            for (int32_t i = 0; i < 5; ++i)
                FrameCreate(self, 0x300, 5 + i, CtlTextProc, const_cast<char16_t*>(TextEncodeId(kLabels[i])),
                            nullptr);
            break;
        }
        case STORE_SUMMARY_MSG_SET:
            if (data)
                Set(self, *static_cast<const GcShopCheckoutRecord*>(data));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            const float h = FrameGetFontHeight(self) / 2;
            // A first pass finds the widest visible price, so all prices share one column.
            float column = 0;
            for (const Row& row : kRows)
                if (Shown(self, row))
                    column = std::max(column, Measured(FrameGetChild(self, row.value)).x);
            float top = layout.height;
            for (const Row& row : kRows) {
                if (!Shown(self, row))
                    continue;
                const FrameId label = FrameGetChild(self, row.label);
                const FrameId value = FrameGetChild(self, row.value);
                const Coord2f l = Measured(label), v = Measured(value);
                const float rowHeight = std::max(l.y, v.y);
                // With a width of 300, a column of 60 and h of 8, the label gets 232 and the price
                // starts at 240. The lower bound keeps a narrow frame from giving a negative
                // width.
                const float labelWidth = std::max(0.0f, layout.width - column - h);
                FrameSetRect(label, {0, top - rowHeight}, {labelWidth, rowHeight});
                FrameSetRect(value, {layout.width - column, top - rowHeight}, {column, rowHeight});
                // In a height of 100 with rows 16 high and h of 8, the first row sits at y 84 and
                // the second at 60.
                top -= rowHeight + h;
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            // Runs first so that the size written below replaces the base's; the case then
            // returns, which avoids a second base call.
            FrameCallBaseProc(hdr, data, result);
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const float h = FrameGetFontHeight(self) / 2;
            float width = 0, height = h;
            for (const Row& row : kRows) {
                if (!Shown(self, row))
                    continue;
                const Coord2f l = Measured(FrameGetChild(self, row.label));
                const Coord2f v = Measured(FrameGetChild(self, row.value));
                width = std::max(width, l.x + v.x + 3 * h);
                // Height starts at h and each visible row adds its own height plus h: two rows of
                // 16 with h of 8 give 56.
                height += std::max(l.y, v.y) + h;
            }
            if (m.size)
                *m.size = {width, height};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

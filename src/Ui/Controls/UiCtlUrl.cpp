/*
 * Turns a text button into a web page link by way of a fixed table that pairs URL ids with text
 * ids. The row number travels as the pointer value itself: class creation uses it to pick the
 * first text, frame creation keeps it in the param slot, and a click reads it back to open the
 * page. A later message replaces text and row together, so what is shown and what opens stay in
 * step.
 */
#include "Ui/Controls/UiCtlUrl.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextApi.h"
#include "Ui/UiUrl.h"

namespace {

// Callers pick rows by position, so reordering them changes the pages they get: row 11 is URL id 4
// with text id 12.
constexpr UiCtlUrlInfo s_urlInfo[UI_CTL_URL_COUNT] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

uint32_t Row(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

}  // namespace

const UiCtlUrlInfo& UiCtlUrlGetInfo(uint32_t url) {
    ASSERTMSG(url < UI_CTL_URL_COUNT, "url < arrsize(s_urlInfo)");
    return s_urlInfo[url];
}

uintptr_t UiCtlUrlProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlTextBtnProc;
            *create.baseCreateParam = const_cast<char16_t*>(TextEncodeId(UiCtlUrlGetInfo(Row(create.createParam)).textId));
            return 0;
        }
        case FRAME_MSG_CREATE: *hdr->param = *static_cast<void**>(data); break;
        case FRAME_MSG_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.frameId == hdr->frameId && n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
                UiOpenUrlId(UiCtlUrlGetInfo(Row(*hdr->param)).urlId);
            break;
        }
        case UI_CTL_URL_MSG_SET_URL:
            // The lookup checks the row before it is stored in the param slot.
            CtlTextBtnSetCodedText(hdr->frameId, TextEncodeId(UiCtlUrlGetInfo(Row(data)).textId));
            *hdr->param = data;
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

#include "Ui/Game/GmStartMenuIcon.h"

#include "Base/Os/Assert.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmStartMenuBase.h"

namespace {

constexpr float ICON_SIZE = 24;

uint32_t Item(const FrameMsgHdr* hdr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*hdr->param));
}

}  // namespace

uintptr_t GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto item = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            ASSERTMSG(item < START_MENU_ITEM_COUNT, "m_item < START_MENU_ITEMS");
            *hdr->param = reinterpret_cast<void*>(uintptr_t{item});
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PREF_FLAG_CHANGED);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{ICON_SIZE, ICON_SIZE};
            return 0;
        case FRAME_MSG_MOUSE_UP:
            FrameNotifyParent(hdr->frameId, START_MENU_NOTIFY_CHOSEN, reinterpret_cast<void*>(uintptr_t{Item(hdr)}),
                              nullptr);
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED: {
            const auto* changed = static_cast<const UiMsgPrefChanged*>(data);
            if (changed && changed->pref == PREF_FLAG_START_MENU_DRAGGING && !changed->value)
                FrameNotifyParent(hdr->frameId, START_MENU_NOTIFY_REMOVE, reinterpret_cast<void*>(uintptr_t{Item(hdr)}),
                                  nullptr);
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// The template storage menu's body: see TemplatesStorageMenu.h.
#include "Ui/Game/Template/TemplatesStorageMenu.h"

namespace {

struct StorageMenu {
    uint32_t agent = 0;
    uint32_t option = 0;
};

}  // namespace

uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    // Null until FRAME_MSG_CREATE has stored a block, hence the checks in the messages below.
    auto* menu = static_cast<StorageMenu*>(*hdr->param);
    // The two set messages carry the number itself in the pointer, not an address to read from.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: *hdr->param = new StorageMenu; break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared so that a later message finds no menu instead of a freed one.
            delete menu;
            *hdr->param = nullptr;
            break;
        case TEMPLATES_STORAGE_MSG_SET_AGENT:
            if (menu)
                menu->agent = value;
            return 0;
        case TEMPLATES_STORAGE_MSG_SET_OPTION:
            if (menu)
                menu->option = value;
            return 0;
        // Without a menu or a result pointer nothing is written, so the caller's variable keeps
        // its old value.
        case TEMPLATES_STORAGE_MSG_GET_AGENT:
            if (menu && result)
                *static_cast<uint32_t*>(result) = menu->agent;
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

#include "Ui/Char/UiChSelect.h"

#include "Engine/Controls/CtlText.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChModel.h"

namespace {

// The names, bottom left, one line each, in frame units.
constexpr float NAME_MARGIN = 12, NAME_LINE_HEIGHT = 20;

void AddNameLine(FrameId frameId, uint32_t index, const char16_t* name) {
    const float bottom = NAME_MARGIN + NAME_LINE_HEIGHT * static_cast<float>(index);
    const FrameId line = FrameCreate(frameId, 0, 100 + static_cast<int32_t>(index), CtlTextProc, nullptr, nullptr);
    FrameSetPosition(line, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, NAME_MARGIN,
                                         bottom, NAME_MARGIN, bottom + NAME_LINE_HEIGHT});
    CtlTextSetText(line, name);
}

void AnnounceCharacters(FrameId frameId) {
    GcCharacterEntry entry{};
    uint32_t shown = 0;
    for (uint32_t i = 0; NetGameClientGetCharacter(i, &entry); ++i) {
        if (!entry.name[0])
            continue;
        UiChModel* model = UiChModel::Create();
        UiChSelectPrepare prepare{&entry, model};
        FrameNotifyParent(frameId, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare, nullptr);
        model->Release();
        AddNameLine(frameId, shown++, entry.name);
    }
}

}  // namespace

uintptr_t UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: AnnounceCharacters(hdr->frameId); break;
        case CHSELECT_MSG_GET_SLOT:
            if (result)
                *static_cast<uint32_t*>(result) = 0xFFFFFFFF;
            return 0;
        case CHSELECT_MSG_REFRESH: return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

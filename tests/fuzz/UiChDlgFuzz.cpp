// libFuzzer target for the character dialogs: the delete dialog, the free and the paid
// rename and the name-entry control of every kind take arbitrary UTF-16 names and typed
// text, rename results (events 37 and 203) with records of any length and content, clicks
// and answers on any child, and mode changes, under any account region and paid-rename
// count. No assertion may be reached, whatever the order.
//
// Input: a few bytes for the account, the dialog and its name, then steps; each step's
// first byte chooses what it is, the next bytes give its content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "FuzzUi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChDlgOps.h"
#include "Ui/Char/UiChPaidRename.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiOps.h"

namespace {

struct Reader : FuzzReader {
    // Letters and spaces most of the time, any unit otherwise.
    char16_t Unit() {
        const uint8_t kind = Byte();
        if (kind & 1)
            return static_cast<char16_t>(Word16());
        return (kind & 6) == 0 ? u' ' : static_cast<char16_t>(((kind & 8) ? u'a' : u'A') + Byte() % 26);
    }
    std::u16string Text(uint32_t most) {
        std::u16string text;
        for (uint32_t n = Byte() % (most + 1); n && size; --n) {
            const char16_t unit = Unit();
            if (unit)
                text += unit;
        }
        return text;
    }
};

struct World {
    uint32_t region, count, used;
} s_world;

const UiChDlgOps kOps = {
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*, const char16_t*) {},
    [](uint32_t) { return s_world.count; },
    [] { return s_world.used; },
    [] { ++s_world.used; },
};

UiOps s_uiOps;

bool Start() {
    FuzzUiStart();
    UiChDlgSetOps(&kOps);
    s_uiOps = *UiDefaultOps();
    s_uiOps.accountRegion = [] { return s_world.region; };
    UiSetOps(&s_uiOps);
    return true;
}

void Result(Reader& in) {
    const uint32_t msgId = (in.Byte() & 1) ? 37 : 203;
    std::vector<uint8_t> record(in.Byte() % 2 ? 84 : in.Byte() % 100);
    for (uint8_t& b : record)
        b = in.Byte();
    FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(record.size()), record.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

// The edit boxes of a dialog and of its name-entry controls.
FrameId AnyEdit(Reader& in, FrameId frame) {
    const FrameId child = FrameGetChild(frame, static_cast<int32_t>(in.Byte() % 6));
    if (!child)
        return 0;
    if (const FrameId inner = FrameGetChild(child, NAME_CREATOR_CHILD_EDIT); inner && (in.Byte() & 1))
        return inner;
    return child;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    s_world = World{in.Byte() % 12u, in.Byte() % 4u, in.Byte() % 4u};
    const std::u16string name = in.Text(24);
    const uint8_t kind = in.Byte() % 6;
    FrameId frame = 0;
    switch (kind) {
        case 0: frame = FrameCreate(0, 0, 0, UiChDeleteProc, const_cast<char16_t*>(name.c_str()), nullptr); break;
        case 1: frame = FrameCreate(0, 0, 0, UiChRenameProc, const_cast<char16_t*>(name.c_str()), nullptr); break;
        case 2: frame = FrameCreate(0, 0, 0, UiChPaidRenameProc, const_cast<char16_t*>(name.c_str()), nullptr); break;
        default:
            frame = FrameCreate(0, 0, 0, UiNameCreatorProc, reinterpret_cast<void*>(uintptr_t{kind - 3u}), nullptr);
            break;
    }
    while (in.size && FrameIsValid(frame)) {
        switch (in.Byte() % 6) {
            case 0: Result(in); break;
            case 1:
            case 2: {
                const FrameId edit = AnyEdit(in, frame);
                const std::u16string text = in.Text(40);
                if (edit && FrameHasClass(edit, CtlEditProc))
                    CtlEditSetText(edit, text.c_str());
                break;
            }
            case 3: {
                // A click or an answer of any child, as its control raises it.
                const FrameId child = FrameGetChild(frame, static_cast<int32_t>(in.Byte() % 14));
                if (child)
                    FrameNotifyParent(child, FRAME_NOTIFY_EX + in.Byte() % 6, nullptr, nullptr);
                break;
            }
            case 4: {
                const FrameId creator = kind >= 3 ? frame : FrameGetChild(frame, 4 + (kind == 2));
                const FrameId list = creator ? FrameGetChild(creator, NAME_CREATOR_CHILD_MODES) : 0;
                uintptr_t count = 0;
                if (list)
                    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
                if (count) {
                    const uintptr_t index = in.Byte() % count;
                    FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(index), nullptr);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(index), nullptr);
                }
                break;
            }
            default: FrameEnable(frame, in.Byte() & 1); break;
        }
    }
    FrameDestroy(frame);
    FrameReleaseIds();
    TextRecycleBuffers();
    return 0;
}

// libFuzzer target for a running character creation: the server's created-character and
// refusal replies with any name, map, summary length and code, profession changes for any
// agent and profession, the item messages that dress the preview, play results with records
// of any length, clicks and answers on any page or dialog, and per-frame steps, in any order;
// the preview doll sees any creation broadcast (any slot), its indicator any slot, and the
// item files arrive or stay missing as the input says; an item colour page of its own gets
// any item, dye or repaint for any picker, picks of any colour and clicks of its box; the
// appearance pickers see any number of choices, keys, activation and clicks, and their
// portraits any appearance word; the program's update and render passes run between steps,
// drawing on a recording device.
// No assertion may be reached.
//
// Input: a byte for the kind of creation, then steps; each step's first byte chooses what it
// is, the next bytes give its content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "FuzzUi.h"
#include "FuzzDevice.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Base/Rtl/Prop.h"
#include "Item/Cli/ItCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrDoll.h"
#include "Ui/Game/CharCreate/CrItemColor.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/GmDoll.h"

namespace {

// The input, with the creation's texts: UTF-16 units from byte pairs.
struct Reader : FuzzReader {
    std::u16string Text(uint32_t most) {
        std::u16string text;
        for (uint32_t n = Byte() % (most + 1); n && size; --n) {
            const auto unit = static_cast<char16_t>(Word16());
            if (unit)
                text += unit;
        }
        return text;
    }
};

uint32_t s_now = 0;
uint32_t s_choices[8] = {2, 2, 2, 2, 2, 2, 2, 2};  // choices of each appearance field
constexpr uint32_t PREVIEW_AGENT = 77;

const CrContextOps kContextOps = {
    [] { return s_now; },
    [] { return s_now * 2654435761u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t msgId, uintptr_t data) { FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr); },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t profession) { return profession == 7 || profession == 8 ? 2u : profession >= 9 ? 3u : 0u; },
    [](uint32_t item) { return item % 10; },
    [](uint32_t) {},
    [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) {
        out->clear();
        for (uint32_t i = 0; i < s_choices[field % 8]; ++i)
            out->push_back((i * 7 + field) & 31);
    },
};

const CharCreateOps kScreenOps = {
    [](uint32_t, GcCharacterEntry*) { return false; },
    [](uint32_t) { return u""; },
    [](uint32_t, const char16_t*) {},
    [](const char16_t*, uint32_t) {},
    [](const char16_t*) {},
    [] { return PREVIEW_AGENT; },
    [] { return false; },
    [] {},
    nullptr,
};

// Files 0..31 by their low bits: loaded while their bit is set.
uint32_t s_loaded = 0;

const CrDollOps kDollOps = {
    [](uint32_t item) { return item % 3 != 0; },
    [](uint32_t item, std::vector<uint32_t>* files) {
        files->clear();
        for (uint32_t n = item % 4; n; --n)
            files->push_back(item * n);
    },
    [](uint32_t) {},
    [](uint32_t file) { return file % 5 ? reinterpret_cast<HFile>(uintptr_t{file} * 16 + 16) : nullptr; },
    [](HFile file) { return ((s_loaded >> ((reinterpret_cast<uintptr_t>(file) / 16 - 1) % 32)) & 1) != 0; },
    [](HFile) {},
    [](float) {},
    [](uint32_t) {},
};

// An item's profession is its id modulo 11; the item module is there but holds no items,
// as on the creation screen before a game.
const CrItemColorOps kItemColorOps = {[](uint32_t item) { return item % 11; }};

// One pass of the program's loop after byte * 4 ms: the update, then the render, whose
// draw sends the 3D renders to the frames that take them (the dolls).
void Pass(uint32_t byte) {
    s_now += byte * 4;
    FrTickUpdate(byte * 4);
    uint32_t rendered = 0;
    FrTickRender(&rendered);
}

bool Start() {
    // The dolls draw: a device on the recording back end under the frame system.
    FuzzBackEnd();
    FrTickReset(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
    FuzzUiStart();
    FrTickClientSize(640, 480);
    CrContextSetOps(&kContextOps);
    CharCreateSetOps(&kScreenOps);
    CrDollSetOps(&kDollOps);
    CrItemColorSetOps(&kItemColorOps);
    return true;
}

void Doll(Reader& in, FrameId screen) {
    static const uint32_t kBroadcasts[] = {CR_MSG_APPEARANCE, CR_MSG_SEX, CR_MSG_SLOT_ITEM, CR_MSG_FLAGS, CR_MSG_STATE};
    const FrameId doll = FrameGetChild(screen, CHARCREATE_CHILD_DOLL);
    switch (in.Byte() % 4) {
    case 0: s_loaded = in.Word(); break;
    case 1: FrameBroadcast(kBroadcasts[in.Byte() % 5], reinterpret_cast<void*>(uintptr_t{in.Word()}), nullptr); break;
    case 2: {
        const uint32_t msgId = (in.Byte() & 1) ? CR_DOWNLOAD_MSG_BEGIN : CR_DOWNLOAD_MSG_END;
        if (const FrameId indicator = doll ? FrameGetChild(doll, CR_DOLL_CHILD_DOWNLOAD) : 0)
            FrameSendMsg(indicator, msgId, reinterpret_cast<void*>(uintptr_t{in.Word()}), nullptr);
        break;
    }
    default: {
        float seconds = static_cast<float>(in.Byte()) / 64;
        FrMsgBroadcast(FRAME_MSG_PREPARE, &seconds, nullptr);
        break;
    }
    }
}

// The item colour page: a message to any picker, a click on any of its children's children
// (colours and the box), an item arriving, or the pointer over any part of it.
void Colours(Reader& in, CrContext* context, FrameId page) {
    const FrameId picker = FrameGetChild(page, static_cast<int32_t>(in.Byte() % CR_ITEM_COLOR_SLOTS));
    switch (in.Byte() % 4) {
    case 0:
        if (picker)
            FrameSendMsg(picker, 84 + in.Byte() % 3, reinterpret_cast<void*>(uintptr_t{in.Word()}), nullptr);
        break;
    case 1: {
        const FrameId part = picker ? FrameGetChild(picker, static_cast<int32_t>(in.Byte() % 3)) : 0;
        const FrameId target = part && (in.Byte() & 1) ? FrameGetChild(part, static_cast<int32_t>(in.Byte() % 9)) : part;
        if (target && FrameHasClass(target, CtlBtnProc))
            FrameSendMsg(target, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        break;
    }
    case 2: context->OnItemAdded(in.Word()); break;
    default: {
        const FrameHoverChangedMsg hover{picker ? FrameGetChild(picker, static_cast<int32_t>(in.Byte() % 3)) : 0, 0};
        FrMsgBroadcast(FRAME_MSG_HOVER_CHANGED, const_cast<FrameHoverChangedMsg*>(&hover), nullptr);
        break;
    }
    }
}

// The appearance page's pickers and their portraits.
void Pickers(Reader& in, FrameId screen) {
    const FrameId page = FrameGetChild(screen, CHARCREATE_CHILD_APPEARANCE);
    const FrameId picker = page ? FrameGetChild(page, static_cast<int32_t>(in.Byte() % CR_PICKERS)) : 0;
    if (!picker)
        return;
    const FrameId portrait = FrameGetChild(picker, CR_PICKER_CHILD_PORTRAIT + static_cast<int32_t>(in.Byte() % 16));
    switch (in.Byte() % 7) {
    case 0: s_choices[in.Byte() % 8] = in.Byte() % 24; break;
    case 1: FrameSendMsg(picker, CR_PICKER_MSG_ACTIVE, reinterpret_cast<void*>(uintptr_t{in.Byte() & 1u}), nullptr); break;
    case 2: {
        FrameKeyMsg key{CR_PICKER_KEY_DOWN + in.Byte() % 4u, 0, 0};
        FrameSendMsg(picker, FRAME_MSG_KEY_DOWN, &key, nullptr);
        break;
    }
    case 3: FrameSendMsg(portrait, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{in.Word()}), nullptr); break;
    case 4: FrameSendMsg(portrait, FRAME_MSG_MOUSE_DOWN, nullptr, nullptr); break;
    case 5: {
        GmDollView view{in.Byte() % 16u, in.Byte() & 1u};
        FrameSendMsg(portrait, GMDOLL_MSG_VIEW, &view, nullptr);
        break;
    }
    default: Pass(in.Byte()); break;
    }
}

void Created(Reader& in) {
    UiMsgCharacterCreated msg{};
    for (uint32_t& word : msg.characterKey)
        word = in.Word();
    const std::u16string name = in.Text(24);
    msg.name = (in.Byte() & 7) ? name.c_str() : nullptr;
    msg.mapId = in.Word();
    msg.bytes = in.Byte() % 2 ? in.Byte() % 80 : in.Word() % 1100;
    std::vector<uint8_t> summary(1024);
    for (uint8_t& b : summary)
        b = in.size ? in.Byte() : 0;
    msg.summary = (in.Byte() & 7) ? summary.data() : nullptr;
    FrameBroadcast(UI_MSG_MISSION_CHARACTER_CREATED, &msg, nullptr);
}

void Item(Reader& in) {
    static const uint32_t kIds[] = {UI_MSG_ITEM_REPLACE_NEW, UI_MSG_ITEM_REPLACE_OLD, UI_MSG_ITEM_MATCH_346,
                                    UI_MSG_ITEM_REPLACE_SAME};
    UiMsgItemWords msg{{in.Word(), in.Word(), in.Word()}};
    FrameBroadcast(kIds[in.Byte() % 4], (in.Byte() & 7) ? &msg : nullptr, nullptr);
}

void PlayResult(Reader& in) {
    std::vector<uint8_t> record(in.Byte() % 40);
    for (uint8_t& b : record)
        b = in.Byte() % 4 ? in.Byte() % 3 : in.Byte();
    const uint32_t msgId = in.Byte() % 4 ? 35 : in.Byte();
    FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(record.size()), record.empty() ? nullptr : record.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    // Each input in an interactive context of its own, as the screen runs in the program;
    // the default one is current again before the exit's archive close.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Reader in{{data, size}};
    for (uint32_t& count : s_choices)
        count = 2;
    const CharCreateParams params{in.Byte() & 1u, 0};
    const FrameId screen = FrameCreate(0, 0, 3, CharCreateProc, const_cast<CharCreateParams*>(&params), nullptr);
    CrContext colourContext(0);
    const FrameId colours = FrameCreate(0, 0, 4, CrItemColorProc, &colourContext, nullptr);
    while (in.size && FrameIsValid(screen)) {
        switch (in.Byte() % 11) {
        case 0: Created(in); break;
        case 1: {
            UiMsgValue refusal{in.Word()};
            FrameBroadcast(UI_MSG_MISSION_CHARACTER_CREATE_FAILED, (in.Byte() & 7) ? &refusal : nullptr, nullptr);
            break;
        }
        case 2: {
            CharUiProfessions change{(in.Byte() & 3) ? PREVIEW_AGENT : in.Word(), in.Byte(), in.Byte()};
            FrameBroadcast(UI_MSG_PROFESSIONS_CHANGED, &change, nullptr);
            break;
        }
        case 3: Item(in); break;
        case 4: PlayResult(in); break;
        case 5: {
            // A click or an answer of any page or dialog, as its control raises it.
            const FrameId child = FrameGetChild(screen, static_cast<int32_t>(in.Byte() % 20));
            if (child)
                FrameNotifyParent(child, FRAME_NOTIFY_EX + in.Byte() % 4, nullptr, nullptr);
            break;
        }
        case 6: {
            uint32_t answer = 0;
            FrameBroadcast((in.Byte() & 1) ? UI_MSG_CHAR_CREATE_PENDING : UI_MSG_LEAVE_HANDLED, nullptr, &answer);
            break;
        }
        case 7: Doll(in, screen); break;
        case 8: Colours(in, &colourContext, colours); break;
        case 9: Pickers(in, screen); break;
        default: Pass(in.Byte()); break;
        }
    }
    if (FrameIsValid(screen))
        FrameDestroy(screen);
    FrameDestroy(colours);
    FrameReleaseIds();
    TextRecycleBuffers();
    PropContextSet(saved);
    PropContextDestroy(context);
    FuzzBackEnd().Clear();
    return 0;
}

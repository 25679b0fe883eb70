// libFuzzer target for the book window: an open window fed the item messages that open,
// close and fill books (309-311), book items whose book index and page mask take any value
// (and change while the book is open), page items arriving and leaving, the turn gestures
// and the book frames' notifications, and time. Nothing may fail an assertion, read or
// write outside a buffer or leak.
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Net/Msg/GameMsgDefs.h"
#include "Ui/Game/Book/BkBook.h"
#include "Ui/Game/Book/BkContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/Book/BkMain.h"

namespace {

using fuzz_game_record::Input;

constexpr uint32_t INVENTORY = 7, BAG = 51, MOD_BOOK_PAGES = 648;

uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < 220 ? b % 8 : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}
uint32_t TextUnit(Input* in) {
    return in->Byte() < 128 ? 0x100 + in->Byte() : 1 + in->Word() % 0xFFFF;
}
// Book indexes and page masks mostly, any modifier sometimes.
uint32_t GroupWord(Input* in, uint32_t) {
    const uint32_t b = in->Byte();
    if (b < 100)
        return ITEM_MOD_BOOK_INDEX << 20 | (in->Byte() % 36);
    if (b < 200)
        return MOD_BOOK_PAGES << 20 | (in->Word() & 0xFFFFF);
    return in->Word();
}

void Play(const std::vector<uint8_t>& record) {
    ItCliMsgDispatch(record.data(), nullptr);
    TextRecycleBuffers();
}
void WordsOf(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> record(words.size() * 4);
    std::memcpy(record.data(), words.data(), record.size());
    const MsgSendDef* def = nullptr;
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == words[0])
            def = &defs.recv[i];
    // Records at the catalogue's full size, zero past the words given.
    Input none{{nullptr, 0}};
    std::vector<uint8_t> full = fuzz_game_record::Build(*def, &none, {});
    std::memset(full.data() + 4, 0, full.size() - 4);
    std::memcpy(full.data(), record.data(), std::min(record.size(), full.size()));
    Play(full);
}
void Words(std::initializer_list<uint32_t> words) {
    WordsOf(std::vector<uint32_t>(words));
}
// One of the item messages, biased toward the book's.
void ItemMessage(Input* in) {
    static const uint32_t kIds[] = {309, 310, 311, 352, 353, 317, 332, 312};
    const uint32_t id = kIds[in->Byte() % std::size(kIds)];
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ITEM];
    for (uint32_t i = 0; i < defs.recvCount; ++i) {
        if (defs.recv[i].cmds[0] != id)
            continue;
        std::vector<uint8_t> record = fuzz_game_record::Build(defs.recv[i], in, {Value, TextUnit, GroupWord});
        if (id == 317 || id == 332) {  // into the player's inventory
            const uint32_t inventory = INVENTORY, bag = BAG;
            std::memcpy(record.data() + 4, &inventory, 4);
            if (id == 317)
                std::memcpy(record.data() + 12, &bag, 4);
        }
        Play(record);
        return;
    }
}

// Any frame of the window's tree.
FrameId AnyFrame(FrameId window, Input* in) {
    FrameId at = window;
    for (uint32_t steps = in->Byte() % 8; steps && at; --steps) {
        FrameId next = FrameGetRelative(at, FRAME_RELATION_CHILD_FIRST, 0);
        for (uint32_t skip = in->Byte() % 6; skip && next; --skip)
            if (const FrameId sibling = FrameGetRelative(at, FRAME_RELATION_CHILD_NEXT, next))
                next = sibling;
        if (!next)
            break;
        at = next;
    }
    return at;
}

uint32_t s_now = 0;
void Broadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}
void NoSound(uint32_t, const char16_t*, uint32_t) {}
void NoUiSound(const char16_t*, bool) {}
const BkSoundOps kSounds = {NoSound, NoUiSound};
const ItCliOps kItemOps = {.broadcast = Broadcast, .buildTexts = ItCliItemBuildTexts, .getBook = ConstItemGetBook};

void Step(FrameId window, Input* in) {
    switch (in->Byte() % 7u) {
        case 0:
        case 1:
        case 2: ItemMessage(in); break;
        case 3: {
            // A mouse gesture on a book frame.
            const FrameId frame = FrameGetChild(window, 0);
            if (!frame)
                break;
            FrameMouseMsg mouse{0, 0, static_cast<float>(in->Byte() * 2.1), static_cast<float>(in->Byte() * 1.8), 1,
                                1, 0};
            static const uint32_t kMsgs[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP};
            FrMsgSend(FrameFromId(frame), kMsgs[in->Byte() % 3], &mouse, nullptr);
            break;
        }
        case 4: {
            // A button anywhere in the book clicked (close, contents, take out, add, entries).
            const FrameId frame = AnyFrame(window, in);
            if (FrameHasClass(frame, CtlBtnProc))
                FrameSendMsg(frame, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            break;
        }
        case 5: {
            s_now += in->Byte() * 20;
            FrameUpdateMsg update{static_cast<float>(in->Byte()) / 100, static_cast<float>(in->Byte()) / 100};
            FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
            FrameLayoutPass();
            break;
        }
        default: {
            const FrameId book = FrameGetChild(window, 0);
            const uint32_t pages = BkContextGet()->bookDef.pageCount;
            if (book && FrameHasClass(book, BkFlipBookProc) && pages)
                BkBookTurnToFast(book, in->Byte() % pages);
            UiMsgItemWords open{{Value(in, 4), 0, 0}};
            FrameSendMsg(window, BK_MSG_OPENED, &open, nullptr);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzUiStart();
        return true;
    }();
    (void)started;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    ItCliSetOps(&kItemOps);
    BkSetSoundOps(&kSounds);
    BkBookSetClock([] { return s_now; });
    s_now = 0;
    // The player's inventory with one bag.
    Words({323, INVENTORY, 0});
    Words({318, INVENTORY, 1, 0, BAG, 8, 0});
    Input in{{data, size}};
    // A book item of any book index and page mask in the bag, and page items of the books'
    // definitions, then whatever the input adds.
    std::vector<uint32_t> book = {352, 1, 256, 43, 0, 0, 0, 0, 0, 10, 5000, 1};
    book.resize(book.size() + 32);
    book.push_back(2);
    book.push_back(ITEM_MOD_BOOK_INDEX << 20 | (in.Byte() % 36));
    book.push_back(MOD_BOOK_PAGES << 20 | (in.Word() & 0xFFFFF));
    WordsOf(book);
    Words({317, INVENTORY, 1, BAG, 0});
    static const uint32_t kPageItems[] = {26, 27, 477, 27976, 27977, 2983, 5585, 1699};
    for (uint32_t n = in.Byte() % 4, item = 2; n; --n, ++item) {
        Words({352, item, 256, 2, 0, 0, 0, 0, 0, 10, kPageItems[in.Byte() % std::size(kPageItems)], 1});
        Words({317, INVENTORY, item, BAG, item});
    }
    for (uint32_t n = in.Byte() % 6; n && in.size; --n)
        ItemMessage(&in);
    const FrameId window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
    FrameSetSize(window, {512, 490});
    UiMsgItemWords open{{in.Byte() < 200 ? 1 : Value(&in, 4), Value(&in, 4), 0}};
    FrameSendMsg(window, BK_MSG_OPENED, &open, nullptr);
    for (int step = 0; step < 96 && in.size && FrameIsValid(window); ++step)
        Step(window, &in);
    if (FrameIsValid(window))
        FrameDestroy(window);
    FrameReleaseIds();
    AgentClearAll(1);
    BkBookSetClock(nullptr);
    BkSetSoundOps(nullptr);
    ItCliSetOps(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}

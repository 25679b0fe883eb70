/*
 * Drives a book window for the tests: item and page data go in as server message text, mouse input
 * goes in at points of the book frame, and sounds come out as strings in one shared list. Turn
 * timing runs on s_now, which moves only when a helper adds to it. A test serves a book item
 * first, then opens it, then drags or lets time pass and reads the turn state.
 */
#include "Ui/Game/Book/BookTest.h"

#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Support/Journal.h"
#include "Ui/Game/Book/BkMain.h"

uint32_t BookTest::s_now = 0;

namespace {

constexpr uint32_t ITEM_TYPE_BOOK_ITEM = 43;
constexpr uint32_t MOD_BOOK_PAGES = 648;

// The archive file id of a coded file path.
uint32_t FileIdOf(const char16_t* path) {
    // Each character is a digit offset by 256, low digit first in base 65280, so both must be at
    // least 256. Characters 256 and 257 give 0 + 65280 + 1 = 65281.
    return static_cast<uint32_t>(path[0] - 256) + static_cast<uint32_t>(path[1] - 256) * 65280 + 1;
}

void CharSound(uint32_t agent, const char16_t* path, uint32_t flags) {
    BookTest::Sounds().push_back("char " + std::to_string(agent) + " " + std::to_string(FileIdOf(path)) + " " +
                                 std::to_string(flags));
}
void UiSound(const char16_t* path, bool) {
    BookTest::Sounds().push_back("ui " + std::to_string(FileIdOf(path)));
}
const BkSoundOps kRecordedSounds = {CharSound, UiSound};

std::string TextWords(uint32_t textId) {
    // Four words of two characters each: the coded text and its terminator.
    const char16_t* coded = TextEncodeId(textId);
    char16_t chars[8] = {};
    // Stops at seven characters so the eighth stays zero as terminator; shorter texts are padded
    // with zeros to the same four words.
    for (uint32_t i = 0; i < 7 && coded[i]; ++i)
        chars[i] = coded[i];
    std::string out;
    for (uint32_t i = 0; i < 8; i += 2)
        JournalWord(&out, static_cast<uint32_t>(chars[i]) | static_cast<uint32_t>(chars[i + 1]) << 16);
    return out;
}

}  // namespace

std::vector<std::string>& BookTest::Sounds() {
    static std::vector<std::string> sounds;
    return sounds;
}

void BookTest::SetUp() {
    GmItemTest::SetUp();
    s_now = 50000;
    BkBookSetClock([] { return s_now; });
    BkSetSoundOps(&kRecordedSounds);
    Sounds().clear();
}

// The base teardown runs while the test clock and the recorder are still installed; only then are
// both reset.
void BookTest::TearDown() {
    GmItemTest::TearDown();
    BkBookSetClock(nullptr);
    BkSetSoundOps(nullptr);
}

void BookTest::ServeBook(uint32_t itemId, uint32_t book, uint32_t mask, bool place) {
    std::string steps = "words 352 " + std::to_string(itemId) + " 256 " + std::to_string(ITEM_TYPE_BOOK_ITEM) +
                        " 0 0 0 0 0 10 5000 1";
    for (int i = 0; i < 32; ++i)  // the name
        steps += " 0";
    // Each modifier word holds its id above bit 20 and its value below, so a mask must fit in 20
    // bits: 648 with mask 0x1FFF gives 679485439.
    steps += " 2 " + std::to_string(ITEM_MOD_BOOK_INDEX << 20 | book) + " " +
             std::to_string(MOD_BOOK_PAGES << 20 | mask);
    if (place)
        steps += ";words 317 7 " + std::to_string(itemId) + " " + std::to_string(kBag) + " 0";
    Serve(steps);
}

void BookTest::ServePageItem(uint32_t itemId, uint32_t itemDef, uint32_t slot) {
    Serve("words 352 " + std::to_string(itemId) + " 256 2 0 0 0 0 0 10 " + std::to_string(itemDef) + " 1;words 317 7 " +
          std::to_string(itemId) + " " + std::to_string(kBag) + " " + std::to_string(slot));
}

void BookTest::ServePageTexts(uint32_t book, uint32_t page, uint32_t title, uint32_t missing, uint32_t body) {
    Serve("words 311 " + std::to_string(book) + " " + std::to_string(page) + TextWords(title) + TextWords(missing) +
          TextWords(body) + TextWords(4));
}

void BookTest::Open(uint32_t itemId, uint32_t sound) {
    Serve("msg 310 " + std::to_string(itemId) + " " + std::to_string(sound));
    // There is no window when the open was refused or closed the book already shown.
    if (const FrameId window = Window())
        FrameSetRect(window, Coord2f{100, 100}, Coord2f{BK_BOOK_WIDTH, BK_BOOK_HEIGHT});
    Tick();
}

BkFlipState BookTest::Flip() const {
    BkFlipState state{};
    FrameSendMsg(BookFrame(), BK_FLIP_MSG_GET_STATE, nullptr, &state);
    return state;
}

Coord2f BookTest::At(float x, float y) const {
    Coord2f point{};
    FrameMapPoint(&point, BookFrame(), Coord2f{x, y}, 0);
    return point;
}

void BookTest::Drag(float x0, float x1, uint32_t ms) {
    const Coord2f a = At(x0, 200), b = At(x1, 200);
    Move(a.x, a.y);
    Down(a.x, a.y);
    // The clock moves between press and release without a tick, so the turn sees exactly ms as its
    // duration.
    s_now += ms;
    Move(b.x, b.y, 1);
    Up(b.x, b.y);
}

void BookTest::Pass(uint32_t ms) {
    s_now += ms;
    Tick(ms);
}

// Steps 20 ms at a time, so 3 seconds is at most 150 steps. Running out of steps reports nothing;
// the caller must check the state.
void BookTest::Settle(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
        Pass(20);
        const BkFlipState state = Flip();
        if (state.pageFront == state.pageTarget && state.curX == state.targetX)
            break;
    }
}

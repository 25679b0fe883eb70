// The page-turning book drawn on the OpenGL ES 3 device with the interface's own art and
// texts: the contents page of a six-page book with its cover, and a spread.
#include "Ui/UiGoldenFixture.h"

#include <sstream>

#include "GamePeer/GamePeer.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Game/Book/BkBook.h"
#include "Ui/Game/Book/BkMain.h"

namespace BookGoldenTest_cpp {

namespace {

constexpr uint32_t kBookItem = 90;

void Broadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}
const ItCliOps kItemOps = {.broadcast = Broadcast, .buildTexts = ItCliItemBuildTexts, .getBook = ConstItemGetBook};

class BookGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        ItCliReset();
        ItCliSetOps(nullptr);
        UiGoldenFixture::TearDown();
    }
    // An item record as the server sends it: the id, then 32-bit words for its first fields.
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        ASSERT_FALSE(record.empty());
        ASSERT_TRUE(ItCliMsgDispatch(record.data(), nullptr));
    }
};

TEST_F(BookGoldenTest, TheContentsPageAndASpreadMatchTheirGoldens) {
    const FrameId ground = StartGround();
    ItCliSetOps(&kItemOps);
    // Book 20: six pages (the first three in the book), a cover picture and a cover text.
    std::string words = std::to_string(kBookItem) + " 256 43 0 0 0 0 0 10 5000 1";
    for (int i = 0; i < 32; ++i)
        words += " 0";
    words += " 2 " + std::to_string(ITEM_MOD_BOOK_INDEX << 20 | 20) + " " + std::to_string(648u << 20 | 0x7);
    Play(352, words);
    // The texts of the three pages in the book, as the server sends them: title, missing
    // note, body and a fourth text.
    for (uint32_t page = 0; page < 3; ++page) {
        std::string texts = "20 " + std::to_string(page);
        for (uint32_t text : {97310 + page, 69949u, 97313 + page, 4u})
            texts += TextWords(TextEncodeId(text), 4);
        Play(311, texts);
    }
    const float unit = FrameGetScreenSize().x / kWidth;
    const FrameId window =
        Make(ground, BkMainProc, nullptr, 0, {48, 12}, {BK_BOOK_WIDTH / unit, BK_BOOK_HEIGHT / unit}, 10);
    UiMsgItemWords open{{kBookItem, 0, 0}};
    FrameSendMsg(window, BK_MSG_OPENED, &open, nullptr);
    Settle();
    Check("Ui/BookContents", SteadyPicture());
    BkBookTurnTo(FrameGetChild(window, 0), 3, 1);
    Settle();
    Check("Ui/BookSpread", SteadyPicture());
    FrameShutdown();
}

}  // namespace

}  // namespace BookGoldenTest_cpp

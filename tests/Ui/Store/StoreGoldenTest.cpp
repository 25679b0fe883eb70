// The store's buying pages drawn on the OpenGL ES 3 device with the interface's own art and
// texts, under a frame standing for the store that owns the cart: a skill pack's details
// with its skill list open, the checkout page with two lines, and the order confirmation.
#include "StoreGoldenFixture.h"

#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreDetails.h"
#include "Ui/Store/StoreSkillList.h"

namespace StoreGoldenTest_cpp {

namespace {

// Two skills of profession 2 in chapter 2 and one core skill, named by interface texts, each
// with the same icon.
ConstSkillRec s_skills[3];
const StoreSkillOps kStoreGoldenSkillOps = {
    [](uint32_t chapter, uint32_t profession, uint32_t* cursor, uint32_t* skillId) {
        static constexpr uint32_t kChapter[3] = {0, 2, 2};
        for (uint32_t i = 0; i < 3; ++i) {
            if (3405 + i > *cursor && kChapter[i] == chapter && profession == 2) {
                *cursor = *skillId = 3405 + i;
                return true;
            }
        }
        return false;
    },
    [](uint32_t id) { return static_cast<const ConstSkillRec*>(&s_skills[id - 3405]); },
    [](uint32_t) { return 200001u; },  // the content's test skill icon
};

class StoreGoldenTest : public StoreTest::StoreGoldenFixture {
protected:
    void SetUp() override {
        StoreGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        StoreSkillSetOps(&kStoreGoldenSkillOps);
        constexpr uint32_t kNames[3] = {61390, 61391, 50526};
        for (uint32_t i = 0; i < 3; ++i) {
            s_skills[i] = {};
            s_skills[i].word[0] = 3405 + i;
            s_skills[i].word[4] = i == 2 ? 4 : 0;  // the last is elite
            s_skills[i].word[38] = kNames[i];
        }
        auto r = std::make_unique<GcShopCatalogRecord>();
        memset(r.get(), 0, sizeof *r);
        r->currency = 1;
        for (auto [code, price] : {std::pair{12u, 9.99f}, std::pair{23u, 4.0f}, std::pair{2u, 19.0f}}) {
            const uint32_t i = r->itemCount++;
            r->itemIds[i] = code;
            r->values[1][i] = price;
        }
        StoreSetPrices(&m_cart, *r);
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();  // before the skill rows go
        StoreSkillSetOps(nullptr);
        StoreGoldenFixture::TearDown();
    }
};

TEST_F(StoreGoldenTest, ASkillPacksDetailsWithItsListMatchTheirGolden) {
    ConstStoreRec& pack = m_rows.items[28];
    pack.word[4] = 32947;  // name
    pack.word[5] = STORE_KIND_SKILL_PACK;
    pack.word[6] = 33141;  // description
    const FrameId page = Make(Owner(), StoreDetailsProc, nullptr, 0, {10, 10}, {300, 220});
    FrameSendMsg(page, STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{28}), nullptr);
    CtlSendMsgNone(FrameGetChild(page, STORE_DETAILS_CHILD_SKILLS_BUTTON), CTL_BTN_MSG_CLICK);
    Settle();
    Check("Ui/StoreDetailsSkillPack", SteadyPicture());
}

TEST_F(StoreGoldenTest, TheCheckoutPageMatchesItsGolden) {
    StoreCartAdd(&m_cart, 16);
    StoreCartAdd(&m_cart, 16);
    StoreCartAdd(&m_cart, 7);
    m_rows.items[16].word[4] = 32948;
    m_rows.items[7].word[4] = 54218;
    Make(Owner(), IUi::Store::Checkout::CheckoutProc, nullptr, 0, {10, 10}, {300, 220});
    Settle();
    Check("Ui/StoreCheckout", SteadyPicture());
}

TEST_F(StoreGoldenTest, TheConfirmationMatchesItsGolden) {
    const FrameId page = Make(Owner(), StoreConfirmProc, nullptr, 0, {10, 10}, {300, 220});
    GcShopCheckoutRecord reply{};
    reply.currency = 1;
    reply.orderNumber = 1234;
    reply.amounts[0] = 27.0f;
    reply.amounts[2] = 27.0f;
    FrameSendMsg(page, IUi::Store::STORE_CONFIRM_MSG_REPLY, &reply, nullptr);
    Settle();
    Check("Ui/StoreConfirmation", SteadyPicture());
}

}  // namespace

}  // namespace StoreGoldenTest_cpp

// The party search's golden picture: the parties page with two categories, one of them with
// a party that asked to join first and the own listing in grey, seen on the OpenGL ES 3 device.
#include "PtGoldenFixture.h"

#include <sstream>
#include <vector>
#include "Engine/Frame/FrFrame.h"
#include "GamePeer/GamePeer.h"
#include "Ui/Game/Party/PtSearch.h"

namespace PtSearchGoldenTest_cpp {

namespace {

class PtSearchGoldenTest : public PtGoldenFixture {
protected:
    // A listing: id, district 1, language 0, size, category, description, leader, level 20.
    static void Listing(uint32_t id, uint32_t size, uint32_t category, const std::u16string& description,
                        const std::u16string& leader) {
        Play(476, std::to_string(id) + " 1 0 " + std::to_string(size) + " 0 " + std::to_string(category) + " 0" +
                      TextWords(description, 16) + TextWords(leader, 10) + " 1 2 20 0");
    }
};

}  // namespace

TEST_F(PtSearchGoldenTest, ThePartiesPageWithTwoCategoriesMatchesItsGolden) {
    LoadForms();
    // The own party: players 77 (leading) and 78.
    Play(465, "5");
    Play(458, "5 77 1");
    Play(458, "5 78 1");
    Play(466, "5");
    Play(433, "5 1");
    // Two categories: the own listing (4) and two parties in one, where the second asked to
    // join the own party and so comes first; one party in the other.
    Listing(1, 3, 1, u"Farming the coast", u"Ada");
    Listing(2, 8, 1, u"Full clear tonight", u"Bo");
    Listing(3, 2, 3, u"Any help welcome", u"Cy");
    Listing(4, 2, 1, u"Our own listing", u"Me");
    Play(477, "4");
    Play(474, "2 4");
    const FrameId ground = StartGround();
    const FrameId window = Make(ground, PartySearchProc, nullptr, 0, {4, 4}, {312, 232});
    Settle();
    Check("Ui/PartySearch", SteadyPicture());
    FrameDestroy(window);
    FrFormShutdown();
}

}  // namespace PtSearchGoldenTest_cpp

// The guild window's golden pictures: the roster (a leader, two officers with their category
// collapsed and three members, one of them online, seen by a member) and the status page
// (the message of the day with its author as a member sees it, read-only, above three
// history lines, the newest first, one of them with a text that does not decode).
#include "../../UiGoldenFixture.h"

#include <sstream>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Char/Composite/CpsCache.h"
#include "Engine/Frame/FrFrame.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildHistory.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace GuildGoldenTest_cpp {

namespace {

class GuildGoldenTest : public UiGoldenFixture {
protected:
    // A guild record as the client decodes it, from its words in the test game server's syntax.
    static void Play(uint32_t id, const std::string& words) {
        const std::vector<uint8_t> record = UiGoldenRecord(id, words);
        if (!record.empty())
            GuCliMsgHandle(record.data());
    }
    static void Member(const std::u16string& name, uint32_t rank, uint32_t status, uint32_t minutes) {
        Play(294, TextWords(name, 10) + TextWords(name, 10) + TextWords(u"", 10) + TextWords(u"", 32) + " 0 " +
                      std::to_string(minutes) + " 0 " + std::to_string(status) + " " + std::to_string(rank));
    }
};

}  // namespace

TEST_F(GuildGoldenTest, TheRosterMatchesItsGolden) {
    const bool ownSlot = PropGet(PROP_ID_GUILD) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_GUILD, GuCliContextCreate());
    GmContextCreate();
    LoadForms();
    Play(287, "3 19 0 0 0" + TextWords(u"Gu", 16) + TextWords(u"TG", 3) + " 20 0 0 0 0 0 0 0 4 0 0");
    Play(279, "3 19 0 0 0 3");
    Member(u"Lead", 5, 0, 3 * 1440);
    Member(u"Ofa", 4, 1, 0);
    Member(u"Ofb", 4, 0, 90);
    Member(u"Ada", 3, 2, 0);
    Member(u"Bo", 3, 0, 59);
    Member(u"Cy", 3, 0, 0);
    GuildContextGet()->memberCollapsed = 1u << 4;
    const FrameId ground = StartGround();
    Make(ground, GuildRosterProc, nullptr, 0, {10, 10}, {300, 220});
    Settle();
    Check("Ui/GuildRoster", SteadyPicture());
    FrFormShutdown();
    GuildCliClear();
    CpsCacheClear();
    GmContextDestroy();
    if (ownSlot) {
        GuCliContextDestroy(PropGet(PROP_ID_GUILD));
        PropSet(PROP_ID_GUILD, nullptr);
    }
}

TEST_F(GuildGoldenTest, TheStatusPageMatchesItsGolden) {
    const bool ownSlot = PropGet(PROP_ID_GUILD) == nullptr;
    if (ownSlot)
        PropSet(PROP_ID_GUILD, GuCliContextCreate());
    GmContextCreate();
    LoadForms();
    Play(287, "3 19 0 0 0" + TextWords(u"Gu", 16) + TextWords(u"TG", 3) + " 20 0 0 0 0 0 0 0 4 0 0");
    Play(279, "3 19 0 0 0 3");
    Play(302, TextWords(u"Raid tonight at nine. Bring your best gear!", 128) + TextWords(u"Ada", 10));
    const uint32_t day = 46000 | (600u << 16);
    Play(286, std::to_string(day) + TextWords(TextEncodeId(533), 32));
    Play(286, std::to_string(day + 1) + TextWords(TextEncodeId(535), 32));
    Play(286, std::to_string(day + 2) + TextWords(u"\x0001", 32));
    const FrameId ground = StartGround();
    const FrameId page = Make(ground, GuildStatusProc, nullptr, 0, {10, 10}, {300, 220});
    Settle();
    Check("Ui/GuildStatus", SteadyPicture());
    FrameDestroy(page);
    FrFormShutdown();
    GuildCliClear();
    CpsCacheClear();
    GmContextDestroy();
    if (ownSlot) {
        GuCliContextDestroy(PropGet(PROP_ID_GUILD));
        PropSet(PROP_ID_GUILD, nullptr);
    }
}

}  // namespace GuildGoldenTest_cpp

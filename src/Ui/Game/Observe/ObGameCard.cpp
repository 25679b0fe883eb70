// The observer browser's card of the selected game: the teams in their colours with their
// emblems, the map's name and the running time, which moves on by whole minutes.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Observe/ObGameList.h"
#include "Ui/UiMapImage.h"
#include "Ui/UiTabard.h"

namespace {

constexpr uint32_t TEXT_VERSUS = 833, TEXT_UNKNOWN_TEAM = 834, TEXT_RUNNING = 829;
constexpr uint32_t TEAM_TEXT_STYLE = 8, VERSUS_FONT_STYLE = 64, MISSION_TEXT_STYLE = 7;
// Half of MINUTE_MS, so the clock is read about twice for each minute the card counts.
constexpr float TIMER_SECONDS = 30;
constexpr uint32_t MINUTE_MS = 60000;

// One clock for all cards in the process; ObGameCardSetClock swaps it, so card code must read the
// time through this pointer and not call TimeGetMs directly.
uint32_t (*s_nowMs)() = TimeGetMs;

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}
void SetCoded(FrameId text, const char16_t* coded) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

class CObGameCard : public CUiCtlInstance {
public:
    // Whole minutes now on display; valid only together with m_updatedAt, the clock reading from
    // which the next minutes are counted.
    uint32_t m_minutes = 0;
    uint32_t m_updatedAt = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const struct {
            int32_t code;
            uint32_t style;
            const char16_t* name;
        } texts[] = {{OB_CARD_CHILD_TEAM1, TEAM_TEXT_STYLE, u"TxtTeam1"},
                     {OB_CARD_CHILD_TEAM2, TEAM_TEXT_STYLE, u"TxtTeam2"},
                     {OB_CARD_CHILD_VERSUS, VERSUS_FONT_STYLE, u"TxtVersus"},
                     {OB_CARD_CHILD_MISSION, MISSION_TEXT_STYLE, u"TxtMission"},
                     {OB_CARD_CHILD_TIME, 0, u"TxtTime"}};
        for (const auto& t : texts) {
            const FrameId text = FrameCreate(m_frameId, 0, t.code, CtlTextProc, nullptr, t.name);
            // Style 0 in the table means that no style message is sent, so the time text keeps its
            // default font.
            if (t.style)
                CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, t.style);
        }
        SetCoded(Child(OB_CARD_CHILD_VERSUS), TextEncodeId(TEXT_VERSUS));
        for (const auto& [code, name] : {std::pair{OB_CARD_CHILD_TABARD1, u"TabardTeam1"},
                                         std::pair{OB_CARD_CHILD_TABARD2, u"TabardTeam2"}}) {
            const FrameId tabard = FrameCreate(m_frameId, 0, code, UiTabardProc, nullptr, name);
            FrameSetDepth(tabard, -1);
        }
        FrameCreate(m_frameId, 0, OB_CARD_CHILD_IMAGE, UiMapImageProc, nullptr, u"ImgMission");
        FrameApplyForm(m_frameId, u"ObGameCard");
        // A new card has no game yet; its children stay hidden until Show gets the key of a listed
        // game.
        ShowAll(false);
    }

    void ShowAll(bool show) {
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c))
            FrameShow(c, show);
    }

    // Builds the text in two layers: the elapsed time is formatted as coded text from seconds,
    // then put as a parameter into the running text. 75 minutes are passed on as 4500 seconds.
    void ShowTime() {
        CTextWords elapsed;
        TextAppendCodedInto(&elapsed, ConstTimeFormatElapsed(m_minutes * 60));
        SetCoded(Child(OB_CARD_CHILD_TIME), TextEncode(TEXT_RUNNING, TEXT_PARAM_CODED1, elapsed.Ptr(), TEXT_PARAM_END));
    }

    // Fills one side of the card, index 0 or 1. A side the game has no team for gets the
    // unknown-team text, the default colour and no emblem, so a game with one team still shows two
    // sides.
    void Team(const MsnObserveGame& game, uint32_t index) {
        const FrameId name = Child(index ? OB_CARD_CHILD_TEAM2 : OB_CARD_CHILD_TEAM1);
        const FrameId tabard = Child(index ? OB_CARD_CHILD_TABARD2 : OB_CARD_CHILD_TABARD1);
        if (index >= game.teamCount) {
            SetCoded(name, TextEncodeId(TEXT_UNKNOWN_TEAM));
            SetColor(name, OB_ENTRY_COLOR);
            UiTabardRecord none{OB_COLOR_DEFAULT, nullptr};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, &none, nullptr);
            return;
        }
        const MsnObserveTeam& team = game.teams[index];
        SetCoded(name, team.name ? team.name : u"");
        // Colour value 0 gives the name the plain entry colour, while the tabard below takes
        // OB_COLOR_DEFAULT from ObColorId for the same value.
        SetColor(name, team.value ? ConstColorGetArgbLight(ObColorId(team.value)) : OB_ENTRY_COLOR);
        UiTabardRecord record{ObColorId(team.value), team.flag1 ? team.emblem : nullptr};
        FrameSendMsg(tabard, UI_TABARD_MSG_SET, &record, nullptr);
    }

    void Show(uint32_t key) {
        // Key 0 means that no game is selected. The timer has to stop as well, or OnTimer would go
        // on counting minutes for a hidden card.
        if (!key) {
            ShowAll(false);
            FrameKillTimer(m_frameId, OB_CARD_TIMER);
            return;
        }
        const MsnObserveGame* game = MissionCliObserveFind(key);
        // The list shows only listed games; one gone since leaves the card empty.
        if (!game) {
            LogMsgAnsi(LOG_TYPE_ERROR, "ObGameCard: game %u is not listed", key);
            ShowAll(false);
            FrameKillTimer(m_frameId, OB_CARD_TIMER);
            return;
        }
        ShowAll(true);
        m_minutes = ObGameMinutes(*game);
        // Taken together with m_minutes, so that OnTimer adds only the time that passed after this
        // reading.
        m_updatedAt = s_nowMs();
        ShowTime();
        FrameSetTimer(m_frameId, OB_CARD_TIMER, TIMER_SECONDS);
        if (game->teamCount == 1 || game->teamCount == 2) {
            Team(*game, 0);
            Team(*game, 1);
        }
        const ConstMissionRec* map = ConstMissionTryGetClientData(ObGameMap(*game));
        SetCoded(Child(OB_CARD_CHILD_MISSION), map ? TextEncodeId(map->word[GM_MAP_WORD_NAME]) : u"");
        // Without a map record CONST_MAPS is sent in place of a map id, so the image of the game
        // shown before is not simply left standing.
        FrameSendMsg(Child(OB_CARD_CHILD_IMAGE), UI_MAP_IMAGE_MSG_SET_MAP, FrameWord(map ? ObGameMap(*game) : CONST_MAPS),
                     nullptr);
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != OB_CARD_TIMER)
            return;
        const uint32_t now = s_nowMs();
        // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFF000 to
        // 0x0000F000 it gives 65536 ms, which counts as one minute.
        const uint32_t passed = now - m_updatedAt;
        if (passed >= MINUTE_MS) {
            // Adds whole minutes only, and several at once after a late timer: 130000 ms add 2.
            m_minutes += passed / MINUTE_MS;
            ShowTime();
            m_updatedAt = now;
        }
        // The timer is set again on each tick, also when no full minute has passed; without this
        // line the count would depend on the timer repeating by itself.
        FrameSetTimer(m_frameId, OB_CARD_TIMER, TIMER_SECONDS);
    }
};

}  // namespace

// Null puts TimeGetMs back. A card already showing a game keeps its old m_updatedAt, so swap the
// clock before Show if the two clocks do not run on the same time.
void ObGameCardSetClock(uint32_t (*nowMs)()) {
    s_nowMs = nowMs ? nowMs : TimeGetMs;
}

uintptr_t ObGameCardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // The key travels as the value of the data pointer itself, so data must not be
        // dereferenced here; null is key 0 and empties the card.
        case OB_CARD_MSG_SHOW: UiCtlInstanceGet<CObGameCard>(hdr)->Show(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CObGameCard>(hdr, data, result);
}

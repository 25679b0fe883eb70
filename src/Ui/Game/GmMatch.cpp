// The match display: see GmMatch.h.
#include "Ui/Game/GmMatch.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// Introduces the teams of a match with a ring of panels that appear, stay a while and remove
// themselves. GmMatchShow checks the map and the team count and passes the team tokens to a
// GmMatchProc frame, where CreateMatch sorts them by rank and makes one panel for each, with the
// token as its child code. CreateTeam turns that code back into a party, builds the texts and the
// figure, and starts the timer that shows the panel. From then on GmMatchTeamProc runs the panel
// by two timers, and the display follows when its last panel is destroyed.
constexpr uint32_t MATCH_STYLES = 0xa0, TEAM_STYLES = 0x100;
constexpr uint32_t NAME_STYLES = 0x100, TERRITORY_STYLES = 0x80100, RANK_STYLES = 0x100, DOLL_STYLES = 0xf100;
constexpr uint32_t NAME_TEXT_STYLE = 8, TERRITORY_TEXT_STYLE = 7, RANK_TEXT_STYLE = 0;
constexpr uint32_t MAP_KIND_MATCH_A = 3, MAP_KIND_MATCH_B = 12, MAP_KIND_MATCH_C = 16;
constexpr uint32_t PANEL_CLASS_FLAGS = 1;
constexpr uint32_t TERRITORY_NONE = 7;
constexpr uint32_t TEXT_NUMBER = 4;
// Every part of the figure hidden but the emblem's.
constexpr uint32_t DOLL_HIDDEN_PARTS = 0xffffff7f;
constexpr float DOLL_SIZE = 96, TEXT_X = 100, GAP = 4;
constexpr float FADE_IN = 1, FADE_OUT = 0.5f;
constexpr uint32_t FADE_DESTROY = 1;
constexpr uint32_t TIMER_SHOW = 0, TIMER_HIDE = 1;

// Made at the end of CreateMatch and deleted by the destroy message; the layout message reads it
// to place the panels.
struct Match {
    FrameId frameId;
    // Radians between neighbouring panels: four teams give 2 * pi / 4, about 1.57.
    float angleStep;
    float radius;
};

void CreateMatch(FrameId self, void** param, const TArray<uint32_t>* tokens) {
    ASSERTMSG(tokens, "data.createParam");
    const uint32_t count = tokens->Count();
    // The count is a divisor for the angle step below, so an empty list must stop here.
    ASSERTMSG(count, "teamCount");
    FrameSetMouseFlags(self, 0, 0xffffffff);
    // Ranked teams first, best first; rank 0 (none) last.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t partyId = 0;
        MissionCliTeamFromToken((*tokens)[i], 0, &partyId);
        const uint32_t rank = partyId ? MissionCliTeamGetRank(partyId) : 0;
        // Rank 0 becomes the largest number so that it sorts last: ranks 0, 12 and 3 come out as
        // 3, 12, 0. A token without a party is treated in the same way.
        order.emplace_back(rank ? rank : 0xffffffffu, (*tokens)[i]);
    }
    // A stable sort keeps teams of equal rank, and all the unranked ones, in the order of the
    // tokens.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < count; ++i) {
        // With two teams both panels appear together after the first delay. With more, each waits
        // one step longer than the one before, so the best ranked team comes first.
        const float delay = GM_MATCH_FIRST_DELAY + (count > 2 ? GM_MATCH_DELAY_STEP * static_cast<float>(i) : 0);
        // The token becomes the child code, from which CreateTeam reads it back. The delay is a
        // local passed by address, so it has to be read during creation.
        FrameCreate(self, TEAM_STYLES, static_cast<int32_t>(order[i].second), GmMatchTeamProc,
                    const_cast<float*>(&delay), nullptr);
    }
    *param = new Match{self, 2 * std::numbers::pi_v<float> / static_cast<float>(count), GmMatchRadius(count)};
}

void LayoutMatch(FrameId self, const Match& match, const FrameLayoutMsg& msg) {
    // The first child sits at angle 0, where sine is 0 and cosine is 1, so it is centred one
    // radius above the middle. With two teams the second is at pi, one radius below; with four,
    // the second is at the right.
    float angle = 0;
    for (FrameId c = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, c), angle += match.angleStep) {
        Coord2f size{};
        FrameMeasure(&size, c, Coord2f{msg.width, msg.height});
        // Half the panel's size is taken off because the ring gives its centre while FrameSetRect
        // wants its corner.
        const float x = msg.width / 2 + match.radius * std::sin(angle) - size.x / 2;
        const float y = msg.height / 2 + match.radius * std::cos(angle) - size.y / 2;
        FrameSetRect(c, Coord2f{x, y}, size);
    }
}

FrameId MakeText(FrameId self, uint32_t styles, int32_t code, const char16_t* coded, uint32_t textStyle) {
    const FrameId text = FrameCreate(self, styles, code, CtlTextProc, const_cast<char16_t*>(coded), nullptr);
    FrameSetTextStyle(text, textStyle);
    FrameSetMouseFlags(text, 0, 0xffffffff);
    return text;
}

// Builds a panel from its child code. The state of the team is read once, here, so later changes
// to its name, rank or rating do not reach the panel.
void CreateTeam(FrameId self, const float* delay) {
    ASSERTMSG(delay, "data.createParam");
    uint32_t partyId = 0;
    // The display is made from the mission client's own tokens; one that has no team by now
    // is dropped rather than stopping the client.
    if (!MissionCliTeamFromToken(static_cast<uint32_t>(FrameGetChildCode(self)), 0, &partyId) || !partyId) {
        LogMsg(2, u"Match display: no team for token %u", static_cast<uint32_t>(FrameGetChildCode(self)));
        FrameDestroy(self);
        // Leaving here keeps children, broadcasts and timers from being set up on a frame that is
        // being destroyed.
        return;
    }
    FrameSetMouseFlags(self, 0, 0xffffffff);
    FrameAddClass(self, UiCtlTipProc, 0);
    MakeText(self, NAME_STYLES, GM_MATCH_TEAM_CHILD_NAME, MissionCliTeamGetName(partyId), NAME_TEXT_STYLE);
    uint32_t territory = MissionCliTeamGetTerritory(partyId);
    // A team without a territory is shown with the text of TERRITORY_NONE.
    if (!territory)
        territory = TERRITORY_NONE;
    MakeText(self, TERRITORY_STYLES, GM_MATCH_TEAM_CHILD_TERRITORY,
             TextEncodeId(UiGetTerritoryText(static_cast<int32_t>(territory))), TERRITORY_TEXT_STYLE);
    const uint32_t rank = MissionCliTeamGetRank(partyId);
    // The rank is encoded first and then nested as a coded parameter in the line below. The string
    // holds its own copy, so the second TextEncode call cannot disturb it.
    const std::u16string rankText =
        rank ? TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, rank, TEXT_PARAM_END) : TextEncodeId(GM_MATCH_TEXT_UNRANKED);
    uint32_t rating = MissionCliTeamGetRating(partyId);
    // A rating of 0 counts as missing and is replaced, so the line never shows 0 from the client.
    if (!rating)
        rating = GM_MATCH_DEFAULT_RATING;
    const uint32_t line =
        MissionCliGetMapKind() == MAP_KIND_MATCH_C ? GM_MATCH_TEXT_RANK_RATING_16 : GM_MATCH_TEXT_RANK_RATING;
    MakeText(self, RANK_STYLES, GM_MATCH_TEAM_CHILD_RANK,
             TextEncode(line, TEXT_PARAM_CODED1, rankText.c_str(), TEXT_PARAM_NUM1, rating, TEXT_PARAM_END),
             RANK_TEXT_STYLE);

    const FrameId doll = FrameCreate(self, DOLL_STYLES, GM_MATCH_TEAM_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    FrameAddClass(doll, UiCtlPanelProc, PANEL_CLASS_FLAGS);
    FrameSetMouseFlags(doll, 0, 0xffffffff);
    FrameSetRect(doll, Coord2f{0, 0}, Coord2f{DOLL_SIZE, DOLL_SIZE});
    const uint32_t color = MissionCliTeamGetColor(partyId);
    // A team without a colour (id 0) has no backdrop colour.
    const GmDollColour backdrop{color ? ConstColorGetArgb(color) : 0, 1};
    const GmDollView view{1, 1};
    const float opacity = 0;
    FrameSendMsg(doll, GMDOLL_MSG_HIDE_PARTS, FrameWord(DOLL_HIDDEN_PARTS), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, const_cast<GmDollColour*>(&backdrop), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_EMBLEM, const_cast<uint32_t*>(MissionCliTeamGetEmblem(partyId)), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_TEAM_COLOUR, FrameWord(color), nullptr);
    FrameSendMsg(doll, GMDOLL_MSG_VIEW, const_cast<GmDollView*>(&view), nullptr);
    // The figure takes its opacity by message, so it is hidden here separately from the panel;
    // otherwise it could show before the panel does.
    FrameSendMsg(doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&opacity), nullptr);

    FrameSetOpacity(self, 0);
    // Without this broadcast the figure would stay at opacity 0, since the update message is what
    // copies the panel's opacity to it.
    FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
    // The panel stays invisible until this timer fires, which is how the staggered delays take
    // effect.
    FrameSetTimer(self, TIMER_SHOW, *delay);
}

void LayoutTeam(FrameId self, const FrameLayoutMsg& msg) {
    // The texts start at x 100, clear of the 96 wide figure, so they are measured against the
    // width that is left.
    const Coord2f limit{msg.width - TEXT_X, msg.height};
    // Stacks the texts downward from the panel's upper edge, with y growing upward. Heights of 40,
    // 16 and 16 put their lower edges 40, 60 and 80 below that edge, counting a gap of 4 before
    // the second and third.
    float top = GM_MATCH_TEAM_HEIGHT;
    for (const int32_t code : {GM_MATCH_TEAM_CHILD_NAME, GM_MATCH_TEAM_CHILD_TERRITORY, GM_MATCH_TEAM_CHILD_RANK}) {
        const FrameId text = FrameGetChild(self, code);
        // A missing text takes neither height nor gap, so the next one moves up.
        if (!text)
            continue;
        Coord2f size{};
        FrameMeasure(&size, text, limit);
        // A long name is cut to two lines of its font so that it cannot push the other texts out
        // of the panel.
        if (code == GM_MATCH_TEAM_CHILD_NAME)
            size.y = std::min(size.y, 2 * FrameGetFontHeight(text));
        else
            top -= GAP;
        top -= size.y;
        FrameSetRect(text, Coord2f{TEXT_X, top}, size);
    }
}

}  // namespace

float GmMatchRadius(uint32_t teamCount) {
    // Two teams stand 100 from the middle, three or four 200, and five or more 240, which leaves
    // more room between neighbours as the ring fills.
    return teamCount <= 2 ? 100.0f : teamCount <= 4 ? 200.0f : 240.0f;
}

FrameId GmMatchShow(FrameId parent) {
    const uint32_t kind = MissionCliGetMapKind();
    // Both tests are needed: the map must be a game map and its kind one of the three match kinds.
    if (MissionCliGetMap() != MISSION_MAP_GAME ||
        (kind != MAP_KIND_MATCH_A && kind != MAP_KIND_MATCH_B && kind != MAP_KIND_MATCH_C))
        return 0;
    TArray<uint32_t> tokens;
    MissionCliGetTeams(&tokens);
    // A lone team has no opponent to introduce, so nothing is created and the result is 0.
    if (tokens.Count() <= 1)
        return 0;
    // The tokens are a local array passed by address. That is enough because CreateMatch copies
    // each one into a child code and keeps no pointer to the array.
    return FrameCreate(parent, MATCH_STYLES, 0, GmMatchProc, &tokens, nullptr);
}

uintptr_t GmMatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CreateMatch(self, hdr->param, data ? *static_cast<const TArray<uint32_t>* const*>(data) : nullptr);
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<Match*>(*hdr->param);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_LAYOUT:
            // The record is stored after the panels are created and cleared on destroy, so a
            // layout outside that span finds null and is skipped.
            if (const auto* match = static_cast<const Match*>(*hdr->param))
                LayoutMatch(self, *match, *static_cast<const FrameLayoutMsg*>(data));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            // The last panel on its way out ends the display.
            if (static_cast<const FrameNotifyMsg*>(data)->notifyId == FRAME_NOTIFY_DESTROYING &&
                FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0) ==
                    FrameGetRelative(self, FRAME_RELATION_CHILD_LAST, 0))
                FrameFadeOpacity(self, 0, 0, 0, FADE_DESTROY);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMatchTeamProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CreateTeam(self, data ? *static_cast<const float* const*>(data) : nullptr); return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{GM_MATCH_TEAM_WIDTH, GM_MATCH_TEAM_HEIGHT};
            return 0;
        case FRAME_MSG_LAYOUT: LayoutTeam(self, *static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_TIMER:
            switch (static_cast<const FrameTimerMsg*>(data)->timerId) {
                case TIMER_SHOW:
                    FrameFadeOpacity(self, 0, 1, FADE_IN, 0);
                    // The hide timer starts together with the fade-in, so GM_MATCH_TEAM_SECONDS
                    // includes the one second the panel takes to appear.
                    FrameSetTimer(self, TIMER_HIDE, GM_MATCH_TEAM_SECONDS);
                    break;
                // The half second of fading out comes on top of that time, and the panel is
                // destroyed at its end, which notifies the display.
                case TIMER_HIDE: FrameFadeOpacity(self, 1, 0, FADE_OUT, FADE_DESTROY); break;
                default: break;
            }
            return 0;
        case FRAME_MSG_UPDATE:
            // The figure fades with its panel.
            if (const FrameId doll = FrameGetChild(self, GM_MATCH_TEAM_CHILD_DOLL)) {
                // Read at each update, so the figure follows both the fade-in and the fade-out
                // without timers of its own.
                const float opacity = FrameGetOpacity(self);
                FrameSendMsg(doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&opacity), nullptr);
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The title label and the map-name banner: see GmLabel.h.
#include "Ui/Game/GmLabel.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Controls/GmCtlLocation.h"

#include <algorithm>
#include <string>

namespace {

// Shows a label as one frame with two text children and runs its life from three timers.
// GmLabelCreate and GmLabelShowMapEntry fill a FrameRecord and hand it to Create, which sends the
// live labels away before the new frame registers itself. The create message brings the record to
// SetUp, which makes the texts, packs hold and fade into the frame's word and starts the first
// timer; Timer then fades the title in, the subtitle in and the whole frame out. s_live ties these
// together: SetUp adds to it, GmLabelCloseAll empties it and the destroy message removes a label
// that ended by itself.
constexpr uint32_t LABEL_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t TEXT_STYLES = 0x24100;
constexpr uint32_t FADE_DESTROY = 1;
constexpr float GAP = 12;
constexpr float FADE = 2, SUBTITLE_AFTER = 1, SEND_AWAY_FADE = 1;
constexpr uint32_t TIMER_FADE_IN = 0, TIMER_SUBTITLE = 1, TIMER_FADE_OUT = 2;

// The map word of the name, and the map that shows no banner.
constexpr uint32_t MAP_WORD_NAME = 29;
constexpr uint32_t MAP_NO_BANNER = 646;

// What the label frame is made from.
struct FrameRecord {
    // Both texts are borrowed: the strings must stay alive until FrameCreate returns.
    const char16_t* title;
    const char16_t* subtitle;
    uint32_t subtitleStyle;
    uint32_t color;
    float delay, hold, fade;
};

// The labels not sent away yet, ascending.
std::vector<FrameId> s_live;

// Both seconds whole in 16 bits each, kept in the frame's own word.
uint32_t PackSeconds(float hold, float fade) {
    // Hold 6 and fade 2 pack as 6 << 16 | 2, which is 0x60002. Fractions are rounded away and a
    // number above 65535 wraps. Kept this way, the record needs no allocation and the destroy
    // message has nothing to free.
    return (MathRoundToUnsigned(hold) & 0xffff) << 16 | (MathRoundToUnsigned(fade) & 0xffff);
}
float HoldOf(uintptr_t packed) {
    return static_cast<float>(packed >> 16 & 0xffff);
}
float FadeOf(uintptr_t packed) {
    return static_cast<float>(packed & 0xffff);
}

FrameId Create(FrameId parent, int32_t childCode, const FrameRecord& record) {
    // This must come before FrameCreate: SetUp puts the new label into s_live, so closing
    // afterwards would fade the new one out too.
    GmLabelCloseAll();
    return FrameCreate(parent, 0, childCode, GmLabelProc, const_cast<FrameRecord*>(&record), nullptr);
}

bool HasText(const char16_t* coded) {
    return coded && coded[0];
}

void SetUp(FrameId self, void** param, const FrameRecord* record) {
    ASSERTMSG(record, "data.createParam");
    FrameSetMouseFlags(self, 0, 0xffffffff);
    s_live.push_back(self);
    // The destroy message finds its frame by binary search, so the order must hold after each
    // insertion.
    std::sort(s_live.begin(), s_live.end());
    const std::pair<int32_t, const char16_t*> texts[] = {{GM_LABEL_CHILD_TITLE, record->title},
                                                         {GM_LABEL_CHILD_SUBTITLE, record->subtitle}};
    // The subtitle child is made even when its text is null, because Layout asserts that both
    // children exist.
    for (const auto& [code, text] : texts) {
        const FrameId child = FrameCreate(self, TEXT_STYLES, code, CtlTextProc, const_cast<char16_t*>(text), nullptr);
        FrameSetTextStyle(child, code == GM_LABEL_CHILD_TITLE ? GM_LABEL_TEXT_STYLE_TITLE : record->subtitleStyle);
        // The texts are hidden one by one rather than through the frame, so each can fade in at
        // its own time and the frame can later fade both out together.
        FrameSetOpacity(child, 0);
        FrameSendMsg(child, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&record->color), nullptr);
    }
    *param = reinterpret_cast<void*>(uintptr_t{PackSeconds(record->hold, record->fade)});
    FrameSetTimer(self, TIMER_FADE_IN, record->delay);
}

void Layout(FrameId self, const FrameLayoutMsg& msg) {
    const FrameId title = FrameGetChild(self, GM_LABEL_CHILD_TITLE);
    ASSERTMSG(title, "textId");
    const FrameId subtitle = FrameGetChild(self, GM_LABEL_CHILD_SUBTITLE);
    ASSERTMSG(subtitle, "subTextId");
    Coord2f titleSize{}, subtitleSize{};
    FrameMeasure(&titleSize, title, Coord2f{msg.width, msg.height});
    FrameMeasure(&subtitleSize, subtitle, Coord2f{msg.width, msg.height});
    // Centres the two texts as one block. With a height of 600, a title of 40 and a subtitle of
    // 20, the block is 72 high: the subtitle starts at 300 - 36 = 264 and the title at 264 + 20 +
    // 12 = 296. Y grows upward, so the smaller y is the lower line.
    const float subtitleY = msg.height / 2 - (titleSize.y + subtitleSize.y + GAP) / 2;
    FrameSetRect(subtitle, Coord2f{msg.width / 2 - subtitleSize.x / 2, subtitleY}, subtitleSize);
    FrameSetRect(title, Coord2f{msg.width / 2 - titleSize.x / 2, subtitleY + subtitleSize.y + GAP}, titleSize);
}

// Both later timers count from the start of the title's fade, not from its end. With hold 4 and
// fade 2 the title is full after 2 seconds, the subtitle fades in from 1 to 3, and the frame fades
// out from 4 to 6 and is destroyed.
void Timer(FrameId self, uintptr_t packed, uint32_t timerId) {
    switch (timerId) {
        case TIMER_FADE_IN:
            FrameFadeOpacity(FrameGetChild(self, GM_LABEL_CHILD_TITLE), 0, 1, FadeOf(packed), 0);
            FrameSetTimer(self, TIMER_SUBTITLE, SUBTITLE_AFTER);
            FrameSetTimer(self, TIMER_FADE_OUT, HoldOf(packed));
            break;
        case TIMER_SUBTITLE:
            FrameFadeOpacity(FrameGetChild(self, GM_LABEL_CHILD_SUBTITLE), 0, 1, FadeOf(packed), 0);
            break;
        case TIMER_FADE_OUT:
            FrameFadeOpacity(self, 1, 0, FadeOf(packed), FADE_DESTROY);
            break;
        default:
            break;
    }
}

// The subtitle of a location type: a text id, or 0 for none.
uint32_t SubtitleText(uint32_t locationType) {
    // Types that share a text share a case. A type not listed, such as 3 or 4, gets 0, and its
    // banner shows the title alone.
    switch (locationType) {
        case 0: return 819;
        case 1: case 12: case 15: return 23682;
        case 2: case 14: return 23681;
        case 5: case 6: return 31435;
        case 7: return 818;
        case 8: return 1213;
        case 9: return 820;
        case 10: return 32240;
        case 11: return 31434;
        case 13: return 32241;
        case 18: return 71287;
        case 19: return 77605;
        default: return 0;
    }
}

}  // namespace

FrameId GmLabelCreate(FrameId parentFrameId, int32_t childCode, const GmLabelParams& params) {
    // An empty subtitle counts as none, so emphasis without text falls back to the plain style.
    const bool emphasis = params.emphasis && HasText(params.subtitle);
    const FrameRecord record{params.title,
                             params.subtitle,
                             emphasis ? GM_LABEL_TEXT_STYLE_EMPHASIS : GM_LABEL_TEXT_STYLE_PLAIN,
                             params.color,
                             0,
                             params.hold > 0 ? params.hold : GM_LABEL_DEFAULT_HOLD,
                             FADE};
    return Create(parentFrameId, childCode, record);
}

bool GmLabelMapBanner(uint32_t mapId, uint32_t mapKind, const ConstMissionRec& map, uint32_t locationType,
                      GmLabelBanner* banner) {
    const bool anyKind = locationType == 2 || locationType == 14 || locationType == 18;
    // A type 7 map shows a banner as an outpost but not as a game map, while type 2 shows one as
    // either. MAP_NO_BANNER is refused whatever its type. On false the banner is left untouched.
    if ((!anyKind && mapKind != MISSION_MAP_OUTPOST) || mapId == MAP_NO_BANNER)
        return false;
    banner->titleId = map.word[MAP_WORD_NAME];
    banner->subtitleId = SubtitleText(locationType);
    // The client keeps no record of whose hall this is: the hall shows its name alone.
    if (locationType == 4)
        LogMsg(2, u"Map banner: guild hall %u without its guild", mapId);
    return true;
}

FrameId GmLabelShowMapEntry(FrameId parentFrameId) {
    const uint32_t mapId = MissionCliGetMapId();
    const ConstMissionRec* map = ConstMissionTryGetClientData(mapId);
    GmLabelBanner banner{};
    // The null test must stay first, since the call after it dereferences map.
    if (!map || !GmLabelMapBanner(mapId, MissionCliGetMap(), *map, MissionGetLocationType(mapId), &banner))
        return 0;
    // These strings own the encoded texts while the record points into them, so they must live
    // until Create returns.
    const std::u16string title = TextEncodeId(banner.titleId);
    const std::u16string subtitle = banner.subtitleId ? TextEncodeId(banner.subtitleId) : u"";
    const FrameRecord record{title.c_str(), subtitle.empty() ? nullptr : subtitle.c_str(),
                             GM_LABEL_TEXT_STYLE_PLAIN, 0, GM_LABEL_BANNER_DELAY, GM_LABEL_BANNER_HOLD, FADE};
    return Create(parentFrameId, 0, record);
}

void GmLabelCloseAll() {
    // Taking the list away first leaves s_live empty before any fade starts. When a faded label is
    // destroyed later, its destroy message finds no entry and erases nothing.
    const std::vector<FrameId> live = std::move(s_live);
    s_live.clear();
    for (const FrameId label : live) {
        // A timer left running would fade a text back in or start a second fade-out on a label
        // that is already leaving.
        for (const uint32_t timer : {TIMER_FADE_IN, TIMER_SUBTITLE, TIMER_FADE_OUT})
            FrameKillTimer(label, timer);
        FrameFadeOpacity(label, 1, 0, SEND_AWAY_FADE, FADE_DESTROY);
    }
}

const std::vector<FrameId>& GmLabelLive() {
    return s_live;
}

uintptr_t GmLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->styles |= LABEL_STYLES;
            return 0;
        case FRAME_MSG_CREATE:
            // The message data points to the create parameter, which is itself a pointer to the
            // record, hence the double indirection.
            SetUp(self, hdr->param, data ? *static_cast<const FrameRecord* const*>(data) : nullptr);
            break;
        case FRAME_MSG_DESTROY: {
            const auto at = std::lower_bound(s_live.begin(), s_live.end(), self);
            // lower_bound gives the next larger frame when self is absent, so the equality test
            // keeps another label from being erased.
            if (at != s_live.end() && *at == self)
                s_live.erase(at);
            break;
        }
        case FRAME_MSG_LAYOUT:
            Layout(self, *static_cast<const FrameLayoutMsg*>(data));
            break;
        case FRAME_MSG_TIMER:
            Timer(self, reinterpret_cast<uintptr_t>(*hdr->param),
                  static_cast<const FrameTimerMsg*>(data)->timerId);
            break;
        default:
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The factions page: see AttribFactions.h.
#include "Ui/Game/Attributes/AttribFactions.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Attributes/AttribRows.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x20080, CHILD_STYLES = 0x300, NAME_STYLES = 0x80300;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t BAR_SKIN = 6;
constexpr uint32_t TEXT_NONE = 3;
constexpr uint32_t ICON_OPERATION = 7;
constexpr float ICON_SIZE = 32, ICON_GAP = 4;
constexpr uint32_t ROW_FIRST_FACTION = 2;  // always shown, at the front

// Indexed by faction number. The order must match the counters in AttribFactionGetMax and the
// counter messages, which both use the same number.
constexpr AttribFactionInfo kFactions[CHAR_FACTIONS] = {
    {1, 2, 191406, 695},
    {3, 4, 191408, 696},
    {11, 12, 191412, 27708},
    {5, 6, 369945, 95124},
};

// State of one row. The flags start at 0, are set by ATTRIB_ROW_MSG_SET_FLAGS and tell Stack
// whether the row is the first or the last.
struct FactionRow {
    FrameId frameId;
    uint32_t faction;
    uint32_t flags;
};

// The tip builds its text from the faction number on each request, so it shows the total of that
// moment. It answers true to a stat message only for its own faction's total.
class FactionTip : public UiTipContent {
public:
    explicit FactionTip(uint32_t faction) : m_faction(faction) {}
    const char16_t* GetCodedText() override { return AttribFactionTipText(m_faction); }
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        // The range test has to come before the table is indexed; an out-of-range faction still
        // gets a text from AttribFactionTipText.
        return hdr->msgId == UI_MSG_STAT_CHANGED && m_faction < CHAR_FACTIONS &&
               FrameWordOf(data) == kFactions[m_faction].totalStat;
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        // Static because the caller receives a pointer to it and uses it after the return.
        static const uint32_t ids[] = {UI_MSG_STAT_CHANGED};
        *count = 1;
        return ids;
    }

private:
    uint32_t m_faction;
};

// The live part must stay the first member: MakeTip receives a pointer to it and casts that back
// to the whole struct.
struct FactionTipParam {
    UiTipLiveParam live;
    uint32_t faction;
};

UiTipContent* MakeTip(const UiTipLiveParam* param) {
    return new FactionTip(reinterpret_cast<const FactionTipParam*>(param)->faction);
}

// Faction 2 is left out because its row shows anyway; points earned with it alone do not bring up
// the others.
bool ShowsEveryRow() {
    return MissionCliGetMapRegion() == ATTRIB_FACTION_MAP_REGION || CharCliGetStat(kFactions[0].totalStat) ||
           CharCliGetStat(kFactions[1].totalStat) || CharCliGetStat(kFactions[3].totalStat);
}

// Sets which rows show, then their order, then their first and last flags. The flag pass comes
// last because those flags depend on the two steps before it.
void VisibilityPass(FrameId page) {
    const FrameId list = AttribFactionsGetItems(page);
    const bool every = ShowsEveryRow();
    for (uint32_t faction = 0; faction < CHAR_FACTIONS; ++faction) {
        // Item code and show flag. With no totals for factions 0, 1 and 3, and outside the faction
        // region, only the pair for faction 2 carries a 1.
        const uintptr_t pair[2] = {faction, faction == ROW_FIRST_FACTION || every};
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<uintptr_t*>(pair), nullptr);
    }
    // The rows were added as 0, 1, 2, 3, so this gives 2, 0, 1, 3. Repeating it on a later pass
    // changes nothing.
    CtlFrameListMoveItem(list, ROW_FIRST_FACTION, CTL_FRAMELIST_REL_FIRST, 0);
    AttribRowsFlagPass(list);
}

// Reads both the points and the maximum afresh, so a change of either can call it. With 1500 of
// 5000 the text gets 1500 as its first number and 5000 as its second.
void FillBar(const FactionRow& row) {
    const FrameId bar = FrameGetChild(row.frameId, ATTRIB_FACTION_CHILD_BAR);
    const uint32_t current = CharCliGetStat(kFactions[row.faction].currentStat);
    const uint32_t maximum = AttribFactionGetMax(row.faction);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAXIMUM, FrameWord(maximum), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, FrameWord(current), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(ATTRIB_FACTION_TEXT_BAR, TEXT_PARAM_NUM1, current, TEXT_PARAM_NUM2,
                                                  maximum, TEXT_PARAM_END)),
                 nullptr);
}

void CreateIcon(FrameId row, uint32_t art) {
    const FrameId icon = FrameCreate(row, 0, ATTRIB_FACTION_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    HGrMaterial material = FrModelCreateArtMaterial(UiArtName(art), ICON_OPERATION, 0);
    CtlImgSetImage(icon, material, Coord2f{1, 1}, Coord2f{1, 1}, Coord2f{0, 0});
    // Gives up the handle made here once the image control has been given the material.
    HandleCloseSafe(material);
}

// The row's pieces from the top; with occupied, measured instead of placed.
void Stack(const FactionRow& row, float width, float height, Coord2f* occupied) {
    // Layout and measuring run through the same steps, so the height a row asks for is the one it
    // fills.
    CAttribRowStack stack(row.frameId, width, height, occupied);
    if (!(row.flags & ATTRIB_ROW_FIRST))
        stack.Gap(ATTRIB_ROW_GAP);
    // The upper edge, which comes down as pieces take up height; the distance to its later value
    // is the height used so far.
    const float top = stack.Margins().y1;
    FrameMarginsParams icon{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT,
                            ICON_SIZE, ICON_SIZE, 0, 0, 0, 0};
    // The icon takes width but no height, so the name and the bar stack up beside it instead of
    // below.
    stack.Place(ATTRIB_FACTION_CHILD_ICON, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &icon);
    FrameMarginsShrink(ICON_GAP, FRAME_MARGINS_LEFT, &stack.Margins());
    constexpr uint32_t STACK = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
    stack.Place(ATTRIB_FACTION_CHILD_NAME, STACK);
    stack.Place(ATTRIB_FACTION_CHILD_BAR, STACK);
    // Fills up to the icon's height so that the divider clears the icon. A name and bar of 26
    // together add a gap of 6; at 40 the difference is negative and the gap becomes 0.
    stack.Gap(std::max(0.0f, ICON_SIZE - (top - stack.Margins().y1)));
    // The last row has nothing to be divided from.
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        stack.Gap(ATTRIB_ROW_GAP);
        stack.Place(ATTRIB_FACTION_CHILD_DIVIDER, STACK);
    }
    // The reported height does not drop below that of the icon.
    if (occupied)
        occupied->y = std::max(occupied->y, ICON_SIZE);
}

}  // namespace

const AttribFactionInfo& AttribFactionGetInfo(uint32_t faction) {
    ASSERTMSG(faction < CHAR_FACTIONS, "m_charFaction < CHAR_FACTIONS");
    return kFactions[faction];
}

uint32_t AttribFactionGetMax(uint32_t faction) {
    // The default takes faction 3 and also anything above, without an assertion.
    switch (faction) {
        case 0: return CharCliGetFactionCounter0();
        case 1: return CharCliGetFactionCounter1();
        case 2: return CharCliGetFactionCounter2();
        default: return CharCliGetFactionCounter3();
    }
}

const char16_t* AttribFactionTipText(uint32_t faction) {
    if (faction >= CHAR_FACTIONS)
        return TextEncodeId(TEXT_NONE);
    return TextEncode(kFactions[faction].tipText, TEXT_PARAM_NUM1, CharCliGetStat(kFactions[faction].totalStat),
                      TEXT_PARAM_END);
}

// Works only once the page's creation has made the view.
FrameId AttribFactionsGetItems(FrameId page) {
    return CtlViewGetPage(FrameGetChild(page, ATTRIB_FACTIONS_CHILD_VIEW));
}

uintptr_t AttribFactionsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The slot holds the page's own frame id as a mark that creation has run. Nothing is
            // allocated, so destruction just clears it.
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = FrameWord(self);
            static const CtlViewPageDesc kPage{0, CtlFrameListProc, nullptr};
            const FrameId view = FrameCreate(self, VIEW_STYLES, ATTRIB_FACTIONS_CHILD_VIEW, UiCtlViewProc,
                                             const_cast<CtlViewPageDesc*>(&kPage), nullptr);
            FrameAddClass(view, UiCtlPanelProc, 0);
            const FrameId list = CtlViewGetPage(view);
            // The faction serves both as item code and as the row's create parameter, which lets
            // VisibilityPass address a row by its number.
            for (uint32_t faction = 0; faction < CHAR_FACTIONS; ++faction)
                CtlFrameListAddItem(list, 0, static_cast<int32_t>(faction), AttribFactionRowProc, FrameWord(faction));
            // Needs the four rows in place, since it shows and moves them by item code.
            VisibilityPass(self);
            FrameRegisterBroadcast(self, UI_MSG_STAT_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case UI_MSG_STAT_CHANGED: {
            ASSERTMSG(*hdr->param, "ptr");
            const uint32_t stat = FrameWordOf(data);
            // These are the totals ShowsEveryRow reads. Faction 2's cannot alter which rows show,
            // so it is not tested.
            if (stat == kFactions[0].totalStat || stat == kFactions[1].totalStat || stat == kFactions[3].totalStat)
                VisibilityPass(self);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(FrameGetChild(self, ATTRIB_FACTIONS_CHILD_VIEW), Coord2f{0, 0}, Coord2f{msg.width, msg.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t AttribFactionRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* row = hdr->param ? static_cast<FactionRow*>(*hdr->param) : nullptr;
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!row, "!*hdr.param");
            // The create parameter is the number itself, not a pointer to it.
            const uint32_t faction = FrameWordOf(*static_cast<void* const*>(data));
            // The lookup asserts the range before the row is allocated; FillBar later indexes the
            // table with the stored number unchecked.
            const AttribFactionInfo& info = AttribFactionGetInfo(faction);
            row = new FactionRow{self, faction, 0};
            *hdr->param = row;
            const FrameId name = FrameCreate(self, NAME_STYLES, ATTRIB_FACTION_CHILD_NAME, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(ConstCharGetFactionName(faction))),
                                             nullptr);
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&NAME_COLOR), nullptr);
            const FrameId bar =
                FrameCreate(self, CHILD_STYLES, ATTRIB_FACTION_CHILD_BAR, UiCtlProgressStatProc, nullptr, nullptr);
            FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
            FrameSendMsg(bar, UI_CTL_PROGRESS_STAT_MSG_SET_SKIN, FrameWord(BAR_SKIN), nullptr);
            CreateIcon(self, info.iconArt);
            FrameSetTipPlacement(self, 10, 3, Coord2f{0, 0});
            FactionTipParam tip{{MakeTip}, faction};
            FrameSetTip(self, 0, UiTipLiveProc, &tip, sizeof tip);
            AttribRowCreateDivider(self, ATTRIB_FACTION_CHILD_DIVIDER);
            // Has to follow the creation of the bar, which it finds by child code.
            FillBar(*row);
            FrameRegisterBroadcast(self, UI_MSG_STAT_CHANGED);
            for (uint32_t i = 0; i < CHAR_FACTIONS; ++i)
                FrameRegisterBroadcast(self, UI_MSG_FACTION_COUNTER_0 + i);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = nullptr;
            break;
        case ATTRIB_ROW_MSG_SET_FLAGS:
            AttribRowSetFlags(self, &row->flags, FrameWordOf(data), ATTRIB_FACTION_CHILD_DIVIDER);
            return 0;
        // The bar depends on the points held. A change of the total matters to the tip, which
        // watches for it itself.
        case UI_MSG_STAT_CHANGED:
            if (FrameWordOf(data) == kFactions[row->faction].currentStat)
                FillBar(*row);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            Stack(*row, msg.width, msg.height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            // The same stacking, but passing the size makes it measure and leave the children in
            // place.
            Stack(*row, msg.width, msg.height, msg.size);
            return 0;
        }
        default:
            // The message number depends on the row, so it cannot be a case label. The row of
            // faction 2 answers UI_MSG_FACTION_COUNTER_0 + 2, a change of its maximum.
            if (row && hdr->msgId == UI_MSG_FACTION_COUNTER_0 + row->faction) {
                FillBar(*row);
                return 0;
            }
            if (hdr->msgId > UI_MSG_FACTION_COUNTER_0 && hdr->msgId < UI_MSG_FACTION_COUNTER_0 + CHAR_FACTIONS)
                return 0;
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

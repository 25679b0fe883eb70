/*
 * Lists the skills named in character loss broadcasts, one row per skill, with a popping icon, a
 * name and a hit count. CMonitor receives the loss and adds it to the skill's row, or else fills a
 * free row, appends one if the height permits, or takes over the oldest. It drives the rows
 * through item messages, so GmDmgMonitorItemProc is the link to CItem. Each CItem ages on the
 * prepare broadcast, fades out and then sets its skill id to 0, which marks it free while its
 * frame stays in the list.
 */
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/Help/HelpGuide.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmEffectFloater.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"

#include <vector>

namespace {

constexpr uint32_t MSG_GET_HITS = 120;
constexpr uint32_t ALL_MOUSE = 0xFFFFFFFF, HOVER_ONLY = 0x10;
constexpr uint32_t NAME_COLOR = 0xFFFF8080, NAME_FONT_STYLE = 16;
constexpr uint32_t CHILD_STYLES = 0x100, COUNT_STYLES = 0x8101;
constexpr uint32_t STATUS_DEAD = 0x10;
constexpr float ICON = 32, NAME_MIN_WIDTH = 100, COUNT_WIDTH = 25, FADED = 0.05f;
constexpr int32_t CHILD_ICON = 0, CHILD_NAME = 1, CHILD_COUNT = 2;
constexpr uint32_t SIDE_LEFT = 4, SIDE_RIGHT = 8;
constexpr uint32_t FADE_AT_ONCE = 4;

// The icon's pop: held at the icon's centre while it grows from 8 to 48 pixels and
// settles at 32.
constexpr GmEffectFloaterKey OPACITY_KEYS[] = {{0, 0, {1, 0}}};
// The point 16, 16 is half of ICON, and the last scale key equals ICON; a change of icon size has
// to reach both tables.
constexpr GmEffectFloaterKey POSITION_KEYS[] = {
    {0, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},     {0.05f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},
    {0.1f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},  {0.15f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},
    {0.2f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},  {0.25f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},
    {0.3f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},  {0.35f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},
    {0.4f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},  {0.45f, GM_EFFECT_FLOATER_EASE_IN, {16, 16}},
};
constexpr GmEffectFloaterKey SCALE_KEYS[] = {
    {0, 0, {8, 0}}, {0.05f, GM_EFFECT_FLOATER_EASE_IN, {48, 0}}, {0.1f, GM_EFFECT_FLOATER_EASE_IN, {32, 0}}};

template <class T>
T Get(FrameId item, uint32_t msg) {
    // Zeroed first, so an item that doesn't answer reads as age 0 or as an empty record.
    T value{};
    FrameSendMsg(item, msg, nullptr, &value);
    return value;
}

class CItem : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create data points to the parameter, which is itself the record's address, hence the
        // double pointer. Set copies the record, so the caller's may be a local.
        const auto* record = *static_cast<const GmDmgRecord* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        // Only the two texts are made here. The icon belongs to the current skill and is made anew
        // in Set.
        for (int32_t code : {CHILD_NAME, CHILD_COUNT}) {
            const FrameId text =
                FrameCreate(m_frameId, code == CHILD_COUNT ? COUNT_STYLES : CHILD_STYLES, code, CtlTextProc, nullptr,
                            nullptr);
            FrameSetMouseFlags(text, 0, ALL_MOUSE);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&NAME_COLOR), nullptr);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{NAME_FONT_STYLE}),
                         nullptr);
        }
        FrameShow(FrameGetChild(m_frameId, CHILD_COUNT), 0);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_PREPARE);
        Set(*record);
    }
    void Reset() {
        // Starts at 1 because the record that takes the row over is its first hit. The count text
        // is still the old one until the Set that follows rewrites it.
        m_hits = 1;
        FrameShow(FrameGetChild(m_frameId, CHILD_COUNT), 0);
    }
    void AddHit() {
        ++m_hits;
        SetCount();
        // The count appears from the second hit on; a single hit shows no number.
        FrameShow(FrameGetChild(m_frameId, CHILD_COUNT), 1);
    }
    void SetCount() {
        FrameSendMsg(FrameGetChild(m_frameId, CHILD_COUNT), CTL_TEXT_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(TextEncode(GM_DMG_TEXT_COUNT, TEXT_PARAM_NUM1, m_hits, TEXT_PARAM_END)),
                     nullptr);
    }
    void Set(const GmDmgRecord& record) {
        // Brings back a row that was fading, and with the age set to 0 it gets its full time
        // again. Repeated hits pass through here too, so they keep a row alive.
        FrameFadeOpacity(m_frameId, 1, 1, GM_DMG_FADE_SECONDS, FADE_AT_ONCE);
        m_age = 0;
        m_record = record;
        const ConstSkillRec* skill = ConstSkillGet(record.skillId);
        const char16_t* name = TextEncodeId(skill ? skill->word[GM_SKILL_WORD_NAME] : TEXT_ID_NONE);
        // The old icon goes first because its successor uses the same child code. Building a new
        // one on each hit also replays the pop.
        if (const FrameId old = FrameGetChild(m_frameId, CHILD_ICON))
            FrameDestroy(old);
        GmEffectFloaterCreate create{};
        create.model = GmEffectCreateSkillModel(record.skillId);
        create.rect[2] = create.rect[3] = 1;
        create.baseScale[0] = create.baseScale[1] = 1;
        create.opacity = OPACITY_KEYS, create.opacityCount = 1;
        create.position = POSITION_KEYS, create.positionCount = 10;
        create.scale = SCALE_KEYS, create.scaleCount = 3;
        const FrameId icon = FrameCreate(m_frameId, CHILD_STYLES, CHILD_ICON, GmEffectFloaterProc, &create, nullptr);
        // The floater has been created by now, so this function gives up its own handle; a null
        // model has nothing to close.
        if (create.model)
            HandleClose(create.model);
        FrameSendMsg(FrameGetChild(m_frameId, CHILD_NAME), CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(name),
                     nullptr);
        TipSkillMsgCreate tip{record.skillId, 0, TIP_SKILL_POWER_DEFAULT, 0, 0};
        FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
        FrameSetMouseFlags(icon, HOVER_ONLY, ALL_MOUSE);
        SetCount();
        // The new icon has no place yet, so the row must be laid out again even if its size is
        // unchanged.
        FrameInvalidateLayout(m_frameId);
    }
    void OnFramePrepare(void* data) override {
        // The age grows before the checks below, so time spent dead or hovering still counts. A
        // row already past its limit starts to fade at the first prepare after the hold ends.
        m_age += data ? *static_cast<const float*>(data) : 0.0f;
        if (!MissionCliIsObserver()) {
            AvCharStatRecord stats{};
            if (const uint32_t own = CharCliAgentGetControlled()) {
                AvCharGetStats(own, &stats);
                if (stats.status & STATUS_DEAD)
                    return;  // rows hold while the player is dead
            }
        }
        const FrameId icon = FrameGetChild(m_frameId, CHILD_ICON);
        // Pointing at the icon holds the row: no fade is started and the record isn't freed while
        // its tip may be read.
        if (icon && FrameGetHovered() == icon)
            return;
        if (m_age > GM_DMG_ROW_SECONDS)
            FrameFadeOpacity(m_frameId, 1, 0, GM_DMG_FADE_SECONDS, 0);
        // Skill id 0 is what OnDamage looks for in a free row. Waiting until the row is nearly
        // invisible keeps it from being reused in plain sight.
        if (FrameGetOpacity(m_frameId) < FADED)
            m_record.skillId = 0;
        FrameInvalidate(m_frameId);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width, h = layout.height;
        if (!w || !h)
            return;
        Coord2f origin{};
        FrameMapPoint(&origin, FrameGetParent(m_frameId), Coord2f{0, 0}, 0);
        // Rows that end in the last quarter of the screen are mirrored. On a 1600 wide screen the
        // limit is 1200: a list at 1000 with 250 wide rows ends at 1250 and puts its icons on the
        // right.
        const bool right = origin.x + w > 0.75f * FrameGetScreenSize().x;
        const uint32_t side = right ? SIDE_RIGHT : SIDE_LEFT;
        const uint32_t edge = right ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT;
        if (right)
            FrameSetTipPlacement(m_frameId, 12, 12, Coord2f{-ICON, 0});
        else
            FrameSetTipPlacement(m_frameId, 10, 10, Coord2f{ICON, 0});
        FrameRect margins{0, 0, w, h};
        // Half a text line is the gap. At font height 16 the row is 40 high, and taking 8 off the
        // bottom leaves exactly the 32 of the icon.
        const float g = FrameGetFontHeight(m_frameId) / 2;
        FrameMarginsShrink(g, FRAME_MARGINS_BOTTOM, &margins);
        if (const FrameId icon = FrameGetChild(m_frameId, CHILD_ICON)) {
            FrameMarginsParams p{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, ICON, ICON, 0, 0, 0, 0};
            FramePlaceInMargins(icon, side | FRAME_MARGINS_TOP, &margins, &p);
        }
        FrameMarginsShrink(g + ICON, edge, &margins);
        FrameMarginsParams count{FrameMarginsParams::INPUT_MIN_WIDTH, COUNT_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(m_frameId, CHILD_COUNT), side | 0x82, &margins, &count);
        FrameMarginsShrink(2 * g, edge, &margins);
        const FrameId name = FrameGetChild(m_frameId, CHILD_NAME);
        // With font height 16 the two side shrinks take 40 and 16, so a row 150 wide leaves at
        // most 94 and hides its name. Visibility is set on each layout, so widening the row brings
        // the name back.
        const bool fits = margins.x1 - margins.x0 >= NAME_MIN_WIDTH;
        FrameShow(name, fits ? 1 : 0);
        if (fits)
            FramePlaceInMargins(name, side | 2, &margins, nullptr);
    }
    void OnMeasure(void* data) override {
        // The height uses the same formula as the monitor's own fit tests; if they differed, the
        // monitor would add too many rows or too few.
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        *m.size = Coord2f{-1, GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId))};
    }

    // Seconds since the last Set, which decide both the fade and which row is taken over first.
    float m_age = 0;
    uint32_t m_hits = 1;
    // A skill id of 0 marks the row as free.
    GmDmgRecord m_record{};
};

class CMonitor : public CUiCtlInstance {
public:
    void OnCreate(void* /*data*/) override {
        FrameSetMouseFlags(m_frameId, 0, ALL_MOUSE);
        FrameRegisterBroadcast(m_frameId, UI_MSG_AV_CHAR_LOSS);
        m_list = FrameCreate(m_frameId, 0, 0, CtlFrameListProc, nullptr, nullptr);
        FrameSetMouseFlags(m_list, 0, ALL_MOUSE);
    }
    // A removed row can still be among the children while it is being destroyed, and must be
    // neither counted nor given a new skill.
    std::vector<FrameId> Items() const {
        std::vector<FrameId> items;
        for (FrameId c = FrameGetRelative(m_list, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_list, FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c))
                items.push_back(c);
        return items;
    }
    void OnDamage(const AvUiCharLoss& loss) {
        // The value is the skill id here. Zero has to be refused, as it would match the free rows
        // and be taken for a repeated hit.
        if (!loss.value) {
            LogMsg(LOG_TYPE_DEBUG, u"GmDmgMonitor: a loss without a skill is not listed");
            return;
        }
        GmHelpGuideNoteSkill(loss.value);
        // The loss can come with either sign; its magnitude is kept, so that sums only grow.
        const GmDmgRecord record{static_cast<uint32_t>(loss.amount < 0 ? -loss.amount : loss.amount), loss.value};
        const std::vector<FrameId> items = Items();
        FrameId free = 0;
        // The search goes on after the first free row, because a later one may already show this
        // skill and would otherwise get a duplicate.
        for (FrameId item : items) {
            const auto data = Get<GmDmgRecord>(item, GMDMGMONITOR_ITEM_MSG_GET_DATA);
            if (data.skillId == record.skillId) {
                // Hits of 30 and 45 leave 75 in the record. Set writes the old count first; the
                // add message then raises it, writes it again and shows it.
                GmDmgRecord sum{data.damage + record.damage, record.skillId};
                FrameSendMsg(item, GMDMGMONITOR_ITEM_MSG_SET_DATA, &sum, nullptr);
                FrameSendMsg(item, GMDMGMONITOR_ITEM_MSG_ADD_HIT, nullptr, nullptr);
                return;
            }
            if (!free && !data.skillId)
                free = item;
        }
        GmDmgRecord set = record;
        if (free) {
            // Reset comes before the data, since Set writes the count text and would show the
            // previous skill's hits.
            FrameSendMsg(free, GMDMGMONITOR_ITEM_MSG_RESET, nullptr, nullptr);
            FrameSendMsg(free, GMDMGMONITOR_ITEM_MSG_SET_DATA, &set, nullptr);
            return;
        }
        const float row = GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId));
        // With rows of 40 in a height of 130 a third row needs 120 and is added, while a fourth
        // needs 160 and isn't. Before the first layout the height is 0, so no row is added.
        if (static_cast<float>(items.size() + 1) * row <= m_height) {
            // The code counts up and isn't reused, so a new row can't clash with one still being
            // destroyed.
            CtlFrameListAddItem(m_list, 0, m_nextCode++, GmDmgMonitorItemProc, &set);
            return;
        }
        FrameId oldest = 0;
        // Starts below zero so that a row of age 0 still qualifies. On equal ages the earlier row
        // is taken.
        float age = -1;
        for (FrameId item : items) {
            const auto a = Get<float>(item, GMDMGMONITOR_ITEM_MSG_GET_AGE);
            if (a > age)
                oldest = item, age = a;
        }
        if (!oldest)
            return;  // too low for a single row
        FrameSendMsg(oldest, GMDMGMONITOR_ITEM_MSG_RESET, nullptr, nullptr);
        FrameSendMsg(oldest, GMDMGMONITOR_ITEM_MSG_SET_DATA, &set, nullptr);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (!layout.width || !layout.height)
            return;
        m_width = layout.width, m_height = layout.height;
        FrameSetRect(m_list, Coord2f{0, 0}, Coord2f{m_width, m_height});
        const float row = GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId));
        // Keeps the whole rows plus one: a height of 130 and rows of 40 give 3 + 1 = 4. Surplus
        // rows are removed from the end, whatever their age.
        const auto keep = static_cast<size_t>(m_height / row) + 1;
        std::vector<FrameId> items = Items();
        while (items.size() > keep) {
            FrameSendMsg(m_list, CTL_FRAMELIST_MSG_REMOVE_ITEM,
                         reinterpret_cast<void*>(static_cast<intptr_t>(FrameGetChildCode(items.back()))), nullptr);
            // The local list is shortened by hand; the loop ends by this, not by when the frame
            // list carries out the removal.
            items.pop_back();
        }
    }

    FrameId m_list = 0;
    // Set by OnLayout from the last non-zero size; OnDamage measures its room against the height.
    float m_width = 0, m_height = 0;
    int32_t m_nextCode = 0;
};

}  // namespace

float GmDmgMonitorRowHeight(float fontHeight) {
    // The 32 is the icon's side and has to match ICON, which OnLayout relies on when it cuts half
    // a font height off the row.
    return fontHeight / 2 + 32;
}

FrameId GmDmgMonitorList(FrameId monitor) {
    return FrameGetChild(monitor, 0);
}

uint32_t GmDmgMonitorItemHits(FrameId item) {
    return Get<uint32_t>(item, MSG_GET_HITS);
}

uintptr_t GmDmgMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Taken before the instance procedure, which has no handler for this broadcast; the other
    // messages go on to it.
    if (hdr->msgId == UI_MSG_AV_CHAR_LOSS) {
        UiCtlInstanceGet<CMonitor>(hdr)->OnDamage(*static_cast<const AvUiCharLoss*>(data));
        return 0;
    }
    return UiCtlInstanceProc<CMonitor>(hdr, data, result);
}

uintptr_t GmDmgMonitorItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case MSG_GET_HITS: *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CItem>(hdr)->m_hits; return 0;
        case GMDMGMONITOR_ITEM_MSG_RESET: UiCtlInstanceGet<CItem>(hdr)->Reset(); return 0;
        case GMDMGMONITOR_ITEM_MSG_GET_AGE: *static_cast<float*>(result) = UiCtlInstanceGet<CItem>(hdr)->m_age; return 0;
        // Copies the record out, so the monitor can compare and add up without touching the row's
        // own state.
        case GMDMGMONITOR_ITEM_MSG_GET_DATA:
            *static_cast<GmDmgRecord*>(result) = UiCtlInstanceGet<CItem>(hdr)->m_record;
            return 0;
        case GMDMGMONITOR_ITEM_MSG_ADD_HIT: UiCtlInstanceGet<CItem>(hdr)->AddHit(); return 0;
        case GMDMGMONITOR_ITEM_MSG_SET_DATA:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CItem>(hdr)->Set(*static_cast<const GmDmgRecord*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CItem>(hdr, data, result);
}

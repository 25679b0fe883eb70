/*
 * Builds and lays out a skill's tooltip: a title, a row of icons for the stats the skill really
 * has, and a description below. Creation copies the request, makes the children and lets
 * UpdateText compose the description. Later broadcasts come through the frame procedure to
 * OnMessage, which composes it again only if the change can affect this skill. Layout and
 * measuring find the icons by using the stat type as child code, so a stat that was not created is
 * simply skipped, and both must use the same gaps.
 */
#include "Ui/Game/GmTipSkill.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"

#include <algorithm>

namespace {

constexpr int32_t CHILD_STAT_TERM = 10;
// The stat icons in the order they stand in the row.
constexpr uint32_t STAT_ORDER[] = {6, 5, 1, 3, 9, 4, 7};
constexpr uint32_t TITLE_COLOR = 0xFFFFEAB8, DESCRIPTION_COLOR = 0xFFF0F0F0;
constexpr uint32_t TEXT_LINE_BREAK = 7, TEXT_HINT_DISABLE_AI = 54515, TEXT_HINT_ENABLE_AI = 56680;
constexpr uint32_t KEY_SKILL_AI_TOGGLE = 208;
constexpr float STAT_MIN_WIDTH = 35, STAT_OVERLAP = 4, DESCRIPTION_GAP = 5, MEASURE_WIDTH = 200, TITLE_GAP = 2;
// RECHARGE_NONE in the recharge word hides that icon just as 0 does. STAT_VALUE_MARK is compared
// with the whole word, not tested as a bit.
constexpr uint32_t RECHARGE_NONE = 0x7FFFFFFF, STAT_VALUE_MARK = 0x20000;

// Takes byte index of a word, counted from the lowest: Byte(0x00031905, 1) is 0x19. The index must
// be 0 to 3, as a shift by 32 is undefined. The shift binds tighter than the mask, so no more
// parentheses are needed.
uint32_t Byte(uint32_t word, uint32_t index) {
    return word >> (8 * index) & 0xFF;
}

// Decides which icons OnCreate makes. Each type in STAT_ORDER needs a case here, since an unknown
// type counts as absent.
bool HasStat(uint32_t skillId, uint32_t statType) {
    const ConstSkillRec* rec = ConstSkillGet(skillId);
    const uint32_t costs = rec->word[GM_SKILL_WORD_COSTS];
    switch (statType) {
        case 1: return ChCliSkillGetMaxAdrenaline(skillId) != 0;
        // This byte is an index into the energy table, so the value looked up is tested and not
        // the byte itself.
        case 3: return *ConstSkillGetEnergy(Byte(costs, 1)) != 0;
        case 4: return Byte(costs, 2) != 0;
        // Needs both a value in the lowest byte and bit 0 of the flags word; the byte alone does
        // not bring up the icon.
        case 9: return Byte(costs, 0) != 0 && (rec->word[GM_SKILL_WORD_FLAGS] & 1);
        case 6: return rec->word[GM_SKILL_WORD_RECHARGE] != 0 && rec->word[GM_SKILL_WORD_RECHARGE] != RECHARGE_NONE;
        case 5: return GmSkGetActivationTime(skillId) != 0;
        case 7: return rec->word[GM_SKILL_WORD_VALUES + 4] == STAT_VALUE_MARK;
        default: return false;
    }
}

class CTipSkill : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* create = *static_cast<const TipSkillMsgCreate* const*>(data);
        ASSERTMSG(create, "msg.createParam");
        // Copied because UpdateText and OnMessage need the request long after the create message
        // has ended.
        m_create = *create;
        ASSERTMSG(m_create.skillId, "m_skillId");
        const FrameId title = FrameCreate(m_frameId, 0, TIP_SKILL_CHILD_TITLE, CtlTextMlProc,
                                          const_cast<char16_t*>(TextEncodeId(
                                              ConstSkillGet(m_create.skillId)->word[GM_SKILL_WORD_NAME])),
                                          nullptr);
        FrameSendMsg(title, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&TITLE_COLOR), nullptr);
        FrameSetMouseFlags(title, 0, ~0u);
        // Icons are made only for stats the skill has. Layout and measuring rely on this: for them
        // a missing child means no such stat.
        for (uint32_t stat : STAT_ORDER) {
            if (!HasStat(m_create.skillId, stat))
                continue;
            // The stat type doubles as the child code, so it must stay below 10 to keep clear of
            // the description at 11 and the title at 12.
            ASSERTMSG(static_cast<int32_t>(stat) < CHILD_STAT_TERM, "childCode < CHILD_STAT_TERM");
            // Lives for this pass of the loop only, so the icon has to take what it needs while it
            // is being created.
            GmCtlSkStatCreate record{m_create.skillId, stat};
            FrameSetMouseFlags(FrameCreate(m_frameId, 0x300, static_cast<int32_t>(stat), GmCtlSkStatProc, &record, nullptr),
                               0, ~0u);
        }
        // Created without text, unlike the title: the title stays fixed, while UpdateText replaces
        // the description whenever its inputs change.
        const FrameId description =
            FrameCreate(m_frameId, 0, TIP_SKILL_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        FrameSendMsg(description, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&DESCRIPTION_COLOR), nullptr);
        FrameSetMouseFlags(description, 0, ~0u);
        // Attribute and title changes matter only when the level comes from the agent; the default
        // range and a given level do not depend on one. The preference below affects all three.
        if (m_create.powerType == TIP_SKILL_POWER_AGENT) {
            FrameRegisterBroadcast(m_frameId, UI_MSG_ATTRIB_CHANGED);
            FrameRegisterBroadcast(m_frameId, UI_MSG_TITLE_CHANGED);
        }
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        UpdateText();
    }

    // Composes the whole description afresh, hint included, and hands it to the child. It needs
    // the description child, so OnCreate calls it last.
    void UpdateText() {
        const uint32_t skill = m_create.skillId;
        const char16_t* text = nullptr;
        switch (m_create.powerType) {
            case TIP_SKILL_POWER_AGENT: text = GmSkGetDescription(skill, GmSkGetAttributeLevel(skill, m_create.agentId)); break;
            case TIP_SKILL_POWER_DEFAULT: text = GmSkGetDefaultDescription(skill); break;
            case TIP_SKILL_POWER_LEVEL: text = GmSkGetDescription(skill, m_create.level); break;
            default: ASSERTMSG(false, "No valid case for switch variable 'm_powerType'");
        }
        // The two hints exclude each other. Either one is added after a line break and names the
        // key for the toggle.
        const uint32_t flags = m_create.tipFlags;
        if (flags & TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT)
            ASSERTMSG(!(flags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT),
                      "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
        if (flags & (TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT | TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)) {
            // key starts as the default, so its name is shown if the lookup writes no remapped
            // key.
            uint32_t index = 0, key = KEY_SKILL_AI_TOGGLE;
            FrameEnumRemappedKeys(KEY_SKILL_AI_TOGGLE, &index, &key);
            text = TextConcatId(text, TEXT_LINE_BREAK);
            text = TextConcat(text, (flags & TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT) ? TEXT_HINT_DISABLE_AI : TEXT_HINT_ENABLE_AI,
                              TEXT_PARAM_CODED1, ConstKeyGetName(key), TEXT_PARAM_END);
        }
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, TIP_SKILL_CHILD_DESCRIPTION), text);
    }

    // Expects only the three messages the frame procedure forwards: whatever is not an attribute
    // or title change is read as a preference change.
    void OnMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_ATTRIB_CHANGED) {
            const auto* msg = static_cast<const CharUiAttribChanged*>(data);
            // All three must hold: the same agent, a record present, and the attribute this skill
            // depends on. Changes to other attributes leave the text alone.
            if (msg->agent == m_create.agentId && msg->record && msg->record->attribute == GmSkGetAttribute(m_create.skillId))
                UpdateText();
        } else if (msgId == UI_MSG_TITLE_CHANGED) {
            // For this message data is the title number itself, carried as a pointer value, and
            // must not be dereferenced.
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) == GmSkGetTitle(m_create.skillId))
                UpdateText();
        } else if (static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_CONCISE_SKILL_TEXT) {
            UpdateText();
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A text that arrives after the tooltip measured itself gives it another size.
        if ((n.childCode == TIP_SKILL_CHILD_TITLE || n.childCode == TIP_SKILL_CHILD_DESCRIPTION) &&
            n.notifyId == CTL_TEXTML_NOTIFY_DECODED)
            FrameInvalidateLayout(m_frameId);
    }

    // Places the title and icons in one row, then starts over with fresh margins for the
    // description below it.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsParams none{};
        FramePlaceInMargins(FrameGetChild(m_frameId, TIP_SKILL_CHILD_TITLE), 0x94, &margins, &none);
        const float titleHeight = std::max(0.0f, none.resultHeight);
        float statHeight = 0;
        for (uint32_t stat : STAT_ORDER) {
            const FrameId child = FrameGetChild(m_frameId, static_cast<int32_t>(stat));
            if (!child)
                continue;
            // Gives each icon at least 35 units of width, the same minimum OnMeasure counts, and
            // brings back the height it took.
            FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, STAT_MIN_WIDTH, 0, 0, 0, 0, 0};
            FramePlaceInMargins(child, 0x98, &margins, &params);
            statHeight = std::max(statHeight, params.resultHeight);
        }
        // The row's placements have used up part of margins, so they are reset to give the
        // description the full width.
        margins = FrameRect{0, 0, layout.width, layout.height};
        // Icons may reach 4 units into the space below. With a title 16 high and icons 24 high the
        // row takes max(16, 24 - 4) = 20, and the description starts 25 down after its gap.
        FrameMarginsShrink(std::max({titleHeight, statHeight - STAT_OVERLAP, 0.0f}), FRAME_MARGINS_TOP, &margins);
        FrameMarginsShrink(DESCRIPTION_GAP, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(FrameGetChild(m_frameId, TIP_SKILL_CHILD_DESCRIPTION), 0x14, &margins, nullptr);
    }

    // The row sets the width and the description wraps to it, except that a narrow row may be
    // widened up to what the text needs at 200.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f title{};
        FrameMeasure(&title, FrameGetChild(m_frameId, TIP_SKILL_CHILD_TITLE), Coord2f{0, 0});
        float width = title.x + TITLE_GAP, statHeight = 0;
        for (uint32_t stat : STAT_ORDER) {
            const FrameId child = FrameGetChild(m_frameId, static_cast<int32_t>(stat));
            if (!child)
                continue;
            Coord2f size{};
            FrameMeasure(&size, child, Coord2f{0, 0});
            width += std::max(size.x, STAT_MIN_WIDTH);
            statHeight = std::max(statHeight, size.y);
        }
        const FrameId description = FrameGetChild(m_frameId, TIP_SKILL_CHILD_DESCRIPTION);
        Coord2f text{};
        // Example: a title of 90 plus 2 and three icons of 35 make 197, so the text is tried at
        // 200. If it comes out 180 wide, the width stays 197; if 200, it becomes 200.
        if (width < MEASURE_WIDTH) {
            FrameMeasure(&text, description, Coord2f{MEASURE_WIDTH, 0});
            width = std::max(width, text.x);
        }
        // Measured again at the final width, because wrapping, and so the height, depends on it.
        FrameMeasure(&text, description, Coord2f{width, 0});
        *measure.size = Coord2f{width, std::max({title.y, statHeight - STAT_OVERLAP, 0.0f}) + DESCRIPTION_GAP + text.y};
    }

    TipSkillMsgCreate m_create{};
};

}  // namespace

uintptr_t GmTipSkillProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlTipProc); return 0;
        case FRAME_MSG_CREATE: ASSERTMSG(!*hdr->param, "!obj"); break;
        case UI_MSG_ATTRIB_CHANGED:
        case UI_MSG_TITLE_CHANGED:
        case UI_MSG_PREF_FLAG_CHANGED:
            // A broadcast may find no instance in the slot; it then goes to the base procedure
            // alone.
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<CTipSkill>(hdr)->OnMessage(hdr->msgId, data);
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    return UiCtlInstanceProc<CTipSkill>(hdr, data, result);
}

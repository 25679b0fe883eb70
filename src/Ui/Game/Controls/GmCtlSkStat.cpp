/*
 * Reads single statistics out of a packed skill record and shows one as an icon with a value
 * beside it. The accessors unpack the fields, GmCtlSkStatPick chooses the statistic type for a
 * column, and GmCtlSkStatValueTextOf turns a type into coded text. CSkillStat uses the type as the
 * index for its icon and tooltip, and builds its two children once, on creation. The icon list is
 * shared by the whole class, so class initialization must run before a control is made. Coded
 * texts are scratch, so a text nested in another is copied first.
 */
#include "Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t ICON_ART = 9131, ICON_COUNT = 11;
constexpr uint32_t TEXT_NUMBER = 4, TEXT_COUNT = 5, TEXT_NONE = 3, TEXT_NEGATIVE = 858;
constexpr uint32_t ICON_STYLES = 0x300, VALUE_STYLES = 0x88300, VALUE_FONT_STYLE = 1;
constexpr float VALUE_INSET = 4;
constexpr uint32_t UPKEEP_WORD = GM_SKILL_WORD_VALUES + 4, UPKEEP_MARK = 0x20000;
constexpr uint32_t ADRENALINE_WORD = 12, CHAPTER_WORD = 8, ADRENALINE_STRIKE = 25;

struct StatInfo {
    uint32_t icon, tip;
};
// Indexed by statistic type, so the rows must follow the GM_CTL_SKILL_STAT enum. Type 3, energy,
// gives icon 1 and tip text 907. Icons must stay below ICON_COUNT.
constexpr StatInfo INFO[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

// One list for all controls of the class, made at class initialization and closed at class
// shutdown; the controls only borrow it.
HFrameImageList s_iconImageList = nullptr;

// Byte 0 is the lowest: 0x00050A03 with index 1 gives 0x0A, or 10. The index must be 0 to 3, as a
// shift by 32 is undefined.
uint32_t Byte(uint32_t word, uint32_t index) {
    return word >> (8 * index) & 0xFF;
}

const char16_t* Number(uint32_t value) {
    return TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, value, TEXT_PARAM_END);
}

const char16_t* Negative(uint32_t value) {
    // Copied because the next TextEncode may overwrite the scratch text that Number returns.
    const std::u16string inner = Number(value);
    return TextEncode(TEXT_NEGATIVE, TEXT_PARAM_CODED1, inner.c_str(), TEXT_PARAM_END);
}

// The tooltip names the statistic with its value.
struct TipParam {
    // Must stay the first member: MakeTip gets a pointer to it and casts back to the whole
    // TipParam.
    UiTipLiveParam live;
    GmCtlSkStatCreate stat;
};

// Holds its own copy of the skill and type and builds the text anew on each request, so no scratch
// pointer is kept between calls.
class StatTip : public UiTipContent {
public:
    explicit StatTip(const GmCtlSkStatCreate& stat) : m_stat(stat) {}
    const char16_t* GetCodedText() override { return GmCtlSkStatTip(m_stat); }
    bool HandleMessage(const FrameMsgHdr*, void*, void*) override { return false; }
    // Asks for no messages: the value comes from a constant record, so there is no change to
    // follow.
    const uint32_t* GetMessageIds(uint32_t* count) override {
        *count = 0;
        return nullptr;
    }
    static const char16_t* GmCtlSkStatTip(const GmCtlSkStatCreate& stat) {
        // The copy keeps the value alive through the second encoding, which needs the scratch
        // space.
        const std::u16string value = GmCtlSkStatValueText(stat.skillId, stat.statType);
        return TextEncode(GmCtlSkStatTipText(stat.statType), TEXT_PARAM_CODED1, value.c_str(), TEXT_PARAM_END);
    }

private:
    GmCtlSkStatCreate m_stat;
};

// Nothing here keeps or deletes the new object; it passes to the caller.
UiTipContent* MakeTip(const UiTipLiveParam* param) {
    return new StatTip(reinterpret_cast<const TipParam*>(param)->stat);
}

class CSkillStat : public CUiCtlInstance {
public:
    // The type is checked before anything uses it, since it indexes INFO. GM_CTL_SKILL_STAT_TYPES,
    // the empty answer of GmCtlSkStatPick, fails here, so callers must skip empty columns.
    void OnCreate(void* data) override {
        const auto* given = *static_cast<const GmCtlSkStatCreate* const*>(data);
        ASSERTMSG(given, "msg.createParam");
        ASSERTMSG(given->statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
        m_create = *given;
        CtlImageListImage icon{s_iconImageList, static_cast<int32_t>(GmCtlSkStatIcon(m_create.statType))};
        FrameCreate(m_frameId, ICON_STYLES, GM_CTL_SKILL_STAT_CHILD_ICON, CtlImageListProc, &icon, nullptr);
        // The scratch text goes straight into the create call, with no other text call in between
        // to overwrite it.
        const FrameId value = FrameCreate(m_frameId, VALUE_STYLES, GM_CTL_SKILL_STAT_CHILD_VALUE, CtlTextProc,
                                          const_cast<char16_t*>(GmCtlSkStatValueText(m_create.skillId, m_create.statType)),
                                          nullptr);
        FrameSendMsg(value, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{VALUE_FONT_STYLE}), nullptr);
        TipParam tip{{MakeTip}, m_create};
        FrameSetTip(m_frameId, 0, UiTipLiveProc, &tip, sizeof tip);
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, GM_CTL_SKILL_STAT_CHILD_ICON), 0x8A, &margins, nullptr);
        // The inset comes between the two placements, so it raises only the value's bottom margin
        // and leaves the icon the full height.
        FrameMarginsShrink(VALUE_INSET, FRAME_MARGINS_BOTTOM, &margins);
        FramePlaceInMargins(FrameGetChild(m_frameId, GM_CTL_SKILL_STAT_CHILD_VALUE), 0x8A, &margins, nullptr);
    }
    // Widths add up and the taller child sets the height: an icon of 16 by 16 and a value of 20 by
    // 12 give 36 by 16. VALUE_INSET is not counted.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        Coord2f icon{}, value{};
        FrameMeasure(&icon, FrameGetChild(m_frameId, GM_CTL_SKILL_STAT_CHILD_ICON), Coord2f{m.width, m.height});
        FrameMeasure(&value, FrameGetChild(m_frameId, GM_CTL_SKILL_STAT_CHILD_VALUE), Coord2f{m.width, m.height});
        *m.size = Coord2f{icon.x + value.x, icon.y > value.y ? icon.y : value.y};
    }

    GmCtlSkStatCreate m_create{};
};

}  // namespace

// The costs word packs several fields. In 0x00100502 byte 0 is 2, the energy code is 5 and the
// sacrifice is 16. The energy byte is a key for ConstSkillGetEnergy, not the amount itself.
uint32_t GmCtlSkStatEnergy(const ConstSkillRec& skill) {
    return *ConstSkillGetEnergy(Byte(skill.word[GM_SKILL_WORD_COSTS], 1));
}
// The adrenaline is kept where the character client reads it (ChCliSkillGetMaxAdrenaline).
uint32_t GmCtlSkStatAdrenaline(const ConstSkillRec& skill) {
    // Only the low 16 bits count; the upper half of the word is dropped.
    return skill.word[ADRENALINE_WORD] & 0xFFFF;
}
uint32_t GmCtlSkStatSacrifice(const ConstSkillRec& skill) {
    return Byte(skill.word[GM_SKILL_WORD_COSTS], 2);
}
uint32_t GmCtlSkStatByte(const ConstSkillRec& skill) {
    return Byte(skill.word[GM_SKILL_WORD_COSTS], 0);
}
// Returned raw, so it can be GM_CTL_SKILL_RECHARGE_NONE. GmCtlSkStatPick screens that value out;
// other callers have to do it themselves.
uint32_t GmCtlSkStatRecharge(const ConstSkillRec& skill) {
    return skill.word[GM_SKILL_WORD_RECHARGE];
}
// Compares the whole word, not one bit: 0x20001 does not count as upkeep.
bool GmCtlSkStatHasUpkeep(const ConstSkillRec& skill) {
    return skill.word[UPKEEP_WORD] == UPKEEP_MARK;
}
// The record stores the float's bits in an integer word, so they are copied, not converted:
// 0x3F800000 reads as 1.0. A cast would give a number above a billion.
float GmCtlSkStatActivation(const ConstSkillRec& skill) {
    float seconds = 0;
    std::memcpy(&seconds, &skill.word[GM_SKILL_WORD_ACTIVATION], sizeof seconds);
    return seconds;
}
uint32_t GmCtlSkStatChapter(const ConstSkillRec& skill) {
    return skill.word[CHAPTER_WORD] & 0xFF;
}

uint32_t GmCtlSkStatTipText(uint32_t statType) {
    ASSERTMSG(statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    return INFO[statType].tip;
}

uint32_t GmCtlSkStatIcon(uint32_t statType) {
    ASSERTMSG(statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    return INFO[statType].icon;
}

// Formats whatever the record holds without asking whether the skill really has the statistic;
// GmCtlSkStatPick makes that decision. The result is scratch text.
const char16_t* GmCtlSkStatValueTextOf(const ConstSkillRec& skill, uint32_t statType) {
    switch (statType) {
        case GM_CTL_SKILL_STAT_NONE:
        case GM_CTL_SKILL_STAT_NONE_2: return TextEncodeId(TEXT_NONE);
        case GM_CTL_SKILL_STAT_ADRENALINE:
            // Rounds up to whole strikes of 25: 80 gives 104 / 25 = 4, 75 gives 99 / 25 = 3, and 0
            // stays 0.
            return Number((GmCtlSkStatAdrenaline(skill) + ADRENALINE_STRIKE - 1) / ADRENALINE_STRIKE);
        // Takes nothing from the record: each skill shows the same 5 here, just as upkeep below
        // shows a count of 1.
        case GM_CTL_SKILL_STAT_FIXED: return Negative(5);
        case GM_CTL_SKILL_STAT_ENERGY: return Number(GmCtlSkStatEnergy(skill));
        case GM_CTL_SKILL_STAT_SACRIFICE: return Negative(GmCtlSkStatSacrifice(skill));
        case GM_CTL_SKILL_STAT_ACTIVATION: return GmSkFormatFraction(GmCtlSkStatActivation(skill));
        case GM_CTL_SKILL_STAT_RECHARGE: return Number(GmCtlSkStatRecharge(skill));
        case GM_CTL_SKILL_STAT_UPKEEP: return TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_END);
        case GM_CTL_SKILL_STAT_BYTE: return Number(GmCtlSkStatByte(skill));
        default: FATAL("statType < GM_CTL_SKILL_STAT_TYPES");
    }
    return nullptr;
}

const char16_t* GmCtlSkStatValueText(uint32_t skillId, uint32_t statType) {
    return GmCtlSkStatValueTextOf(*ConstSkillGet(skillId), statType);
}

// A skill with energy 10, recharge 8 and nothing else yields energy, empty, recharge, empty for
// the four columns. Both cost checks run before the switch, so a record with conflicting costs
// fails whichever column is asked for.
uint32_t GmCtlSkStatPick(const ConstSkillRec& skill, uint32_t column) {
    const uint32_t energy = GmCtlSkStatEnergy(skill), adrenaline = GmCtlSkStatAdrenaline(skill);
    const bool upkeep = GmCtlSkStatHasUpkeep(skill);
    const uint32_t sacrifice = GmCtlSkStatSacrifice(skill);
    ASSERTMSG(!(energy && adrenaline), "!(energyCost && skillData.adrenaline)");
    ASSERTMSG(!(upkeep && sacrifice), "!(hasEnergyUpkeep && skillData.healthSacrifice)");
    switch (column) {
        case GM_CTL_SKILL_STAT_COLUMN_COST:
            return energy ? GM_CTL_SKILL_STAT_ENERGY : adrenaline ? GM_CTL_SKILL_STAT_ADRENALINE : GM_CTL_SKILL_STAT_TYPES;
        case GM_CTL_SKILL_STAT_COLUMN_ACTIVATION:
            return GmCtlSkStatActivation(skill) != 0 ? GM_CTL_SKILL_STAT_ACTIVATION : GM_CTL_SKILL_STAT_TYPES;
        case GM_CTL_SKILL_STAT_COLUMN_RECHARGE: {
            const uint32_t recharge = GmCtlSkStatRecharge(skill);
            // Zero and the no-recharge mark both leave the column empty; without the second test
            // the mark would show as a recharge of 2147483647.
            return recharge && recharge != GM_CTL_SKILL_RECHARGE_NONE ? GM_CTL_SKILL_STAT_RECHARGE
                                                                      : GM_CTL_SKILL_STAT_TYPES;
        }
        // One slot for three candidates, so order decides: upkeep, then sacrifice, then the byte.
        // The byte also needs bit 0 of the flags word, so a nonzero byte alone leaves the column
        // empty.
        case GM_CTL_SKILL_STAT_COLUMN_EXTRA:
            if (upkeep)
                return GM_CTL_SKILL_STAT_UPKEEP;
            if (sacrifice)
                return GM_CTL_SKILL_STAT_SACRIFICE;
            if (GmCtlSkStatByte(skill) && (skill.word[GM_SKILL_WORD_FLAGS] & 1))
                return GM_CTL_SKILL_STAT_BYTE;
            return GM_CTL_SKILL_STAT_TYPES;
        default: FATAL("column < GM_CTL_SKILL_STAT_COLUMNS");
    }
    return GM_CTL_SKILL_STAT_TYPES;
}

// The two class messages return at once because they concern the shared list and not a single
// control; the rest goes to CSkillStat.
uintptr_t GmCtlSkStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_iconImageList, "!s_iconImageList");
            // A sheet of 128 by 32 holds 8 by 2 cells of 16, which leaves room for the 11 icons.
            s_iconImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{128, 32},
                                                          UiArtName(ICON_ART), ICON_COUNT);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(s_iconImageList, "s_iconImageList");
            HandleCloseSafe(s_iconImageList);
            // Cleared so that a later class initialization passes its assert and makes a new list.
            s_iconImageList = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CSkillStat>(hdr, data, result);
}

/*
 * Shows what the character list tells of one character as a column of text lines, and answers
 * queries about it. SetCharacter does the central work: it looks the name up, unpacks the summary,
 * stores the members that Answer reads, and shows, hides and fills the lines. OnLayout and
 * OnMeasure walk the same child order and skip hidden lines, so the column closes up around
 * whatever SetCharacter left visible. The window procedure takes the panel's own messages first
 * and leaves the rest to the generic instance handler.
 */
#include "Ui/Char/UiChInfo.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

enum : uint32_t {
    TEXT_NO_PROFESSION = 3,
    TEXT_NAME = 8,
    TEXT_MALE = 10,
    TEXT_FEMALE = 11,
    TEXT_LOCATION = 455,
    TEXT_CAMPAIGN = 456,
    TEXT_PVP = 457,
    TEXT_LEVEL = 458,
    TEXT_INVALID = 460,
    TEXT_OUTPOST_DETAIL = 511,
    TEXT_TWO_PROFESSIONS = 767,
};
enum : uint32_t {
    FLAG_PVP = 0x1,
    FLAG_VALID = 0x2,
    FLAG_14 = 0x4,
};
// One above the highest profession that SetCharacter accepts as a secondary (10). It also stands
// in both profession members while there is no valid summary.
constexpr int32_t PROFESSION_NONE = 11;
// The order from top to bottom, which differs from the numeric codes: the name has code 3 but
// comes first. Creation, layout and measuring all loop over this array, so a new line has to be
// added here to appear.
constexpr int32_t CHILD_ORDER[] = {CHINFO_CHILD_NAME,    CHINFO_CHILD_PROFESSIONS, CHINFO_CHILD_CAMPAIGN,
                                   CHINFO_CHILD_CHAPTER, CHINFO_CHILD_LEVEL,       CHINFO_CHILD_LOCATION,
                                   CHINFO_CHILD_INVALID};
// The panel's fixed line height; half of it separates the lines.
constexpr float LINE_HEIGHT = 16, INDENT = 15, MIN_WIDTH = 256, MIN_HEIGHT = 140;
// Passed both when placing and when measuring a line; the two calls must agree or the measured
// size will not fit the layout.
constexpr uint32_t PLACEMENT = 276;

class CUiChInfo : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        for (int32_t code : CHILD_ORDER) {
            const FrameId child =
                FrameCreate(m_frameId, code == CHINFO_CHILD_INVALID ? 0 : 0x300, code, CtlTextProc, nullptr, nullptr);
            if (code == CHINFO_CHILD_NAME)
                FrameSetTextStyle(child, 8);
        }
        // Comes after the loop because SetCharacter reaches the lines through their child codes,
        // so they must exist by then.
        SetCharacter(*static_cast<const char16_t* const*>(data));
    }

    // The margins hold the space still free. Each shown line first takes a gap of 8 (half of 16)
    // off the top and is then placed in what remains; a hidden line takes neither gap nor space.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FrameMarginsShrink(INDENT, FRAME_MARGINS_LEFT, &margins);
        for (int32_t code : CHILD_ORDER) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!FrameIsShown(child))
                continue;
            FrameMarginsShrink(LINE_HEIGHT / 2, FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(child, PLACEMENT, &margins, nullptr);
        }
    }

    // Repeats the steps of OnLayout with reserving calls that add up the occupied size. A change
    // to gaps, indent or order in one has to be made in the other. The result is never smaller
    // than 256 by 140.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // No limit is given as 0 or less.
        FrameRect margins{0, 0, measure.width > 0 ? measure.width : 1e6f, measure.height > 0 ? measure.height : 1e6f};
        Coord2f occupied{0, 0};
        FrameMarginsReserve(INDENT, FRAME_MARGINS_LEFT, &margins, &occupied);
        for (int32_t code : CHILD_ORDER) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!FrameIsShown(child))
                continue;
            FrameMarginsReserve(LINE_HEIGHT / 2, FRAME_MARGINS_TOP, &margins, &occupied);
            FrameMeasureInMargins(child, PLACEMENT, &margins, &occupied, nullptr);
        }
        // A closing gap below the last line, which OnLayout has no need for since nothing is
        // placed after it.
        FrameMarginsReserve(LINE_HEIGHT / 2, FRAME_MARGINS_TOP, &margins, &occupied);
        *measure.size = Coord2f{std::max(occupied.x, MIN_WIDTH), std::max(occupied.y, MIN_HEIGHT)};
    }

    // The procedure routes only the five query messages here, so the default case is the one
    // asking whether the summary is valid. It returns the bare flag bit, hence 2 and not 1. A
    // chapter of -1 comes out as 0xFFFFFFFF and has to be cast back by the asker.
    uint32_t Answer(uint32_t msgId) const {
        switch (msgId) {
            case CHINFO_MSG_GET_CHAPTER: return static_cast<uint32_t>(m_chapter);
            case CHINFO_MSG_GET_IS_PVP: return m_flags & FLAG_PVP;
            case CHINFO_MSG_GET_PROF_PRIMARY: return static_cast<uint32_t>(m_profPrimary);
            case CHINFO_MSG_GET_PROF_SECONDARY: return static_cast<uint32_t>(m_profSecondary);
            default: return m_flags & FLAG_VALID;
        }
    }

    // Runs at creation and again for each new name, so it must set the visibility of every
    // optional line anew. A null name is treated as an empty one.
    void SetCharacter(const char16_t* name) {
        StrCopy(m_characterName, name ? name : u"", UI_CH_NAME_CHARS);
        // Zeroed first, so that a lookup that writes nothing leaves an empty entry name, which
        // fails the comparison below for any non-empty name.
        GcCharacterEntry entry{};
        GcApiGetCharacterInfo(m_characterName, &entry);
        UiChSummary summary;
        // Starts as true so that the path without a matching name, which skips Unpack, ends up
        // invalid. On the other path the byte count is capped at the size of the entry's buffer
        // before unpacking.
        bool error = true;
        // The list may have changed under the screen: a name that no longer matches is shown
        // as a character without a summary.
        if (StrCmp(entry.name, m_characterName, UI_CH_NAME_CHARS) != 0)
            LogMsg(LOG_TYPE_ERROR, u"Character info: '%s' is not in the character list", m_characterName);
        else
            summary.Unpack(std::min<uint32_t>(entry.summaryBytes, sizeof(entry.summary)), entry.summary, &error);
        const bool valid = !error;
        const uint32_t sex = CharDataAppearanceGet(CHAR_APPEARANCE_SEX, summary.appearance);
        // Has to be set before the first SetLine, which attaches m_gender to each text. Any sex
        // value other than 1 counts as female.
        m_gender = sex == 1 ? TEXT_MALE : TEXT_FEMALE;
        SetLine(CHINFO_CHILD_NAME, TextEncode(TEXT_NAME, TEXT_PARAM_LIT1, m_characterName, TEXT_PARAM_END));
        // Undoes what the previous character left behind: a PvP character hides the chapter line,
        // and an invalid one hides all five of these.
        for (int32_t code : {CHINFO_CHILD_CHAPTER, CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION, CHINFO_CHILD_PROFESSIONS,
                             CHINFO_CHILD_CAMPAIGN})
            FrameShow(Child(code), valid);
        FrameShow(Child(CHINFO_CHILD_INVALID), !valid);
        if (!valid) {
            m_chapter = -1;
            m_profPrimary = m_profSecondary = PROFESSION_NONE;
            m_flags = 0;
            SetLine(CHINFO_CHILD_INVALID, TextEncodeId(TEXT_INVALID));
            return;
        }
        m_chapter = summary.chapter;
        m_profPrimary = static_cast<int32_t>(summary.GetPrimaryProfession());
        m_profSecondary = summary.profSecondary;
        m_flags = (summary.isPvp ? uint32_t{FLAG_PVP} : 0u) | FLAG_VALID | (summary.flag14 ? uint32_t{FLAG_14} : 0u);
        // A summary with detail wins over the map, and a map id of 0 without detail gives no place
        // text at all.
        const uint32_t place = summary.HasDetail()                        ? TEXT_OUTPOST_DETAIL
                               : summary.mapId ? UiChGetMapInfo().nameText(static_cast<uint32_t>(summary.mapId))
                                               : CONST_TEXT_NONE;
        if (place != CONST_TEXT_NONE) {
            // The place is encoded into its own buffer and inserted as a coded parameter, so the
            // buffer must live until the outer TextEncode has read it.
            CTextWords nested;
            TextEncodeIdInto(&nested, place);
            SetLine(CHINFO_CHILD_LOCATION, TextEncode(TEXT_LOCATION, TEXT_PARAM_CODED1, nested.Ptr(), TEXT_PARAM_END));
        }
        if (summary.isPvp) {
            SetLine(CHINFO_CHILD_CAMPAIGN, TextEncodeId(TEXT_PVP));
            FrameShow(Child(CHINFO_CHILD_CHAPTER), 0);
        } else {
            SetLine(CHINFO_CHILD_CAMPAIGN, TextEncodeId(TEXT_CAMPAIGN));
            if (summary.chapter >= 1 && summary.chapter <= 5)
                SetLine(CHINFO_CHILD_CHAPTER,
                        TextEncodeId(ConstChapterGetSummaryText(static_cast<uint32_t>(summary.chapter))));
        }
        SetLine(CHINFO_CHILD_LEVEL, TextEncode(TEXT_LEVEL, TEXT_PARAM_NUM1, summary.level, TEXT_PARAM_END));
        // Only the displayed value is folded to 0; m_profPrimary keeps the raw number for Answer.
        // A primary of 11 with a secondary of 0 becomes 0 here, and the line shows the text for no
        // profession.
        const int32_t primary = m_profPrimary >= PROFESSION_NONE ? 0 : m_profPrimary;
        // A secondary of 0 or 11 means there is none, and the line names the primary alone.
        if (m_profSecondary >= 1 && m_profSecondary <= 10) {
            CTextWords first, second;
            TextEncodeIdInto(&first, ConstCharGetProfessionName(static_cast<uint32_t>(primary)));
            TextEncodeIdInto(&second, ConstCharGetProfessionName(static_cast<uint32_t>(m_profSecondary)));
            SetLine(CHINFO_CHILD_PROFESSIONS, TextEncode(TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED1, first.Ptr(),
                                                         TEXT_PARAM_CODED2, second.Ptr(), TEXT_PARAM_END));
        } else {
            SetLine(CHINFO_CHILD_PROFESSIONS,
                    TextEncodeId(primary ? ConstCharGetProfessionName(static_cast<uint32_t>(primary)) : TEXT_NO_PROFESSION));
        }
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Every line carries the character's grammatical gender.
    void SetLine(int32_t code, const char16_t* coded) { CtlTextSetCodedText(Child(code), TextConcatId(coded, m_gender)); }

    char16_t m_characterName[UI_CH_NAME_CHARS] = {};
    int32_t m_chapter = -1;
    uint32_t m_flags = 0;
    int32_t m_profPrimary = PROFESSION_NONE, m_profSecondary = PROFESSION_NONE;
    // A text id, not a flag: SetLine joins it to the coded text of a line.
    uint32_t m_gender = TEXT_FEMALE;
};

}  // namespace

uintptr_t UiChInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The range test relies on the message numbers being consecutive, with the set message last. A
    // new message must lie between these two ends to reach the panel, and needs its own case in
    // Answer.
    if (hdr->msgId >= CHINFO_MSG_GET_CHAPTER && hdr->msgId <= CHINFO_MSG_SET_CHARACTER) {
        auto* panel = UiCtlInstanceGet<CUiChInfo>(hdr);
        if (hdr->msgId == CHINFO_MSG_SET_CHARACTER) {
            // Here data is the name itself, unlike at creation, where it points to the name
            // pointer.
            panel->SetCharacter(static_cast<const char16_t*>(data));
        } else {
            ASSERTMSG(result, "result");
            *static_cast<uint32_t*>(result) = panel->Answer(hdr->msgId);
        }
        return 0;
    }
    return UiCtlInstanceProc<CUiChInfo>(hdr, data, result);
}

// The template summary control and its two contents: see TemplatesSummary.h.
#include "Ui/Game/Templates/TemplatesSummary.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Char/Cli/AcctTemplate.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"

namespace {

// Set by ShowContent on the content when the summary itself is static. It fixes the skill size,
// drops the skill tips and turns off mouse input.
constexpr uint32_t CONTENT_STYLE_STATIC = 0x1000;
// A child's new measure (a text decoded after the first layout) lays out its parent again and
// passes the update up, so the frame that places the summary by its measure follows as well.
constexpr uint32_t CHILD_STYLES = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_UPDATE_PARENT;
constexpr uint32_t TEXT_NONE = 3, TEXT_LITERAL = 8, TEXT_SEPARATOR = 9, TEXT_ATTRIB = 47348,
                   TEXT_BAD_CODE = 47349, TEXT_UNREADABLE = 47350, TEXT_NO_FILE = 47351, TEXT_CODE = 59953,
                   TEXT_PROFESSION_PAIR = 767;
constexpr uint32_t TITLE_TEXT_STYLE = 7, TITLE_COLOUR = 0xFFFFEAB8;
// Either one, the flag or the map kind, is enough for SkillShown to replace skills by their linked
// ones.
constexpr uint32_t MAP_FLAG_LINKED_SKILLS = 0x40000, MAP_KIND_LINKED_SKILLS = 4;
constexpr uint32_t SKILL_SEALED_STAND_IN = 3068, SKILL_SEALED_ORIGINAL = 411;
// Equipment slots that EntryShown leaves out of the picture.
constexpr uint32_t SLOT_HIDDEN_A = 7, SLOT_HIDDEN_B = 8;
// GAP separates the lines inside a content and the title from the content. STATIC_MIN_EQUIP is the
// least width a static summary gives an equipment set.
constexpr float GAP = 2, STATIC_SKILL_SIDE = 32, ITEM_WIDTH = 29.25f, ITEM_HEIGHT = 36, STATIC_MIN_EQUIP = 400;

// Profession 0 and numbers past the table get the text for none instead of reaching the name
// lookup.
uint32_t ProfessionName(uint32_t profession) {
    return profession && profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : TEXT_NONE;
}

// Copies the coded text into a string of its own, with the length taken from TextCodedWords.
std::u16string Coded(const char16_t* coded) {
    return std::u16string(coded, TextCodedWords(coded));
}

// A coded text, wrapped in the warning colour when warn.
std::u16string Warned(const char16_t* coded, bool warn) {
    if (!warn)
        return Coded(coded);
    // Three pieces are joined: the opening colour tag, the coded text untouched, and the closing
    // tag. The tags go in as literals, so the text between them still decodes as it would alone.
    CTextWords buffer;
    TextAppendInto(&buffer, TEXT_LITERAL, TEXT_PARAM_LIT1, u"<c=@Warning>", TEXT_PARAM_END);
    TextAppendCodedInto(&buffer, coded);
    TextAppendInto(&buffer, TEXT_LITERAL, TEXT_PARAM_LIT1, u"</c>", TEXT_PARAM_END);
    return std::u16string(buffer.Ptr(), TextCodedWords(buffer.Ptr()));
}

// Half a line of text, so the distance before the error and the code button grows with the font.
float Spacing(FrameId frame) {
    return FrameGetFontHeight(frame) / 2;
}

// A missing or hidden child measures zero, which lets the layouts add its size without a test. The
// height of 100000 stands for no limit.
Coord2f Measure(FrameId child, float width) {
    Coord2f size{};
    if (child && FrameIsShown(child))
        FrameMeasure(&size, child, Coord2f{width, 100000});
    return size;
}

// ---- Skill content -------------------------------------------------------------------------

struct SkillsContent {
    FrameId frameId;
    // The content's own copy of what it shows; ContentMsg compares the next record with it.
    AccountTemplateDataSkill record;
    // Zero means no source agent: the professions are then shown without any warning.
    uint32_t agent;
    bool filled;  // the first record always shows
};

// Tests the content's style bit, so it is meant for the content frames and not for the summary.
bool IsStatic(FrameId frame) {
    return FrameTestStyles(frame, CONTENT_STYLE_STATIC) != 0;
}

// Gives the skill to display for a stored one; the record itself is not changed.
uint32_t SkillShown(uint32_t skill) {
    // Empty slots and numbers past the skill table pass through, so the lookups below get only
    // real skills.
    if (!skill || skill >= GM_SKILL_NONE)
        return skill;
    if (!(MissionCliGetMapFlags() & MAP_FLAG_LINKED_SKILLS) && MissionCliGetMapKind() != MAP_KIND_LINKED_SKILLS)
        return skill;
    const uint32_t linked = ConstSkillGet(skill)->word[GM_SKILL_WORD_LINKED];
    // The linked skill is taken only when it is a real one and the stored skill is not already
    // flagged as linked, which keeps a linked skill from being swapped again.
    if (linked < GM_SKILL_NONE && !(GmSkGetFlags(skill) & SKILLFLAG_LINKED))
        return linked;
    // Reached only on maps that passed the test above and when no linked skill was taken; 411 is
    // then shown as 3068 on a sealed deck map.
    if (skill == SKILL_SEALED_ORIGINAL && ConstSealedDeckIsMap(MissionCliGetMapId()))
        return SKILL_SEALED_STAND_IN;
    return skill;
}

void SkillsProfessionLine(SkillsContent* c) {
    const AccountTemplateDataSkill& r = c->record;
    uint32_t flags = 0;
    // Without an agent there is nobody to check against, so flags stays 0 and neither name is
    // coloured.
    if (c->agent) {
        const bool can = TemplatesSkillsCanApply(c->agent, r, &flags);
        // TemplatesSkillsCanApply must not report success together with error flags; the colouring
        // below relies on the flags alone.
        ASSERTMSG(!(can && flags), "!(canApply && canApplyErrorFlags)");
    }
    std::u16string line;
    if (!r.profPrimary) {
        line = Coded(TextEncodeId(TEXT_NONE));
    } else {
        const std::u16string primary =
            Warned(TextEncodeId(ProfessionName(r.profPrimary)), flags & TEMPLATES_APPLY_ERROR_PROFESSION);
        // A template can name a secondary profession without using it; the line then shows the
        // primary alone.
        if (AccountCliTemplateSkillUsesSecondary(&r)) {
            const std::u16string secondary =
                Warned(TextEncodeId(ProfessionName(r.profSecondary)), flags & TEMPLATES_APPLY_ERROR_SECONDARY);
            // Both names are passed in already coded, so each keeps its own warning colour inside
            // the pair.
            line = Coded(TextEncode(TEXT_PROFESSION_PAIR, TEXT_PARAM_CODED1, primary.c_str(), TEXT_PARAM_CODED2,
                                    secondary.c_str(), TEXT_PARAM_END));
        } else {
            line = primary;
        }
    }
    CtlTextMlSetCodedText(FrameGetChild(c->frameId, TEMPLATES_SKILLS_CHILD_PROFESSIONS), line.c_str());
}

// An attribute out of range, or one without a name, falls back to the text for none.
uint32_t AttribName(uint32_t attribute) {
    const uint32_t name = attribute < CHAR_ATTRIBS ? ConstAttribGetName(attribute) : TEXT_ID_NONE;
    return name < TEXT_ID_NONE ? name : TEXT_NONE;
}

// Refills the eight skill images, their tips and the attribute list from the record, then the
// profession line. ContentMsg calls it for the first record and for each one that differs.
void SkillsUpdate(SkillsContent* c) {
    const AccountTemplateDataSkill& r = c->record;
    const FrameId self = c->frameId;
    // Twelve is the size of order below, so a larger count in the record cannot run past it.
    const uint32_t count = std::min<uint32_t>(r.attribCount, 12);
    for (int32_t k = 0; k < 8; ++k) {
        const FrameId image = FrameGetChild(self, k);
        // Image, attribute and tip all use the displayed skill, so a linked skill is described as
        // itself.
        const uint32_t skill = SkillShown(r.skill[k]);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill), nullptr);
        // The images are reused between records, so a tip left by the previous one has to be
        // removed.
        if (IsStatic(self) || !skill) {
            FrameClearTip(image);
            continue;
        }
        // Stays 0 when the template does not raise the skill's attribute. With the attribute
        // stored at 12, the tip describes the skill at rank 12.
        uint32_t rank = 0;
        const uint32_t attribute = GmSkGetAttribute(skill);
        for (uint32_t i = 0; i < count; ++i)
            if (r.attrib[i] == attribute)
                rank = r.attribValue[i];
        TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_LEVEL, 0, rank};
        FrameSetTip(image, 0, GmTipSkillProc, &tip, sizeof tip);
    }
    // Highest rank first (ties in template order), written from the last: the list reads
    // from the lowest rank up.
    uint32_t order[12];
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order, order + count, [&](uint32_t a, uint32_t b) { return r.attribValue[a] > r.attribValue[b]; });
    CTextWords list;
    // Values 9, 12, 3 sort to the order 1, 0, 2 and are written as 3, 9, 12. The test decrements n
    // after comparing, so the unsigned counter ends after index 0 without wrapping; equal values
    // come out in reverse template order.
    for (uint32_t n = count; n-- > 0;) {
        const uint32_t i = order[n];
        // The first entry written has n equal to count - 1, so the separator goes between entries
        // and never in front.
        if (n + 1 < count)
            TextAppendIdInto(&list, TEXT_SEPARATOR);
        TextAppendInto(&list, TEXT_ATTRIB, TEXT_PARAM_NUM1, r.attribValue[i], TEXT_PARAM_CODED1,
                       TextEncodeId(AttribName(r.attrib[i])), TEXT_PARAM_END);
    }
    const FrameId attribs = FrameGetChild(self, TEMPLATES_SKILLS_CHILD_ATTRIBS);
    if (count)
        CtlTextMlSetCodedText(attribs, list.Ptr());
    // Hidden rather than emptied when there are no attributes, so SkillsLayout leaves no gap for
    // it.
    FrameShow(attribs, count ? 1 : 0);
    SkillsProfessionLine(c);
    // The texts may now need another height, so the rows have to be placed anew.
    FrameInvalidateLayout(self);
}

// A static content has icons of fixed size; otherwise eight of them share the width, so 320 gives
// 40 each.
float SkillSide(FrameId self, float width) {
    return IsStatic(self) ? STATIC_SKILL_SIDE : width / 8;
}

// Serves both measuring and placing, so the two cannot disagree. Positions count upwards from the
// bottom edge, so top starts at height and sinks: professions, then attributes, then the row of
// skills.
Coord2f SkillsLayout(FrameId self, float width, float height, bool place) {
    float top = height;
    const FrameId professions = FrameGetChild(self, TEMPLATES_SKILLS_CHILD_PROFESSIONS);
    const FrameId attribs = FrameGetChild(self, TEMPLATES_SKILLS_CHILD_ATTRIBS);
    const float side = SkillSide(self, width);
    float used = 0;
    for (FrameId text : {professions, attribs}) {
        if (!FrameIsShown(text))
            continue;
        // A static content wraps its texts at the width of its skill row, 8 * 32 = 256, whatever
        // width is offered. SummaryLayout then gives it that width.
        const Coord2f size = Measure(text, IsStatic(self) ? side * 8 : width);
        if (place)
            FrameSetRect(text, Coord2f{0, top - size.y}, Coord2f{width, size.y});
        top -= size.y + GAP;
        // Each shown text adds a gap after itself, the last one's lying above the skills. Static
        // texts 14 and 28 high give 16 + 30 = 46, and with the 32 of the row a height of 78.
        used += size.y + GAP;
    }
    // The test on place sits in the loop condition, so measuring moves no image.
    for (int32_t k = 0; k < 8 && place; ++k)
        FrameSetRect(FrameGetChild(self, k), Coord2f{k * side, top - side}, Coord2f{side, side});
    return Coord2f{side * 8, used + side};
}

// ---- Equipment content ----------------------------------------------------------------------

struct EquipContent {
    FrameId frameId;
    AccountTemplateDataEquip record;
    // Zero makes EquipProfessionLine check against the controlled agent instead.
    uint32_t agent;
    // A first record of all zeros would equal the zeroed copy and be skipped; this flag makes it
    // fill the content all the same.
    bool filled;
};

// Shared by EquipUpdate and EquipLayout, so an entry is shown exactly when it gets a column. The
// count is tested first, which keeps unused entries from being read.
bool EntryShown(const AccountTemplateDataEquip& r, uint32_t k) {
    return k < r.itemCount && r.item[k].pvpItemIndex && r.item[k].slot != SLOT_HIDDEN_A &&
           r.item[k].slot != SLOT_HIDDEN_B;
}

void EquipProfessionLine(EquipContent* c) {
    const FrameId line = FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_PROFESSION);
    // Unlike the skill content, this falls back to the controlled agent, so a set shown for no
    // agent can still name a profession.
    const uint32_t target = c->agent ? c->agent : CharCliAgentGetControlled();
    // With no target at all, profession keeps this value and the line is hidden below.
    uint32_t flags = 0, profession = CHAR_PROFESSION_NONE;
    if (target) {
        const bool can = TemplatesEquipmentCanApply(target, c->record, &flags, &profession);
        ASSERTMSG(!(can && flags), "!(canApply && canApplyErrorFlags)");
    }
    if (profession == CHAR_PROFESSION_NONE) {
        FrameShow(line, 0);
        return;
    }
    CtlTextMlSetCodedText(
        line, Warned(TextEncodeId(ProfessionName(profession)), flags & TEMPLATES_APPLY_ERROR_PROFESSION).c_str());
    FrameShow(line, 1);
}

// Reuses the frames made at creation: each is given its item and shown, or hidden. A hidden one
// keeps its last item until it is next needed.
void EquipUpdate(EquipContent* c) {
    const AccountTemplateDataEquip& r = c->record;
    EquipProfessionLine(c);
    for (uint32_t k = 0; k < 7; ++k) {
        const FrameId item = FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_ITEM + static_cast<int32_t>(k));
        const bool shown = EntryShown(r, k);
        if (shown) {
            const GmCtlItemSet set{r.item[k].dye, r.item[k].pvpItemIndex, GM_CTL_ITEM_TYPE_PVP_ITEM};
            FrameSendMsg(item, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
        }
        FrameShow(item, shown ? 1 : 0);
        for (uint32_t u = 0; u < 3; ++u) {
            // Codes run in tens per upgrade row, so item 2's second upgrade is
            // TEMPLATES_EQUIP_CHILD_UPGRADE + 12. The creation loop writes the rows as k + 11, k +
            // 21 and k + 31, and both forms must give the same codes.
            const FrameId upgrade =
                FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_UPGRADE + static_cast<int32_t>(10 * u + k));
            // Three frames exist per item, so upgrades beyond the third are not shown.
            const bool has = shown && u < r.item[k].upgradeCount;
            if (has) {
                const GmCtlItemSet set{0, r.item[k].unlockId[u], GM_CTL_ITEM_TYPE_PVP_UNLOCK};
                FrameSendMsg(upgrade, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemSet*>(&set), nullptr);
            }
            FrameShow(upgrade, has ? 1 : 0);
        }
    }
    FrameInvalidateLayout(c->frameId);
}

// One column per shown entry, the item on top and its upgrades below it. Like SkillsLayout it
// measures or places by the same arithmetic, from the top edge down.
Coord2f EquipLayout(EquipContent* c, float width, float height, bool place) {
    const AccountTemplateDataEquip& r = c->record;
    const FrameId line = FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_PROFESSION);
    const Coord2f lineSize = Measure(line, width);
    if (place && FrameIsShown(line))
        FrameSetRect(line, Coord2f{0, height - lineSize.y}, Coord2f{width, lineSize.y});
    // A hidden profession line measures zero, but its gap is still kept; the returned height
    // counts it too.
    const float top = height - lineSize.y - GAP;
    uint32_t columns = 0, deepest = 0;
    for (uint32_t k = 0; k < 7; ++k) {
        if (!EntryShown(r, k))
            continue;
        // Matches the three upgrade frames that exist for each item.
        const uint32_t upgrades = std::min<uint32_t>(r.item[k].upgradeCount, 3);
        // Counts rows, the item's own included: an item with two upgrades needs three rows, 3 * 36
        // = 108 high.
        deepest = std::max(deepest, upgrades + 1);
        if (place) {
            const float x = columns * ITEM_WIDTH;
            FrameSetRect(FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_ITEM + static_cast<int32_t>(k)),
                         Coord2f{x, top - ITEM_HEIGHT}, Coord2f{ITEM_WIDTH, ITEM_HEIGHT});
            // The item takes the first row below top, so upgrade 0 starts at the second: its lower
            // edge is at top - 72.
            for (uint32_t u = 0; u < upgrades; ++u)
                FrameSetRect(
                    FrameGetChild(c->frameId, TEMPLATES_EQUIP_CHILD_UPGRADE + static_cast<int32_t>(10 * u + k)),
                    Coord2f{x, top - ITEM_HEIGHT * (u + 2)}, Coord2f{ITEM_WIDTH, ITEM_HEIGHT});
        }
        // Only shown entries advance the column, so a skipped one leaves no hole.
        ++columns;
    }
    return Coord2f{std::max(ITEM_HEIGHT * columns, lineSize.x), lineSize.y + GAP + deepest * ITEM_HEIGHT};
}

// ---- The summary ------------------------------------------------------------------------------

struct Summary {
    FrameId frameId = 0;
    uint32_t sourceAgent = 0;
    // The type of the content on display, whose child code is this number plus 1.
    // ACCOUNT_TEMPLATE_TYPES means there is none.
    uint32_t active = ACCOUNT_TEMPLATE_TYPES;
    // Both records are kept side by side; Refresh sends the content the one that matches active.
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skills{};
    // Zero when the record was handed over directly; otherwise Refresh reads the record from this
    // stored template each time.
    uint32_t templateId = 0;
    // When not empty, shown as the title instead of the template's own name.
    std::u16string name;
    // Overrides both names. No value means not set, whereas an empty string is a set title that
    // removes the title text.
    std::optional<std::u16string> title;
};

void DestroyChild(FrameId self, int32_t code) {
    if (const FrameId child = FrameGetChild(self, code))
        FrameDestroy(child);
}

// Swaps the content child for one of another type. A new content starts empty, so callers follow
// with Refresh, which sends it the agent and the record.
void ShowContent(Summary* s, uint32_t type) {
    // The same type keeps its frame, and a new record then reaches it through Refresh alone.
    if (type == s->active)
        return;
    const FrameId self = s->frameId;
    if (s->active < ACCOUNT_TEMPLATE_TYPES)
        DestroyChild(self, static_cast<int32_t>(s->active) + 1);
    s->active = type;
    const bool isStatic = FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_STATIC) != 0;
    if (type < ACCOUNT_TEMPLATE_TYPES) {
        const FrameId content =
            FrameCreate(self, CHILD_STYLES | (isStatic ? CONTENT_STYLE_STATIC : 0), static_cast<int32_t>(type) + 1,
                        type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TemplatesSummarySkillsProc : TemplatesSummaryEquipProc,
                        nullptr, nullptr);
        // Turns off all mouse flags, as the static summary does for itself.
        if (isStatic)
            FrameSetMouseFlags(content, 0, 0xFFFFFFFF);
    }
    if (FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)) {
        // The button stays when the type changes between skills and equipment, hence the test for
        // an existing one; it goes when no content is left.
        if (type < ACCOUNT_TEMPLATE_TYPES && !FrameGetChild(self, TEMPLATES_SUMMARY_CHILD_CODE))
            FrameCreate(self, CHILD_STYLES, TEMPLATES_SUMMARY_CHILD_CODE, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CODE)), nullptr);
        else if (type == ACCOUNT_TEMPLATE_TYPES)
            DestroyChild(self, TEMPLATES_SUMMARY_CHILD_CODE);
    }
}

// Keeps a text child only while there is text: an empty string destroys it, and the first text
// creates it. Later calls change the words alone, so style and colour are set once.
void SetText(Summary* s, int32_t code, const std::u16string& coded, FrameProc proc) {
    const FrameId self = s->frameId;
    if (coded.empty()) {
        DestroyChild(self, code);
        return;
    }
    FrameId text = FrameGetChild(self, code);
    if (!text) {
        text = FrameCreate(self, CHILD_STYLES, code, proc, nullptr, nullptr);
        if (FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_STATIC))
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        if (code == TEMPLATES_SUMMARY_CHILD_TITLE) {
            FrameSetTextStyle(text, TITLE_TEXT_STYLE);
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&TITLE_COLOUR), nullptr);
        }
    }
    // The class decides which setter fits, so proc must be the one the child was created with;
    // each child code is always used with the same class here.
    if (proc == CtlTextProc)
        CtlTextSetCodedText(text, coded.c_str());
    else
        CtlTextMlSetCodedText(text, coded.c_str());
}

// Brings the children in line with the stored state: the template is read again if there is one,
// then the content, the error and the title are set. Each message that changes the state, the name
// excepted, ends here.
void Refresh(Summary* s) {
    const FrameId self = s->frameId;
    std::u16string title, error;
    if (s->templateId) {
        title = Coded(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, AccountCliTemplateGetName(s->templateId), TEXT_PARAM_END));
        const uint32_t type = AccountCliTemplateGetType(s->templateId);
        uint32_t code = ACCOUNT_TEMPLATE_ERROR_NONE;
        const bool loaded = type == ACCOUNT_TEMPLATE_TYPE_SKILL
                                ? AccountCliTemplateLoadSkill(s->templateId, &s->skills, &code)
                                : AccountCliTemplateLoadEquip(s->templateId, &s->equip, &code);
        // The record was read into the summary's own copy; ShowContent does nothing if that type
        // is already on display.
        if (loaded) {
            ShowContent(s, type);
        } else {
            // A bad code and a missing file have texts of their own; any other failure is reported
            // as unreadable.
            const uint32_t text = code == ACCOUNT_TEMPLATE_ERROR_CODE   ? TEXT_BAD_CODE
                                  : code == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_NO_FILE
                                                                        : TEXT_UNREADABLE;
            error = Coded(TextEncodeId(text));
            ShowContent(s, ACCOUNT_TEMPLATE_TYPES);
            // ShowContent returns early when no content was showing, so the button is removed here
            // in either case.
            DestroyChild(self, TEMPLATES_SUMMARY_CHILD_CODE);
        }
    }
    // The last assignment wins: a set title beats the name, and the name beats the template's own.
    if (!s->name.empty())
        title = Coded(TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, s->name.c_str(), TEXT_PARAM_END));
    if (s->title)
        title = *s->title;
    if (s->active < ACCOUNT_TEMPLATE_TYPES) {
        const FrameId content = FrameGetChild(self, static_cast<int32_t>(s->active) + 1);
        // The agent goes first, so a record that arrives next is checked against the right one. If
        // the record has not changed, the agent message alone renews the profession line.
        FrameSendMsg(content, TEMPLATES_CONTENT_MSG_SET_AGENT, FrameWord(s->sourceAgent), nullptr);
        void* record = s->active == ACCOUNT_TEMPLATE_TYPE_SKILL ? static_cast<void*>(&s->skills) : &s->equip;
        FrameSendMsg(content, TEMPLATES_CONTENT_MSG_SET_RECORD, record, nullptr);
    }
    // Without a failure error is empty, which removes the text of an earlier one.
    SetText(s, TEMPLATES_SUMMARY_CHILD_ERROR, error, CtlTextMlProc);
    SetText(s, TEMPLATES_SUMMARY_CHILD_TITLE, title, CtlTextProc);
    FrameInvalidateLayout(self);
}

// Runs from the code button, which exists only beside a content, so there is a record to encode.
void OpenCode(Summary* s) {
    ASSERTMSG(ACCOUNT_TEMPLATE_TYPES != s->active, "ACCOUNT_TEMPLATE_TYPES != m_activeSummaryType");
    // The request carries plain characters, so the title is read back decoded from its text frame;
    // without that frame it stays empty.
    TArray<char16_t> title;
    if (const FrameId text = FrameGetChild(s->frameId, TEMPLATES_SUMMARY_CHILD_TITLE))
        CtlTextGetDecodedText(text, &title);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    if (s->active == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(&s->skills, code);
    else
        AccountCliTemplateEquipToCode(&s->equip, code);
    // Agent 0, because the code itself carries the build. The code and the title are locals of
    // this function, so the pointers hold only for the broadcast.
    TemplatesCodeOpen open{0, s->active, code, {}, title.Count() ? title.Ptr() : u""};
    FrameBroadcast(UI_MSG_TEMPLATES_OPEN_CODE, &open, nullptr);
}

// Stacks title, content, error and code button from the top edge down. It measures with place
// false and sets the rectangles with place true.
Coord2f SummaryLayout(Summary* s, float width, float height, bool place) {
    const FrameId self = s->frameId;
    const float gap = Spacing(self);
    const FrameId content =
        s->active < ACCOUNT_TEMPLATE_TYPES ? FrameGetChild(self, static_cast<int32_t>(s->active) + 1) : 0;
    // A static summary takes the content's own width instead of the one offered: 256 for skills,
    // while a set that measures 216 is widened to 400.
    if (FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_STATIC) && content) {
        const float own = Measure(content, width).x;
        width = s->active == ACCOUNT_TEMPLATE_TYPE_EQUIP ? std::max(own, STATIC_MIN_EQUIP) : own;
    }
    float top = height, used = 0, widest = 0;
    auto stack = [&](FrameId child, float gapBefore) {
        if (!child || !FrameIsShown(child))
            return;
        const Coord2f size = Measure(child, width);
        // The gap belongs to the space between two shown children, so the first one sits at the
        // top even when the title is missing.
        if (used > 0) {
            top -= gapBefore;
            used += gapBefore;
        }
        // The code button keeps its measured width; everything else is stretched to the full
        // width, so that texts wrap and contents scale with it.
        if (place)
            FrameSetRect(child, Coord2f{0, top - size.y},
                         Coord2f{child == FrameGetChild(self, TEMPLATES_SUMMARY_CHILD_CODE) ? size.x : width, size.y});
        top -= size.y;
        used += size.y;
        widest = std::max(widest, size.x);
    };
    stack(FrameGetChild(self, TEMPLATES_SUMMARY_CHILD_TITLE), 0);
    stack(content, GAP);
    stack(FrameGetChild(self, TEMPLATES_SUMMARY_CHILD_ERROR), gap);
    stack(FrameGetChild(self, TEMPLATES_SUMMARY_CHILD_CODE), gap);
    // With a content the full width is claimed, because the skill size is derived from it; a bare
    // title or error takes only its own.
    return Coord2f{std::max(widest, content ? width : 0.0f), used};
}

template <class Record>
void Layout(const FrameMsgHdr* hdr, void* data, Record* r, Coord2f (*fn)(Record*, float, float, bool)) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        fn(r, layout.width, layout.height, true);
    } else {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = fn(r, measure.width, 100000, false);
    }
}

// Gives SkillsLayout, which needs only the frame, the signature that Layout expects.
Coord2f SkillsLayoutOf(SkillsContent* c, float width, float height, bool place) {
    return SkillsLayout(c->frameId, width, height, place);
}

// The messages both contents answer alike: another source agent renews the profession
// line; a record that differs from the shown one refills the content. False for others.
template <class Content>
bool ContentMsg(const FrameMsgHdr* hdr, void* data, Content* c, void (*professionLine)(Content*),
                void (*update)(Content*)) {
    switch (hdr->msgId) {
        case TEMPLATES_CONTENT_MSG_SET_AGENT:
            if (FrameWordOf(data) != c->agent) {
                c->agent = FrameWordOf(data);
                professionLine(c);
            }
            return true;
        case TEMPLATES_CONTENT_MSG_SET_RECORD: {
            // The record type follows from the content, so the sender must pass the kind of record
            // that matches the active type.
            const auto& record = *static_cast<const decltype(c->record)*>(data);
            // Compared byte by byte: a difference in padding would cost a needless refill but
            // never hide a change.
            if (!c->filled || std::memcmp(&record, &c->record, sizeof record) != 0) {
                c->record = record;
                c->filled = true;
                update(c);
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace

uintptr_t TemplatesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* s = hdr->param ? static_cast<Summary*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!s, "!*hdr.param");
            // A static summary takes no mouse input, so a code button on it could not be clicked.
            ASSERTMSG(!(FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_STATIC) &&
                        FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)),
                      "!FrameTestStyles(m_frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)");
            auto* created = new Summary{};
            created->frameId = self;
            *hdr->param = created;
            if (FrameTestStyles(self, TEMPLATES_SUMMARY_STYLE_STATIC))
                FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
            FrameRegisterBroadcast(self, UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The local s is stale from here on. The second switch must not gain a
            // FRAME_MSG_DESTROY case that uses it; as it stands the message goes straight to the
            // base.
            delete s;
            *hdr->param = nullptr;
            break;
        default: break;
    }
    if (!s)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case TEMPLATES_SUMMARY_MSG_SET_TITLE: {
            const auto* coded = static_cast<const char16_t*>(data);
            std::optional<std::u16string> title;
            // Null takes the title away again, so the name or the template's own name shows.
            if (coded)
                title = Coded(coded);
            if (title == s->title)
                return 0;
            s->title = title;
            Refresh(s);
            return 0;
        }
        case TEMPLATES_SUMMARY_MSG_SET_NAME:
            // Stored without a refresh: the name appears with the next one, so it has to be set
            // before the message that brings the template or record.
            s->name = data ? static_cast<const char16_t*>(data) : u"";
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_AGENT:
            if (FrameWordOf(data) != s->sourceAgent) {
                s->sourceAgent = FrameWordOf(data);
                Refresh(s);
            }
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_EQUIP:
            // Cleared first, or Refresh would read the stored template over the record copied
            // here.
            s->templateId = 0;
            s->equip = *static_cast<const AccountTemplateDataEquip*>(data);
            // Must come before Refresh, which sends the record only to the content that is active.
            ShowContent(s, ACCOUNT_TEMPLATE_TYPE_EQUIP);
            Refresh(s);
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_SKILLS:
            s->templateId = 0;
            s->skills = *static_cast<const AccountTemplateDataSkill*>(data);
            ShowContent(s, ACCOUNT_TEMPLATE_TYPE_SKILL);
            Refresh(s);
            return 0;
        case TEMPLATES_SUMMARY_MSG_SET_TEMPLATE:
            if (FrameWordOf(data) == s->templateId)
                return 0;
            s->templateId = FrameWordOf(data);
            // Id 0 empties the summary. For any other id Refresh picks the content, once the
            // template has been read.
            if (!s->templateId)
                ShowContent(s, ACCOUNT_TEMPLATE_TYPES);
            Refresh(s);
            return 0;
        case UI_MSG_ACCOUNT_TEMPLATE_CHANGED:
            // Data is the id of the changed template, and only the one on display is read again. A
            // record handed over directly has id 0 and ignores the broadcast.
            if (s->templateId && FrameWordOf(data) == s->templateId)
                Refresh(s);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == TEMPLATES_SUMMARY_CHILD_CODE && n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                OpenCode(s);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_MEASURE: Layout(hdr, data, s, SummaryLayout); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesSummarySkillsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* c = hdr->param ? static_cast<SkillsContent*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!c, "!*hdr.param");
            *hdr->param = new SkillsContent{self, {}, 0, false};
            const bool isStatic = IsStatic(self);
            // The child code is the slot number, which SkillsUpdate and SkillsLayout count on.
            for (int32_t k = 0; k < 8; ++k) {
                const FrameId image = FrameCreate(self, CHILD_STYLES, k, GmCtlSkImageProc, nullptr, nullptr);
                if (isStatic)
                    FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
            }
            for (int32_t code : {TEMPLATES_SKILLS_CHILD_ATTRIBS, TEMPLATES_SKILLS_CHILD_PROFESSIONS}) {
                const FrameId text = FrameCreate(self, CHILD_STYLES, code, CtlTextMlProc, nullptr, nullptr);
                if (isStatic)
                    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            }
            // Hidden until a record brings attributes, so the empty text takes no space.
            FrameShow(FrameGetChild(self, TEMPLATES_SKILLS_CHILD_ATTRIBS), 0);
            // A change of the agent's secondary professions can alter which name is marked,
            // although the record stays the same.
            FrameRegisterBroadcast(self, UI_MSG_PROFESSION_SECONDARY_BITS);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // As in the summary, c is stale afterwards; ContentMsg answers false for this message
            // without touching it.
            delete c;
            *hdr->param = nullptr;
            break;
        default: break;
    }
    if (!c)
        return FrameCallBaseProc(hdr, data, result);
    // Agent and record are handled there; what is left below is the profession broadcast and the
    // layout.
    if (ContentMsg(hdr, data, c, SkillsProfessionLine, SkillsUpdate))
        return 0;
    switch (hdr->msgId) {
        case UI_MSG_PROFESSION_SECONDARY_BITS:
            // Changes of other agents do not concern this line.
            if (data && static_cast<const CharUiProfessionBits*>(data)->agent == c->agent)
                SkillsProfessionLine(c);
            return 0;
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_MEASURE: Layout(hdr, data, c, SkillsLayoutOf); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesSummaryEquipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto* c = hdr->param ? static_cast<EquipContent*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!c, "!*hdr.param");
            *hdr->param = new EquipContent{self, {}, 0, false};
            const bool isStatic = IsStatic(self);
            const FrameId line =
                FrameCreate(self, CHILD_STYLES, TEMPLATES_EQUIP_CHILD_PROFESSION, CtlTextMlProc, nullptr, nullptr);
            // Shown by EquipProfessionLine once a profession is known.
            FrameShow(line, 0);
            // Four frames per item, the item and three upgrades, 28 in all. They are made once and
            // start hidden; EquipUpdate then shows those a record needs.
            for (int32_t k = 0; k < 7; ++k)
                for (int32_t code : {k + TEMPLATES_EQUIP_CHILD_ITEM, k + 11, k + 21, k + 31}) {
                    const FrameId image = FrameCreate(self, CHILD_STYLES, code, GmCtlItemImageProc, nullptr, nullptr);
                    FrameShow(image, 0);
                    if (isStatic)
                        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
                }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The same rule as in the other two procedures: nothing after this may use c while the
            // message passes on to the base.
            delete c;
            *hdr->param = nullptr;
            break;
        default: break;
    }
    if (!c)
        return FrameCallBaseProc(hdr, data, result);
    if (ContentMsg(hdr, data, c, EquipProfessionLine, EquipUpdate))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_MEASURE: Layout(hdr, data, c, EquipLayout); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

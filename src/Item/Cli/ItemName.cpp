/*
 * Turns an item's modifier words and flags into coded texts: its name, its name as a single item
 * and its description. ItemNameBuild hands the work to a builder kept per thread, whose Build
 * resets what the last item left, runs Header, reads the words group by group through Word and
 * then runs Footer. Words gather a pending effect and its conditions, and Flush joins these into a
 * line of one of three blocks. The names are assembled last, because prefix, suffix, inscription
 * and colour are settled by the steps before. The gold formatters supply the price texts.
 */
#include "Item/Cli/ItemName.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Const/ConstApi.h"
#include "Item/Cli/ItCliCode.h"

namespace {

constexpr uint32_t NONE = TEXT_ID_NONE;
constexpr uint32_t TEXT_LINE_BREAK = 2;
constexpr uint32_t TEXT_COND_SEPARATOR = 2475;
constexpr uint32_t TEXT_WRAPPED = 8;  // a prefix or suffix given as a coded text
// One past the last attribute, so one comparison tells a usable code from none. Codes 45 to 50
// index the six entries of s_attribGroup, which holds only while CONST_ATTRIBUTES is at most 51; a
// larger table needs more groups.
constexpr uint32_t ATTRIB_NONE = CONST_ATTRIBUTES;
constexpr uint32_t ATTRIB_GROUP_FIRST = 45;
constexpr uint32_t CHAR_KINDS = 12;
constexpr uint32_t DAMAGE_TYPES = 14;
// One past the last damage type stands for no type, and the damage lines choose between texts 2440
// and 2441 by it.
constexpr uint32_t DAMAGE_NONE = DAMAGE_TYPES;
constexpr uint32_t CONDITIONS = 9;

// Builder flags.
enum : uint32_t {
    // Set by Flush when a line takes the rarity colour. Assemble reads it to wrap the name of an
    // item without a unique, green or gold flag in 2367 in place of 2365.
    BF_RARITY_USED = 0x1,
    BF_DAMAGE_PREFIX = 0x2,
    BF_COLORING = 0x4,
    BF_COND_B = 0x8,
    BF_INSCRIPTION = 0x10,
    // This and BF_SUFFIX record that an affix word of the kind was read. They do not say that a
    // text was stored, since the word may have none or RarityAllows may have barred it.
    BF_PREFIX = 0x20,
    BF_SUFFIX = 0x40,
    BF_NO_LINES = 0x80,
    BF_SECOND_PRICE = 0x100,
    BF_COND_A = 0x200,
    BF_REQUIREMENT = 0x400,
    BF_FOOTER = 0x800,
    BF_PLAIN = 0x1000,
    BF_SUFFIX_COLOR = 0x2000,
};

// Item flags read here.
constexpr uint32_t IF_VALUE_SHOWN = 0x1;
constexpr uint32_t IF_UNIQUE = 0x10;
constexpr uint32_t IF_GREEN = 0x20000;
constexpr uint32_t IF_GOLD = 0x400000;
constexpr uint32_t IF_PVP = 0x10000000;

// The text of each line colour; entry 2 stands for the rarity colour.
constexpr std::array<uint32_t, 9> s_colorText = {2366, 2363, NONE, 2364, 2370, 2368, 2371, 65820, 71727};
// Flush replaces this index with the result of RarityColor before it reads s_colorText, so the
// NONE held there is not used as a text. RarityColor returns 3 to 7, which index the same table.
constexpr uint32_t COLOR_RARITY = 2;

// Lists read by ids 606, 609, 611 and 615.
constexpr std::array<uint32_t, 13> s_listT = {NONE, 2444, 2445, 2446,  2448, 2449, 2450,
                                              2447, 74690, 74699, NONE, 84431, 84432};
constexpr std::array<uint32_t, 5> s_listU = {69416, 69417, 69418, 69419, 69420};

// Suffix texts of id 650 by the attribute's evaluation class.
constexpr std::array<uint32_t, 10> s_evalSuffix = {79276, 79277, 79279, 79278, 79280,
                                                   79281, 79282, 79283, 79284, 79285};
constexpr uint32_t EVAL_ATTRIBUTES = 45;

// Rank texts of levels 1 to 3.
constexpr std::array<uint32_t, 3> s_rankText = {2394, 2395, 2396};

// The attribute name texts of the attribute group codes 45 to 50.
struct AttribGroup {
    // Loops must stop at this count: the groups of four names leave a zero in the fifth place.
    uint32_t count;
    uint32_t text[5];
};
constexpr std::array<AttribGroup, 6> s_attribGroup = {{
    {5, {2104, 2078, 2092, 2098, 2146}},
    {4, {2078, 2080, 2082, 2084}},
    {4, {2092, 2086, 2090, 2088}},
    {5, {2098, 2094, 2096, 2100, 2102}},
    {4, {2104, 2106, 2110, 2108}},
    {4, {2144, 2148, 2150, 2146}},
}};

// The item-type class texts of ids 11, 20 and 625.
constexpr uint32_t ItemClassText(uint32_t cls) {
    // The gaps (0, 13, 17, 18, 22 and all from 30 up) give NONE, and ids 11, 20 and 625 then write
    // nothing.
    switch (cls) {
        case 1: return 34036;
        case 2: return 931;
        case 3: return 956;
        case 4: return 948;
        case 5: return 946;
        case 6: return 950;
        case 7: return 936;
        case 8: return 940;
        case 9: return 32224;
        case 10: return 960;
        case 11: return 32222;
        case 12: return 952;
        case 14: return 911;
        case 15: return 944;
        case 16: return 942;
        case 19: return 923;
        case 20: return 938;
        case 21: return 958;
        case 23: return 32219;
        case 24: return 32220;
        case 25: return 954;
        case 26: return 38863;
        case 27: return 36382;
        case 28: return 18450;
        case 29: return 51773;
        default: return NONE;
    }
}
static_assert(ItemClassText(13) == NONE && ItemClassText(29) == 51773);

// The words of a modifier: small, second (plain and signed) and full (plain and signed).
uint32_t V8(uint32_t w) {
    return ItemCodeArg1(w);
}
uint32_t V10(uint32_t w) {
    return ItemCodeArg2(w);
}
int32_t V10s(uint32_t w) {
    const uint32_t v = ItemCodeArg2(w);
    // Bit 9 is the sign: 0x1FF stays 511, 0x200 becomes -512 and 0x3FF becomes -1.
    return v & 0x200 ? static_cast<int32_t>(v) - 0x400 : static_cast<int32_t>(v);
}
uint32_t V18(uint32_t w) {
    return ItemCodeArg(w);
}
int32_t V18s(uint32_t w) {
    const uint32_t v = ItemCodeArg(w);
    // Here bit 17 is the sign: 0x1FFFF stays 131071 and 0x3FFFF becomes -1.
    return v & 0x20000 ? static_cast<int32_t>(v) - 0x40000 : static_cast<int32_t>(v);
}

// Parameters of an appended text: numbers and nested coded texts, numbered by kind in
// the order they are given.
struct Num {
    uint32_t value;
};
struct Txt {
    const char16_t* coded;
};

template <size_t I, class... A>
constexpr uint32_t ParamSlot() {
    // Counts the earlier arguments of the same kind and adds that to the kind's first slot. For
    // (Txt, Num, Num) the slots are CODED1, NUM1 and NUM1 + 1, so the order between the two kinds
    // does not matter, only the order within each.
    constexpr bool isNum[] = {std::is_same_v<A, Num>...};
    uint32_t n = 0;
    for (size_t j = 0; j < I; ++j)
        n += isNum[j] == isNum[I];
    return (isNum[I] ? TEXT_PARAM_NUM1 : TEXT_PARAM_CODED1) + n;
}

template <uint32_t Slot>
std::tuple<uint32_t, uint32_t> ParamPair(Num n) {
    return {Slot, n.value};
}
template <uint32_t Slot>
std::tuple<uint32_t, const char16_t*> ParamPair(Txt t) {
    return {Slot, t.coded};
}

template <class... A, size_t... I>
void AppendImpl(CTextWords* buffer, uint32_t id, std::index_sequence<I...>, A... args) {
    // Each argument becomes a pair of slot and value, and joining the pairs into one tuple lets
    // apply spread them as a flat argument list. TEXT_PARAM_END must close that list, even when
    // there are no parameters.
    auto params = std::tuple_cat(ParamPair<ParamSlot<I, A...>()>(args)...);
    std::apply([&](auto... p) { TextAppendInto(buffer, id, p..., TEXT_PARAM_END); }, params);
}

// Appends text id with its parameters to buffer.
template <class... A>
void Append(CTextWords* buffer, uint32_t id, A... args) {
    AppendImpl(buffer, id, std::index_sequence_for<A...>{}, args...);
}

void Empty(CTextWords* buffer) {
    buffer->Grow(0, 0);
}

class CItemName {
public:
    void Build(const char16_t* baseName, uint32_t quantity, uint32_t type, uint32_t extra, uint32_t callerFlags,
               uint32_t itemFlags, uint32_t value, uint32_t secondPrice, uint32_t count, const uint32_t* code,
               std::u16string* name, std::u16string* fullName, std::u16string* description);

private:
    // ---- Texts --------------------------------------------------------------------
    CTextWords* Temp() {
        // The ring hands out its 16 buffers in turn, so a Txt made from one holds only until the
        // sixteenth later call takes the buffer again. A line that nests more texts than that
        // would overwrite its own parameters.
        CTextWords* t = &m_temps[m_nextTemp++ % m_temps.size()];
        Empty(t);
        return t;
    }
    // A nested parameter naming one text id.
    Txt T(uint32_t id) {
        CTextWords* t = Temp();
        TextEncodeIdInto(t, id);
        return {t->Ptr()};
    }
    template <class... A>
    Txt Make(uint32_t id, A... args) {
        CTextWords* t = Temp();
        Append(t, id, args...);
        return {t->Ptr()};
    }
    // A buffer without words is given as an empty string, so its pointer is not read.
    Txt Coded(const CTextWords& words) { return {words.Count() ? words.Ptr() : u""}; }

    // ---- Lines ----------------------------------------------------------------------
    template <class... A>
    void Cond(uint32_t id, A... args) {
        // Conditions wait here in the order of their words, and the separator goes in only between
        // two of them.
        if (m_cond.Count())
            TextAppendIdInto(&m_cond, TEXT_COND_SEPARATOR);
        Append(&m_cond, id, args...);
    }
    template <class... A>
    void Effect(uint32_t block, uint32_t color, uint32_t id, A... args) {
        // Nothing reaches a block yet. If two effects are added without a Flush between them,
        // their texts run together and the later block and colour hold for both.
        m_block = block;
        m_color = color;
        Append(&m_effect, id, args...);
    }
    // The common effect: block 1, the rarity colour.
    template <class... A>
    void Line(uint32_t id, A... args) {
        Effect(1, COLOR_RARITY, id, args...);
    }
    // ±(s, v): a signed number as a bonus or a malus.
    void Signed(uint32_t block, uint32_t color, uint32_t subject, int32_t v, bool percent) {
        // The magnitude is taken in unsigned arithmetic, which also holds for the lowest int32_t.
        // A value of -3 gives text 2430 (2431 for percent) with 3; zero counts as a bonus.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        const uint32_t id = v < 0 ? (percent ? 2431 : 2430) : (percent ? 2437 : 2436);
        Effect(block, color, id, T(subject), Num{magnitude});
    }
    void Flush();
    uint32_t RarityColor() const;
    // False only for an item that is unique and not PvP. Such an item keeps its base name without
    // prefix or suffix, while its lines are still written.
    bool RarityAllows() const { return (m_itemFlags & (IF_UNIQUE | IF_PVP)) != IF_UNIQUE; }

    // ---- Prefix and suffix ------------------------------------------------------------
    void StorePrefix(uint32_t text) {
        // The first prefix stored wins and later ones are dropped.
        if (!m_hasPrefix && RarityAllows()) {
            m_prefix = text;
            m_hasPrefix = true;
        }
    }
    bool CanStoreSuffix() const { return !m_suffix.Count() && RarityAllows(); }
    void StoreSuffixId(uint32_t text) {
        if (CanStoreSuffix())
            TextEncodeIdInto(&m_suffix, text);
    }
    bool StoreSuffixCoded(Txt coded) {
        // The result tells the caller whether its text became the suffix; id 589 marks the suffix
        // as a colour only then.
        if (!CanStoreSuffix())
            return false;
        Append(&m_suffix, TEXT_WRAPPED, coded);
        return true;
    }
    // A name with its rank (levels 1 to 3 only).
    Txt Ranked(uint32_t nameText, uint32_t level) {
        // Level 2 takes s_rankText[1], which is 2395. Levels outside 1 to 3 have no rank text and
        // give the bare name.
        if (level >= 1 && level <= 3)
            return Make(2443, T(nameText), T(s_rankText[level - 1]));
        return T(nameText);
    }

    // ---- Steps ----------------------------------------------------------------------
    void Header(uint32_t callerFlags, uint32_t secondPrice, uint32_t count, const uint32_t* code);
    void Footer(uint32_t callerFlags, uint32_t quantity, uint32_t value, uint32_t secondPrice);
    void Word(const uint32_t* group, uint32_t at, uint32_t size, uint32_t count, const uint32_t* code,
              uint32_t index);
    void Affix(uint32_t word);
    void SkillLine(uint32_t skill, uint32_t level);
    void MultiBonus(uint32_t format, Txt subject, uint32_t v);
    void RequirementClause();
    void RequirementDamageLine(uint32_t word, uint32_t attribText);
    void Assemble(uint32_t q, std::u16string* out);

    const char16_t* m_baseName = u"";
    uint32_t m_attrib = ATTRIB_NONE;
    uint32_t m_rank = 0;
    uint32_t m_color = 1;
    uint32_t m_block = 2;
    uint32_t m_damage = DAMAGE_NONE;
    uint32_t m_flags = 0;
    uint32_t m_inscription = NONE;
    uint32_t m_itemFlags = 0;
    uint32_t m_type = 0;
    uint32_t m_extra = 0;
    uint32_t m_kind = CHAR_KINDS;         // kept by id 8 for ids 546 and 548
    uint32_t m_keptAttrib = ATTRIB_NONE;  // kept by id 579 for id 578
    uint32_t m_keptValue = 0;
    uint32_t m_skill = CONST_SKILLS;  // kept by id 600 for id 601
    uint32_t m_prefix = NONE;
    bool m_hasPrefix = false;
    // The wanted marks hold for the word being read and the arm marks for the one after it; Build
    // moves one to the other before each word.
    bool m_prefixWanted = false;
    bool m_suffixWanted = false;
    bool m_armPrefix = false;
    bool m_armSuffix = false;
    bool m_condQuantity = false;  // the quantity form even for one
    // This and m_effect hold the line in progress; Flush moves both into a block.
    CTextWords m_cond{128};
    CTextWords m_effect{128};
    // Indexed by m_block. Build joins them in order, so lines of block 0 lead the description and
    // those of block 2 end it, whatever the order of the words that made them.
    CTextWords m_blocks[3] = {CTextWords{256}, CTextWords{256}, CTextWords{256}};
    CTextWords m_suffix{64};
    CTextWords m_out{256};
    std::array<CTextWords, 16> m_temps;
    uint32_t m_nextTemp = 0;
};

uint32_t CItemName::RarityColor() const {
    // The unique flag outranks gold and green, and only within it does the PvP flag choose between
    // 7 and 6.
    if (m_itemFlags & IF_UNIQUE)
        return m_itemFlags & IF_PVP ? 7 : 6;
    if (m_itemFlags & IF_GOLD)
        return 4;
    if (m_itemFlags & IF_GREEN)
        return 5;
    return 3;
}

void CItemName::Flush() {
    // Without an effect there is no line, and this returns before clearing anything: a waiting
    // condition stays and joins the next line that has an effect. It also makes a second Flush
    // after a finished line harmless, which Word and Build rely on.
    if (!m_effect.Count())
        return;
    CTextWords& block = m_blocks[m_block];
    // The break goes before a line and only into a block that has text, so a block neither starts
    // nor ends with one.
    if (block.Count())
        TextAppendIdInto(&block, TEXT_LINE_BREAK);
    uint32_t color = m_color;
    if (color == COLOR_RARITY) {
        m_flags |= BF_RARITY_USED;
        color = RarityColor();
    }
    if (m_flags & BF_COLORING)
        Append(&block, s_colorText[color], Coded(m_effect));
    else
        TextAppendCodedInto(&block, m_effect.Ptr());
    // The conditions follow the effect on the same line, wrapped together in text 2472. In colour
    // they have their own: 2369 when the caller gave both condition flags, otherwise 2366.
    if (m_cond.Count()) {
        Txt cond = Make(2472, Coded(m_cond));
        if (m_flags & BF_COLORING)
            Append(&block, (m_flags & (BF_COND_A | BF_COND_B)) == (BF_COND_A | BF_COND_B) ? 2369 : 2366, cond);
        else
            TextAppendCodedInto(&block, cond.coded);
    }
    m_flags &= ~BF_REQUIREMENT;
    Empty(&m_effect);
    Empty(&m_cond);
}

void CItemName::Header(uint32_t callerFlags, uint32_t secondPrice, uint32_t count, const uint32_t* code) {
    // The flag is kept only for a price other than zero. Footer and Assemble both go by it, so the
    // price line and the mark on the name appear together.
    if ((callerFlags & ITEM_NAME_SECOND_PRICE) && secondPrice)
        m_flags |= BF_SECOND_PRICE;
    if (callerFlags & ITEM_NAME_FOOTER)
        m_flags |= BF_FOOTER;
    if (m_itemFlags & 0x800000) {
        Effect(1, COLOR_RARITY, 2453);
        Flush();
    }
    if ((m_itemFlags >> 26 & 3) == 2) {
        Effect(2, COLOR_RARITY, 55327);
        Flush();
    }
    if ((m_itemFlags & 0x2) && m_type != 0 && (m_itemFlags & 0x4000)) {
        Effect(2, 1, 70534);
        Flush();
    }
    // For this type Build skips the modifier words; the header and footer texts are still written.
    if (m_type == 17)
        m_flags |= BF_NO_LINES;
    if (callerFlags & ITEM_NAME_HEADER) {
        uint32_t text = NONE;
        switch (m_type) {
            case 0: text = 2461; break;
            case 8: text = 2454; break;
            case 11:
                if (!(m_itemFlags & 0x20100))
                    text = m_itemFlags & 0x20 ? 2458 : 2457;
                break;
            case 17: text = 2461; break;
            case 21: text = 2460; break;
            default: break;
        }
        // When the type has no header text the Flush below finds no effect and adds no line.
        if (text != NONE)
            Effect(0, 1, text);
        Flush();
    }
    if ((m_itemFlags & 0x200000) && m_type != 5) {
        Effect(2, 0, m_type == 32 ? 2451 : 2452);
        Flush();
    }
    // The requirement is read ahead of the words because words such as 634 to 637 use it and may
    // stand before word 633. If there are several, the last one wins.
    for (uint32_t i = 0; i < count && code[i] < ITEM_CODE_TERMINATOR; ++i) {
        if (ItemCodeId(code[i]) == 633) {
            // An attribute past the table is no requirement.
            m_attrib = V10(code[i]) < ATTRIB_NONE ? V10(code[i]) : ATTRIB_NONE;
            m_rank = V8(code[i]);
        }
    }
}

void CItemName::Footer(uint32_t callerFlags, uint32_t quantity, uint32_t value, uint32_t secondPrice) {
    // For type 20 the value is the count shown in the name (see the end of Build), so no price
    // line is made from it. Otherwise the line shows the price of the whole stack: 3 items of
    // value 50 give 150.
    if ((callerFlags & ITEM_NAME_VALUE) && value && m_type != 20 && m_type != ITEM_TYPE_BAG &&
        (m_itemFlags & IF_VALUE_SHOWN)) {
        // The amount is written to a buffer of the ring, so it stays readable while the line
        // around it nests its other text.
        CTextWords* gold = Temp();
        ItemCliFormatGoldInto(gold, quantity * value, true);
        Effect(2, COLOR_RARITY, 2442, T(2393), Txt{gold->Ptr()});
        Flush();
    }
    if (m_flags & BF_SECOND_PRICE) {
        CTextWords* gold = Temp();
        ItemCliFormatGoldInto(gold, secondPrice, false);
        Effect(2, 8, 2442, T(71728), Txt{gold->Ptr()});
        Flush();
    }
    if (m_flags & BF_FOOTER) {
        uint32_t text = NONE;
        switch (m_type) {
            case 0:
            case 17: text = 2462; break;
            case 8: text = 2455; break;
            case 10: text = 2456; break;
            case 14: text = 2459; break;
            case 31: text = 2463; break;
            case 33: text = 771; break;
            case 34: text = 770; break;
            default: break;
        }
        if (text != NONE)
            Effect(2, 0, text);
        Flush();
    }
}

void CItemName::Affix(uint32_t word) {
    // Bits 1 to 16 hold the index, bit 0 chooses suffix over prefix, and bit 17 marks an
    // inscription whatever bit 0 says. Low bits 0x0B give suffix 5, 0x0A prefix 5 and 0x2000A
    // inscription 5. An index past the table arms nothing.
    const uint32_t index = word >> 1 & 0xFFFF;
    if (index >= ITEM_ATTRIBUTES)
        return;
    const uint32_t text = ConstItemGetAttributeText(index);
    if (word & 0x20000) {
        // Only the first inscription counts. A component shows it as its name in Assemble, so it
        // gets no line here.
        if (m_flags & BF_INSCRIPTION)
            return;
        m_flags |= BF_INSCRIPTION;
        m_inscription = text;
        if (m_type != ITEM_TYPE_COMPONENT) {
            Line(56261, T(text));
            Flush();
        }
    } else if (word & 1) {
        // An attribute without a text of its own leaves the suffix to the word it arms.
        if (!(m_flags & BF_SUFFIX)) {
            m_flags |= BF_SUFFIX;
            if (text != NONE)
                StoreSuffixId(text);
        }
        // Armed by every suffix word, also when an earlier one has set the flag. The next word may
        // still supply the suffix if none is stored.
        m_armSuffix = true;
    } else {
        if (!(m_flags & BF_PREFIX)) {
            m_flags |= BF_PREFIX;
            if (text != NONE)
                StorePrefix(text);
        }
        m_armPrefix = true;
    }
}

void CItemName::SkillLine(uint32_t skill, uint32_t level) {
    // A skill the table does not have writes no suffix, condition or line.
    const ConstSkillRec* rec = ConstSkillTryGet(skill);
    if (!rec)
        return;
    const uint32_t nameText = rec->word[38];
    // Asking CanStoreSuffix first avoids spending ring buffers on a name that would be dropped.
    if (m_suffixWanted && CanStoreSuffix())
        StoreSuffixCoded(Ranked(nameText, level));
    const uint32_t flags = rec->word[4];
    if (flags & 0x10000)
        Cond(2481);
    if (flags & 0x20000)
        Cond(2482);
    // Levels 1, 2 and 3 give ranks 0, 8 and 15: (15 - 14) / 2, (30 - 14) / 2 and (45 - 14) / 2,
    // rounded down. Level 0 is set apart because the unsigned subtraction would wrap.
    const int32_t rank = level ? static_cast<int32_t>((level * 15 - 14) / 2) : 0;
    const uint32_t progression =
        ConstSkillScaleByAttribute(rank, static_cast<int32_t>(rec->word[23]), static_cast<int32_t>(rec->word[24]));
    Line(rec->word[39], Num{progression});
    Flush();
}

void CItemName::MultiBonus(uint32_t format, Txt subject, uint32_t v) {
    // The listed types show one line with a fixed factor. Any other type gets three lines with a
    // condition each: a v of 5 gives 15 under 51815, 10 under 51816 and 5 under 51817.
    switch (m_type) {
        case 4:
        case 13:
        case 16:
            Line(format, subject, Num{v});
            Flush();
            return;
        case 7:
            Line(format, subject, Num{v * 3});
            Flush();
            return;
        case 19:
            Line(format, subject, Num{v * 2});
            Flush();
            return;
        default: break;
    }
    static constexpr uint32_t kTimes[3] = {3, 2, 1};
    static constexpr uint32_t kCond[3] = {51815, 51816, 51817};
    // Each line is flushed on its own so that its condition stays with it. The subject text is
    // reused across the loop; Flush takes one ring buffer a turn, too few to reach the subject's.
    for (int i = 0; i < 3; ++i) {
        Line(format, subject, Num{v * kTimes[i]});
        Cond(kCond[i]);
        Flush();
    }
}

void CItemName::RequirementClause() {
    // The caller must have checked that there is a requirement, since m_attrib is used here as a
    // table index.
    Cond(2473, T(ConstAttribGetName(m_attrib)), Num{m_rank});
    m_flags |= BF_REQUIREMENT;
}

void CItemName::RequirementDamageLine(uint32_t word, uint32_t attribText) {
    // With a damage type set, the line names it and takes the rarity colour if that type was
    // offered as the prefix. The mark is left set so that all lines of an attribute group look
    // alike; id 634 clears it after the last.
    if (m_damage == DAMAGE_NONE)
        Effect(0, 1, 2440, T(2382), Num{V8(word)}, Num{V10(word)});
    else
        Effect(0, m_flags & BF_DAMAGE_PREFIX ? COLOR_RARITY : 1, 2441, T(2382), T(ConstCharGetDamageText(m_damage)),
               Num{V8(word)}, Num{V10(word)});
    Cond(2473, T(attribText), Num{m_rank});
    m_flags |= BF_REQUIREMENT;
    Flush();
}

// Whether a later word of the group has the id.
bool LaterInGroup(const uint32_t* group, uint32_t at, uint32_t size, uint32_t id) {
    // Starts after the word itself, so the last of several equal words finds none. Ids 556, 572
    // and 584 use this to write only their last occurrence, and id 600 to see whether a 601
    // follows.
    for (uint32_t i = at + 1; i < size; ++i) {
        if (ItemCodeId(group[i]) == id)
            return true;
    }
    return false;
}

void CItemName::Word(const uint32_t* group, uint32_t at, uint32_t size, uint32_t count, const uint32_t* code,
                     uint32_t index) {
    const uint32_t w = group[at];
    const uint32_t id = ItemCodeId(w);
    const uint32_t v8 = V8(w);
    const uint32_t v10 = V10(w);
    const uint32_t v18 = V18(w);
    // The attribute sits in the small argument for some ids and in the second for others. These
    // tests guard the name lookups, and a word that fails its test writes nothing.
    const bool attrib8 = v8 < CONST_ATTRIBUTES;
    const bool attrib10 = v10 < CONST_ATTRIBUTES;
    const bool hasReq = m_attrib != ATTRIB_NONE;
    // A type past the table gives text 3 in place of a lookup out of range.
    auto damageText = [&](uint32_t type) { return type < DAMAGE_TYPES ? ConstCharGetDamageText(type) : 3u; };
    auto skillName = [&](uint32_t skill) {
        const ConstSkillRec* rec = ConstSkillTryGet(skill);
        return rec ? rec->word[38] : NONE;
    };
    switch (id) {
        // ---- Conditions and special words ---------------------------------------------------
        case 1:
            if (attrib10) {
                Cond(2473, T(ConstAttribGetName(v10)), Num{v8});
                m_flags |= BF_REQUIREMENT;
            }
            break;
        case 2: break;
        case 3: Cond(2477); break;
        case 4: Cond(2480); break;
        case 5: Cond(2476, T(damageText(v10))); break;
        case 6:
            // The top two bits of the word decide: 2 makes it a condition of the group's line,
            // other values a line of its own in the last block.
            if (w >> 30 != 2) {
                Effect(2, 0, 2474, T(2389), Num{v10});
            } else {
                Cond(2473, T(2390), Num{v10});
                m_flags |= BF_REQUIREMENT;
            }
            break;
        case 7:
        case 595:
            // A plain name skips affix words altogether, so they do not arm the next word either.
            if (!(m_flags & BF_PLAIN))
                Affix(w);
            break;
        case 8:
            if (v10 < CHAR_KINDS) {
                Cond(2479, T(ConstCharGetKindText(v10)));
                m_kind = v10;
            }
            break;
        case 9: Cond(2484); break;
        case 10: Cond(2496); break;
        case 11:
        case 20:
            if (const uint32_t cls = ItemClassText(v10); cls != NONE) {
                Cond(id == 11 ? 52124 : 52125, T(cls));
                m_flags |= BF_REQUIREMENT;
            }
            break;
        case 12: Cond(2489); break;
        case 13: Cond(2495); break;
        case 14:
            if (attrib10) {
                Cond(2483, T(ConstAttribGetName(v10)), Num{v8});
                m_flags |= BF_REQUIREMENT;
            }
            break;
        case 15: Cond(27726, Num{v10}); break;
        case 16: Cond(31874, Num{v10}); break;
        case 17: Cond(2490); break;
        case 18: Cond(52062); break;
        case 19: Cond(52064); break;
        case 513:
            Cond(2484);
            Line(2430, T(2372), Num{v8});
            break;

        // ---- Effects ------------------------------------------------------------------------
        case 514:
            Cond(2485);
            Line(2430, T(2372), Num{v8});
            break;
        case 515:
        // The argument is what remains of a hundred: 67 is shown as 33.
        case 516: Line(2431, T(id == 515 ? 2374 : 2375), Num{100 - v10}); break;
        case 517:
        case 518: Line(2431, T(id == 517 ? 2379 : 2380), Num{v8}); break;
        case 519:
            Cond(2439, T(2376), Num{v10});
            Line(2430, T(56143), Num{v8});
            break;
        case 520:
        case 521:
        case 522:
            Cond(id == 520 ? 2487 : id == 521 ? 2488 : 2490);
            Line(2430, T(56143), Num{v8});
            break;
        case 523:
        case 524:
        case 525:
        case 526: {
            static constexpr uint32_t kSubject[] = {2383, 2385, 2386, 2387};
            Line(2430, T(kSubject[id - 523]), Num{v8});
            break;
        }
        case 527: Signed(1, COLOR_RARITY, 2372, V10s(w), false); break;
        case 528: Line(2436, T(2372), Num{v8}); break;
        case 529:
            Cond(2476, T(damageText(v10)));
            Line(2436, T(2372), Num{v8});
            break;
        case 530:
        case 531:
            Cond(2477);
            Line(2436, T(2372), Num{v8});
            break;
        case 532:
            if (v10 < CHAR_KINDS) {
                Cond(2479, T(ConstCharGetKindText(v10)));
                Line(2436, T(2372), Num{v8});
            }
            break;
        case 533:
        case 534:
        case 535:
        case 536:
        case 537:
        case 540: {
            // Indexed by id less 533. The two zeros stand at 538 and 539, which have a case of
            // their own and do not reach this table.
            static constexpr uint32_t kCond[] = {2480, 2480, 2484, 2485, 2487, 0, 0, 2488};
            Cond(kCond[id - 533]);
            Line(2436, T(2372), Num{v8});
            break;
        }
        case 538:
        case 539:
            Cond(id == 538 ? 2492 : 2491, T(2386), Num{v10});
            Line(2436, T(2372), Num{v8});
            break;
        case 541: Line(2437, T(2374), Num{v10}); break;
        case 542:
        case 543:
            if (attrib10) {
                const uint32_t nameText = ConstAttribGetName(v10);
                if (m_suffixWanted)
                    StoreSuffixCoded(Ranked(nameText, v8));
                Cond(id == 542 ? 2482 : 2481);
                Line(2436, T(nameText), Num{v8});
            }
            break;
        case 544:
            Cond(2439, T(2376), Num{v10});
            Line(2432, T(2375));
            break;
        case 545:
            if (attrib8) {
                Cond(2439, T(2376), Num{v10});
                Line(2433, T(2375), T(ConstAttribGetName(v8)));
            }
            break;
        case 546:
        case 548:
            // The suffix needs three words in a row: id 8 with the kind, the suffix word that
            // armed this one, then this one. The look two places back keeps a kind left by an
            // earlier group from naming the suffix.
            if (m_suffixWanted && at >= 2 && ItemCodeId(group[at - 2]) == 8 && m_kind < CHAR_KINDS)
                StoreSuffixId(ConstCharGetKindSlayingText(m_kind));
            Signed(1, COLOR_RARITY, 2382, V10s(w), id == 548);
            break;
        case 547: Line(2437, T(2380), Num{v8}); break;
        case 549:
        case 550:
        case 553:
        case 554:
            Cond(id == 549 ? 2478 : id == 550 ? 2487 : id == 553 ? 2488 : 2490);
            Line(2437, T(2380), Num{v8});
            break;
        case 551:
        case 552:
            Cond(id == 551 ? 2492 : 2491, T(2386), Num{v10});
            Line(2437, T(2380), Num{v8});
            break;
        case 555: Line(2466, Num{v8}); break;
        case 556:
            // When the group repeats the id, only the last word makes the line, so one value is
            // shown.
            if (!LaterInGroup(group, at, size, 556))
                Signed(0, 1, 2071, V10s(w), false);
            break;
        case 557: Line(2436, T(2383), Num{v8}); break;
        case 558:
        case 563:
        case 565:
        case 613:
        case 619: {
            const uint32_t subject = id == 558 ? 2072 : id == 563 ? 2069 : id == 565 ? 2070 : id == 613 ? 2071 : 56143;
            Signed(1, COLOR_RARITY, subject, V10s(w), false);
            break;
        }
        case 559:
        case 562:
            Cond(id == 559 ? 2487 : 2488);
            Line(2436, T(2383), Num{v8});
            break;
        case 560:
        case 561:
            Cond(id == 560 ? 2492 : 2491, T(2386), Num{v10});
            Line(2436, T(2383), Num{v8});
            break;
        case 564: Line(2436, T(2386), Num{v10}); break;
        case 566:
        case 567:
        case 568:
            Cond(id == 566 ? 2487 : id == 567 ? 2488 : 2490);
            Line(2436, T(2386), Num{v10});
            break;
        case 569:
            if (attrib8) {
                Cond(2439, T(2376), Num{v10});
                Line(2433, T(2392), T(ConstAttribGetName(v8)));
            }
            break;
        case 570:
            Cond(2439, T(2376), Num{v10});
            if (v8 == 1)
                Effect(0, 1, 2432, T(2392));
            else
                Line(2432, T(2392));
            break;
        case 571:
            Cond(2439, T(2376), Num{v10});
            Line(2465);
            break;
        case 572:
            if (!LaterInGroup(group, at, size, 572))
                Effect(0, 1, 2438, T(2372), Num{v10});
            break;
        case 573:
            // m_extra places the value between the two arguments in twentieths: with 10 and 30, an
            // extra of 5 gives 10 + 5 * 20 / 20 = 15, and 20 gives 30. The sum is unsigned, so v10
            // must not be below v8. At zero the whole range is shown.
            if (m_extra)
                Effect(0, 1, 2438, T(2372), Num{v8 + m_extra * (v10 - v8) / 20});
            else
                Effect(0, 1, 2440, T(2372), Num{v8}, Num{v10});
            Cond(51163);
            break;
        case 574: Line(2437, T(2373), Num{v8}); break;
        case 575:
            Cond(2439, T(2376), Num{v10});
            Line(2437, T(2373), Num{v8});
            break;
        case 577:
            if (attrib10) {
                const uint32_t nameText = ConstAttribGetName(v10);
                if (m_suffixWanted)
                    StoreSuffixCoded(T(nameText));
                Cond(2497, Num{v8});
                Line(2436, T(nameText), Num{1});
            }
            break;
        case 578:
            // The skill fills the full 18-bit argument, so the attribute and its bonus come from a
            // 579 read earlier. Without a usable one no line is written.
            if (const uint32_t nameText = skillName(v18); nameText != NONE && m_keptAttrib < CONST_ATTRIBUTES) {
                if (m_suffixWanted)
                    StoreSuffixCoded(T(nameText));
                Cond(2494, T(nameText));
                Line(2436, T(ConstAttribGetName(m_keptAttrib)), Num{m_keptValue});
            }
            break;
        case 579:
            m_keptValue = v8;
            m_keptAttrib = v10;
            break;
        case 580: Effect(0, 1, 2464, Num{v10}); break;
        case 581: Effect(1, 0, 2438, T(2377), Num{v18}); break;
        case 582:
        case 583:
            if (const uint32_t nameText = skillName(v18); nameText != NONE) {
                Cond(2481);
                Line(id == 582 ? 2468 : 2471, T(nameText));
            }
            break;
        case 584:
            // Left before anything changes, so BF_DAMAGE_PREFIX is still set for the last 584 of
            // the group, which takes its colour from it.
            if (LaterInGroup(group, at, size, 584))
                break;
            if (m_damage == DAMAGE_NONE)
                Effect(0, 1, 2440, T(2382), Num{v8}, Num{v10});
            else
                Effect(0, m_flags & BF_DAMAGE_PREFIX ? COLOR_RARITY : 1, 2441, T(2382),
                       T(ConstCharGetDamageText(m_damage)), Num{v8}, Num{v10});
            m_flags &= ~BF_DAMAGE_PREFIX;
            break;
        case 585:
            // Only the part above 100 is shown: 115 gives 15, and 100 or less gives no line.
            if (v10 >= 101)
                Effect(1, 1, 2437, T(2380), Num{v10 - 100});
            break;
        case 587:
            // The type stays set for later groups, so this word has to come before the damage
            // words (584 and 634) that name it. A type past the table puts it back to none.
            m_damage = v10 < DAMAGE_TYPES ? v10 : DAMAGE_NONE;
            if (m_damage == DAMAGE_NONE)
                break;
            if (m_prefixWanted) {
                // StorePrefix keeps an earlier prefix if there is one; the damage line is marked
                // for the rarity colour either way.
                StorePrefix(ConstCharGetDamageName(m_damage));
                m_flags |= BF_DAMAGE_PREFIX;
            }
            if (m_type == ITEM_TYPE_COMPONENT)
                Line(2443, T(2380), T(ConstCharGetDamageText(m_damage)));
            break;
        case 589:
            if (v10 == 0 || v10 >= ITEM_COLORS)
                break;
            Effect(0, 1, 2442, T(2378), T(ConstItemGetColorName(v10)));
            // A colour becomes the suffix without being armed, provided none is stored yet. Only
            // then does the name use the texts for a colour suffix.
            if (StoreSuffixCoded(T(ConstItemGetColorName(v10))))
                m_flags |= BF_SUFFIX_COLOR;
            break;
        case 593: Line(2438, T(2384), Num{v8}); break;
        case 594: Line(2438, T(2388), Num{v10}); break;
        case 596: Line(2439, T(2391), Num{v8}); break;
        case 600:
            // The level is in a word of its own, 601. If one follows in the group the skill is
            // kept for it; if not, the skill is written at once at level 1.
            if (LaterInGroup(group, at, size, 601))
                m_skill = v18;
            else
                SkillLine(v18, 1);
            break;
        // The level is stored from zero: 0 means level 1 and 2 means level 3.
        case 601: SkillLine(m_skill, v18 + 1); break;
        case 602:
            Cond(2439, T(2376), Num{v8});
            Line(2467);
            break;
        case 603:
            if (const uint32_t typeName = ItemTypeGetNameText(v10); typeName != NONE) {
                if (m_type == ITEM_TYPE_COMPONENT && (m_itemFlags & 0x4000000))
                    Effect(2, 0, 37404, Make(56363, T(typeName)));
                else
                    Effect(2, 0, 37404, T(typeName));
            }
            break;
        case 606:
            // Ids 606, 611 and 615 share s_listT at different offsets. An argument of 0 gives
            // entry 3 (2446) here, entry 0 (none) for 611 and entry 2 (2445) for 615. NONE entries
            // write nothing.
            if ((m_flags & BF_FOOTER) && v10 + 3 < s_listT.size() && s_listT[v10 + 3] != NONE)
                Effect(2, 0, s_listT[v10 + 3]);
            break;
        case 607:
        case 608: Line(id == 607 ? 2470 : 2469); break;
        case 609:
            if (m_type == 5 && v10 < s_listU.size())
                Effect(2, 0, 69415, T(s_listU[v10]));
            break;
        case 610: Effect(1, 1, 2505); break;
        case 611:
            if (v10 < s_listT.size() && s_listT[v10] != NONE)
                Effect(2, 0, s_listT[v10]);
            break;
        case 615:
            if (v8 + 2 < s_listT.size() && s_listT[v8 + 2] != NONE)
                Effect(2, 1, s_listT[v8 + 2], Num{v10});
            break;
        case 620: MultiBonus(2436, T(2383), v8); break;
        case 621: MultiBonus(2436, T(2386), v10); break;
        case 622:
        case 623:
        case 626: {
            static constexpr uint32_t kOdd[] = {1, 3, 5};
            static constexpr uint32_t kRun[] = {1, 2, 3};
            const uint32_t cond = id == 622 ? 27726 : id == 623 ? 31874 : 52063;
            // One word makes three lines with the same bonus, and only the number in the condition
            // changes: 1, 2, 3 for id 623 and 1, 3, 5 for the others. Each must be flushed inside
            // the loop, or the texts would run together.
            for (uint32_t n : id == 623 ? kRun : kOdd) {
                Line(2436, T(2372), Num{v10});
                Cond(cond, Num{n});
                Flush();
            }
            break;
        }
        case 624:
            for (uint32_t text : {2094u, 2096u, 2100u, 2102u}) {
                Line(2436, T(2372), Num{v10});
                Cond(2473, T(text), Num{v8});
                Flush();
            }
            break;
        case 625:
            if (const uint32_t cls = ItemClassText(v8); cls != NONE) {
                for (uint32_t n = 1; n <= 4; ++n) {
                    Line(2436, T(2372), Num{v10});
                    Cond(52126, T(cls), Num{n});
                    Flush();
                }
            }
            break;
        case 627:
            // Gives four lines with the same bonus, from the condition for 80 down to that for 20.
            for (uint32_t n : {80u, 60u, 40u, 20u}) {
                Line(2436, T(2372), Num{v10});
                Cond(2491, T(2386), Num{n});
                Flush();
            }
            break;
        case 628:
            Cond(53730);
            Line(2436, T(2372), Num{v10});
            break;
        case 629:
        case 646:
            // The type is in the small argument and the amount in the second, the other way round
            // from id 529.
            if (v8 < DAMAGE_TYPES)
                MultiBonus(53729, T(ConstCharGetDamageText(v8)), v10);
            break;
        case 631:
            // Both conditions must be valid, or neither line is written.
            if (v8 >= CONDITIONS || v10 >= CONDITIONS)
                break;
            Cond(2482);
            Line(2471, T(ConstCharGetConditionText(v8)));
            // Closes the first line so that the second gets its own condition; Build flushes the
            // second at the end of the group.
            Flush();
            Cond(2482);
            Line(2471, T(ConstCharGetConditionText(v10)));
            break;
        case 632:
            if (v18 < ITEM_DESCRIPTIONS)
                Effect(2, 0, ConstItemGetDescriptionText(v18));
            break;
        case 634:
            // The damage range is in this word, but the attribute and rank come from word 633,
            // read in Header. Without one no line is written.
            if (!hasReq)
                break;
            // A group code stands for several attributes and gives one line for each: code 45
            // writes five, code 46 four.
            if (m_attrib >= ATTRIB_GROUP_FIRST) {
                const AttribGroup& group45 = s_attribGroup[m_attrib - ATTRIB_GROUP_FIRST];
                for (uint32_t i = 0; i < group45.count; ++i)
                    RequirementDamageLine(w, group45.text[i]);
            } else {
                RequirementDamageLine(w, ConstAttribGetName(m_attrib));
            }
            // Cleared after the last line, so that later damage lines return to colour 1.
            m_flags &= ~BF_DAMAGE_PREFIX;
            break;
        case 635:
            if (hasReq) {
                Effect(0, 1, 2438, T(2372), Num{v10});
                RequirementClause();
            }
            break;
        case 636:
            // Only code 45 is spelled out attribute by attribute; other codes go through
            // RequirementClause. Without a requirement the line is still written, but with no
            // clause, unlike for ids 635, 637 and 641.
            if (m_attrib == ATTRIB_GROUP_FIRST) {
                const AttribGroup& group45 = s_attribGroup[0];
                for (uint32_t i = 0; i < group45.count; ++i) {
                    Signed(0, 1, 2071, V10s(w), false);
                    Cond(2473, T(group45.text[i]), Num{m_rank});
                    Flush();
                }
            } else {
                Signed(0, 1, 2071, V10s(w), false);
                if (hasReq)
                    RequirementClause();
            }
            break;
        case 637:
            if (hasReq) {
                Signed(0, 1, 2069, V10s(w), false);
                RequirementClause();
            }
            break;
        // This word holds skill and level together: the low 16 bits are the skill and the next two
        // the level less one. Low bits 0x2000C mean skill 12 at level 3.
        case 638: SkillLine(w & 0xFFFF, (w >> 16 & 3) + 1); break;
        case 639: Line(2430, T(56143), Num{v10}); break;
        case 640:
        case 642: {
            const uint32_t subject = id == 640 ? 2375 : 2392;
            Cond(2439, T(2376), Num{v10});
            if (hasReq)
                Line(2433, T(subject), T(ConstAttribGetName(m_attrib)));
            else
                Line(56260, T(subject));
            break;
        }
        case 641:
            if (hasReq) {
                Signed(1, COLOR_RARITY, 2372, V10s(w), false);
                RequirementClause();
            }
            break;
        case 643:
            Cond(2439, T(2376), Num{v10});
            Line(2436, T(hasReq ? ConstAttribGetName(m_attrib) : 56454), Num{1});
            break;
        case 644: {
            uint32_t nameText = 56454;
            // Searches the whole code after this word, past the end of its group, for the
            // attribute to name. The first 542 ends the search even if its attribute is out of
            // range, and text 56454 then stands in.
            for (uint32_t i = index + 1; i < count && code[i] < ITEM_CODE_TERMINATOR; ++i) {
                if (ItemCodeId(code[i]) == 542) {
                    if (V10(code[i]) < CONST_ATTRIBUTES)
                        nameText = ConstAttribGetName(V10(code[i]));
                    break;
                }
            }
            Cond(2481);
            Line(2436, T(nameText), Num{v8});
            break;
        }
        case 645:
            if (v10 < CONDITIONS) {
                Cond(2481);
                Line(2471, T(ConstCharGetConditionText(v10)));
            }
            break;
        case 649: Signed(1, COLOR_RARITY, 2069, V18s(w), false); break;
        case 650: {
            if (!attrib10)
                break;
            if (m_suffixWanted) {
                // The attribute's evaluation class is its profession's place (professions
                // 1 to 10); attributes without one name no suffix, and the word is skipped.
                const uint32_t profession = v10 < EVAL_ATTRIBUTES ? ConstAttribGetProfession(v10) : 0;
                // Also skips the line below. When no suffix is wanted the class is not looked up
                // and the line is written for any valid attribute.
                if (profession < 1 || profession > s_evalSuffix.size())
                    break;
                StoreSuffixId(s_evalSuffix[profession - 1]);
            }
            Cond(79272);
            Line(2438, T(ConstAttribGetName(v10)), Num{v8});
            break;
        }
        default:
            // 576, 586, 588, 590-592, 597-599, 604, 605, 612, 614, 616-618, 630, 633, 647
            // and 648 only carry values that others read.
            break;
    }
}

void CItemName::Assemble(uint32_t q, std::u16string* out) {
    // Runs once for each name wanted, so it reads the prefix, suffix and flags but must not change
    // them.
    Empty(&m_out);
    const Txt base{m_baseName};
    if (m_type == ITEM_TYPE_COMPONENT && (m_flags & BF_INSCRIPTION)) {
        Append(&m_out, 56261, T(m_inscription));
    } else {
        const bool prefix = m_hasPrefix;
        const bool suffix = m_suffix.Count() != 0;
        const bool color = m_flags & BF_SUFFIX_COLOR;
        CTextWords* name = Temp();
        // Each pairing of prefix and suffix has its own text, with a second set for a colour
        // suffix and others that take the quantity as a number. A single item with both uses 2353,
        // or 2354 with a colour suffix; three of them use 2359 or 2360.
        if (q > 1 || m_condQuantity) {
            if (prefix && suffix)
                Append(name, color ? 2360 : 2359, Num{q}, base, T(m_prefix), Coded(m_suffix));
            else if (prefix)
                Append(name, 2358, Num{q}, base, T(m_prefix));
            else if (suffix)
                Append(name, color ? 2362 : 2361, Num{q}, base, Coded(m_suffix));
            else
                Append(name, 2357, Num{q}, base);
        } else if (prefix && suffix) {
            Append(name, color ? 2354 : 2353, base, T(m_prefix), Coded(m_suffix));
        } else if (prefix) {
            Append(name, 2352, base, T(m_prefix));
        } else if (suffix) {
            Append(name, color ? 2356 : 2355, base, Coded(m_suffix));
        } else if (*m_baseName) {
            TextAppendCodedInto(name, m_baseName);
        }
        if (m_flags & BF_COLORING) {
            // BF_RARITY_USED is complete only once the lines are flushed, so the name has to be
            // built after Header, the words and Footer.
            uint32_t wrap = 2365;
            if (m_itemFlags & IF_UNIQUE)
                wrap = m_itemFlags & IF_PVP ? 65820 : 2371;
            else if (m_itemFlags & IF_GREEN)
                wrap = 2368;
            else if (m_itemFlags & IF_GOLD)
                wrap = 2370;
            else if (m_flags & BF_RARITY_USED)
                wrap = 2367;
            Append(&m_out, wrap, Coded(*name));
        } else if (name->Count()) {
            TextAppendCodedInto(&m_out, name->Ptr());
        }
    }
    // Added after the wrapping, so the mark stays outside the name's colour.
    if (m_flags & BF_SECOND_PRICE)
        TextAppendIdInto(&m_out, 71729);
    out->assign(m_out.Count() ? m_out.Ptr() : u"");
}

void CItemName::Build(const char16_t* baseName, uint32_t quantity, uint32_t type, uint32_t extra,
                      uint32_t callerFlags, uint32_t itemFlags, uint32_t value, uint32_t secondPrice, uint32_t count,
                      const uint32_t* code, std::u16string* name, std::u16string* fullName,
                      std::u16string* description) {
    // The builder is reused from item to item, so each field that a word can leave behind is reset
    // here; a new field needs its line too. The ring buffers need none, since Temp empties each
    // one as it hands it out.
    m_baseName = baseName ? baseName : u"";
    m_itemFlags = itemFlags;
    m_type = type;
    m_extra = extra;
    m_color = 1;
    m_block = 2;
    m_damage = DAMAGE_NONE;
    m_inscription = NONE;
    m_attrib = ATTRIB_NONE;
    m_rank = 0;
    m_kind = CHAR_KINDS;
    m_keptAttrib = ATTRIB_NONE;
    m_keptValue = 0;
    m_skill = CONST_SKILLS;
    m_prefix = NONE;
    m_hasPrefix = false;
    m_prefixWanted = m_suffixWanted = m_armPrefix = m_armSuffix = false;
    m_condQuantity = callerFlags & ITEM_NAME_COND_B;
    Empty(&m_cond);
    Empty(&m_effect);
    for (CTextWords& block : m_blocks)
        Empty(&block);
    Empty(&m_suffix);
    m_flags = 0;
    if (callerFlags & ITEM_NAME_COLOR)
        m_flags |= BF_COLORING;
    if (callerFlags & ITEM_NAME_COND_A)
        m_flags |= BF_COND_A;
    if (callerFlags & ITEM_NAME_COND_B)
        m_flags |= BF_COND_B;
    if (callerFlags & ITEM_NAME_PLAIN)
        m_flags |= BF_PLAIN;
    // A count of zero keeps Header and the loop below from reading a null code.
    if (!code)
        count = 0;

    Header(callerFlags, secondPrice, count, code);
    if (!(m_flags & BF_NO_LINES)) {
        uint32_t start = 0;
        while (start < count) {
            uint32_t end = start;
            // A group runs up to and including the word that carries its end mark. A last group
            // without a mark ends at count, and each turn takes at least one word, so the loop
            // finishes.
            while (end < count && !ItemCodeEndsGroup(code[end]))
                ++end;
            end = end < count ? end + 1 : count;
            const uint32_t* group = code + start;
            const uint32_t size = end - start;
            for (uint32_t at = 0; at < size; ++at) {
                // A prefix or suffix word arms its mark for the next word only.
                m_prefixWanted = m_armPrefix;
                m_suffixWanted = m_armSuffix;
                // Cleared before the word is judged, so a skipped word also uses up the mark.
                // Affix may set it again for the next one.
                m_armPrefix = m_armSuffix = false;
                const uint32_t w = group[at];
                const uint32_t id = ItemCodeId(w);
                // Only ids 1 to 20 and 513 to 650 reach Word. Hidden words are skipped here, but
                // LaterInGroup and the search of id 644 still see them.
                if (w >= ITEM_CODE_TERMINATOR || ItemCodeIsHidden(w) || !((id >= 1 && id <= 20) || id >= 513))
                    continue;
                if (id > 650)
                    continue;
                Word(group, at, size, count, code, start + at);
            }
            // Joins what the group's words left waiting into one line. Words that flushed their
            // own lines leave nothing to do.
            Flush();
            start = end;
        }
    }
    // Runs after the words so that the price and footer lines come last in block 2.
    Footer(callerFlags, quantity, value, secondPrice);

    // Type 20 shows its value where other types show their quantity.
    if (name)
        Assemble(type == 20 ? value : quantity, name);
    // Always for a quantity of one, though ITEM_NAME_COND_B still selects the quantity texts.
    if (fullName)
        Assemble(1, fullName);
    if (description) {
        Empty(&m_out);
        // m_out can be used again because Assemble has copied its text into the caller's string.
        // Empty blocks are passed over, so breaks stand only between blocks with text.
        for (CTextWords& block : m_blocks) {
            if (!block.Count())
                continue;
            if (m_out.Count())
                TextAppendIdInto(&m_out, TEXT_LINE_BREAK);
            TextAppendCodedInto(&m_out, block.Ptr());
        }
        description->assign(m_out.Count() ? m_out.Ptr() : u"");
    }
}

// One builder per thread keeps its buffers between calls and needs no lock. It holds a single
// item's state, so a build must not start another on the same thread before it ends.
thread_local CItemName t_builder;

}  // namespace

void ItemNameBuild(const char16_t* baseName, uint32_t quantity, uint32_t type, uint32_t extra, uint32_t callerFlags,
                   uint32_t itemFlags, uint32_t value, uint32_t secondPrice, uint32_t count, const uint32_t* code,
                   std::u16string* name, std::u16string* fullName, std::u16string* description) {
    // Any of the three strings may be null and is then left out. The results are copied into them,
    // so they outlast the next build.
    t_builder.Build(baseName, quantity, type, extra, callerFlags, itemFlags, value, secondPrice, count, code, name,
                    fullName, description);
}

const char16_t* ItemCliFormatGoldInto(CTextWords* buffer, uint32_t amount, bool shortForm) {
    // 999 uses text 2498 with 999, 5000 uses 2499 with 5, and 5250 uses 2500 or 2501 with 5 and
    // 250. The short form therefore matters only when both parts are shown.
    if (amount < 1000)
        return TextEncodeInto(buffer, 2498, TEXT_PARAM_NUM1, amount, TEXT_PARAM_END);
    if (amount % 1000 == 0)
        return TextEncodeInto(buffer, 2499, TEXT_PARAM_NUM1, amount / 1000, TEXT_PARAM_END);
    return TextEncodeInto(buffer, shortForm ? 2501 : 2500, TEXT_PARAM_NUM1, amount / 1000, TEXT_PARAM_NUM2,
                          amount % 1000, TEXT_PARAM_END);
}

const char16_t* ItemCliFormatGold(uint32_t amount, bool shortForm) {
    // The text lies in the scratch buffer and not in one the caller owns. To nest an amount in
    // another text, give ItemCliFormatGoldInto a buffer, as Footer does.
    return ItemCliFormatGoldInto(TextGetScratchBuffer(), amount, shortForm);
}

// The template rules: see TemplatesHelpers.h.
#include "Ui/Game/Templates/TemplatesHelpers.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmSkHelpers.h"

namespace {

// Checks whether a skill or equipment template fits an agent, sends a fitting one out as requests,
// and goes the other way too, reading an agent's build or an inventory's reported equipment into a
// template record. Each apply function asserts its own check, so callers run the check first. The
// reason bits from the skill check are what TemplatesSkillsGetErrorText turns into text. Counts
// read from template records are clamped to the array sizes before they are used.
constexpr uint32_t SKILL_SEALED_STAND_IN = 3068, SKILL_SEALED_ORIGINAL = 411;
constexpr uint32_t PVP_ITEM_WORD_PROFESSION = 4, PVP_UNLOCK_WORD_PROFESSION = 6;
constexpr uint32_t ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t PVP_CREATE_FLAG = 255;
constexpr uint32_t TEXT_NONE = 3, TEXT_ERROR_PROFESSION = 47356, TEXT_ERROR_SECONDARY = 47352,
                   TEXT_STORE_SKILLS = 54246, TEXT_STORE_EQUIPMENT = 54245;
constexpr uint32_t TEMPLATE_ATTRIBS = 12, TEMPLATE_ITEMS = 7;

uint32_t ProfessionName(uint32_t profession) {
    // Zero and values from CHAR_PROFESSIONS up take the neutral text, so an out-of-range
    // profession never reaches the name lookup.
    return profession && profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : TEXT_NONE;
}

// The armour's profession of an entry: its base item's, else its upgrades' from the last.
void ArmourProfessions(const AccountTemplateItem& item, uint32_t targetPrimary, uint32_t* flags,
                       uint32_t* profession) {
    // The last profession seen stays in *profession, while the flag is only ever added: one
    // foreign piece marks the whole set even when later pieces match.
    auto seen = [&](uint32_t p) {
        if (p == CHAR_PROFESSION_NONE)
            return;
        *profession = p;
        if (p != targetPrimary)
            *flags |= TEMPLATES_APPLY_ERROR_PROFESSION;
    };
    if (item.pvpItemIndex) {
        seen(ConstItemPvpGetItem(item.pvpItemIndex)->word[PVP_ITEM_WORD_PROFESSION]);
        return;
    }
    const uint32_t count = item.upgradeCount < 3 ? item.upgradeCount : 3;
    // Walking down leaves the upgrade with the lowest index as the answer: if upgrades 0 and 2
    // both name a profession, 2 is seen first and 0 then overwrites it.
    for (uint32_t u = count; u-- > 0;)
        seen(ConstItemPvpGetUnlock(item.unlockId[u])->word[PVP_UNLOCK_WORD_PROFESSION]);
}

}  // namespace

uint32_t TemplatesSkillForTemplate(uint32_t skillId) {
    // An empty slot (0) and ids from GM_SKILL_NONE up pass through unchanged and are never looked
    // up.
    if (!skillId || skillId >= GM_SKILL_NONE)
        return skillId;
    if (skillId == SKILL_SEALED_STAND_IN)
        return SKILL_SEALED_ORIGINAL;
    return GmSkResolveLinked(skillId);
}

bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill& templateData,
                             uint32_t* errorFlags) {
    uint32_t flags = 0;
    // Tested before the assert, so an observer may ask with agent 0 and gets the location reason
    // instead of a failed assertion.
    if (MissionCliIsObserver()) {
        if (errorFlags)
            *errorFlags = TEMPLATES_APPLY_ERROR_LOCATION;
        return false;
    }
    ASSERTMSG(targetAgentId, "targetAgentId");
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
        flags |= TEMPLATES_APPLY_ERROR_LOCATION;
    if (ChCliProfessionGetPrimary(targetAgentId) != templateData.profPrimary)
        flags |= TEMPLATES_APPLY_ERROR_PROFESSION;
    // Heroes may take any secondary profession; the character only one it has unlocked.
    if (AccountCliTemplateSkillUsesSecondary(&templateData) && targetAgentId == CharCliAgentGetControlled() &&
        !(ChCliProfessionGetSecondaryBits(targetAgentId) >> templateData.profSecondary & 1))
        flags |= TEMPLATES_APPLY_ERROR_SECONDARY;
    // Reasons are gathered rather than returned at the first one: outside an outpost with the
    // wrong primary the word is 0x1 + 0x10 = 0x11.
    if (errorFlags)
        *errorFlags = flags;
    return flags == 0;
}

bool TemplatesEquipmentCanApply(uint32_t targetAgentId, const AccountTemplateDataEquip& templateData,
                                uint32_t* errorFlags, uint32_t* profession) {
    uint32_t flags = 0;
    // Cleared up front because the return for a character that is not PvP writes no reason; the
    // caller then sees false together with 0.
    if (errorFlags)
        *errorFlags = 0;
    if (MissionCliIsObserver()) {
        if (errorFlags)
            *errorFlags = TEMPLATES_APPLY_ERROR_LOCATION;
        return false;
    }
    ASSERTMSG(targetAgentId, "targetAgentId");
    // Equipment templates build PvP items: only PvP characters and heroes may have them.
    if (targetAgentId == CharCliAgentGetControlled() && !CharCliIsPvpCharacter())
        return false;
    uint32_t armour = CHAR_PROFESSION_NONE;
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
        flags |= TEMPLATES_APPLY_ERROR_LOCATION;
    const uint32_t primary = ChCliProfessionGetPrimary(targetAgentId);
    const uint32_t count = templateData.itemCount < TEMPLATE_ITEMS ? templateData.itemCount : TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& item = templateData.item[i];
        // The slot is bounded before it is used as a shift count. Entries outside the armour slots
        // raise no reason and do not affect the profession.
        if (item.slot < ITEM_EQUIP_SLOTS && GmItemIsArmorMask(1u << item.slot))
            ArmourProfessions(item, primary, &flags, &armour);
    }
    // Not reached by the two early returns, which leave the caller's variable as it was; set it
    // before the call if it is read after a failure.
    if (profession)
        *profession = armour;
    if (errorFlags)
        *errorFlags = flags;
    return flags == 0;
}

void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill& templateData) {
    // The check runs again against the state of this moment, so an answer obtained before a change
    // of map or profession does not carry over.
    ASSERTMSG(TemplatesSkillsCanApply(targetAgentId, templateData, nullptr),
              "TemplatesSkillsCanApply(targetAgentId, templateData, NULL)");
    ASSERTMSG(ChCliProfessionGetPrimary(targetAgentId) == templateData.profPrimary,
              "targetPrimaryProf == templateData.profPrimary");
    // The secondary profession goes first because the ranks and skills sent after it can belong to
    // it. A template that does not use its secondary leaves the agent's present one alone.
    if (AccountCliTemplateSkillUsesSecondary(&templateData))
        CharCliProfessionRequest(targetAgentId, templateData.profSecondary);
    const uint32_t count = templateData.attribCount < TEMPLATE_ATTRIBS ? templateData.attribCount : TEMPLATE_ATTRIBS;
    ChCliAttribSendSet(targetAgentId, count, templateData.attrib, templateData.attribValue);
    ChCliSkillSetBar(targetAgentId, CHAR_SKILL_HOTKEYS, templateData.skill);
}

void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip& templateData) {
    ASSERTMSG(TemplatesEquipmentCanApply(targetAgentId, templateData, nullptr, nullptr),
              "TemplatesEquipmentCanApply(targetAgentId, templateData, NULL, NULL)");
    const uint32_t inventory = GmItemGetInventory(targetAgentId);
    if (!inventory) {
        LogMsgAnsi(LOG_TYPE_ERROR, "TemplatesEquipmentApply (agent %u): no inventory", targetAgentId);
        return;
    }
    const bool own = targetAgentId == CharCliAgentGetControlled();
    const uint32_t count = templateData.itemCount < TEMPLATE_ITEMS ? templateData.itemCount : TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& entry = templateData.item[i];
        if (entry.slot >= ITEM_EQUIP_SLOTS)
            continue;
        const uint32_t equipped = ItemCliGetEquippedItem(inventory, entry.slot, nullptr);
        // An empty slot answers 0 and passes this test, so it can be filled.
        if (equipped && !(ItemCliGetData(equipped).flags & ITEM_FLAG_PVP))
            continue;  // an ordinary item is never replaced by a PvP one
        uint32_t index = entry.pvpItemIndex;
        // Upgrades alone go onto the character's PvP item already in the slot.
        if (!index && own)
            index = equipped && ItemCliHasDetail(equipped) ? ItemCliGetPvpItemIndex(equipped) : 0;
        // Only for the player's character does a missing base item end the entry; for a hero the
        // request still goes out, with index 0 and the upgrades.
        if (!index && own)
            continue;
        const uint32_t upgrades = entry.upgradeCount < 3 ? entry.upgradeCount : 3;
        ItemCliPvpItemCreate(inventory, index, upgrades, entry.unlockId, entry.dye, entry.slot, PVP_CREATE_FLAG);
    }
}

void TemplatesSkillsFromAgent(uint32_t agentId, AccountTemplateDataSkill* skillData) {
    ASSERTMSG(agentId, "agentId");
    *skillData = {};
    const uint32_t primary = ChCliProfessionGetPrimary(agentId), secondary = ChCliProfessionGetSecondary(agentId);
    // Values outside the profession range become 0, the record's own form of none.
    skillData->profPrimary = primary < CHAR_PROFESSIONS ? primary : 0;
    skillData->profSecondary = secondary < CHAR_PROFESSIONS ? secondary : 0;
    if (ChCliAttribFind(agentId)) {
        uint32_t position = 0;
        while (const CharAttribRecord* record = ChCliAttribEnumShown(agentId, &position)) {
            // Unranked attributes take up none of the places. The test also keeps a negative rank
            // from becoming a huge unsigned number at the cast below.
            if (record->baseValue < 1)
                continue;
            // A thirteenth ranked attribute ends the walk with a log line; the first twelve stay
            // in the record.
            if (skillData->attribCount >= TEMPLATE_ATTRIBS) {
                LogMsgAnsi(LOG_TYPE_ERROR, "TemplatesSkillsFromAgent (agent %u): more than %u ranked attributes",
                           agentId, TEMPLATE_ATTRIBS);
                break;
            }
            skillData->attrib[skillData->attribCount] = record->attribute;
            skillData->attribValue[skillData->attribCount] = static_cast<uint32_t>(record->baseValue);
            ++skillData->attribCount;
        }
    }
    // A hot key that cannot be read keeps the 0 from the clearing above, an empty slot.
    for (uint32_t k = CHAR_SKILL_HOTKEYS; k-- > 0;) {
        uint32_t skill = 0, copy = 0;
        if (ChCliSkillGetHotKey(agentId, k, &skill, &copy))
            skillData->skill[k] = TemplatesSkillForTemplate(skill);
    }
    // Has to come last: whether the secondary is used can only be told once the attributes and
    // skills are filled in.
    AccountCliTemplateSkillDropUnusedSecondary(skillData);
}

const char16_t* TemplatesSkillsGetErrorText(uint32_t targetAgentId, uint32_t errorFlags, uint32_t profPrimary,
                                            uint32_t profSecondary) {
    ASSERTMSG(profPrimary < CHAR_PROFESSIONS, "templatePrimaryProf < CHAR_PROFESSIONS");
    ASSERTMSG(profSecondary < CHAR_PROFESSIONS, "templateSecondaryProf < CHAR_PROFESSIONS");
    if (errorFlags & TEMPLATES_APPLY_ERROR_PROFESSION) {
        const char16_t* name = CharCliAgentGetName(targetAgentId);
        return TextEncode(TEXT_ERROR_PROFESSION, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(profPrimary)),
                          TEXT_PARAM_CODED2,
                          TextEncodeId(ProfessionName(ChCliProfessionGetPrimary(targetAgentId))), TEXT_PARAM_CODED3,
                          name ? name : TextEncodeId(TEXT_NONE), TEXT_PARAM_END);
    }
    if (errorFlags & TEMPLATES_APPLY_ERROR_SECONDARY) {
        // Holds because TemplatesSkillsCanApply raises this reason for the controlled character
        // alone; flags from elsewhere must keep to that.
        ASSERTMSG(targetAgentId == CharCliAgentGetControlled(), "targetAgentId == CharCliAgentGetControlled()");
        ASSERTMSG(profSecondary, "templateSecondaryProf");
        return TextEncode(TEXT_ERROR_SECONDARY, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(profSecondary)),
                          TEXT_PARAM_END);
    }
    return nullptr;
}

const char16_t* TemplatesGetStoreName(uint32_t store, uint32_t type) {
    ASSERTMSG(store == ACCOUNT_TEMPLATE_STORE_LOCAL, "No valid case");
    switch (type) {
        case ACCOUNT_TEMPLATE_TYPE_SKILL: return TextEncodeId(TEXT_STORE_SKILLS);
        case ACCOUNT_TEMPLATE_TYPE_EQUIP: return TextEncodeId(TEXT_STORE_EQUIPMENT);
        default: FATAL("No valid case");
    }
}

bool TemplatesEquipmentFromInventory(uint32_t inventory, AccountTemplateDataEquip* equipData) {
    ASSERTMSG(equipData, "equipData");
    constexpr uint32_t SLOT_HIDDEN_A = 7, SLOT_HIDDEN_B = 8;
    *equipData = {};
    ItemClient::CEquipSpec spec;
    // The record is cleared before this query, so a false answer leaves it empty rather than with
    // old content.
    if (!ItemCliGetEquipSpec(inventory, &spec))
        return false;
    // itemCount never runs ahead of i, so the bound of 7 also guards the item array. Skipped slots
    // leave no gap: reported slots 0, 7, 1 become items 0 and 1 at places 0 and 1.
    for (uint32_t i = 0; i < spec.count && i < 7; ++i) {
        const ItemClient::CEquipSpecEntry& e = spec.entries[i];
        if (e.a == SLOT_HIDDEN_A || e.a == SLOT_HIDDEN_B)
            continue;
        AccountTemplateItem& item = equipData->item[equipData->itemCount++];
        // Filled by position, so reordering the record's fields would silently mix up these
        // values. All three values are copied even when the count is lower.
        item = {e.a, e.b, std::min<uint32_t>(e.count, 3), {e.values[0], e.values[1], e.values[2]}, e.c};
    }
    return true;
}

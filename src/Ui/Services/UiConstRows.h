// The constant rows the map, quest, book, credits, store and merchant windows read, as one
// table of the constant accessors: the windows ask the table, never the tables themselves,
// so that their tests hand them rows of their own (a map with a chosen record, a store
// item of a chosen category) without touching the game's tables. The default table is
// the constant accessors, with their checks.
#pragma once

#include "Const/ConstApi.h"

#include <cstdint>

struct UiConstRows {
    const ConstMissionRec* (*mission)(uint32_t mapId);
    const ConstChapterData* (*chapter)(uint32_t chapter);
    const uint32_t* (*worldMissions)(uint32_t world, uint32_t* count);
    const ConstWorldRec* (*world)(uint32_t world);
    const ConstSkillRec* (*skill)(uint32_t skillId);
    const ConstHeroRec* (*hero)(uint32_t hero);
    const ConstItemBookRec* (*book)(uint32_t book);
    const ConstItemFormulaRec* (*formula)(uint32_t formula);
    const ConstStoreRec* (*storeItem)(uint32_t item);
    const ConstStoreCategory* (*storeCategory)(uint32_t category);
    // The credits' records of a category one by one: start with *cursor 0; null when done.
    const ConstKeyedTextRec* (*credits)(uint32_t category, uint32_t* cursor);
};

const UiConstRows* UiConstRowsGet();
// Null puts the constant accessors back.
void UiConstRowsSet(const UiConstRows* rows);
const UiConstRows* UiConstRowsDefault();

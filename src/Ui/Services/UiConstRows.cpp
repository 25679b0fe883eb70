/*
 * Holds the current table of constant accessors, which starts as the defaults and can be swapped.
 */
#include "Ui/Services/UiConstRows.h"

namespace {

// Filled by position, so the order must match the members of UiConstRows.
const UiConstRows kDefaultRows = {
    ConstMissionGetClientData,
    ConstMissionGetChapterData,
    ConstMissionGetWorldMissions,
    ConstWorldGet,
    ConstSkillGet,
    ConstHeroGetClientData,
    ConstItemGetBook,
    ConstItemGetFormula,
    ConstStoreGet,
    ConstStoreGetCategory,
    ConstKeyedTextNext,
};

const UiConstRows* s_rows = &kDefaultRows;

}  // namespace

const UiConstRows* UiConstRowsGet() {
    return s_rows;
}

void UiConstRowsSet(const UiConstRows* rows) {
    // The table is not copied and must outlive its use.
    s_rows = rows ? rows : &kDefaultRows;
}

const UiConstRows* UiConstRowsDefault() {
    return &kDefaultRows;
}

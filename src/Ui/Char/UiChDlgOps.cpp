#include "Ui/Char/UiChDlgOps.h"

#include "Net/Cli/GcApi.h"

namespace {

// The sign-in's login value C counts the paid renames used since the sign-in.
constexpr UiChDlgOps kDefaultOps = {
    GcApiRenameCharacter, GcApiRenameCharacterPaid, GcApiGetAccountFeatureCount,
    GcApiGetLoginValueC, GcApiAddLoginValueC,
};
const UiChDlgOps* s_uiChDlgOps = &kDefaultOps;

}  // namespace

const UiChDlgOps* UiChDlgGetOps() {
    return s_uiChDlgOps;
}

void UiChDlgSetOps(const UiChDlgOps* ops) {
    s_uiChDlgOps = ops ? ops : &kDefaultOps;
}

#include "Ui/Char/UiChDlgOps.h"

#include "Net/Cli/GcApi.h"

namespace {

// The sign-in's login value C counts the paid renames used since the sign-in.
constexpr UiChDlgOps kDefaultOps = {
    GcApiRenameCharacter, GcApiRenameCharacterPaid, GcApiGetAccountFeatureCount,
    GcApiGetLoginValueC, GcApiAddLoginValueC,
};
const UiChDlgOps* s_ops = &kDefaultOps;

}  // namespace

const UiChDlgOps* UiChDlgGetOps() {
    return s_ops;
}

void UiChDlgSetOps(const UiChDlgOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

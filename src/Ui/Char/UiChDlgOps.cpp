#include "Ui/Char/UiChDlgOps.h"

#include "Net/Cli/GcApi.h"

namespace {

constexpr UiChDlgOps kDefaultOps = {
    GcApiRenameCharacter, GcApiRenameCharacterPaid, GcApiGetAccountFeatureCount,
    GcApiGetPaidRenamesUsed, GcApiCountPaidRenameUsed,
};
const UiChDlgOps* s_ops = &kDefaultOps;

}  // namespace

const UiChDlgOps* UiChDlgGetOps() {
    return s_ops;
}

void UiChDlgSetOps(const UiChDlgOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

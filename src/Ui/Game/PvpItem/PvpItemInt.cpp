// The PvP unlock test: see PvpItemInt.h.
#include "Ui/Game/PvpItem/PvpItemInt.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"

// Tells whether the account lacks an unlock by testing its bit; while the account has no unlock
// bits yet, every index counts as locked.
bool PvpUnlockIsLocked(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const CBitArray* bits = AccountCliUnlockGetItemBits();
    return !bits || !ChCliBitIsSet(*bits, unlockIndex);
}

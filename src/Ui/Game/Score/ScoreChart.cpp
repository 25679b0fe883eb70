#include "Ui/Game/Score/ScoreChart.h"

#include "Ui/Game/GmDialogPending.h"

uintptr_t ScoreChartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return GmPendingDialogProc(hdr, data, result);
}

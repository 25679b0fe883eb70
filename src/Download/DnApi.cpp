// The download flow.
#include "Download/DnApi.h"

namespace {

bool s_disabled = false;

}  // namespace

void DownloadEnable(bool enable) {
    s_disabled = !enable;
}

bool DownloadIsEnabled() {
    return !s_disabled;
}

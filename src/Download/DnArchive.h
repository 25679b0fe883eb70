// The local data archive: the default archive the downloads are stored in.
#pragma once

#include "Base/Rtl/File.h"

// Header flushes of the default archive after every change (off while a download
// episode is tracked, so that many small files do not each rewrite the header).
// Nothing while no default archive is open.
void DnArchiveSetAutoFlush(bool on);

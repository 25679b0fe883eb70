// The instance accessor: see CtlInstance.h.
#include "Engine/Controls/CtlInstance.h"

#include "Base/Os/Assert.h"

void* CtlInstanceGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(*hdr->param, "*hdr.param");
    return *hdr->param;
}

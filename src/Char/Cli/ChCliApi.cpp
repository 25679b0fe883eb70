#include "Char/Cli/ChCliApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliContext.h"

#include <new>

void CharCliContextReset() {
    ChCliContext* context = ChCliContextGet();
    for (HSound sound : context->soundList) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    context->soundList.Release();
    // The destructor's releases, then the constructor's values (which registers the
    // factory again).
    context->~ChCliContext();
    new (context) ChCliContext;
}

void CharCliSendPrefData(uint32_t bytes, const void*) {
    ASSERTMSG(bytes <= 256, "bytes <= sizeof(message.data)");
    // No character is ever active before the character client exists: nothing to send to.
    LogMsgAnsi(LOG_TYPE_DEBUG, "CharCli: no active character, preferences not sent (%u bytes)", bytes);
}

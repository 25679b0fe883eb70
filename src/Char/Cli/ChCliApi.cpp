#include "Char/Cli/ChCliApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/CharMsg.h"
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

void CharCliPrefUpload(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    if (!ChCliContextGet()->playerControlledChar) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "CharCli: no active character, preferences not sent (%u bytes)", bytes);
        return;
    }
    CharMsgPrefUpload(bytes, data);
}

#include "Char/Cli/ChCliApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"

void CharCliSendPrefData(uint32_t bytes, const void*) {
    ASSERTMSG(bytes <= 256, "bytes <= sizeof(message.data)");
    // No character is ever active before the character client exists: nothing to send to.
    LogMsgAnsi(LOG_TYPE_DEBUG, "CharCli: no active character, preferences not sent (%u bytes)", bytes);
}

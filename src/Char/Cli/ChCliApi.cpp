/*
 * Rebuilds the calling thread's char context and serves small requests about the character the
 * player controls. The reset first stops what still works with the context, then destroys and
 * reconstructs it in the same storage. The own-character calls and the preference upload start
 * from playerControlledChar and handle a null there themselves, so callers need no check of their
 * own.
 */
#include "Char/Cli/ChCliApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliObserver.h"
#include "Const/ConstApi.h"

#include <new>

void CharCliContextReset() {
    ChCliContext* context = ChCliContextGet();
    // The observer stops watching before its records go.
    ObserverReset();
    for (HSound sound : context->soundList) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    context->soundList.Release();
    // The destructor's releases, then the constructor's values (which registers the
    // factory again).
    context->~ChCliContext();
    // Rebuilding in place keeps the context at its address, so pointers to the context itself stay
    // good while pointers to what it owned do not.
    new (context) ChCliContext;
}

bool CharCliSkillFindNext(uint32_t key, uint32_t key2, uint32_t* index, uint32_t* found) {
    // The id advances before the test, so a start of 0 skips id 0 and passing the last match back
    // continues behind it.
    while (*index + 1 < CONST_SKILLS) {
        *found = ++*index;
        const ConstSkillRec* skill = ConstSkillGet(*index);
        // The template mark is the fourth byte of word 10; the two numbers words 1 and 2.
        if ((skill->word[10] >> 24) == 1 && skill->word[1] == key && skill->word[2] == key2)
            return true;
    }
    return false;
}

bool SkillNextInChapter(uint32_t chapter, uint32_t profession, uint32_t* cursor, uint32_t* skillId) {
    return CharCliSkillFindNext(chapter, profession, cursor, skillId);
}

bool CharCliOwnRecentlyMoved() {
    const ChCliBase* own = ChCliContextGet()->playerControlledChar;
    // A stamp of 0 means no move was seen. With the stamp at 8000, time 10000 gives 2000 and true;
    // time 10500 gives 2500 and false.
    return own && own->m_lastMoveTime && static_cast<int32_t>(AgentGetTime() - own->m_lastMoveTime) < 2500;
}

uint32_t CharCliOwnTurningSuspended() {
    const ChCliBase* own = ChCliContextGet()->playerControlledChar;
    return own ? own->m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED : 0;
}

uint32_t CharCliOwnSetFacing(const float dir[2]) {
    ChCliBase* own = ChCliContextGet()->playerControlledChar;
    if (!own || own->IsDead())
        return 1;
    own->SetFacing(dir);
    return 0;
}

void CharCliOwnEnableTurning(bool enable) {
    if (ChCliBase* own = ChCliContextGet()->playerControlledChar)
        own->EnableTurning(enable);
}

void CharCliPrefUpload(uint32_t bytes, const void* data) {
    // The size is checked first, so an oversized blob is caught even when nothing would be sent.
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    if (!ChCliContextGet()->playerControlledChar) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "CharCli: no active character, preferences not sent (%u bytes)", bytes);
        return;
    }
    CharMsgPrefUpload(bytes, data);
}

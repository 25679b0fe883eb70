#include "AgentView/AvSound.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Sound/SndSound.h"

namespace {

// The sound plays on its own; the player's own sounds are marked.
constexpr uint32_t kSoundOwnsItself = 0x40;
constexpr uint32_t kSoundOwnAgent = 0x2000;

constexpr AvSoundOps kGameSound = {SndPlay3d};
const AvSoundOps* s_ops = &kGameSound;
TArray<const char16_t*> s_reusableFileArray;

}  // namespace

void AvSoundSetOps(const AvSoundOps* ops) {
    s_ops = ops ? ops : &kGameSound;
}

HSound AvSoundPlay3d(const char16_t* name, uint32_t flags, const Coord3f& position, float range) {
    return s_ops->play3d(name, flags, position, range);
}

bool AvSoundIsPlaying(HSound sound) {
    return s_ops->isPlaying ? s_ops->isPlaying(sound) : SndIsPlaying(sound);
}

bool AvSoundSetPosition(HSound sound, const Coord3f& position) {
    return s_ops->setPosition ? s_ops->setPosition(sound, position) : SndSetPosition(sound, position);
}

void AvSoundStop(HSound sound, uint32_t fadeMs) {
    if (s_ops->stop)
        s_ops->stop(sound, fadeMs);
    else
        SndStop(sound, fadeMs);
}

void AvSoundClose(HSound sound) {
    if (s_ops->close)
        s_ops->close(sound);
    else
        HandleClose(sound);
}

const char16_t* AvSoundFromModel(HModel model, uint32_t eventId) {
    ASSERTMSG(!s_reusableFileArray.Count(), "!s_reusableFileArray.Count()");
    ModelGetSequenceSounds(model, eventId, &s_reusableFileArray);
    const uint32_t count = s_reusableFileArray.Count();
    const char16_t* name = nullptr;
    if (count == 1)
        name = s_reusableFileArray[0];
    else if (count > 1)
        name = s_reusableFileArray[RandNext() % count];
    s_reusableFileArray.SetCount(s_reusableFileArray.Alloc(), 0);
    return name;
}

void AvSoundPlayModelEvent(HModel model, uint32_t eventIndex, const Coord3f& position, uint32_t own) {
    if (!model)
        return;
    if (const char16_t* name = AvSoundFromModel(model, eventIndex))
        s_ops->play3d(name, kSoundOwnsItself | (own ? kSoundOwnAgent : 0), position, 0.0f);
}

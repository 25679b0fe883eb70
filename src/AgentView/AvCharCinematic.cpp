// What a cut scene does to a character view: fades, a lip-synced voice, scripted sequences
// and deformers, and the entries the cinematic client calls them through. A character
// without a view ignores them all.
#include <algorithm>
#include <cmath>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSound.h"
#include "Base/Os/Assert.h"
#include "Engine/Model/ModelSeq.h"

namespace {

// The mouth's deformer, driven by the voice's level.
constexpr uint32_t kLipSyncSequence = 0x339EC012;
// ModelStartDeformer play flags: the lip-sync deformer runs with none of them, and StartDeformer
// picks one of the two below.
constexpr uint32_t kDeformerLoop = 0;
constexpr uint32_t kDeformerOnce = MODEL_PLAY_ONCE;
constexpr uint32_t kDeformerHeld = MODEL_PLAY_ONCE | MODEL_PLAY_FROZEN;

// Null when the manager has no view for the agent, so each entry below tests it. The cast is
// unchecked and relies on the manager handing back a character view.
IAgentView::CViewChar* FindChar(uint32_t agentId) {
    return static_cast<IAgentView::CViewChar*>(ManagerFindChar(agentId));
}

}  // namespace

namespace IAgentView {

// The view holds its own duplicate, closed in ReleaseLipSync, so the caller's handle stays the
// caller's. The old voice must be stopped first: stopping it also stops the deformer of the same
// id, which would silence the mouth just started.
void CViewChar::SetLipSyncSound(HSound sound) {
    if (m_lipSyncSound)
        StopLipSync();
    ASSERTMSG(!m_lipSyncSound, "!m_lipSyncSound");
    m_lipSyncSound = AvSoundDuplicate(sound);
    if (m_model)
        ModelStartDeformer(m_model, kLipSyncSequence, 1.0f, kDeformerLoop);
}

void CViewChar::StopLipSync() {
    ReleaseLipSync(0);
}

// Closing and clearing the handle marks the view as having no voice, so a second call does
// nothing. The fade applies to the sound, while the mouth stops at once.
void CViewChar::ReleaseLipSync(uint32_t fadeMs) {
    if (!m_lipSyncSound)
        return;
    if (AvSoundIsPlaying(m_lipSyncSound))
        AvSoundStop(m_lipSyncSound, fadeMs);
    AvSoundClose(m_lipSyncSound);
    m_lipSyncSound = nullptr;
    StopDeformer(kLipSyncSequence);
}

// Runs once per view update. A voice that has ended is released here, which also stops the mouth;
// otherwise the level is the deformer's weight, so a level of 1.4 is passed on as 1.0.
void CViewChar::UpdateLipSync() {
    if (!m_lipSyncSound)
        return;
    if (!AvSoundIsPlaying(m_lipSyncSound)) {
        StopLipSync();
        return;
    }
    SetDeformerWeight(kLipSyncSequence, std::min(AvSoundLevel(m_lipSyncSound), 1.0f));
}

void CViewChar::StartDeformer(uint32_t sequenceId, uint32_t shortPlay) {
    if (m_model)
        ModelStartDeformer(m_model, sequenceId, 1.0f, shortPlay ? kDeformerOnce : kDeformerHeld);
}

void CViewChar::StopDeformer(uint32_t sequenceId) {
    if (m_model)
        ModelStopDeformer(m_model, sequenceId);
}

// The weight is handed over as a seek position in the deformer, not as a blend strength given at
// its start.
void CViewChar::SetDeformerWeight(uint32_t sequenceId, float weight) {
    if (m_model)
        ModelSeekDeformer(m_model, sequenceId, weight);
}

}  // namespace IAgentView

void AvCharSetFade(uint32_t agentId, float alpha, uint32_t ms) {
    // A script may ask for more than full opacity; the view's opacity byte must hold it.
    alpha = std::isnan(alpha) ? 1.0f : std::clamp(alpha, 0.0f, 1.0f);
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->SetFade(alpha, ms);
}

void AvCharSetLipSync(uint32_t agentId, HSound sound) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->SetLipSyncSound(sound);
}

void AvCharStopLipSync(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->StopLipSync();
}

// Non-zero looping plays row 60, which repeats at each end until AvCharEndCinematic; zero plays
// row 59, which goes to an idle row when it ends.
void AvCharPlayCinematic(uint32_t agentId, uint32_t sequenceId, uint32_t looping, uint32_t occurrence) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->PlayCinematicSequence(sequenceId, looping != 0, occurrence);
}

void AvCharEndCinematic(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EndCinematicSequence();
}

void AvCharStartDeformer(uint32_t agentId, uint32_t sequenceId, uint32_t shortPlay) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->StartDeformer(sequenceId, shortPlay);
}

void AvCharStopDeformer(uint32_t agentId, uint32_t sequenceId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->StopDeformer(sequenceId);
}

void AvCharSetDeformerWeight(uint32_t agentId, uint32_t sequenceId, float weight) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->SetDeformerWeight(sequenceId, weight);
}

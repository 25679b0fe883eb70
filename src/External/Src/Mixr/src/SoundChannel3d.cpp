// The per-update work of a virtual channel and its 3D results: distance roll-off, cone
// and doppler against the nearest listener. Static scenes cost one test per channel:
// nothing is computed while neither the channel nor a listener moved.
#include "External/Src/Mixr/src/SoundChannel.h"

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundGeometry.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t ROLLOFF_BITS = SOUND_MODE_ROLLOFF_INVERSE | SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM;
constexpr float FAR_AWAY = 1e9f;
constexpr float SPEED_OF_SOUND = 340.0f;  // units per second at distance factor 1
constexpr int32_t ROLLOFF_POINT_FLOATS = 3;  // distance, volume, unused

// Later failures never replace the first one, so a loop can reach all voices and still report the
// earliest error.
void Keep(SoundResult* first, SoundResult result) {
    if (*first == SOUND_OK)
        *first = result;
}

bool Is2d(const SoundChannelReal* real) {
    return !(real->m_mode & SOUND_MODE_3D);
}

float Length(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

// The custom curve's volume at distance d; below the first point, previous stays.
float CustomRolloff(const float* points, int32_t count, float d, float previous) {
    // Without a curve the sound keeps full volume. From the last point outwards its volume holds.
    if (!points || count <= 0)
        return 1.0f;
    auto distance = [&](int32_t i) { return points[i * ROLLOFF_POINT_FLOATS]; };
    auto volume = [&](int32_t i) { return points[i * ROLLOFF_POINT_FLOATS + 1]; };
    if (d >= distance(count - 1))
        return volume(count - 1);
    for (int32_t i = 1; i < count; ++i) {
        if (distance(i - 1) <= d && d < distance(i)) {
            // The test above guarantees a positive divisor. With points (10, 1.0) and (20, 0.5), d
            // = 15 gives t = 0.5 and volume 0.75.
            const float t = (d - distance(i - 1)) / (distance(i) - distance(i - 1));
            return (1.0f - t) * volume(i - 1) + t * volume(i);
        }
    }
    return previous;
}

}  // namespace

// A null argument leaves that vector as it was. The first voice decides for the whole channel
// whether it exists and is 3D; the remaining voices are still told after one of them fails.
SoundResult SoundChannel::Set3dAttributes(const SoundVector* position, const SoundVector* velocity) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    if (Is2d(m_reals[0]))
        return SOUND_ERR_NEEDS_3D;
    auto store = [this](float* to, const SoundVector& v) {
        // Only a real change marks the channel as moved, so setting the same position every frame
        // keeps the early exit in Compute3d.
        if (to[0] != v.x || to[1] != v.y || to[2] != v.z)
            m_flags |= SOUND_CHANNEL_MOVED_3D;
        to[0] = v.x;
        to[1] = v.y;
        to[2] = v.z;
    };
    if (position)
        store(m_position, *position);
    if (velocity)
        store(m_velocity, *velocity);
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->Set3dAttributes());
    return result;
}

SoundResult SoundChannel::Set3dMinMaxDistance(float minDistance, float maxDistance) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    if (Is2d(m_reals[0]))
        return SOUND_ERR_NEEDS_3D;
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected too. Equal distances are allowed.
    if (!(minDistance >= 0.0f && minDistance <= maxDistance))
        return SOUND_ERR_INVALID_PARAM;
    if (minDistance == m_minDistance && maxDistance == m_maxDistance)
        return SOUND_OK;
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    // Must be set before Update below, or Compute3d would return early and keep the volume of the
    // old range.
    m_flags |= SOUND_CHANNEL_MOVED_3D;
    // With a roll-off bit the volume comes from Compute3d, so it is recomputed at once. Update(0)
    // lets no time pass: an end delay keeps its value and an emulated voice steps by 0. Without
    // such a bit each voice is told of the new range itself.
    if (m_reals[0]->m_mode & ROLLOFF_BITS) {
        SoundResult result = Update(0);
        if (result != SOUND_OK)
            return result;
        return SetVolume(m_volume, false);
    }
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->Set3dMinMaxDistance());
    return result;
}

// The order matters: 3D results first, then occlusion, then Update3d on the voices, and only then
// their own time step, which may read the fresh doppler pitch. The first error ends the update.
SoundResult SoundChannel::Update(uint32_t elapsedMs) {
    if (m_flags & SOUND_CHANNEL_PLAY_PENDING)
        return SOUND_OK;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    // The comparison stops the countdown at zero: 50 ms left minus 20 gives 30, while 30 ms left
    // with 50 elapsed gives 0.
    if (m_endDelay && (m_flags & SOUND_CHANNEL_END_DELAYED))
        m_endDelay = elapsedMs >= m_endDelay ? 0 : m_endDelay - elapsedMs;
    SoundResult result = Compute3d(elapsedMs);
    if (result != SOUND_OK)
        return result;
    if (!m_system->m_geometries.IsEmpty() && (result = ApplyGeometry()) != SOUND_OK)
        return result;
    for (int32_t k = 0; k < CountReals(); ++k) {
        if ((result = m_reals[k]->Update3d()) != SOUND_OK)
            return result;
    }
    if (m_reals[0]->m_flags & SOUND_REAL_STOPPED)
        return SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k) {
        if ((result = m_reals[k]->Update(elapsedMs)) != SOUND_OK)
            return result;
    }
    if ((m_flags & SOUND_CHANNEL_MOVED_3D) || m_system->m_listeners[0].moved) {
        result = UpdateAudibility();
        // Cleared only after all steps above have used it. An earlier return leaves it set, so the
        // next update computes again.
        m_flags &= ~SOUND_CHANNEL_MOVED_3D;
    }
    return result;
}

// Works in locals that start at 1.0 and stores them at the end, one set for all voices of the
// channel. If every voice is 2D, or there is no listener, all three factors become 1.0.
SoundResult SoundChannel::Compute3d(uint32_t elapsedMs) {
    const SoundSystem* s = m_system;
    const bool mirrored = (s->m_initFlags & SOUND_INIT_RIGHT_HANDED) != 0;
    float distanceVolume = 1.0f, coneVolume = 1.0f, dopplerPitch = 1.0f;
    for (int32_t k = 0; k < CountReals(); ++k) {
        const SoundChannelReal* real = m_reals[k];
        if (real->m_mode & SOUND_MODE_2D)
            continue;
        const uint32_t mode = real->m_mode;
        const bool headRelative = (mode & SOUND_MODE_HEAD_RELATIVE) != 0;
        float nearest = FAR_AWAY;
        for (int32_t l = 0; l < s->m_numListeners && l < SOUND_MAX_LISTENERS; ++l) {
            const SoundListener& listener = s->m_listeners[l];
            // Returning, rather than leaving the loop, skips the stores at the end, so the three
            // factors keep their last stored values.
            if (!(m_flags & SOUND_CHANNEL_MOVED_3D) && !listener.moved)
                return SOUND_OK;
            const float doppler = s->m_dopplerScale * m_dopplerLevel;
            const float factor = s->m_distanceFactor;
            const float rolloff = s->m_rolloffScale;
            float rx = m_position[0], ry = m_position[1], rz = m_position[2];
            // A head-relative position is already an offset from the listener, so nothing is
            // subtracted.
            if (!headRelative) {
                rx -= listener.position.x;
                ry -= listener.position.y;
                rz -= listener.position.z;
            }
            // The cone's z is flipped below as well, so the dot product comes out the same in both
            // coordinate systems.
            if (mirrored)
                rz = -rz;
            const float d = Length(rx, ry, rz);
            // Only a strictly nearer listener replaces the distance and cone results, so on a tie
            // the first one counts.
            if (d < nearest) {
                nearest = d;
                m_distance = d;
                float v;
                if (mode & SOUND_MODE_ROLLOFF_CUSTOM) {
                    v = CustomRolloff(m_rolloffPoints, m_rolloffPointCount, d, distanceVolume);
                } else {
                    // std::clamp needs low <= high; the inner max guarantees it even if the
                    // maximum lies below the minimum.
                    float clamped = std::clamp(d, m_minDistance, std::max(m_minDistance, m_maxDistance));
                    if (mode & SOUND_MODE_ROLLOFF_LINEAR) {
                        const float span = m_maxDistance - m_minDistance;
                        // With range 10 to 50, a distance of 20 gives 30 / 40 = 0.75. An empty
                        // range gives full volume instead of a division by zero.
                        v = span <= 0.0f ? 1.0f : (m_maxDistance - clamped) / span;
                    } else {
                        // The roll-off scale stretches only the part beyond the minimum, and only
                        // on this inverse curve. With minimum 10, distance 30 and scale 2, clamped
                        // becomes 50 and the volume 0.2 instead of 0.33.
                        if (clamped > m_minDistance && rolloff != 1.0f)
                            clamped = m_minDistance + rolloff * (clamped - m_minDistance);
                        // The lower bound avoids dividing by zero when the minimum distance is 0;
                        // the volume is then 0 at every distance.
                        v = m_minDistance / std::max(clamped, 0.000001f);
                    }
                }
                distanceVolume = std::clamp(v, 0.0f, 1.0f);
                if (m_coneInsideAngle < 360.0f || m_coneOutsideAngle < 360.0f) {
                    float angle = 0.0f;
                    // At zero distance there is no direction, so the angle stays 0.
                    if (d > 0.0f) {
                        const float oz = mirrored ? -m_coneOrientation[2] : m_coneOrientation[2];
                        const float dot =
                            (m_coneOrientation[0] * rx + m_coneOrientation[1] * ry + oz * rz) / d;
                        // The scale is linear in the cosine, not in the true angle: 0 when the
                        // cone points at the listener, 180 when it points sideways and 360 when it
                        // points away.
                        angle = (1.0f - std::clamp(-dot, -1.0f, 1.0f)) * 180.0f;
                    }
                    if (angle < m_coneInsideAngle) {
                        coneVolume = 1.0f;
                    } else if (angle >= m_coneOutsideAngle) {
                        coneVolume = m_coneOutsideVolume;
                    } else {
                        // The two tests before this ensure the outside angle is larger than the
                        // inside one. Angles 90 and 270 with outside volume 0.2 give t = 0.5 at
                        // 180, hence volume 0.6.
                        const float t = (angle - m_coneInsideAngle) / (m_coneOutsideAngle - m_coneInsideAngle);
                        coneVolume = (1.0f - t) + t * m_coneOutsideVolume;
                    }
                }
            }
            // With several listeners there is no single relative speed, so the pitch stays 1.0.
            if (doppler > 0.0f && s->m_numListeners == 1) {
                // Zero, as passed by Set3dMinMaxDistance, and steps over a second count as one
                // second, which also keeps the division below away from zero.
                const float seconds = elapsedMs >= 1 && elapsedMs <= 1000 ? static_cast<float>(elapsedMs) * 0.001f : 1.0f;
                // The earlier distance is derived from the velocities, not from remembered
                // positions, so moving a channel without setting a velocity does not bend its
                // pitch.
                float px = m_position[0] - seconds * m_velocity[0];
                float py = m_position[1] - seconds * m_velocity[1];
                float pz = m_position[2] - seconds * m_velocity[2];
                if (!headRelative) {
                    px -= listener.position.x - seconds * listener.velocity.x;
                    py -= listener.position.y - seconds * listener.velocity.y;
                    pz -= listener.position.z - seconds * listener.velocity.z;
                }
                const float previous = Length(px, py, pz);
                const float sound = SPEED_OF_SOUND * factor;
                // At factor 1 and doppler 1, a source receding at 34 units per second gives (340 -
                // 34) / 340 = 0.9; approaching at that speed gives 1.1.
                dopplerPitch = (sound - ((m_distance - previous) / seconds) * doppler) / sound;
            }
            // Receding faster than sound would make the pitch negative, and an emulated voice
            // would then run backwards.
            dopplerPitch = std::max(dopplerPitch, 0.000001f);
        }
    }
    m_distanceVolume = distanceVolume;
    m_coneVolume = coneVolume;
    m_dopplerPitch = dopplerPitch;
    return SOUND_OK;
}

// Asks for occlusion at most once, for the first voice that needs it, and gives the same two
// values to all such voices. Only the first listener counts.
SoundResult SoundChannel::ApplyGeometry() {
    const SoundListener& listener = m_system->m_listeners[0];
    bool asked = false;
    float direct = 0.0f, reverb = 0.0f;
    for (int32_t k = 0; k < CountReals(); ++k) {
        SoundChannelReal* real = m_reals[k];
        if (Is2d(real) || (real->m_mode & SOUND_MODE_SKIP_GEOMETRY))
            continue;
        if (!asked) {
            SoundVector source{m_position[0], m_position[1], m_position[2]};
            if (real->m_mode & SOUND_MODE_HEAD_RELATIVE) {
                const SoundVector& r = listener.right;
                const SoundVector& u = listener.up;
                const SoundVector& f = listener.forward;
                // The query takes world coordinates, so a head-relative offset is turned along the
                // listener's axes: (0, 0, 2) lands two units along forward from the listener.
                source = {listener.position.x + r.x * source.x + u.x * source.y + f.x * source.z,
                          listener.position.y + r.y * source.x + u.y * source.y + f.y * source.z,
                          listener.position.z + r.z * source.x + u.z * source.y + f.z * source.z};
            }
            const SoundResult result =
                SoundSystemGetGeometryOcclusion(m_system, &listener.position, &source, &direct, &reverb);
            if (result != SOUND_OK)
                return result;
            asked = true;
        }
        const SoundResult result = real->Set3dOcclusion(direct, reverb);
        if (result != SOUND_OK)
            return result;
    }
    return SOUND_OK;
}

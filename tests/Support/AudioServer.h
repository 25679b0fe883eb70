// What the tests of the sound back ends share: the servers they start, the signals they
// play and feed, and the count of open descriptors their restart checks compare.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Support/Descriptors.h"

// 1 kHz at 48 kHz, amplitude 0.5, from a table so that cycles are equal to the bit.
inline float AudioTone(uint64_t i) {
    static const std::vector<float> s_cycle = [] {
        std::vector<float> cycle(48);
        for (size_t k = 0; k < cycle.size(); ++k)
            cycle[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * static_cast<double>(k) / 48.0));
        return cycle;
    }();
    return s_cycle[i % 48];
}

// What a test feeds a capture device: a ramp that never repeats within a test, and the
// place in it of a fed value.
inline float AudioFed(uint64_t i) {
    return static_cast<float>(i % 100003) / 200006.0f + 0.001f;
}
inline uint64_t AudioFedIndex(float value) {
    return static_cast<uint64_t>(std::lround((value - 0.001f) * 200006.0f));
}

// Starts a program found on the path, its output thrown away; the process id, or -1.
inline pid_t AudioSpawn(std::vector<std::string> args, char* const* env) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// A meter's reading of count samples taken every stride: rising zero crossings and the
// level in dB of full scale.
struct AudioReading {
    size_t rises;
    double level;
};
inline AudioReading AudioMeasure(const float* samples, size_t count, size_t stride) {
    size_t rises = 0;
    double power = 0.0;
    for (size_t i = 1; i < count; ++i) {
        const float a = samples[(i - 1) * stride], b = samples[i * stride];
        rises += a < 0.0f && b >= 0.0f;
        power += static_cast<double>(b) * b;
    }
    return {rises, 10.0 * std::log10(power / static_cast<double>(count - 1))};
}
// The level of AudioTone.
inline double AudioToneLevel() {
    return 20.0 * std::log10(0.5 / std::sqrt(2.0));
}

// Replays every fuzz target's corpus (tests/fuzz/corpus/<target>/: inputs that once failed
// and a few valid ones) through the target's entry point, for builds without the fuzzer
// runtime. Each target runs in a process of its own, as under the fuzzer, so that no
// target meets another's start-up; a failure shows the child's report after the name of
// the input it was running.
#include "FuzzSupport.h"

#include "Base/Os/Exe/ErrDump/EdError.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#define KS_FUZZ_REPLAY_TARGET(name)                                         \
    extern "C" int KsFuzzReplay_##name(const uint8_t* data, size_t size); \
    extern "C" __attribute__((weak)) int KsFuzzInitialize_##name(int* argc, char*** argv);
#include "FuzzReplayTargets.inc"
#undef KS_FUZZ_REPLAY_TARGET

namespace {

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null for most targets
};

#define KS_FUZZ_REPLAY_TARGET(name) {#name, KsFuzzReplay_##name, KsFuzzInitialize_##name},
const ReplayTarget kTargets[] = {
#include "FuzzReplayTargets.inc"
};
#undef KS_FUZZ_REPLAY_TARGET

void PrintTo(const ReplayTarget& target, std::ostream* out) {
    *out << target.name;
}

std::vector<std::filesystem::path> CorpusOf(const char* name) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KS_FUZZ_CORPUS) / name, error))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// In the child: each input once, in a buffer of exactly its size as the fuzzer gives it.
[[noreturn]] void Replay(const ReplayTarget& target, const std::vector<std::filesystem::path>& inputs) {
    ErrSetFatalHook(FuzzAbortOnFatal);
    // A test fake's failed check stops the child, as it stops the fuzzer, rather than
    // being recorded where the exit status does not show it.
    GTEST_FLAG_SET(break_on_failure, true);
    if (target.initialize) {
        char program[] = "FuzzReplay";
        char* args[] = {program, nullptr};
        char** argv = args;
        int argc = 1;
        target.initialize(&argc, &argv);
    }
    for (const std::filesystem::path& input : inputs) {
        std::fprintf(stderr, "%s: replaying %s\n", target.name, input.c_str());
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        target.run(data.get(), bytes.size());
    }
    // The program's exit-time work (and the leak scan of its whole heap) takes several
    // times longer than a replay, so it is skipped; a target whose corpus holds a leak
    // the fuzzer once found is scanned for leaks as at exit.
#ifdef __SANITIZE_ADDRESS__
    for (const std::filesystem::path& input : inputs)
        if (input.filename().string().rfind("leak-", 0) == 0) {
            __lsan_do_leak_check();
            break;
        }
#endif
    std::_Exit(0);
}

class FuzzCorpus : public ::testing::TestWithParam<ReplayTarget> {
protected:
    // The child is a fork of this process, which runs no target itself: each target still
    // starts fresh, without the seconds a new sanitized process of this size takes.
    static void SetUpTestSuite() { ::testing::GTEST_FLAG(death_test_style) = "fast"; }
};

TEST_P(FuzzCorpus, ReplaysCleanThroughItsTarget) {
    const ReplayTarget& target = GetParam();
    const std::vector<std::filesystem::path> inputs = CorpusOf(target.name);
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << KS_FUZZ_CORPUS << "/" << target.name;
    // The child ends without its exit-time work, so the files it leaves go with its folder.
    CTempFolder temp;
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", temp.Sys().c_str(), 1);
    EXPECT_EXIT(Replay(target, inputs), ::testing::ExitedWithCode(0), "");
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<ReplayTarget>& info) { return std::string(info.param.name); });

}  // namespace

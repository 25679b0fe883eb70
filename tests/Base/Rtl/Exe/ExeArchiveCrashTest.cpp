// Crash safety: a child process changing and committing an archive is killed at
// many points, some in the middle of a write; every reopen must find one of the
// committed states, whole, without needing a repair.
#include "Base/Rtl/Exe/ArchiveTestFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace ExeArchiveCrashTest_cpp {

namespace {

class ExeArchiveCrashTest : public ExeArchiveTest {
protected:
    using State = std::map<uint32_t, std::vector<uint8_t>>;  // file id -> stream 0

    // The changes the child makes, one commit each; states[i] is the content after i commits.
    static void Work(ArchiveTestOwner& owner) {
        uint32_t entry;
        auto four = Bytes(4, 2500), one = Bytes(11, 3500);
        ExeArchiveWriteFile(owner.m_archive, 4, 0, &entry, four.data(), 2500, 0);
        owner.Pump();
        ExeArchiveWriteFile(owner.m_archive, 1, 0, &entry, one.data(), 3500, 0);
        owner.Pump();
        ExeArchiveDeleteFile(owner.m_archive, 2);
        owner.Pump();
        ExeArchiveLinkFile(owner.m_archive, 5, 4);
        owner.Pump();
    }
    static std::vector<State> States() {
        State s0{{1, Bytes(1, 3000)}, {2, Bytes(2, 700)}, {3, Bytes(3, 100)}};
        State s1 = s0;
        s1[4] = Bytes(4, 2500);
        State s2 = s1;
        s2[1] = Bytes(11, 3500);
        State s3 = s2;
        s3.erase(2);
        State s4 = s3;
        s4[5] = Bytes(4, 2500);
        return {s0, s1, s2, s3, s4};
    }

    bool Matches(ArchiveTestOwner& owner, const State& state) {
        for (uint32_t id = 1; id <= 5; ++id) {
            auto it = state.find(id);
            if (it == state.end() ? Has(owner, id) : !Holds(owner, id, it->second))
                return false;
        }
        return true;
    }
};

TEST_F(ExeArchiveCrashTest, KilledWriterLeavesACommittedState) {
    std::vector<State> states = States();
    std::vector<uint8_t> baseline;
    uint32_t totalCalls;
    {
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true));
        for (auto& [id, data] : states[0])
            Store(owner, id, data);
        owner.Close();
        baseline = owner.ReadBytes(0, static_cast<uint32_t>(owner.FileSize()));
        // A dry run counts the procedure calls the work makes.
        owner.m_deferCompletions = true;
        ASSERT_TRUE(owner.Open(true));
        owner.m_calls = 0;
        Work(owner);
        totalCalls = owner.m_calls;
        ASSERT_TRUE(Matches(owner, states.back()));
    }
    ASSERT_GT(totalCalls, 10u);

    // Every call up to 24, then an even spread; odd points tear the write they stop in.
    std::vector<uint32_t> points;
    for (uint32_t n = 1; n <= totalCalls; n += n < 24 ? 1 : (totalCalls / 16 + 1))
        points.push_back(n);
    points.push_back(totalCalls + 1);  // not killed: the work completes
    std::vector<size_t> reached(states.size());
    for (uint32_t n : points) {
        SCOPED_TRACE("kill at call " + std::to_string(n));
        {
            ArchiveTestOwner owner(m_path);
            owner.Truncate(0);
            owner.WriteBytes(0, baseline.data(), static_cast<uint32_t>(baseline.size()));
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ArchiveTestOwner owner(m_path);
            owner.m_deferCompletions = true;
            if (!owner.Open(true))
                _exit(3);
            owner.m_calls = 0;
            owner.m_killAtCall = n;
            owner.m_tornWrite = n % 2;
            Work(owner);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        if (n <= totalCalls)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        s_progress.clear();
        ArchiveTestOwner owner(m_path);
        ASSERT_TRUE(owner.Open(true, RecordProgress));
        EXPECT_TRUE(s_progress.empty());
        EXPECT_EQ(0u, owner.m_moveAsideCount);
        size_t matched = states.size();
        for (size_t i = 0; i < states.size(); ++i) {
            if (Matches(owner, states[i]))
                matched = i;
        }
        ASSERT_LT(matched, states.size()) << "not a committed state";
        ++reached[matched];
    }
    // The kill points span the whole work: the first and the last state were both seen.
    EXPECT_GT(reached.front(), 0u);
    EXPECT_GT(reached.back(), 0u);
}

}  // namespace

}  // namespace ExeArchiveCrashTest_cpp

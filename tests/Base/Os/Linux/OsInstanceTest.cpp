/*
 * Exercises the single-instance check with its lock file redirected into a temporary data folder.
 * The fixture points XDG_DATA_HOME there before each test and afterwards releases the lock and
 * puts the variable, wait times and window finder back, because all of these outlive a test. A
 * rival copy is played either by a second open of the lock file in this process or by a forked
 * child. The result is read as a pair: 0 means go on, 1 means leave, and the failed flag tells a
 * wait that ran out from a window that was found.
 */
#include "Base/Os/OsInstance.h"

#include "Base/Os/OsPath.h"
#include "Support/TempFolder.h"
#include "Base/Os/OsFileErr.h"
#include "Support/Fatal.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OsInstanceTest_cpp {

namespace {

class OsInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_DATA_HOME");
        m_hadData = old != nullptr;
        if (old)
            m_oldData = old;
        setenv("XDG_DATA_HOME", m_temp.SysSub("data").c_str(), 1);
        // With no waiting time a busy lock is answered at once; tests that need a wait set their
        // own.
        OsSetSingleInstanceWait(0, 1);
    }
    void TearDown() override {
        OsReleaseSingleInstance();
        OsSetInstanceWindowFinder(nullptr);
        OsSetSingleInstanceWait(60000, 250);
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // The lock as another copy of the program would hold it.
    int HoldAsOtherCopy() {
        // The open below can create the file but not its folder, so the folder comes first. Share
        // mode 0 then makes the open exclusive.
        PathCreateDirectoryTree(m_temp.Sub(u"data\\Kesterun").c_str(), PATH_TREE_ALL);
        std::u16string path = m_temp.Sub(u"data\\Kesterun\\MV-Mutex-Window-Kesterun Ascendant");
        return OsCreateFile(path.c_str(), OS_FILE_ACCESS_READ | OS_FILE_ACCESS_WRITE, 0, OS_FILE_OPEN_ALWAYS, 0);
    }

    CTempFolder m_temp;
    std::string m_oldData;
    bool m_hadData = false;
};

bool s_windowShown = false;
int s_finderCalls = 0;
bool FindWindow(const char16_t* title) {
    ++s_finderCalls;
    EXPECT_EQ(U8(title), "Kesterun Ascendant");
    return s_windowShown;
}

}  // namespace

TEST_F(OsInstanceTest, FirstCopyTakesAnOwnerOnlyLock) {
    bool failed = false;
    EXPECT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 0u);
    EXPECT_FALSE(failed);
    struct stat st;
    ASSERT_EQ(stat(m_temp.SysSub("data/Kesterun").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(m_temp.SysSub("data/Kesterun/MV-Mutex-Window-Kesterun Ascendant").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Held: nobody else gets it, and this process asking again may go on.
    EXPECT_EQ(HoldAsOtherCopy(), -1);
    // errno still belongs to the refused open on the line before, so nothing may be put between
    // the two.
    EXPECT_EQ(OsFileErrFromErrno(errno), FILE_ERR_SHARING);
    EXPECT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 0u);
}

TEST_F(OsInstanceTest, SecondCopyLeavesAtOnceWhenTheFirstShowsItsWindow) {
    int other = HoldAsOtherCopy();
    ASSERT_GE(other, 0);
    OsSetSingleInstanceWait(60000, 250);
    OsSetInstanceWindowFinder(FindWindow);
    s_windowShown = true;
    s_finderCalls = 0;
    bool failed = false;
    EXPECT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 1u);
    EXPECT_FALSE(failed);
    // One look at the windows is enough. A second call would mean the check had started on its
    // long wait.
    EXPECT_EQ(s_finderCalls, 1);
    close(other);
}

TEST_F(OsInstanceTest, SecondCopyWaitsForTheLockThenFails) {
    int other = HoldAsOtherCopy();
    ASSERT_GE(other, 0);
    OsSetSingleInstanceWait(20, 5);
    OsSetInstanceWindowFinder(FindWindow);
    s_windowShown = false;
    s_finderCalls = 0;
    bool failed = false;
    EXPECT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 1u);
    EXPECT_TRUE(failed);
    // A wait of 20 in steps of 5 gives 20 / 5 = 4 looks for the window before giving up.
    EXPECT_EQ(s_finderCalls, 4);
    // Once the other copy has ended, the next check goes on.
    close(other);
    failed = false;
    EXPECT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 0u);
    EXPECT_FALSE(failed);
}

TEST_F(OsInstanceTest, AnotherProcessIsDetected) {
    bool failed = false;
    ASSERT_EQ(OsCheckSingleInstance(u"Kesterun Ascendant", &failed), 0u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OsReleaseSingleInstance();  // the inherited descriptor is not the child's own open
        bool childFailed = false;
        uint32_t result = OsCheckSingleInstance(u"Kesterun Ascendant", &childFailed);
        // _exit skips the destructors and exit handlers the child inherited from the test program.
        // Status 0 stands for the expected pair: refused, with the wait run out.
        _exit(result == 1 && childFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(OsInstanceTest, TitleNeverLeavesTheProductFolder) {
    bool failed = false;
    // Both kinds of separator become underscores, so "..\../x" ends up as the plain name ".._.._x"
    // inside the folder.
    EXPECT_EQ(OsCheckSingleInstance(u"..\\../x", &failed), 0u);
    struct stat st;
    EXPECT_EQ(stat(m_temp.SysSub("data/Kesterun/MV-Mutex-Window-.._.._x").c_str(), &st), 0);
    EXPECT_FATAL(OsCheckSingleInstance(nullptr, &failed), "title");
}

}  // namespace OsInstanceTest_cpp

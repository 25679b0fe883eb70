/*
 * Checks recursion, exclusion and ownership of the critical section. Short-lived threads act as
 * the other party, and each is joined at once, so its result can be read without further locking.
 */
#include "Base/Os/OsCritSect.h"

#include "Support/Fatal.h"

#include <thread>

namespace OsCritSectTest_cpp {

TEST(CritSect, IsRecursiveAndExcludesOtherThreads) {
    OsCritSect cs;
    OsCritSectInit(&cs);
    OsCritSectEnter(&cs);
    OsCritSectEnter(&cs);
    bool otherGot = true;
    // The attempt needs another thread, since the holder itself could enter again.
    std::thread([&] { otherGot = OsCritSectTryEnter(&cs); }).join();
    EXPECT_FALSE(otherGot);
    OsCritSectLeave(&cs);
    std::thread([&] { otherGot = OsCritSectTryEnter(&cs); }).join();
    EXPECT_FALSE(otherGot);  // still held once
    OsCritSectLeave(&cs);
    std::thread([&] {
        otherGot = OsCritSectTryEnter(&cs);
        // Only the thread that entered can leave, so it must do so before it ends.
        if (otherGot)
            OsCritSectLeave(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    OsCritSectDelete(&cs);
}

TEST(CritSect, KnowsWhetherTheCallingThreadHoldsIt) {
    OsCritSect cs;
    OsCritSectInit(&cs);
    EXPECT_FALSE(OsCritSectIsHeld(&cs));
    OsCritSectEnter(&cs);
    OsCritSectEnter(&cs);
    bool otherSees = true;
    std::thread([&] { otherSees = OsCritSectIsHeld(&cs); }).join();
    EXPECT_FALSE(otherSees);
    OsCritSectLeave(&cs);
    EXPECT_TRUE(OsCritSectIsHeld(&cs));  // still held once
    OsCritSectLeave(&cs);
    EXPECT_FALSE(OsCritSectIsHeld(&cs));
    EXPECT_FATAL(ASSERT_CRITSECT_HELD(&cs), "lock held by caller");
    // Ownership is per thread: the second thread sees itself as holder, while this one still does
    // not afterwards.
    std::thread([&] {
        OsCritSectEnter(&cs);
        otherSees = OsCritSectIsHeld(&cs);
        OsCritSectLeave(&cs);
    }).join();
    EXPECT_TRUE(otherSees);
    EXPECT_FALSE(OsCritSectIsHeld(&cs));
    OsCritSectDelete(&cs);
}

}  // namespace OsCritSectTest_cpp

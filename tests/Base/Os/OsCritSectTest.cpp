#include "Base/Os/OsCritSect.h"

#include "Support/Fatal.h"

#include <thread>

TEST(CritSect, IsRecursiveAndExcludesOtherThreads) {
    OsCritSect cs;
    OsCritSectInit(&cs);
    OsCritSectEnter(&cs);
    OsCritSectEnter(&cs);
    bool otherGot = true;
    std::thread([&] { otherGot = OsCritSectTryEnter(&cs); }).join();
    EXPECT_FALSE(otherGot);
    OsCritSectLeave(&cs);
    std::thread([&] { otherGot = OsCritSectTryEnter(&cs); }).join();
    EXPECT_FALSE(otherGot);  // still held once
    OsCritSectLeave(&cs);
    std::thread([&] {
        otherGot = OsCritSectTryEnter(&cs);
        if (otherGot)
            OsCritSectLeave(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    OsCritSectDelete(&cs);
}

/*
 * Checks a manager that hands out small integer ids for object pointers. Ids count up from 1, 0
 * means no object, and released ids are reused before new ones are made, the latest release first.
 */
#include "Base/Rtl/IdMgr.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace IdMgrTest_cpp {

namespace {

class IdMgrTest : public ::testing::Test {
protected:
    void SetUp() override { IdMgrInit(&m_mgr); }
    void TearDown() override { IdMgrDestroy(&m_mgr); }

    IdMgr m_mgr;
    int m_objects[8] = {};
};

TEST_F(IdMgrTest, IdsStartAtOneAndReuseTheLastReleasedFirst) {
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(IdMgrAdd(&m_mgr, &m_objects[i]), i + 1);
    IdMgrRemove(&m_mgr, 3);
    IdMgrRemove(&m_mgr, 5);
    EXPECT_FALSE(IdMgrIsPresent(&m_mgr, 3));
    // Releasing 3 and then 5 leaves 5 next in line, then 3; only after both are taken does the
    // count move on to 6.
    EXPECT_EQ(IdMgrAdd(&m_mgr, &m_objects[6]), 5u);
    EXPECT_EQ(IdMgrAdd(&m_mgr, &m_objects[7]), 3u);
    EXPECT_EQ(IdMgrAdd(&m_mgr, &m_objects[5]), 6u);
    EXPECT_EQ(IdMgrGet(&m_mgr, 3), &m_objects[7]);
}

TEST_F(IdMgrTest, ZeroIsNoneAndBadIdsAreFatal) {
    IdMgrAdd(&m_mgr, &m_objects[0]);
    IdMgrAdd(&m_mgr, &m_objects[1]);
    IdMgrRemove(&m_mgr, 2);
    EXPECT_EQ(IdMgrGet(&m_mgr, 0), nullptr);
    EXPECT_FALSE(IdMgrIsPresent(&m_mgr, 0));
    EXPECT_FALSE(IdMgrIsPresent(&m_mgr, 99));
    // Id 2 is within the array but empty, whereas 3 lies past its end, so different checks catch
    // them.
    EXPECT_FATAL(IdMgrGet(&m_mgr, 2), "!index || m_refArray[index]");
    EXPECT_FATAL(IdMgrGet(&m_mgr, 3), "index < m_refArray.Count()");
    EXPECT_FATAL(IdMgrRemove(&m_mgr, 2), "m_refArray[index]");
    // Zero may be looked up but not removed.
    EXPECT_FATAL(IdMgrRemove(&m_mgr, 0), "m_refArray[index]");
    EXPECT_FATAL(IdMgrAdd(&m_mgr, nullptr), "object");
}

}  // namespace

}  // namespace IdMgrTest_cpp

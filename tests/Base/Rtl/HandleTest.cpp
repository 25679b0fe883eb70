/*
 * Exercises the reference-counted handle table: creation, lookup by access key, duplication,
 * closing, and the growth and release of its record chunks. The tests work on one shared table, so
 * the fixture first asserts that no handle is still open, and each test closes the handles it
 * made. Objects report their destruction through a counter, while the close and duplicate
 * callbacks leave their arguments in two vectors.
 */
#include "Base/Rtl/Handle.h"

#include "Base/Rtl/FourCC.h"
#include "Support/Fatal.h"

#include <cstdio>
#include <new>
#include <thread>
#include <vector>

namespace HandleTest_cpp {

namespace {

// The counter belongs to the fixture and must outlive the object, because the destructor writes
// through the pointer.
struct TestObject : CRefObject {
    int* destroyed;
    explicit TestObject(int* counter) : destroyed(counter) {}
    ~TestObject() override { ++*destroyed; }
};

struct HandleTest : ::testing::Test {
    int destroyed = 0;
    void SetUp() override { ASSERT_EQ(HandleGetAllocCount(), 0u) << "a handle leaked from an earlier test"; }
    // The handles own the object: closing the last one deletes it, so a test never deletes it
    // itself.
    HandleRec* NewFile() { return HandleCreate(new TestObject(&destroyed), "HFile", FourCC("file"), nullptr, nullptr); }
};

// The callbacks receive only records and no context pointer, so their results go into
// namespace-level vectors. These persist between tests and have to be cleared before use.
std::vector<HandleRec*> s_closed;
std::vector<std::pair<HandleRec*, HandleRec*>> s_duplicated;
void RecordClose(HandleRec* rec) {
    EXPECT_EQ(rec->object, nullptr);  // the object is gone from the record first
    s_closed.push_back(rec);
}
void RecordDuplicate(HandleRec* oldRec, HandleRec* newRec) {
    s_duplicated.emplace_back(oldRec, newRec);
}

}  // namespace

TEST_F(HandleTest, TableGrowsByChunksAndIsFreedWithTheLastHandle) {
    HandleRec* one = NewFile();
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    HandleClose(one);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
    EXPECT_EQ(destroyed, 1);

    std::vector<HandleRec*> handles;
    // A chunk holds 256 records, so 300 handles fill one chunk and put 44 records into a second.
    for (int i = 0; i < 300; ++i)
        handles.push_back(NewFile());
    EXPECT_EQ(HandleGetAllocCount(), 300u);
    EXPECT_EQ(HandleGetChunkCount(), 2u);
    for (HandleRec* h : handles)
        HandleClose(h);
    EXPECT_EQ(HandleGetAllocCount(), 0u);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
    EXPECT_EQ(destroyed, 301);
}

TEST_F(HandleTest, ClosedRecordIsReusedOnlyAfterTheOtherFreeList) {
    HandleRec* keep = NewFile();  // record 0 of a fresh chunk; 255 wait on the other list
    HandleRec* a = NewFile();
    // The closed record goes to the free list that is not being allocated from. Its chunk stays
    // allocated because `keep` is still open, which is why `a` can be read below.
    HandleClose(a);
    EXPECT_FATAL(HandleGetObject(a, FourCC("file")), "rec->object");
    EXPECT_EQ(a->accessKey, HANDLE_KEY_FREE);

    std::vector<HandleRec*> handles;
    // Of the 256 records, `keep` and `a` have used two, so exactly 254 others are handed out
    // before `a` can return.
    for (int i = 0; i < 254; ++i) {
        handles.push_back(NewFile());
        ASSERT_NE(handles.back(), a);
    }
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    HandleRec* b = NewFile();  // the other list is empty now: the lists swap roles
    EXPECT_EQ(b, a);
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    // Now `keep`, the 254 handles and `b` occupy all 256 records.
    handles.push_back(NewFile());  // both lists empty: a second chunk
    EXPECT_EQ(HandleGetChunkCount(), 2u);

    handles.push_back(b);
    handles.push_back(keep);
    for (HandleRec* h : handles)
        HandleClose(h);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
}

TEST_F(HandleTest, AccessKeyIsChecked) {
    HandleRec* file = NewFile();
    auto* riffObject = new TestObject(&destroyed);
    HandleRec* riff = HandleCreate(riffObject, "HRiff", 0, nullptr, nullptr);

    // A null handle yields null instead of a fatal error, whatever the key.
    EXPECT_EQ(HandleGetObject(nullptr, FourCC("file")), nullptr);
    EXPECT_EQ(HandleGetObject(file, FourCC("file")), file->object);
    EXPECT_EQ(HandleGetObject(riff, FourCC("cmd")), riffObject);  // key 0 accepts any key
    EXPECT_EQ(HandleGetObject(riff, 0), riffObject);

    // The message prints both keys in hex without leading zeros, so the three-letter key shows six
    // digits. The object address is padded to sixteen uppercase digits.
    char expected[128];
    std::snprintf(expected, sizeof(expected), "accessKey (0x636d64) != rec->accessKey (0x66696c65),  recObject (0x%016llX)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(file->object)));
    EXPECT_FATAL(HandleGetObject(file, FourCC("cmd")), expected);

    HandleClose(file);
    HandleClose(riff);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(HandleTest, DuplicatesShareTheObjectUntilTheLastCloses) {
    s_closed.clear();
    s_duplicated.clear();
    auto* object = new TestObject(&destroyed);
    HandleRec* first = HandleCreate(object, "HCmdParser", FourCC("cmd"), RecordClose, RecordDuplicate);
    HandleRec* second = HandleDuplicate(first);
    ASSERT_NE(second, first);
    EXPECT_STREQ(second->typeName, "HCmdParser");
    EXPECT_EQ(HandleGetObject(second, FourCC("cmd")), object);
    // Each handle holds one reference, so the first close lowers the count to 1 and the second
    // destroys the object.
    EXPECT_EQ(object->m_refCount, 2);
    ASSERT_EQ(s_duplicated.size(), 1u);
    EXPECT_EQ(s_duplicated[0], std::make_pair(first, second));

    HandleClose(first);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(HandleGetObject(second, FourCC("cmd")), object);
    HandleClose(second);
    EXPECT_EQ(destroyed, 1);
    // The close callback runs for every handle closed, not just for the one that releases the
    // object.
    EXPECT_EQ(s_closed, (std::vector<HandleRec*>{first, second}));
}

TEST_F(HandleTest, MisuseIsFatal) {
    EXPECT_FATAL(HandleCreate(nullptr, "HFile", FourCC("file"), nullptr, nullptr), "object");
    EXPECT_FATAL(HandleClose(nullptr), "handle");
    EXPECT_FATAL(HandleDuplicate(nullptr), "handle");
    HandleCloseSafe(nullptr);

    // With `keep` open the chunk survives, so the closed record still exists when it is passed in
    // again.
    HandleRec* keep = NewFile();
    HandleRec* closed = NewFile();
    HandleClose(closed);
    EXPECT_FATAL(HandleClose(closed), "rec->object");
    EXPECT_FATAL(HandleDuplicate(closed), "rec->object");

    // A reference count that would go below zero.
    CRefObject* object = keep->object;
    object->m_refCount = 0;
    EXPECT_FATAL(HandleClose(keep), "prevCount");
    // The count is restored so that the same handle can be closed normally. The refused close must
    // therefore have left the record intact.
    object->m_refCount = 1;
    HandleClose(keep);
    EXPECT_EQ(destroyed, 2);

    // An object destroyed while still referenced.
    alignas(TestObject) unsigned char storage[sizeof(TestObject)];
    // Local storage and an explicit destructor call keep the heap out of this check.
    auto* held = new (storage) TestObject(&destroyed);
    held->m_refCount = 1;
    EXPECT_FATAL(held->~TestObject(), "!m_refCount");
}

TEST_F(HandleTest, ThreadsShareTheTable) {
    auto* object = new TestObject(&destroyed);
    HandleRec* root = HandleCreate(object, "HFile", FourCC("file"), nullptr, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread closes only the duplicates it made, while `root` keeps the object and the
        // table alive throughout. A lost update to the reference count or the allocation count
        // would show after the joins, where both must be back at 1.
        threads.emplace_back([root] {
            std::vector<HandleRec*> mine;
            for (int i = 0; i < 300; ++i)
                mine.push_back(HandleDuplicate(root));
            for (HandleRec* h : mine)
                HandleClose(h);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(HandleGetAllocCount(), 1u);
    EXPECT_EQ(object->m_refCount, 1);
    HandleClose(root);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
}

}  // namespace HandleTest_cpp

// Singleton creation, release and failed allocation; the fixed array.
#include "wrapper/singleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "support/failing_new.h"
#include "wrapper/array.h"

using namespace remosaic;

namespace {

// The constructor sets one field and leaves the rest to the zero fill.
struct Probe {
    // The constructor stores a nonzero value, so a block that was filled but never constructed
    // would show 0 here instead of 42.
    Probe() : marker(42) { constructions++; }
    ~Probe() { destructions++; }

    int marker;
    unsigned char bytes[200];

    // The counters are static so that they outlive any instance and can still be read after a
    // release.
    static int constructions;
    static int destructions;
};

int Probe::constructions = 0;
int Probe::destructions = 0;

bool allZero(const Probe& probe) {
    for (unsigned char byte : probe.bytes) {
        if (byte != 0) return false;
    }
    return true;
}

class SingletonTest : public testing::Test {
  protected:
    void SetUp() override {
        // Release comes before the counters are zeroed: destroying an instance left from earlier
        // raises `destructions`, which would otherwise leak into the counts of the next test.
        Singleton<Probe>::release();
        Probe::constructions = 0;
        Probe::destructions = 0;
        remosaic_test::failNthNothrowNew(0);
        remosaic_test::resetNothrowNewCount();
    }
    void TearDown() override {
        // Disarms a failure that a test armed but never reached, so it cannot hit an allocation in
        // a later test.
        remosaic_test::failNthNothrowNew(0);
        Singleton<Probe>::release();
    }
};

}  // namespace

TEST_F(SingletonTest, GetCreatesOneZeroFilledConstructedInstance) {
    Probe* first = Singleton<Probe>::get();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, Singleton<Probe>::mInst);
    EXPECT_EQ(42, first->marker);
    EXPECT_TRUE(allZero(*first));
    // The second call must hand back the same object, which is why the construction and allocation
    // counts below are still 1.
    EXPECT_EQ(first, Singleton<Probe>::get());
    EXPECT_EQ(1, Probe::constructions);
    EXPECT_EQ(1, remosaic_test::nothrowNewCount());  // the non-throwing form, once
}

TEST_F(SingletonTest, ReleaseDestroysAndTheNextGetStartsFresh) {
    Probe* first = Singleton<Probe>::get();
    ASSERT_NE(nullptr, first);
    // Dirties each byte and the marker, so a block that is reused without a new fill and a new
    // construction cannot pass the checks further down.
    memset(first->bytes, 0xab, sizeof(first->bytes));
    first->marker = 7;

    Singleton<Probe>::release();
    EXPECT_EQ(nullptr, Singleton<Probe>::mInst);
    EXPECT_EQ(1, Probe::destructions);

    // Freed memory tends to come back for the same size: it must be filled again.
    Probe* second = Singleton<Probe>::get();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(42, second->marker);
    EXPECT_TRUE(allZero(*second));
    EXPECT_EQ(2, Probe::constructions);
}

TEST_F(SingletonTest, ReleaseWithoutInstanceLeavesNull) {
    Singleton<Probe>::release();
    Singleton<Probe>::release();
    EXPECT_EQ(nullptr, Singleton<Probe>::mInst);
    EXPECT_EQ(0, Probe::destructions);
}

TEST_F(SingletonTest, FailedAllocationLeavesNullAndTheNextGetTriesAgain) {
    // The countdown goes from 1 to 0 at the next non-throwing allocation, which fails; at 0 it is
    // disarmed, so the second `get` below succeeds without further setup.
    remosaic_test::failNthNothrowNew(1);
    EXPECT_EQ(nullptr, Singleton<Probe>::get());
    EXPECT_EQ(nullptr, Singleton<Probe>::mInst);
    // With no memory there is nothing to construct in, so the constructor must not have run.
    EXPECT_EQ(0, Probe::constructions);

    Probe* probe = Singleton<Probe>::get();
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(probe, Singleton<Probe>::mInst);
    EXPECT_EQ(42, probe->marker);
    EXPECT_TRUE(allZero(*probe));
    // Failed attempts count too: one refused plus one granted makes 2.
    EXPECT_EQ(2, remosaic_test::nothrowNewCount());
}

TEST(ArrayTest, SizeIndexAndData) {
    // The empty braces zero the elements, which the last check of `small[0]` relies on.
    Array<unsigned int, 4> small{};
    Array<int, 256> large{};
    static_assert(std::is_same<decltype(small.size()), unsigned long>::value, "size type");
    static_assert(sizeof(small) == 4 * sizeof(unsigned int), "no extra members");
    static_assert(sizeof(large) == 256 * sizeof(int), "no extra members");
    EXPECT_EQ(4ul, small.size());
    EXPECT_EQ(256ul, large.size());

    // Each index gets its own value, from -5 at 0 to 760 at 255, so an access that lands on the
    // wrong element is noticed.
    for (unsigned long i = 0; i < large.size(); i++) large.data()[i] = static_cast<int>(i) * 3 - 5;
    // Reading through a const reference makes the calls below use the const forms of indexing and
    // `data`.
    const Array<int, 256>& view = large;
    EXPECT_EQ(&view[0], view.data());
    for (unsigned long i = 0; i < view.size(); i++) {
        EXPECT_EQ(static_cast<int>(i) * 3 - 5, view[i]);
        EXPECT_EQ(view.data() + i, &view[i]);
    }

    small[2] = 0xdeadbeefu;
    EXPECT_EQ(0xdeadbeefu, small.data()[2]);
    EXPECT_EQ(0u, small[0]);
}

// The pool hands back what was returned, makes a new object only when all
// are leased, and stays usable when making one fails.
#include "framehost/kit/instance_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using fh::kit::InstancePool;

TEST(InstancePool, ReusesReturnedObjectsAndMakesOnlyWhenAllAreLeased) {
    int made = 0;
    InstancePool<int> pool([&] { return std::make_unique<int>(++made); });
    int *first = nullptr;
    {
        auto a = pool.Take();
        first = &*a;
        auto b = pool.Take();
        EXPECT_NE(&*a, &*b);
        EXPECT_EQ(made, 2);
    }
    auto c = pool.Take();
    auto d = pool.Take();
    auto e = pool.Take();
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(&*c == first || &*d == first);
}

TEST(InstancePool, FailedMakeLeavesThePoolUsable) {
    bool fail = true;
    InstancePool<int> pool([&]() -> std::unique_ptr<int> {
        if (fail) throw std::runtime_error("no memory");
        return std::make_unique<int>(7);
    });
    EXPECT_THROW(pool.Take(), std::runtime_error);
    fail = false;
    EXPECT_EQ(*pool.Take(), 7);
}

TEST(InstancePool, MovedLeaseReturnsItsObjectOnce) {
    int made = 0;
    InstancePool<int> pool([&] { return std::make_unique<int>(++made); });
    {
        auto a = pool.Take();
        auto b = std::move(a);
    }
    auto c = pool.Take();
    auto d = pool.Take();
    EXPECT_EQ(made, 2);  // one came back, not two copies of it
    EXPECT_NE(&*c, &*d);
}

}  // namespace

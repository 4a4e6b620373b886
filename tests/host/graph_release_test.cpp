// Deep graphs: built, fetched and released at any depth, in bounded stack.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

namespace {

// Runs fn on a thread with a small stack, so that anything recursing once
// per filter fails at a few thousand filters instead of passing on a large
// main-thread stack.
template <typename Fn>
void runOnSmallStack(Fn fn) {
    constexpr size_t kStack = 256 * 1024;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
    pthread_t thread;
    auto trampoline = [](void *p) -> void * {
        (*static_cast<Fn *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

fh::Clip chainOf(const fh::Core &core, int length) {
    fh::Clip clip = core.clip("std", "BlankClip", fh::Map().set("width", 16).set("height", 16).set("length", 3));
    for (int i = 0; i < length; ++i)
        clip = core.clip("std", "SetFrameProp", fh::Map().set("clip", clip).set("prop", "depth").set("intval", i));
    return clip;
}

TEST(GraphRelease, LongChainsAreFetchedAndReleasedWithoutDeepRecursion) {
    for (int length : {60000, 300000}) {
        SCOPED_TRACE(length);
        fh::Core core(2);
        fh::Clip clip = chainOf(core, length);
        EXPECT_EQ(clip.frame(2).prop_int("depth"), length - 1);
        runOnSmallStack([&] { clip = fh::Clip(); });
        EXPECT_FALSE(clip);
    }
}

} // namespace

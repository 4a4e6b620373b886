// Function objects (createFunc / createFunction): a callback of either API
// with user data, freed exactly once when the last reference goes.
#pragma once

#include "types.hpp"

namespace framehost {

class Function {
public:
    Function(Core *core, int api, GenericFn fn, void *user, GenericFn free_fn);
    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // Calls the callback; an exception it throws becomes an error in out.
    void call(const Map &in, Map &out);

private:
    ~Function();
    std::atomic<int> refs_{1};
    Core *core_;
    int api_;
    GenericFn fn_;
    void *user_;
    GenericFn free_;
};

} // namespace framehost

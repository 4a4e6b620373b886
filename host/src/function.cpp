/*
 * Runs a plugin's callback through call_public and counts references to the object that holds it,
 * which deletes itself when the last one goes.
 */
#include "function.hpp"

#include "callbacks.hpp"
#include "core.hpp"
#include "map.hpp"

namespace framehost {

Function::Function(Core *core, int api, GenericFn fn, void *user, GenericFn free_fn)
    : core_(core), api_(api), fn_(fn), user_(user), free_(free_fn) {
    core_->add_ref();
}

void Function::release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Function::call(const Map &in, Map &out) {
    call_public(api_, fn_, in, out, user_, core_, "function");
}

void ref_add(Function *f) { f->add_ref(); }
void ref_release(Function *f) { f->release(); }

// Frees the user data before letting go of the core, which the constructor's reference has kept
// until here.
Function::~Function() {
    if (free_) call_free_data(free_, user_);
    core_->release();
}

} // namespace framehost

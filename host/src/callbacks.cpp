/*
 * Routes a plugin function call to the adapter for its API, where any number but 3 means API 4,
 * and stores a thrown exception as the output map's error.
 */
#include "callbacks.hpp"

#include "map.hpp"

#include <exception>
#include <string>

namespace framehost {

void call_public(int api, GenericFn fn, const Map &in, Map &out, void *user, Core *core, const char *what) {
    try {
        if (api == 3) v3::call_public(fn, in, out, user, core);
        else v4::call_public(fn, in, out, user, core);
    } catch (const std::exception &e) {
        out.set_error(std::string(what) + ": " + e.what());
    } catch (...) {
        out.set_error(std::string(what) + ": unknown exception");
    }
}

} // namespace framehost

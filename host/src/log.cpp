/*
 * Hands log messages to the installed handlers and falls back to stderr. A message goes first to
 * the list of its core, if there is one, then to the process-wide list; each list guards itself
 * with its own lock and frees a handler's user data when that handler is removed or the list is
 * destroyed.
 */
#include "log.hpp"

#include "callbacks.hpp"
#include "core.hpp"

#include <cstdio>

namespace framehost {

LogHandlers::~LogHandlers() {
    for (auto &[id, h] : handlers_)
        if (h.free_fn) call_free_data(h.free_fn, h.user);
}

int LogHandlers::add(const LogHandler &h) {
    std::lock_guard lock(m_);
    handlers_.emplace_back(next_id_, h);
    return next_id_++;
}

bool LogHandlers::remove(int id) {
    LogHandler h{};
    {
        std::lock_guard lock(m_);
        auto it = handlers_.begin();
        while (it != handlers_.end() && it->first != id) ++it;
        if (it == handlers_.end()) return false;
        // Copied out so that the free callback runs after the lock is let go, and other threads
        // can log meanwhile.
        h = it->second;
        handlers_.erase(it);
    }
    if (h.free_fn) call_free_data(h.free_fn, h.user);
    return true;
}

bool LogHandlers::deliver(int type, const std::string &msg) {
    // Handlers run under the lock so that remove() never frees user data a
    // running handler still uses.
    std::lock_guard lock(m_);
    for (auto &[id, h] : handlers_) {
        if (h.api == 3) v3::call_log(h.fn, type, msg.c_str(), h.user);
        else v4::call_log(h.fn, type, msg.c_str(), h.user);
    }
    return !handlers_.empty();
}

LogHandlers &global_log_handlers() {
    // Never destroyed: handlers may belong to libraries unloaded before exit.
    static LogHandlers *handlers = new LogHandlers;
    return *handlers;
}

void log_message(Core *core, int type, const std::string &msg) {
    bool delivered = core ? core->log().deliver(type, msg) : false;
    // deliver stands before the || so that the process-wide handlers get the message even when a
    // core handler already took it.
    delivered = global_log_handlers().deliver(type, msg) || delivered;
    if (!delivered && type >= kWarning) {
        static const char *names[] = {"Debug", "Information", "Warning", "Critical", "Fatal"};
        std::fprintf(stderr, "framehost %s: %s\n", names[type < 0 || type > 4 ? 3 : type], msg.c_str());
    }
}

} // namespace framehost

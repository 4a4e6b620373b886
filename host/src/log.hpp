// Message delivery.  API-4 handlers belong to one core; API-3 handlers are
// process-wide by that API's design (its logMessage takes no core).  With
// no handler installed, warnings and worse go to stderr.
#pragma once

#include "types.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace framehost {

struct LogHandler {
    int api;           // 3 or 4: decides the handler's message-type numbering
    GenericFn fn;
    GenericFn free_fn; // may be null
    void *user;
};

class LogHandlers {
public:
    ~LogHandlers();
    // Returns an id (> 0).
    int add(const LogHandler &h);
    bool remove(int id);
    // True when at least one handler received the message.
    bool deliver(int type, const std::string &msg);

private:
    std::recursive_mutex m_; // a handler may log
    std::vector<std::pair<int, LogHandler>> handlers_;
    int next_id_ = 1;
};

// The API-3 (process-wide) handlers.
LogHandlers &global_log_handlers();
// Sends msg to the core's handlers (if core) and the API-3 handlers.
void log_message(Core *core, int type, const std::string &msg);

} // namespace framehost

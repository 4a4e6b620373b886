// The toolkit's own exception: a run-time error carrying only its message.
#pragma once

#include <stdexcept>

class MVException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

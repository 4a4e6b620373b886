// The text a failed frame reports.
#pragma once

#include <string>
#include <string_view>

namespace framehost {

// "frame <n> of <label>: <message>", where a message that starts with the
// function's own name ("Degrain: ..." or "trvf.Degrain: ..." for
// "trvf.Degrain") loses that start, so the name is not read twice.
std::string frameErrorText(int n, const std::string &label, std::string_view message);

} // namespace framehost

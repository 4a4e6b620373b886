/*
 * Builds the error line of a failed frame and cuts the function's own name off the start of the
 * message.
 */
#include "frame_error.hpp"

namespace framehost {
namespace {

// message without a leading "<name>: ", when it has one and more follows.
std::string_view withoutName(std::string_view message, std::string_view name) {
    // A message that is just the name and ": " stays whole, so the report never ends up without
    // text.
    if (name.empty() || message.size() <= name.size() + 2 || !message.starts_with(name)) return message;
    if (message.substr(name.size(), 2) != ": ") return message;
    return message.substr(name.size() + 2);
}

} // namespace

std::string frameErrorText(int n, const std::string &label, std::string_view message) {
    std::string_view function = label;
    if (size_t dot = function.rfind('.'); dot != std::string_view::npos) function.remove_prefix(dot + 1);
    std::string_view own = withoutName(message, label);
    // Cutting always shortens the text, so equality means the full label did not match; "Degrain:
    // bad" then loses its start through the part after the last dot.
    if (own == message) own = withoutName(message, function);
    std::string text = "frame " + std::to_string(n) + " of " + label + ": ";
    text += own;
    return text;
}

} // namespace framehost

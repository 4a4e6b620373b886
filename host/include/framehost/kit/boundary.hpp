// The exception boundary of a plugin's host callbacks: no exception may
// cross the C interface.  One template serves the API-3 and the API-4
// tables (both name the calls used here alike, but for the map error).
//
// What a caught exception reports:
//   - CompleteError, or a type listed in Verbatim...: its text as it is;
//   - any other std::exception: "<name>: " + what();
//   - anything else: "<name>: unknown error".
// So every text a plugin does not fix word for word carries the filter's
// name, in create and in get-frame alike.  Unwinding releases what the
// body holds, so bodies keep their references in owning handles.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace fh::kit {

// An error whose text is already the whole message (a fixed text of the
// plugin, with or without a name of its own).
class CompleteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename Report, typename Body> auto TryVerbatim(Report &, Body &body) { return body(); }

template <typename First, typename... Rest, typename Report, typename Body>
auto TryVerbatim(Report &report, Body &body) -> decltype(body()) {
    try {
        return TryVerbatim<Rest...>(report, body);
    } catch (const First &e) {
        report(e.what());
    }
    if constexpr (!std::is_void_v<decltype(body())>) return {};
}

template <typename Report> void ReportNamed(Report &report, const char *name, const char *text) noexcept {
    try {
        report((std::string(name) + ": " + text).c_str());
    } catch (...) {
        report(name); // no memory for the longer text
    }
}

} // namespace detail

// Runs body; on an exception, reports its text through report(const char *)
// and returns a value-initialised result (no frame, for get-frame bodies).
template <typename... Verbatim, typename Report, typename Body>
auto Guarded(const char *name, Report &&report, Body &&body) noexcept -> decltype(body()) {
    try {
        return detail::TryVerbatim<CompleteError, Verbatim...>(report, body);
    } catch (const std::exception &e) {
        detail::ReportNamed(report, name, e.what());
    } catch (...) {
        detail::ReportNamed(report, name, "unknown error");
    }
    if constexpr (!std::is_void_v<decltype(body())>) return {};
}

// A create function's body; errors go to the output map.
template <typename... Verbatim, typename Api, typename Map, typename Body>
void GuardCreate(const char *name, Map *out, const Api *api, Body &&body) noexcept {
    auto report = [&](const char *text) {
        if constexpr (requires { api->mapSetError(out, text); }) api->mapSetError(out, text);
        else api->setError(out, text);
    };
    Guarded<Verbatim...>(name, report, body);
}

// A get-frame body returning the frame; errors go to the frame context and
// give no frame.
template <typename... Verbatim, typename Api, typename Context, typename Body>
auto GuardGetFrame(const char *name, Context *frameCtx, const Api *api, Body &&body) noexcept -> decltype(body()) {
    auto report = [&](const char *text) { api->setFilterError(text, frameCtx); };
    return Guarded<Verbatim...>(name, report, body);
}

namespace detail {
struct FreeFrame {
    template <typename Api, typename Frame> void operator()(const Api *api, Frame *f) const { api->freeFrame(f); }
};
struct FreeNode {
    template <typename Api, typename Node> void operator()(const Api *api, Node *n) const { api->freeNode(n); }
};

template <typename Api, typename Ref, typename Free> class Held {
public:
    Held(Ref *ref, const Api *api) noexcept : ref_(ref), api_(api) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() {
        if (ref_) Free{}(api_, ref_);
    }
    Ref *get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }
    // Hands the reference to the caller (the host, for a returned frame).
    Ref *release() noexcept {
        Ref *r = ref_;
        ref_ = nullptr;
        return r;
    }

private:
    Ref *ref_;
    const Api *api_;
};
} // namespace detail

// One frame reference, released on every path unless handed on.
template <typename Api, typename Frame> class HeldFrame : public detail::Held<Api, Frame, detail::FreeFrame> {
    using detail::Held<Api, Frame, detail::FreeFrame>::Held;
};
template <typename Api, typename Frame> HeldFrame(Frame *, const Api *) -> HeldFrame<Api, Frame>;

// One node reference, released with its holder (an instance record).
template <typename Api, typename Node> class HeldNode : public detail::Held<Api, Node, detail::FreeNode> {
    using detail::Held<Api, Node, detail::FreeNode>::Held;
};
template <typename Api, typename Node> HeldNode(Node *, const Api *) -> HeldNode<Api, Node>;

// The get-frame of a filter whose frame n is made from input frame n alone:
// the initial activation requests it; all-frames-ready fetches it and
// returns make(source), a new frame, inside the boundary (the source is
// released after); any other activation gives no frame.  initial and
// allFramesReady are the activation values of the caller's table.
template <typename Api, typename Node, typename Context, typename Make>
auto FrameFromInput(const char *name, int n, int activation, int initial, int allFramesReady, Node *input,
                    Context *frameCtx, const Api *api, Make &&make) noexcept
    -> decltype(make(api->getFrameFilter(n, input, frameCtx))) {
    if (activation == initial) {
        api->requestFrameFilter(n, input, frameCtx);
        return nullptr;
    }
    if (activation != allFramesReady) return nullptr;
    return GuardGetFrame(name, frameCtx, api, [&] {
        HeldFrame source(api->getFrameFilter(n, input, frameCtx), api);
        return make(source.get());
    });
}

} // namespace fh::kit

// Internal types of the core and the plain structures whose layout mirrors
// the public API records.  The API adapters check the mirrors against the
// real declarations and hand out pointers to them directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace framehost {

class Core;
class Map;
class Frame;
class Filter;
struct Node;
class Function;
class Plugin;
struct PluginFunction;
class FrameContext;

// A callback pointer of either API; the adapter of its API casts it back.
using GenericFn = void (*)();

// Mirrors of the API records (same members, same order).
struct VideoFormatV4 {
    int colorFamily, sampleType, bitsPerSample, bytesPerSample, subSamplingW, subSamplingH, numPlanes;
};
struct FormatV3 {
    char name[32];
    int id;
    int colorFamily, sampleType, bitsPerSample, bytesPerSample, subSamplingW, subSamplingH, numPlanes;
};
struct VideoInfoV3 {
    const FormatV3 *format;
    int64_t fpsNum, fpsDen;
    int width, height, numFrames, flags;
};
struct VideoInfoV4 {
    VideoFormatV4 format;
    int64_t fpsNum, fpsDen;
    int width, height, numFrames;
};
struct CoreInfoRecord {
    const char *versionString;
    int core, api, numThreads;
    int64_t maxFramebufferSize, usedFramebufferSize;
};

// Colour families and message types use the API-4 numbering inside the core.
enum ColorFamily { kUndefined = 0, kGray = 1, kRGB = 2, kYUV = 3 };
enum SampleType { kInteger = 0, kFloat = 1 };
enum MessageType { kDebug = 0, kInformation = 1, kWarning = 2, kCritical = 3, kFatal = 4 };
enum class FilterMode { Parallel, ParallelRequests, Unordered, Serial };
enum class Activation { Initial, FrameReady, AllReady, Error };

// Reference counting of the objects a Ref may hold (defined with each type).
void ref_add(const Frame *f);
void ref_release(const Frame *f);
void ref_add(Function *f);
void ref_release(Function *f);

// An owning pointer for the reference-counted objects.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over one reference the caller already holds.
    static Ref adopt(T *p) { Ref r; r.p_ = p; return r; }
    // Adds a reference of its own.
    static Ref share(T *p) { if (p) ref_add(p); return adopt(p); }
    Ref(const Ref &o) : p_(o.p_) { if (p_) ref_add(p_); }
    Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref &operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Ref() { if (p_) ref_release(p_); }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T *release_ownership() { return std::exchange(p_, nullptr); }
    void reset() { Ref().swap(*this); }
    void swap(Ref &o) noexcept { std::swap(p_, o.p_); }

private:
    T *p_ = nullptr;
};

} // namespace framehost

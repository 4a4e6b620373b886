// Text, ClipInfo, CoreInfo, FrameNum and FrameProps: one instance type and
// one get-frame that draws a text with the built-in font.
#include "framehost/plugin_kit.hpp"
#include "vsapi3.h"

#include "frame_canvas.hpp"
#include "glyphon_arguments.hpp"
#include "info_texts.hpp"
#include "text_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The values index both kGlyphonFunctions and kCreates, so a new kind needs a row at the same
// position in each.
enum class Kind : int { Text = 0, ClipInfo = 1, CoreInfo = 2, FrameNum = 3, FrameProps = 4 };

// The functions' table rows are in the order of Kind.
const char *function_name(Kind kind) { return glyphon::kGlyphonFunctions[std::size_t(kind)].name.data(); }

// State of one created filter. build_instance fills it before the host sees it, and
// glyphonGetFrame only reads it, which is what permits parallel frame requests without a lock.
struct GlyphonInstance {
    VSNodeRef *node = nullptr;       // owned
    // Belongs to the node, so it is valid only while node is held.
    const VSVideoInfo *vi = nullptr; // also the output description
    std::string text;                // already sanitised; empty for FrameNum and FrameProps
    int alignment = 7;
    Kind kind = Kind::Text;
};

// Announces the input's video info unchanged as the single output, since drawing alters neither
// size, format nor length.
void VS_CC glyphonInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<GlyphonInstance *>(*instanceData);
    vsapi->setVideoInfo(d->vi, 1, node);
}

// The text of output frame n of an instance whose text varies per frame.
std::string frame_text(const GlyphonInstance &d, int n, const VSFrameRef *src, const VSAPI *vsapi) {
    std::string text = d.kind == Kind::FrameNum ? std::to_string(n)
                                                : glyphon::frame_props_text(vsapi->getFramePropsRO(src), vsapi);
    glyphon::sanitise_text(text);
    return text;
}

// Runs in two stages for each frame: the arInitial call requests input frame n, and the
// arAllFramesReady call copies that frame and draws on the copy.
const VSFrameRef *VS_CC glyphonGetFrame(int n, int activationReason, void **instanceData, void **,
                                        VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<GlyphonInstance *>(*instanceData);
    if (activationReason == arInitial) {
        vsapi->requestFrameFilter(n, d->node, frameCtx);
        return nullptr;
    }
    // Other activation reasons need no work here.
    if (activationReason != arAllFramesReady) return nullptr;

    return fh::kit::GuardGetFrame(function_name(d->kind), frameCtx, vsapi, [&]() -> const VSFrameRef * {
        fh::kit::HeldFrame src(vsapi->getFrameFilter(n, d->node, frameCtx), vsapi);
        if (!src) return nullptr;
        // The source frame may be shared with other readers, so drawing goes to a copy, which also
        // carries the frame properties along.
        fh::kit::HeldFrame dst(vsapi->copyFrame(src.get(), core), vsapi);
        if (!dst) throw std::runtime_error("cannot copy the frame");
        // These kinds build their text anew for frame n; the temporary string lives until
        // glyphon_text returns, so the view of it stays valid.
        if (d->kind == Kind::FrameNum || d->kind == Kind::FrameProps)
            glyphon::glyphon_text(frame_text(*d, n, src.get(), vsapi), d->alignment, dst.get(), vsapi);
        else
            glyphon::glyphon_text(d->text, d->alignment, dst.get(), vsapi);
        return dst.release();
    });
}

// Used on two paths: by the unique_ptr in create when building fails, and by glyphonFree when the
// filter ends.
struct InstanceDeleter {
    const VSAPI *vsapi;
    void operator()(GlyphonInstance *d) const {
        if (d->node) vsapi->freeNode(d->node);
        delete d;
    }
};

void VS_CC glyphonFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    InstanceDeleter{vsapi}(static_cast<GlyphonInstance *>(instanceData));
}

// Shared by the five create functions; throws with the message after the
// function's name.
void build_instance(GlyphonInstance &d, const VSMap *in, VSCore *core, const VSAPI *vsapi) {
    // The reference obtained here is released by InstanceDeleter. The clip is a required argument,
    // so no error variable is passed.
    d.node = vsapi->propGetNode(in, "clip", 0, nullptr);
    d.vi = vsapi->getVideoInfo(d.node);

    constexpr const fh::kit::Arg &kAlignment = glyphon::kAlignmentArg;
    int err = 0;
    const int64_t alignment = vsapi->propGetInt(in, "alignment", 0, &err);
    // Only the low 32 bits of the value count.
    d.alignment = err ? kAlignment.Default<int>() : static_cast<int32_t>(static_cast<uint32_t>(alignment));
    // Tested after the narrowing because first_line_top and line_left do not check their
    // alignment.
    if (!kAlignment.Accepts(d.alignment))
        throw std::runtime_error("alignment must be between 1 and 9 (think numpad)");

    // Relies on create having set kind beforehand.
    switch (d.kind) {
    case Kind::Text: {
        const char *text = vsapi->propGetData(in, "text", 0, &err);
        const int size = err ? 0 : vsapi->propGetDataSize(in, "text", 0, &err);
        // The explicit length keeps embedded zero bytes, which sanitise_text then turns into "_".
        if (text && size > 0) d.text.assign(text, size_t(size));
        break;
    }
    case Kind::ClipInfo: d.text = glyphon::clip_info_text(*d.vi); break;
    case Kind::CoreInfo: {
        // Read once at creation, so the cache figures drawn do not follow later changes.
        const VSCoreInfo *info = vsapi->getCoreInfo(core);
        if (info) d.text = glyphon::core_info_text(*info);
        break;
    }
    case Kind::FrameNum:
    case Kind::FrameProps: break;
    }
    // Must run exactly once per text: a second pass would remap glyph numbers as if they were
    // bytes, so 130 would become 129 and then "_".
    glyphon::sanitise_text(d.text);
}

// Common body of the five create functions. Until createFilter is reached the unique_ptr owns the
// instance, so an exception from build_instance frees both the node and the instance.
void create(Kind kind, const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi) {
    fh::kit::GuardCreate(function_name(kind), out, vsapi, [&] {
        std::unique_ptr<GlyphonInstance, InstanceDeleter> d(new GlyphonInstance, InstanceDeleter{vsapi});
        d->kind = kind;
        build_instance(*d, in, core, vsapi);
        // release() hands the instance to the filter, and glyphonFree deletes it from then on.
        vsapi->createFilter(in, out, function_name(kind), glyphonInit, glyphonGetFrame, glyphonFree, fmParallel, 0,
                            d.release(), core);
    });
}

// A create callback is not told which function was called, as all are registered with null user
// data, so each kind has its own entry point.
void VS_CC textCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    create(Kind::Text, in, out, core, vsapi);
}
void VS_CC clipinfoCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    create(Kind::ClipInfo, in, out, core, vsapi);
}
void VS_CC coreinfoCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    create(Kind::CoreInfo, in, out, core, vsapi);
}
void VS_CC framenumCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    create(Kind::FrameNum, in, out, core, vsapi);
}
void VS_CC framepropsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    create(Kind::FrameProps, in, out, core, vsapi);
}

// By Kind, like the table rows.
constexpr VSPublicFunction kCreates[] = {textCreate, clipinfoCreate, coreinfoCreate, framenumCreate,
                                         framepropsCreate};
// Compares the counts only; the order has to be kept by hand.
static_assert(std::size(kCreates) == glyphon::kGlyphonFunctions.size());

} // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc, VSPlugin *plugin) {
    configFunc("org.framehost.glyphon", "glyphon", "Simple text output plugin for VapourSynth", 3, 1, plugin);
    for (std::size_t i = 0; i < glyphon::kGlyphonFunctions.size(); ++i) {
        const fh::kit::FunctionDoc &f = glyphon::kGlyphonFunctions[i];
        // The temporary signature string lives until registerFunc returns. The index i ties the
        // name and arguments of a row to its create function.
        registerFunc(f.name.data(), fh::kit::Signature(f).c_str(), kCreates[i], nullptr, plugin);
    }
}

// The built-in plugin "resize": zimg's resizers and colour conversions.
#include "resize_filter.hpp"

#include <zimg.h>

#include <cstdint>

// Registers one function per kernel, all with the same signature and the same create function.
// Only userData tells them apart: it carries the enum value cast to a pointer, which resize_create
// casts back.
extern "C" void fhResizePluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    vspapi->configPlugin("org.framehost.resize", "resize", "Resizing and format conversion (zimg)",
                         VS_MAKE_VERSION(1, 0), VAPOURSYNTH_API_VERSION, 0, plugin);
    struct Entry {
        const char *name;
        zimg_resample_filter_e kernel;
    };
    // Spline64 has no function of its own here but can still be chosen for chroma through
    // resample_filter_uv.
    static constexpr Entry entries[] = {{"Point", ZIMG_RESIZE_POINT},       {"Bilinear", ZIMG_RESIZE_BILINEAR},
                                        {"Bicubic", ZIMG_RESIZE_BICUBIC},   {"Spline16", ZIMG_RESIZE_SPLINE16},
                                        {"Spline36", ZIMG_RESIZE_SPLINE36}, {"Lanczos", ZIMG_RESIZE_LANCZOS}};
    for (const Entry &e : entries)
        vspapi->registerFunction(e.name, fhresize::resize_signature, "clip:vnode;", fhresize::resize_create,
                                 reinterpret_cast<void *>(static_cast<intptr_t>(e.kernel)), plugin);
}

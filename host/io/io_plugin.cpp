// Registration of the io plugin (Y4M reading), built into the host library.
#include "y4m_source.hpp"

#include "vsapi4.h"

extern "C" void fhIoPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    vspapi->configPlugin("org.framehost.io", "io", "framehost file sources", VS_MAKE_VERSION(1, 0),
                         VAPOURSYNTH_API_VERSION, 0, plugin);
    vspapi->registerFunction("Y4MSource", "path:data;length:int:opt;", "clip:vnode;", fh::io::y4mSourceCreate, nullptr, plugin);
}

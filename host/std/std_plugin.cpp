// Registration of the standard plugin, built into the host library.
#include "std_functions.hpp"

#include "vsapi4.h"

using namespace fh::stdlib;

// Tells the host what the plugin is called and which functions it offers. It first sets the
// plugin's identity, then walks a constant table and registers each row's name, argument signature
// and create function. From then on the host checks a script's arguments against the signature and
// calls the create function with them in a map, which the function reads by key. The C linkage
// keeps the symbol name unmangled. No filter is created here, and no state is kept besides the
// table.
extern "C" void fhStdPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    // The second string is the namespace through which scripts reach the functions, as in
    // std.Splice. The plugin's own version, 1.0, is separate from the API version that follows it.
    // The zero is the flags argument and asks for no special capability.
    vspapi->configPlugin("com.vapoursynth.std", "std", "framehost standard functions", VS_MAKE_VERSION(1, 0),
                         VAPOURSYNTH_API_VERSION, 0, plugin);
    // One row of the table. The pointers refer to string literals and functions, so a row owns
    // nothing and needs no cleanup.
    struct Entry {
        const char *name;
        // Semicolon-separated arguments, each a key and a type; [] marks an array and opt one that
        // may be left out. Keys must match those the create function reads: Splice declares clips
        // and mismatch, and spliceCreate asks Args for exactly these. A misspelt optional key
        // would not fail but would silently yield the fallback. The order also matters, because
        // scripts may pass arguments by position.
        const char *args;
        // The host calls this once for each use of the function in a script, not once for each
        // frame.
        VSPublicFunction create;
    };
    // Names must be unique within the plugin, but the order of rows has no effect. Two rows may
    // share a create function, as CropRel and Crop do; it then cannot tell which name was called,
    // because both pass the same null user data.
    static const Entry entries[] = {
        {"BlankClip",
         "clip:vnode:opt;width:int:opt;height:int:opt;format:int:opt;length:int:opt;fpsnum:int:opt;fpsden:int:opt;"
         "color:float[]:opt;keep:int:opt;",
         blankClipCreate},
        {"Expr", "clips:vnode[];expr:data[];format:int:opt;", exprCreate},
        {"SelectEvery", "clip:vnode;cycle:int;offsets:int[];modify_duration:int:opt;", selectEveryCreate},
        {"Interleave", "clips:vnode[];extend:int:opt;mismatch:int:opt;modify_duration:int:opt;", interleaveCreate},
        {"AssumeFPS", "clip:vnode;src:vnode:opt;fpsnum:int:opt;fpsden:int:opt;", assumeFpsCreate},
        {"Cache", "clip:vnode;size:int:opt;fixed:int:opt;make_linear:int:opt;", cacheCreate},
        {"Trim", "clip:vnode;first:int:opt;last:int:opt;length:int:opt;", trimCreate},
        {"Splice", "clips:vnode[];mismatch:int:opt;", spliceCreate},
        {"ShufflePlanes", "clips:vnode[];planes:int[];colorfamily:int;", shufflePlanesCreate},
        {"StackHorizontal", "clips:vnode[];", stackHorizontalCreate},
        {"StackVertical", "clips:vnode[];", stackVerticalCreate},
        {"PlaneStats", "clipa:vnode;clipb:vnode:opt;plane:int:opt;prop:data:opt;", planeStatsCreate},
        {"SetFrameProp", "clip:vnode;prop:data;delete:int:opt;intval:int[]:opt;floatval:float[]:opt;data:data[]:opt;",
         setFramePropCreate},
        {"CropAbs", "clip:vnode;width:int;height:int;left:int:opt;top:int:opt;x:int:opt;y:int:opt;", cropAbsCreate},
        {"CropRel", "clip:vnode;left:int:opt;right:int:opt;top:int:opt;bottom:int:opt;", cropRelCreate},
        {"Crop", "clip:vnode;left:int:opt;right:int:opt;top:int:opt;bottom:int:opt;", cropRelCreate},
        {"Reverse", "clip:vnode;", reverseCreate},
        {"Loop", "clip:vnode;times:int:opt;", loopCreate},
        {"Merge", "clipa:vnode;clipb:vnode;weight:float[]:opt;", mergeCreate},
        {"MaskedMerge", "clipa:vnode;clipb:vnode;mask:vnode;planes:int[]:opt;first_plane:int:opt;premultiplied:int:opt;",
         maskedMergeCreate},
        {"Invert", "clip:vnode;planes:int[]:opt;", invertCreate},
        {"Limiter", "clip:vnode;min:float[]:opt;max:float[]:opt;planes:int[]:opt;", limiterCreate},
        {"Binarize", "clip:vnode;threshold:float[]:opt;v0:float[]:opt;v1:float[]:opt;planes:int[]:opt;", binarizeCreate},
        {"Levels",
         "clip:vnode;min_in:float[]:opt;max_in:float[]:opt;gamma:float[]:opt;min_out:float[]:opt;max_out:float[]:opt;"
         "planes:int[]:opt;",
         levelsCreate},
        {"MakeDiff", "clipa:vnode;clipb:vnode;planes:int[]:opt;", makeDiffCreate},
        {"MergeDiff", "clipa:vnode;clipb:vnode;planes:int[]:opt;", mergeDiffCreate},
        {"DeleteFrames", "clip:vnode;frames:int[];", deleteFramesCreate},
        {"DuplicateFrames", "clip:vnode;frames:int[];", duplicateFramesCreate},
        {"RemoveFrameProps", "clip:vnode;props:data[]:opt;", removeFramePropsCreate},
        {"SetFieldBased", "clip:vnode;value:int;", setFieldBasedCreate},
        {"CopyFrameProps", "clip:vnode;prop_src:vnode;props:data[]:opt;", copyFramePropsCreate},
        {"FlipVertical", "clip:vnode;", flipVerticalCreate},
        {"FlipHorizontal", "clip:vnode;", flipHorizontalCreate},
        {"Turn180", "clip:vnode;", turn180Create},
        {"Transpose", "clip:vnode;", transposeCreate},
        {"Lut", "clip:vnode;planes:int[]:opt;lut:int[]:opt;lutf:float[]:opt;function:func:opt;bits:int:opt;floatout:int:opt;",
         lutCreate},
        {"Lut2",
         "clipa:vnode;clipb:vnode;planes:int[]:opt;lut:int[]:opt;lutf:float[]:opt;function:func:opt;bits:int:opt;"
         "floatout:int:opt;",
         lut2Create},
        {"AddBorders", "clip:vnode;left:int:opt;right:int:opt;top:int:opt;bottom:int:opt;color:float[]:opt;",
         addBordersCreate},
        {"AverageFrames", "clips:vnode[];weights:float[];scale:float:opt;scenechange:int:opt;planes:int[]:opt;",
         averageFramesCreate},
        {"Convolution",
         "clip:vnode;matrix:float[];bias:float:opt;divisor:float:opt;planes:int[]:opt;saturate:int:opt;mode:data:opt;",
         convolutionCreate},
        {"Minimum", "clip:vnode;planes:int[]:opt;threshold:float:opt;coordinates:int[]:opt;", minimumCreate},
        {"Maximum", "clip:vnode;planes:int[]:opt;threshold:float:opt;coordinates:int[]:opt;", maximumCreate},
        {"Median", "clip:vnode;planes:int[]:opt;", medianCreate},
        {"BoxBlur", "clip:vnode;planes:int[]:opt;hradius:int:opt;hpasses:int:opt;vradius:int:opt;vpasses:int:opt;",
         boxBlurCreate},
        {"FrameEval", "clip:vnode;eval:func;prop_src:vnode[]:opt;", frameEvalCreate},
        {"ModifyFrame", "clip:vnode;clips:vnode[];selector:func;", modifyFrameCreate},
    };
    // All rows share one return signature: a single node under the key clip, the key returnNode
    // writes for clips handed back unchanged. A function returning anything else would need a
    // signature column in the table.
    for (const Entry &e : entries) vspapi->registerFunction(e.name, e.args, "clip:vnode;", e.create, nullptr, plugin);
}

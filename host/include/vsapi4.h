/* Plugin API version 4.0: the function tables and types a plugin of this
 * API sees.  The binary layout (member order, parameter and return types,
 * C calling convention) follows the published API exactly, so plugins built
 * against this header load in any host of the API and vice versa.
 * Do not include together with vsapi3.h in one translation unit: the two
 * APIs reuse type names with different layouts. */
#ifndef FRAMEHOST_VSAPI4_H
#define FRAMEHOST_VSAPI4_H

#include <stddef.h>
#include <stdint.h>

/* The major number goes above bit 16 and the minor below it, so 4.0 packs to 4 << 16 = 262144
   (0x40000). A bare major such as 4 stays far below any packed version, which lets
   getVapourSynthAPI accept either form. Plugins pack their own version the same way: the io
   plugin's 1.0 is 65536. */
#define VS_MAKE_VERSION(major, minor) (((major) << 16) | (minor))
#define VAPOURSYNTH_API_MAJOR 4
#define VAPOURSYNTH_API_MINOR 0
#define VAPOURSYNTH_API_VERSION VS_MAKE_VERSION(VAPOURSYNTH_API_MAJOR, VAPOURSYNTH_API_MINOR)

/* Samples per channel in a full audio frame; only the last frame of a clip may be shorter. A clip
   of 10000 samples takes four frames: three full ones (9216 samples) and a last one of 784. */
#define VS_AUDIO_FRAME_SAMPLES 3072

#ifdef __cplusplus
/* C linkage keeps exported names unmangled, so a loader can look them up by their plain names. */
#define VS_EXTERN_C extern "C"
#else
#define VS_EXTERN_C
#endif

#if defined(_WIN32)
/* On 32-bit Windows this convention makes the callee pop the arguments, so a callback declared
   without it would leave the stack unbalanced. 64-bit Windows has a single convention here and
   ignores the keyword. */
#define VS_CC __stdcall
#define VS_EXTERNAL_API(ret) VS_EXTERN_C __declspec(dllexport) ret VS_CC
#else
#define VS_CC
/* Default visibility keeps the symbol exported even when the library is built with hidden
   visibility. */
#define VS_EXTERNAL_API(ret) VS_EXTERN_C __attribute__((visibility("default"))) ret VS_CC
#endif

/* The handle types stay incomplete in this header: plugins hold pointers to them and go through
   the function tables, so their layout is no part of the binary interface. Only VSPLUGINAPI and
   VSAPI are completed below. */
typedef struct VSFrame VSFrame;
typedef struct VSNode VSNode;
typedef struct VSLogHandle VSLogHandle;
typedef struct VSFrameContext VSFrameContext;
typedef struct VSPlugin VSPlugin;
typedef struct VSPluginFunction VSPluginFunction;
typedef struct VSFunction VSFunction;
typedef struct VSMap VSMap;
typedef struct VSCore VSCore;
typedef struct VSPLUGINAPI VSPLUGINAPI;
typedef struct VSAPI VSAPI;

/* These values are also the top field of the packed format ids, so renumbering them would change
   the ids. streamInfoFor takes cfUndefined as the mark of a clip without a constant format. */
typedef enum VSColorFamily { cfUndefined = 0, cfGray = 1, cfRGB = 2, cfYUV = 3 } VSColorFamily;

typedef enum VSSampleType { stInteger = 0, stFloat = 1 } VSSampleType;

/* Each field has its own bit range: family from bit 28, sample type from 24, bits from 16, then
   one byte for each log2 subsampling. pfYUV420P10 becomes 3 << 28 | 10 << 16 | 1 << 8 | 1 =
   0x300A0101. The largest family, 3, keeps ids below 2^31, so they fit a signed int. */
#define VS_MAKE_VIDEO_ID(colorFamily, sampleType, bitsPerSample, subSamplingW, subSamplingH) \
    ((colorFamily << 28) | (sampleType << 24) | (bitsPerSample << 16) | (subSamplingW << 8) | (subSamplingH << 0))

/* Ready-made ids in the encoding that queryVideoFormatID returns and getVideoFormatByID takes. The
   packing macro is undefined after the enum, so other ids have to come from queryVideoFormatID. */
typedef enum VSPresetVideoFormat {
    pfNone = 0,

    pfGray8 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 8, 0, 0),
    pfGray9 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 9, 0, 0),
    pfGray10 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 10, 0, 0),
    pfGray12 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 12, 0, 0),
    pfGray14 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 14, 0, 0),
    pfGray16 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 16, 0, 0),
    pfGray32 = VS_MAKE_VIDEO_ID(cfGray, stInteger, 32, 0, 0),
    /* The suffix H marks 16-bit half floats and S 32-bit single floats. Only the sample type field
       separates pfGrayH from pfGray16. */
    pfGrayH = VS_MAKE_VIDEO_ID(cfGray, stFloat, 16, 0, 0),
    pfGrayS = VS_MAKE_VIDEO_ID(cfGray, stFloat, 32, 0, 0),

    /* Subsampling is a log2 shift: 2,2 quarters chroma in both directions, 2,0 quarters only the
       width, and 0,1 halves only the height. Of these three, colorspaceTag has a tag for 4:1:1
       alone, so streamInfoFor refuses the other two. */
    pfYUV410P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 2, 2),
    pfYUV411P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 2, 0),
    pfYUV440P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 0, 1),

    pfYUV420P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 1, 1),
    pfYUV422P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 1, 0),
    pfYUV444P8 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 8, 0, 0),

    pfYUV420P9 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 9, 1, 1),
    pfYUV422P9 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 9, 1, 0),
    pfYUV444P9 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 9, 0, 0),

    pfYUV420P10 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 10, 1, 1),
    pfYUV422P10 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 10, 1, 0),
    pfYUV444P10 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 10, 0, 0),

    pfYUV420P12 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 12, 1, 1),
    pfYUV422P12 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 12, 1, 0),
    pfYUV444P12 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 12, 0, 0),

    pfYUV420P14 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 14, 1, 1),
    pfYUV422P14 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 14, 1, 0),
    pfYUV444P14 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 14, 0, 0),

    pfYUV420P16 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 16, 1, 1),
    pfYUV422P16 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 16, 1, 0),
    pfYUV444P16 = VS_MAKE_VIDEO_ID(cfYUV, stInteger, 16, 0, 0),

    pfYUV444PH = VS_MAKE_VIDEO_ID(cfYUV, stFloat, 16, 0, 0),
    pfYUV444PS = VS_MAKE_VIDEO_ID(cfYUV, stFloat, 32, 0, 0),

    /* Integer RGB names count the bits of three planes together, while the id stores the bits of
       one sample: pfRGB30 holds 10, pfRGB48 holds 16. */
    pfRGB24 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 8, 0, 0),
    pfRGB27 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 9, 0, 0),
    pfRGB30 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 10, 0, 0),
    pfRGB36 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 12, 0, 0),
    pfRGB42 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 14, 0, 0),
    pfRGB48 = VS_MAKE_VIDEO_ID(cfRGB, stInteger, 16, 0, 0),

    pfRGBH = VS_MAKE_VIDEO_ID(cfRGB, stFloat, 16, 0, 0),
    pfRGBS = VS_MAKE_VIDEO_ID(cfRGB, stFloat, 32, 0, 0)
} VSPresetVideoFormat;

#undef VS_MAKE_VIDEO_ID

/* Says how far the host may overlap calls to a filter's getFrame. fmParallel allows full
   concurrency, so instance data needs its own protection if it is modified; fmParallelRequests
   serialises only the arAllFramesReady calls; fmUnordered admits one call at a time, for frames in
   no set order; fmFrameState finishes one frame before it starts the next. */
typedef enum VSFilterMode {
    fmParallel = 0,
    fmParallelRequests = 1,
    fmUnordered = 2,
    fmFrameState = 3
} VSFilterMode;

/* The result of getNodeType and getFrameType. It shares the mt prefix with VSMessageType, where 1
   and 2 mean something else. */
typedef enum VSMediaType { mtVideo = 1, mtAudio = 2 } VSMediaType;

typedef struct VSVideoFormat {
    int colorFamily;
    int sampleType;
    int bitsPerSample;
    /* Storage size, rounded up to 1, 2 or 4 bytes: 8 bits take 1, 10 bits take 2, 32 bits take 4. */
    int bytesPerSample;
    /* A log2 shift and not a divisor: with 1, a picture 1920 wide has chroma planes 960 wide; 0
       means no subsampling. */
    int subSamplingW;
    int subSamplingH;
    int numPlanes;
} VSVideoFormat;

/* Each value is a bit position in channelLayout, not a mask. Stereo is 1 << acFrontLeft | 1 <<
   acFrontRight = 3. Positions from 32 up need a 64-bit operand for the shift, such as (uint64_t)1
   << acLowFrequency2. */
typedef enum VSAudioChannels {
    acFrontLeft = 0, acFrontRight = 1, acFrontCenter = 2, acLowFrequency = 3,
    acBackLeft = 4, acBackRight = 5, acFrontLeftOFCenter = 6, acFrontRightOFCenter = 7,
    acBackCenter = 8, acSideLeft = 9, acSideRight = 10, acTopCenter = 11,
    acTopFrontLeft = 12, acTopFrontCenter = 13, acTopFrontRight = 14, acTopBackLeft = 15,
    acTopBackCenter = 16, acTopBackRight = 17, acStereoLeft = 29, acStereoRight = 30,
    acWideLeft = 31, acWideRight = 32, acSurroundDirectLeft = 33, acSurroundDirectRight = 34,
    acLowFrequency2 = 35
} VSAudioChannels;

typedef struct VSAudioFormat {
    int sampleType;
    int bitsPerSample;
    int bytesPerSample;
    /* Equals the number of bits set in channelLayout; a layout of 3 goes with two channels. */
    int numChannels;
    uint64_t channelLayout;
} VSAudioFormat;

/* Nodes and frames have separate types for video and audio even though one setter, such as
   mapSetNode, serves both. ptUnset is what mapGetType reports for a missing key. */
typedef enum VSPropertyType {
    ptUnset = 0,
    ptInt = 1,
    ptFloat = 2,
    ptData = 3,
    ptFunction = 4,
    ptVideoNode = 5,
    ptAudioNode = 6,
    ptVideoFrame = 7,
    ptAudioFrame = 8
} VSPropertyType;

/* Getters deliver these through their error pointer. The numbers do not follow the listed order
   (peIndex is 4, peError 3), so compare by name or against zero, as applyFrameProps does. */
typedef enum VSMapPropertyError {
    peSuccess = 0,
    peUnset = 1,
    peType = 2,
    peIndex = 4,
    peError = 3
} VSMapPropertyError;

/* A key can hold several values of one type. maReplace discards what was there, so setFrameProps
   leaves exactly one value per key; maAppend adds to the end. */
typedef enum VSMapAppendMode { maReplace = 0, maAppend = 1 } VSMapAppendMode;

typedef struct VSCoreInfo {
    const char *versionString;
    int core;
    int api;
    int numThreads;
    int64_t maxFramebufferSize;
    int64_t usedFramebufferSize;
} VSCoreInfo;

typedef struct VSVideoInfo {
    VSVideoFormat format;
    /* A reduced fraction, 30000/1001 for example; 0/1 stands for an unknown or variable rate. */
    int64_t fpsNum;
    int64_t fpsDen;
    /* Width and height are both 0 when the size varies between frames, which is why streamInfoFor
       rejects values that are not positive. */
    int width;
    int height;
    int numFrames;
} VSVideoInfo;

typedef struct VSAudioInfo {
    VSAudioFormat format;
    int sampleRate;
    int64_t numSamples;
    /* Follows from numSamples, rounded up to whole frames of VS_AUDIO_FRAME_SAMPLES: 48000 samples
       give 16 frames. */
    int numFrames;
} VSAudioInfo;

/* A filter usually requests its inputs on arInitial and builds its output on arAllFramesReady.
   arError reports that a requested frame failed, leaving the filter only to release what it kept
   in frameData. */
typedef enum VSActivationReason {
    arInitial = 0,
    arAllFramesReady = 1,
    arError = -1
} VSActivationReason;

typedef enum VSMessageType {
    mtDebug = 0,
    mtInformation = 1,
    mtWarning = 2,
    mtCritical = 3,
    mtFatal = 4
} VSMessageType;

/* Distinct bits to be combined with OR: graph inspection without library unloading is 1 | 4 = 5. */
typedef enum VSCoreCreationFlags {
    ccfEnableGraphInspection = 1,
    ccfDisableAutoLoading = 2,
    ccfDisableLibraryUnloading = 4
} VSCoreCreationFlags;

/* Goes into the flags of configPlugin. With 0, as the io plugin passes, functions can be
   registered only while the plugin initialises. */
typedef enum VSPluginConfigFlags { pcModifiable = 1 } VSPluginConfigFlags;

typedef enum VSDataTypeHint { dtUnknown = -1, dtBinary = 0, dtUtf8 = 1 } VSDataTypeHint;

/* A promise about how a filter requests frames from one source, which the host uses to decide on
   caching. A promise looser than the truth (rpGeneral) costs only efficiency; a stricter one that
   the filter breaks can mislead the cache. */
typedef enum VSRequestPattern {
    rpGeneral = 0,
    rpNoFrameReuse = 1,
    rpStrictSpatial = 2
} VSRequestPattern;

typedef enum VSCacheMode { cmAuto = -1, cmForceDisable = 0, cmForceEnable = 1 } VSCacheMode;

/* Core entry points */
typedef const VSAPI *(VS_CC *VSGetVapourSynthAPI)(int version);

/* Plugin, function and filter related */
typedef void (VS_CC *VSPublicFunction)(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi);
typedef void (VS_CC *VSInitPlugin)(VSPlugin *plugin, const VSPLUGINAPI *vspapi);
typedef void (VS_CC *VSFreeFunctionData)(void *userData);
/* Returning null on arInitial after requesting frames means "call again when they are ready"; a
   null result together with setFilterError reports failure. frameData keeps a pointer for one
   frame between its calls, whereas instanceData is shared by the whole filter instance. */
typedef const VSFrame *(VS_CC *VSFilterGetFrame)(int n, int activationReason, void *instanceData, void **frameData, VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi);
typedef void (VS_CC *VSFilterFree)(void *instanceData, VSCore *core, const VSAPI *vsapi);

/* Other */
typedef void (VS_CC *VSFrameDoneCallback)(void *userData, const VSFrame *f, int n, VSNode *node, const char *errorMsg);
typedef void (VS_CC *VSLogHandler)(int msgType, const char *msg, void *userData);
typedef void (VS_CC *VSLogHandlerFree)(void *userData);

/* The small table handed to a plugin's init function. configPlugin has to come before the
   registrations, the order fhIoPluginInit2 keeps. */
struct VSPLUGINAPI {
    int (VS_CC *getAPIVersion)(void);
    int (VS_CC *configPlugin)(const char *identifier, const char *pluginNamespace, const char *name, int pluginVersion, int apiVersion, int flags, VSPlugin *plugin);
    /* Signatures are lists of name:type items, each ended by a semicolon, with flags after the
       type: in "path:data;length:int:opt;" the path is required and length may be left out. */
    int (VS_CC *registerFunction)(const char *name, const char *args, const char *returnType, VSPublicFunction argsFunc, void *functionData, VSPlugin *plugin);
};

typedef struct VSFilterDependency {
    VSNode *source;
    int requestPattern;
} VSFilterDependency;

/* Compiled plugins reach members by their offset, so inserting, removing or reordering one would
   make them call the wrong function. */
struct VSAPI {
    /* Audio and video filter related including nodes */
    void (VS_CC *createVideoFilter)(VSMap *out, const char *name, const VSVideoInfo *vi, VSFilterGetFrame getFrame, VSFilterFree free, int filterMode, const VSFilterDependency *dependencies, int numDeps, void *instanceData, VSCore *core);
    /* Hands the node to the caller as an owned reference, whereas createVideoFilter stores it in
       out under the key "clip". */
    VSNode *(VS_CC *createVideoFilter2)(const char *name, const VSVideoInfo *vi, VSFilterGetFrame getFrame, VSFilterFree free, int filterMode, const VSFilterDependency *dependencies, int numDeps, void *instanceData, VSCore *core);
    void (VS_CC *createAudioFilter)(VSMap *out, const char *name, const VSAudioInfo *ai, VSFilterGetFrame getFrame, VSFilterFree free, int filterMode, const VSFilterDependency *dependencies, int numDeps, void *instanceData, VSCore *core);
    VSNode *(VS_CC *createAudioFilter2)(const char *name, const VSAudioInfo *ai, VSFilterGetFrame getFrame, VSFilterFree free, int filterMode, const VSFilterDependency *dependencies, int numDeps, void *instanceData, VSCore *core);
    int (VS_CC *setLinearFilter)(VSNode *node);
    void (VS_CC *setCacheMode)(VSNode *node, int mode);
    void (VS_CC *setCacheOptions)(VSNode *node, int fixedSize, int maxSize, int maxHistorySize);

    void (VS_CC *freeNode)(VSNode *node);
    /* Nodes are reference counted: each reference gained here or from mapGetNode needs its own
       freeNode. */
    VSNode *(VS_CC *addNodeRef)(VSNode *node);
    int (VS_CC *getNodeType)(VSNode *node);
    const VSVideoInfo *(VS_CC *getVideoInfo)(VSNode *node);
    const VSAudioInfo *(VS_CC *getAudioInfo)(VSNode *node);

    /* Frame related functions */
    VSFrame *(VS_CC *newVideoFrame)(const VSVideoFormat *format, int width, int height, const VSFrame *propSrc, VSCore *core);
    /* Builds a frame that can share planes with existing ones: entry i of planeSrc names the
       source frame and entry i of planes the plane in it. A null source leaves that plane's
       contents uninitialised. */
    VSFrame *(VS_CC *newVideoFrame2)(const VSVideoFormat *format, int width, int height, const VSFrame **planeSrc, const int *planes, const VSFrame *propSrc, VSCore *core);
    VSFrame *(VS_CC *newAudioFrame)(const VSAudioFormat *format, int numSamples, const VSFrame *propSrc, VSCore *core);
    VSFrame *(VS_CC *newAudioFrame2)(const VSAudioFormat *format, int numSamples, const VSFrame **channelSrc, const int *channels, const VSFrame *propSrc, VSCore *core);
    void (VS_CC *freeFrame)(const VSFrame *f);
    const VSFrame *(VS_CC *addFrameRef)(const VSFrame *f);
    /* The copy shares its picture data with the source until one of them is written to. */
    VSFrame *(VS_CC *copyFrame)(const VSFrame *f, VSCore *core);
    const VSMap *(VS_CC *getFramePropertiesRO)(const VSFrame *f);
    VSMap *(VS_CC *getFramePropertiesRW)(VSFrame *f);

    /* Distance between rows in bytes, often more than the row's own width because of alignment;
       finishSamples steps by it and not by the width. */
    ptrdiff_t (VS_CC *getStride)(const VSFrame *f, int plane);
    const uint8_t *(VS_CC *getReadPtr)(const VSFrame *f, int plane);
    /* May first give the frame a private copy of a shared plane, so a read pointer fetched earlier
       from the same frame can point at the old data. */
    uint8_t *(VS_CC *getWritePtr)(VSFrame *f, int plane);

    const VSVideoFormat *(VS_CC *getVideoFrameFormat)(const VSFrame *f);
    const VSAudioFormat *(VS_CC *getAudioFrameFormat)(const VSFrame *f);
    int (VS_CC *getFrameType)(const VSFrame *f);
    int (VS_CC *getFrameWidth)(const VSFrame *f, int plane);
    int (VS_CC *getFrameHeight)(const VSFrame *f, int plane);
    int (VS_CC *getFrameLength)(const VSFrame *f);

    /* General format functions */
    int (VS_CC *getVideoFormatName)(const VSVideoFormat *format, char *buffer);
    int (VS_CC *getAudioFormatName)(const VSAudioFormat *format, char *buffer);
    /* Fills format and returns nonzero for a valid combination; videoInfoFor turns a 0 into a
       refusal. */
    int (VS_CC *queryVideoFormat)(VSVideoFormat *format, int colorFamily, int sampleType, int bitsPerSample, int subSamplingW, int subSamplingH, VSCore *core);
    int (VS_CC *queryAudioFormat)(VSAudioFormat *format, int sampleType, int bitsPerSample, uint64_t channelLayout, VSCore *core);
    uint32_t (VS_CC *queryVideoFormatID)(int colorFamily, int sampleType, int bitsPerSample, int subSamplingW, int subSamplingH, VSCore *core);
    int (VS_CC *getVideoFormatByID)(VSVideoFormat *format, uint32_t id, VSCore *core);

    /* Frame request and filter getframe functions */
    const VSFrame *(VS_CC *getFrame)(int n, VSNode *node, char *errorMsg, int bufSize);
    void (VS_CC *getFrameAsync)(int n, VSNode *node, VSFrameDoneCallback callback, void *userData);
    /* Valid only for a frame that the same frame context has already requested and that is ready.
       The result is a reference which the filter must free. */
    const VSFrame *(VS_CC *getFrameFilter)(int n, VSNode *node, VSFrameContext *frameCtx);
    void (VS_CC *requestFrameFilter)(int n, VSNode *node, VSFrameContext *frameCtx);
    void (VS_CC *releaseFrameEarly)(VSNode *node, int n, VSFrameContext *frameCtx);
    void (VS_CC *cacheFrame)(const VSFrame *frame, int n, VSFrameContext *frameCtx);
    void (VS_CC *setFilterError)(const char *errorMessage, VSFrameContext *frameCtx);

    /* External functions */
    VSFunction *(VS_CC *createFunction)(VSPublicFunction func, void *userData, VSFreeFunctionData free, VSCore *core);
    void (VS_CC *freeFunction)(VSFunction *f);
    VSFunction *(VS_CC *addFunctionRef)(VSFunction *f);
    void (VS_CC *callFunction)(VSFunction *func, const VSMap *in, VSMap *out);

    /* Map and property access functions */
    VSMap *(VS_CC *createMap)(void);
    void (VS_CC *freeMap)(VSMap *map);
    void (VS_CC *clearMap)(VSMap *map);
    void (VS_CC *copyMap)(const VSMap *src, VSMap *dst);

    void (VS_CC *mapSetError)(VSMap *map, const char *errorMessage);
    /* Null when the map carries no error, so it doubles as the success test after invoke or
       callFunction. */
    const char *(VS_CC *mapGetError)(const VSMap *map);

    int (VS_CC *mapNumKeys)(const VSMap *map);
    const char *(VS_CC *mapGetKey)(const VSMap *map, int index);
    int (VS_CC *mapDeleteKey)(VSMap *map, const char *key);
    int (VS_CC *mapNumElements)(const VSMap *map, const char *key);
    int (VS_CC *mapGetType)(const VSMap *map, const char *key);
    int (VS_CC *mapSetEmpty)(VSMap *map, const char *key, int type);

    /* On failure the value is 0 and the reason goes to error. Passing a null error pointer
       declares that failure is impossible, and the library treats one as fatal. */
    int64_t (VS_CC *mapGetInt)(const VSMap *map, const char *key, int index, int *error);
    /* Clamps to the int range instead of wrapping: 3000000000 comes back as 2147483647. */
    int (VS_CC *mapGetIntSaturated)(const VSMap *map, const char *key, int index, int *error);
    const int64_t *(VS_CC *mapGetIntArray)(const VSMap *map, const char *key, int *error);
    int (VS_CC *mapSetInt)(VSMap *map, const char *key, int64_t i, int append);
    int (VS_CC *mapSetIntArray)(VSMap *map, const char *key, const int64_t *i, int size);

    double (VS_CC *mapGetFloat)(const VSMap *map, const char *key, int index, int *error);
    float (VS_CC *mapGetFloatSaturated)(const VSMap *map, const char *key, int index, int *error);
    const double *(VS_CC *mapGetFloatArray)(const VSMap *map, const char *key, int *error);
    int (VS_CC *mapSetFloat)(VSMap *map, const char *key, double d, int append);
    int (VS_CC *mapSetFloatArray)(VSMap *map, const char *key, const double *d, int size);

    const char *(VS_CC *mapGetData)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapGetDataSize)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapGetDataTypeHint)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapSetData)(VSMap *map, const char *key, const char *data, int size, int type, int append);

    VSNode *(VS_CC *mapGetNode)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapSetNode)(VSMap *map, const char *key, VSNode *node, int append);
    /* Takes over the caller's reference, so no freeNode follows, while mapSetNode adds one of its
       own and leaves the caller's to be freed. */
    int (VS_CC *mapConsumeNode)(VSMap *map, const char *key, VSNode *node, int append);

    const VSFrame *(VS_CC *mapGetFrame)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapSetFrame)(VSMap *map, const char *key, const VSFrame *f, int append);
    int (VS_CC *mapConsumeFrame)(VSMap *map, const char *key, const VSFrame *f, int append);

    VSFunction *(VS_CC *mapGetFunction)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *mapSetFunction)(VSMap *map, const char *key, VSFunction *func, int append);
    int (VS_CC *mapConsumeFunction)(VSMap *map, const char *key, VSFunction *func, int append);

    /* Plugin and plugin function related */
    int (VS_CC *registerFunction)(const char *name, const char *args, const char *returnType, VSPublicFunction argsFunc, void *functionData, VSPlugin *plugin);
    VSPlugin *(VS_CC *getPluginByID)(const char *identifier, VSCore *core);
    VSPlugin *(VS_CC *getPluginByNamespace)(const char *ns, VSCore *core);
    /* Passing null gives the first plugin, and a null result ends the walk. */
    VSPlugin *(VS_CC *getNextPlugin)(VSPlugin *plugin, VSCore *core);
    const char *(VS_CC *getPluginName)(VSPlugin *plugin);
    const char *(VS_CC *getPluginID)(VSPlugin *plugin);
    const char *(VS_CC *getPluginNamespace)(VSPlugin *plugin);
    VSPluginFunction *(VS_CC *getNextPluginFunction)(VSPluginFunction *func, VSPlugin *plugin);
    VSPluginFunction *(VS_CC *getPluginFunctionByName)(const char *name, VSPlugin *plugin);
    const char *(VS_CC *getPluginFunctionName)(VSPluginFunction *func);
    const char *(VS_CC *getPluginFunctionArguments)(VSPluginFunction *func);
    const char *(VS_CC *getPluginFunctionReturnType)(VSPluginFunction *func);
    const char *(VS_CC *getPluginPath)(const VSPlugin *plugin);
    int (VS_CC *getPluginVersion)(const VSPlugin *plugin);
    /* The returned map belongs to the caller, who checks it with mapGetError before reading
       results and releases it with freeMap. */
    VSMap *(VS_CC *invoke)(VSPlugin *plugin, const char *name, const VSMap *args);

    /* Core and information */
    VSCore *(VS_CC *createCore)(int flags);
    void (VS_CC *freeCore)(VSCore *core);
    int64_t (VS_CC *setMaxCacheSize)(int64_t bytes, VSCore *core);
    int (VS_CC *setThreadCount)(int threads, VSCore *core);
    void (VS_CC *getCoreInfo)(VSCore *core, VSCoreInfo *info);
    int (VS_CC *getAPIVersion)(void);

    /* Message and log handler functions */
    void (VS_CC *logMessage)(int msgType, const char *msg, VSCore *core);
    VSLogHandle *(VS_CC *addLogHandler)(VSLogHandler handler, VSLogHandlerFree free, void *userData, VSCore *core);
    int (VS_CC *removeLogHandler)(VSLogHandle *handle, VSCore *core);
};

/* Exported by the host library: the 4.0 table for version 4.0 (or major 4),
 * the 3.x table for major version 3, null otherwise. */
VS_EXTERNAL_API(const VSAPI *) getVapourSynthAPI(int version);

#endif /* FRAMEHOST_VSAPI4_H */

/* Plugin API version 3.6: the function table and types a plugin of this
 * API sees.  The binary layout (member order, parameter and return types,
 * C calling convention) follows the published API exactly, so plugins built
 * against this header load in any host of the API and vice versa. */
#ifndef FRAMEHOST_VSAPI3_H
#define FRAMEHOST_VSAPI3_H

#include <stdint.h>

#define VAPOURSYNTH_API_MAJOR 3
#define VAPOURSYNTH_API_MINOR 6
/* The major version sits above bit 16 and the minor below it, so 3.6 becomes (3 << 16) | 6 =
   196614. Comparing two packed values orders them by major first. */
#define VAPOURSYNTH_API_VERSION ((VAPOURSYNTH_API_MAJOR << 16) | (VAPOURSYNTH_API_MINOR))

#ifdef __cplusplus
#define VS_EXTERN_C extern "C"
#else
#define VS_EXTERN_C
#endif

#if defined(_WIN32)
/* On 32-bit Windows this convention makes the called function clean the stack, so a callback
   declared without VS_CC would leave it unbalanced. Elsewhere the macro is empty. */
#define VS_CC __stdcall
#define VS_EXTERNAL_API(ret) VS_EXTERN_C __declspec(dllexport) ret VS_CC
#else
#define VS_CC
/* Default visibility keeps the symbol findable by the loader even when the library is built with
   hidden symbols. */
#define VS_EXTERNAL_API(ret) VS_EXTERN_C __attribute__((visibility("default"))) ret VS_CC
#endif

/* Plugins hold these types only through pointers. VSNodeRef is a counted reference to a clip,
   while VSNode is the bare node an init callback receives; the two are not interchangeable. */
typedef struct VSFrameRef VSFrameRef;
typedef struct VSNodeRef VSNodeRef;
typedef struct VSCore VSCore;
typedef struct VSPlugin VSPlugin;
typedef struct VSNode VSNode;
typedef struct VSFuncRef VSFuncRef;
typedef struct VSMap VSMap;
typedef struct VSAPI VSAPI;
typedef struct VSFrameContext VSFrameContext;

/* The families lie a million apart so that preset ids, made by adding a small offset to a family,
   cannot collide. */
typedef enum VSColorFamily {
    cmGray = 1000000,
    cmRGB = 2000000,
    cmYUV = 3000000,
    cmYCoCg = 4000000,
    cmCompat = 9000000
} VSColorFamily;

typedef enum VSSampleType { stInteger = 0, stFloat = 1 } VSSampleType;

typedef enum VSPresetFormat {
    pfNone = 0,

    /* Only the first name of each group has an explicit value and the rest count up from it:
       pfGray8 is 1000010 and pfGrayS 1000013. A name inserted in the middle would renumber all
       those after it in its group. */
    pfGray8 = cmGray + 10,
    pfGray16,
    pfGrayH,
    pfGrayS,

    pfYUV420P8 = cmYUV + 10,
    pfYUV422P8,
    pfYUV444P8,
    pfYUV410P8,
    pfYUV411P8,
    pfYUV440P8,
    pfYUV420P9,
    pfYUV422P9,
    pfYUV444P9,
    pfYUV420P10,
    pfYUV422P10,
    pfYUV444P10,
    pfYUV420P16,
    pfYUV422P16,
    pfYUV444P16,
    pfYUV444PH,
    pfYUV444PS,
    /* The 12-bit and 14-bit formats follow the float ones to leave earlier ids unchanged, so ids
       do not sort by depth: pfYUV444PS is 3000026 and pfYUV420P12 is 3000027. */
    pfYUV420P12,
    pfYUV422P12,
    pfYUV444P12,
    pfYUV420P14,
    pfYUV422P14,
    pfYUV444P14,

    pfRGB24 = cmRGB + 10,
    pfRGB27,
    pfRGB30,
    pfRGB48,
    pfRGBH,
    pfRGBS,

    pfCompatBGR32 = cmCompat + 10,
    pfCompatYUY2
} VSPresetFormat;

/* Under fmParallel several get-frame calls may run on one instance at once, so scratch memory must
   belong to the request, as an InstancePool lease does, and not to the instance. */
typedef enum VSFilterMode {
    fmParallel = 100,
    fmParallelRequests = 200,
    fmUnordered = 300,
    fmSerial = 400
} VSFilterMode;

typedef struct VSFormat {
    char name[32];
    int id;
    int colorFamily;
    int sampleType;
    int bitsPerSample;
    int bytesPerSample;
    /* Both subsampling fields are shifts, not divisors: with subSamplingW = 1, a 1920-wide clip
       has chroma planes 1920 >> 1 = 960 wide. */
    int subSamplingW;
    int subSamplingH;
    int numPlanes;
} VSFormat;

typedef enum VSNodeFlags { nfNoCache = 1, nfIsCache = 2, nfMakeLinear = 4 } VSNodeFlags;

/* The values are characters because propGetType returns a char. */
typedef enum VSPropTypes {
    ptUnset = 'u',
    ptInt = 'i',
    ptFloat = 'f',
    ptData = 's',
    ptNode = 'c',
    ptFrame = 'v',
    ptFunction = 'm'
} VSPropTypes;

/* Each value is its own bit, delivered through the error argument of the propGet functions; zero
   there means success. */
typedef enum VSGetPropErrors { peUnset = 1, peType = 2, peIndex = 4 } VSGetPropErrors;

typedef enum VSPropAppendMode { paReplace = 0, paAppend = 1, paTouch = 2 } VSPropAppendMode;

typedef struct VSCoreInfo {
    const char *versionString;
    int core;
    int api;
    int numThreads;
    int64_t maxFramebufferSize;
    int64_t usedFramebufferSize;
} VSCoreInfo;

typedef struct VSVideoInfo {
    /* A null format means the format may change from frame to frame, and a width and height of 0
       say the same of the size. Test for these before dereferencing or dividing. */
    const VSFormat *format;
    int64_t fpsNum;
    int64_t fpsDen;
    int width;
    int height;
    int numFrames;
    int flags;
} VSVideoInfo;

/* FrameFromInput requests its input on arInitial and builds the frame on arAllFramesReady; for the
   other two reasons it returns null. */
typedef enum VSActivationReason {
    arInitial = 0,
    arFrameReady = 1,
    arAllFramesReady = 2,
    arError = -1
} VSActivationReason;

typedef enum VSMessageType {
    mtDebug = 0,
    mtWarning = 1,
    mtCritical = 2,
    mtFatal = 3
} VSMessageType;

/* Core entry points */
typedef VSCore *(VS_CC *VSCreateCore)(int threads);
typedef void (VS_CC *VSFreeCore)(VSCore *core);
typedef const VSCoreInfo *(VS_CC *VSGetCoreInfo)(VSCore *core);

/* Function handling */
typedef void (VS_CC *VSPublicFunction)(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi);
/* The functionData pointer comes back as userData on each call of argsFunc. InitApi3Plugin passes
   its Api3Plugin this way, and CreateInBoundary casts it back, so the object must outlive the
   registration. */
typedef void (VS_CC *VSRegisterFunction)(const char *name, const char *args, VSPublicFunction argsFunc, void *functionData, VSPlugin *plugin);
typedef void (VS_CC *VSConfigPlugin)(const char *identifier, const char *defaultNamespace, const char *name, int apiVersion, int readonly, VSPlugin *plugin);
typedef void (VS_CC *VSInitPlugin)(VSConfigPlugin configFunc, VSRegisterFunction registerFunc, VSPlugin *plugin);
typedef void (VS_CC *VSFreeFuncData)(void *userData);

/* Filter callbacks */
typedef void (VS_CC *VSFilterInit)(VSMap *in, VSMap *out, void **instanceData, VSNode *node, VSCore *core, const VSAPI *vsapi);
/* One output frame can take several calls, and frameData carries state between them. A returned
   frame reference passes to the host. */
typedef const VSFrameRef *(VS_CC *VSFilterGetFrame)(int n, int activationReason, void **instanceData, void **frameData, VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi);
/* This receives the instance pointer itself, while init and get-frame receive a pointer to it. */
typedef void (VS_CC *VSFilterFree)(void *instanceData, VSCore *core, const VSAPI *vsapi);

/* Other */
typedef void (VS_CC *VSFrameDoneCallback)(void *userData, const VSFrameRef *f, int n, VSNodeRef *node, const char *errorMsg);
typedef void (VS_CC *VSMessageHandler)(int msgType, const char *msg, void *userData);
typedef void (VS_CC *VSMessageHandlerFree)(void *userData);

/* Callers compile in the offset of each member, so inserting, removing or reordering one makes
   built plugins call the wrong function. */
struct VSAPI {
    VSCore *(VS_CC *createCore)(int threads);
    void (VS_CC *freeCore)(VSCore *core);
    const VSCoreInfo *(VS_CC *getCoreInfo)(VSCore *core);

    /* Each clone adds a reference that needs its own matching free call below. */
    const VSFrameRef *(VS_CC *cloneFrameRef)(const VSFrameRef *f);
    VSNodeRef *(VS_CC *cloneNodeRef)(VSNodeRef *node);
    VSFuncRef *(VS_CC *cloneFuncRef)(VSFuncRef *f);

    void (VS_CC *freeFrame)(const VSFrameRef *f);
    void (VS_CC *freeNode)(VSNodeRef *node);
    void (VS_CC *freeFunc)(VSFuncRef *f);

    VSFrameRef *(VS_CC *newVideoFrame)(const VSFormat *format, int width, int height, const VSFrameRef *propSrc, VSCore *core);
    /* The copy may share plane memory with its source until getWritePtr asks for a plane to write. */
    VSFrameRef *(VS_CC *copyFrame)(const VSFrameRef *f, VSCore *core);
    void (VS_CC *copyFrameProps)(const VSFrameRef *src, VSFrameRef *dst, VSCore *core);

    void (VS_CC *registerFunction)(const char *name, const char *args, VSPublicFunction argsFunc, void *functionData, VSPlugin *plugin);
    VSPlugin *(VS_CC *getPluginById)(const char *identifier, VSCore *core);
    VSPlugin *(VS_CC *getPluginByNs)(const char *ns, VSCore *core);
    VSMap *(VS_CC *getPlugins)(VSCore *core);
    VSMap *(VS_CC *getFunctions)(VSPlugin *plugin);
    void (VS_CC *createFilter)(const VSMap *in, VSMap *out, const char *name, VSFilterInit init, VSFilterGetFrame getFrame, VSFilterFree free, int filterMode, int flags, void *instanceData, VSCore *core);
    /* The map comes first here, but setFilterError takes the text first. GuardCreate falls back to
       this member because the table has no mapSetError. */
    void (VS_CC *setError)(VSMap *map, const char *errorMessage);
    const char *(VS_CC *getError)(const VSMap *map);
    void (VS_CC *setFilterError)(const char *errorMessage, VSFrameContext *frameCtx);

    VSMap *(VS_CC *invoke)(VSPlugin *plugin, const char *name, const VSMap *args);

    const VSFormat *(VS_CC *getFormatPreset)(int id, VSCore *core);
    const VSFormat *(VS_CC *registerFormat)(int colorFamily, int sampleType, int bitsPerSample, int subSamplingW, int subSamplingH, VSCore *core);

    const VSFrameRef *(VS_CC *getFrame)(int n, VSNodeRef *node, char *errorMsg, int bufSize);
    void (VS_CC *getFrameAsync)(int n, VSNodeRef *node, VSFrameDoneCallback callback, void *userData);
    /* The frame must have been requested in an earlier activation. The caller owns the returned
       reference, which FrameFromInput puts in a HeldFrame. */
    const VSFrameRef *(VS_CC *getFrameFilter)(int n, VSNodeRef *node, VSFrameContext *frameCtx);
    void (VS_CC *requestFrameFilter)(int n, VSNodeRef *node, VSFrameContext *frameCtx);
    void (VS_CC *queryCompletedFrame)(VSNodeRef **node, int *n, VSFrameContext *frameCtx);
    void (VS_CC *releaseFrameEarly)(VSNodeRef *node, int n, VSFrameContext *frameCtx);

    /* The stride is in bytes and may exceed the row's width, so step rows on the uint8_t pointer
       before casting to a wider sample type. */
    int (VS_CC *getStride)(const VSFrameRef *f, int plane);
    const uint8_t *(VS_CC *getReadPtr)(const VSFrameRef *f, int plane);
    uint8_t *(VS_CC *getWritePtr)(VSFrameRef *f, int plane);

    VSFuncRef *(VS_CC *createFunc)(VSPublicFunction func, void *userData, VSFreeFuncData free, VSCore *core, const VSAPI *vsapi);
    void (VS_CC *callFunc)(VSFuncRef *func, const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi);

    VSMap *(VS_CC *createMap)(void);
    void (VS_CC *freeMap)(VSMap *map);
    void (VS_CC *clearMap)(VSMap *map);

    const VSVideoInfo *(VS_CC *getVideoInfo)(VSNodeRef *node);
    /* InitInstance calls this with one output; the node has no video properties until init sets
       them. */
    void (VS_CC *setVideoInfo)(const VSVideoInfo *vi, int numOutputs, VSNode *node);
    const VSFormat *(VS_CC *getFrameFormat)(const VSFrameRef *f);
    int (VS_CC *getFrameWidth)(const VSFrameRef *f, int plane);
    int (VS_CC *getFrameHeight)(const VSFrameRef *f, int plane);
    const VSMap *(VS_CC *getFramePropsRO)(const VSFrameRef *f);
    VSMap *(VS_CC *getFramePropsRW)(VSFrameRef *f);

    int (VS_CC *propNumKeys)(const VSMap *map);
    const char *(VS_CC *propGetKey)(const VSMap *map, int index);
    int (VS_CC *propNumElements)(const VSMap *map, const char *key);
    char (VS_CC *propGetType)(const VSMap *map, const char *key);

    /* A returned 0 can be a real value, so only the error argument tells a missing key from a
       stored zero. */
    int64_t (VS_CC *propGetInt)(const VSMap *map, const char *key, int index, int *error);
    double (VS_CC *propGetFloat)(const VSMap *map, const char *key, int index, int *error);
    const char *(VS_CC *propGetData)(const VSMap *map, const char *key, int index, int *error);
    int (VS_CC *propGetDataSize)(const VSMap *map, const char *key, int index, int *error);
    /* The caller gets a new reference and must free it, for example through HeldNode. */
    VSNodeRef *(VS_CC *propGetNode)(const VSMap *map, const char *key, int index, int *error);
    const VSFrameRef *(VS_CC *propGetFrame)(const VSMap *map, const char *key, int index, int *error);
    VSFuncRef *(VS_CC *propGetFunc)(const VSMap *map, const char *key, int index, int *error);

    int (VS_CC *propDeleteKey)(VSMap *map, const char *key);
    int (VS_CC *propSetInt)(VSMap *map, const char *key, int64_t i, int append);
    int (VS_CC *propSetFloat)(VSMap *map, const char *key, double d, int append);
    int (VS_CC *propSetData)(VSMap *map, const char *key, const char *data, int size, int append);
    /* The map takes its own reference, so the caller still has to free the one it passed. */
    int (VS_CC *propSetNode)(VSMap *map, const char *key, VSNodeRef *node, int append);
    int (VS_CC *propSetFrame)(VSMap *map, const char *key, const VSFrameRef *f, int append);
    int (VS_CC *propSetFunc)(VSMap *map, const char *key, VSFuncRef *func, int append);

    int64_t (VS_CC *setMaxCacheSize)(int64_t bytes, VSCore *core);
    int (VS_CC *getOutputIndex)(VSFrameContext *frameCtx);
    /* planeSrc and planes run in parallel: output plane i comes from plane planes[i] of
       planeSrc[i], and a null source leaves that plane newly allocated with unset contents. */
    VSFrameRef *(VS_CC *newVideoFrame2)(const VSFormat *format, int width, int height, const VSFrameRef **planeSrc, const int *planes, const VSFrameRef *propSrc, VSCore *core);
    void (VS_CC *setMessageHandler)(VSMessageHandler handler, void *userData);
    int (VS_CC *setThreadCount)(int threads, VSCore *core);

    const char *(VS_CC *getPluginPath)(const VSPlugin *plugin);

    /* The array's length is not returned; propNumElements gives it. */
    const int64_t *(VS_CC *propGetIntArray)(const VSMap *map, const char *key, int *error);
    const double *(VS_CC *propGetFloatArray)(const VSMap *map, const char *key, int *error);

    int (VS_CC *propSetIntArray)(VSMap *map, const char *key, const int64_t *i, int size);
    int (VS_CC *propSetFloatArray)(VSMap *map, const char *key, const double *d, int size);

    void (VS_CC *logMessage)(int msgType, const char *msg);
    /* The returned id is what removeMessageHandler takes. */
    int (VS_CC *addMessageHandler)(VSMessageHandler handler, VSMessageHandlerFree free, void *userData);
    int (VS_CC *removeMessageHandler)(int id);
    /* This fills a struct the caller provides, whereas getCoreInfo returns a pointer to the host's
       own. */
    void (VS_CC *getCoreInfo2)(VSCore *core, VSCoreInfo *info);
};

/* Exported by the host library: the 3.x table for major version 3 (minor
 * at most 6), null for anything it does not provide. */
VS_EXTERNAL_API(const VSAPI *) getVapourSynthAPI(int version);

#endif /* FRAMEHOST_VSAPI3_H */

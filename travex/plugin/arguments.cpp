/*
 * Reads filter arguments from a host map into plain values. Optional readers pass an error
 * variable and turn a failed read into an empty result or the caller's default, so a missing
 * argument is not a failure. The integer readers fetch 64 bits first and differ in how they narrow
 * them.
 */
#include "plugin/arguments.h"

#include <limits>

// The range is tested before the cast: 3000000000 becomes 2147483647 instead of wrapping to a
// negative number.
int32_t SaturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::optional<int32_t> ReadOptionalInt(const VSAPI *vsapi, const VSMap *in, const char *key) {
    int error = 0;
    int64_t value = vsapi->propGetInt(in, key, 0, &error);
    if (error) return std::nullopt;
    return SaturateToInt32(value);
}

int32_t ReadInt(const VSAPI *vsapi, const VSMap *in, const char *key, int32_t defaultValue) {
    return ReadOptionalInt(vsapi, in, key).value_or(defaultValue);
}

int64_t ReadInt64(const VSAPI *vsapi, const VSMap *in, const char *key, int64_t defaultValue) {
    int error = 0;
    int64_t value = vsapi->propGetInt(in, key, 0, &error);
    return error ? defaultValue : value;
}

bool ReadBool(const VSAPI *vsapi, const VSMap *in, const char *key, bool defaultValue) {
    int error = 0;
    // Tested at full width, so 4294967296 is true although its low 32 bits are zero.
    int64_t value = vsapi->propGetInt(in, key, 0, &error);
    return error ? defaultValue : value != 0;
}

std::optional<double> ReadOptionalFloat(const VSAPI *vsapi, const VSMap *in, const char *key) {
    int error = 0;
    double value = vsapi->propGetFloat(in, key, 0, &error);
    if (error) return std::nullopt;
    return value;
}

double ReadFloat(const VSAPI *vsapi, const VSMap *in, const char *key, double defaultValue) {
    return ReadOptionalFloat(vsapi, in, key).value_or(defaultValue);
}

NodeHandle ReadClip(const VSAPI *vsapi, const VSMap *in, const char *key) {
    // With a null error pointer the host treats a failed read as fatal, so the key must be
    // present.
    return NodeHandle(vsapi->propGetNode(in, key, 0, nullptr), vsapi);
}

NodeHandle ReadOptionalClip(const VSAPI *vsapi, const VSMap *in, const char *key) {
    int error = 0;
    VSNodeRef *node = vsapi->propGetNode(in, key, 0, &error);
    if (error) return NodeHandle();
    return NodeHandle(node, vsapi);
}

// Elements are appended one at a time in index order, so arrays keep their order; a key already in
// `copy` would grow, not be replaced.
void CopyArguments(const VSAPI *vsapi, const VSMap *in, VSMap *copy) {
    for (int i = 0; i < vsapi->propNumKeys(in); i++) {
        const char *key = vsapi->propGetKey(in, i);
        const char type = vsapi->propGetType(in, key);
        for (int j = 0; j < vsapi->propNumElements(in, key); j++) {
            if (type == ptInt) vsapi->propSetInt(copy, key, vsapi->propGetInt(in, key, j, nullptr), paAppend);
            if (type == ptFloat) vsapi->propSetFloat(copy, key, vsapi->propGetFloat(in, key, j, nullptr), paAppend);
            if (type == ptNode) {
                // propGetNode returns a new reference and propSetNode takes its own, so the handle
                // must release this one after each element.
                NodeHandle node(vsapi->propGetNode(in, key, j, nullptr), vsapi);
                vsapi->propSetNode(copy, key, node.get(), paAppend);
            }
        }
    }
}

bool IsSinglePrecisionConstant(const VSVideoInfo *vi) {
    // The format is null for clips of varying format, so it is tested before being read; a varying
    // size shows as zero width and height.
    return vi->format && vi->format->sampleType == stFloat && vi->format->bitsPerSample >= 32 && vi->width > 0 &&
           vi->height > 0;
}

std::string InputFormatMessage(const char *functionName) {
    return std::string(functionName) + ": input clip must be single precision fp, with constant dimensions.";
}

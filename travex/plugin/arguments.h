// Reading a create function's arguments the way every toolkit filter does.
#pragma once

#include "plugin/host_handles.h"
#include "vsapi3.h"

#include <cstdint>
#include <optional>
#include <string>

// Values outside the 32-bit range become its nearest end.
int32_t SaturateToInt32(int64_t value);

// Integer argument saturated to 32 bits; nullopt when it was not given.
std::optional<int32_t> ReadOptionalInt(const VSAPI *vsapi, const VSMap *in, const char *key);
int32_t ReadInt(const VSAPI *vsapi, const VSMap *in, const char *key, int32_t defaultValue);
// The unsaturated 64-bit value, for the few arguments that keep it.
int64_t ReadInt64(const VSAPI *vsapi, const VSMap *in, const char *key, int64_t defaultValue);
// Any non-zero integer is true.
bool ReadBool(const VSAPI *vsapi, const VSMap *in, const char *key, bool defaultValue);
std::optional<double> ReadOptionalFloat(const VSAPI *vsapi, const VSMap *in, const char *key);
double ReadFloat(const VSAPI *vsapi, const VSMap *in, const char *key, double defaultValue);

// A mandatory clip argument (the host's signature check guarantees it).
NodeHandle ReadClip(const VSAPI *vsapi, const VSMap *in, const char *key);
// An optional clip argument; empty when absent.
NodeHandle ReadOptionalClip(const VSAPI *vsapi, const VSMap *in, const char *key);

// Appends every element of every clip, integer and float argument of `in`
// to `copy` (which owns its own node references); other types are left out.
// For building the argument map of an instance a function creates on the
// caller's arguments with a few of them replaced.
void CopyArguments(const VSAPI *vsapi, const VSMap *in, VSMap *copy);

// Constant format, 32-bit float samples, constant non-zero size.
bool IsSinglePrecisionConstant(const VSVideoInfo *vi);
// "<Name>: input clip must be single precision fp, with constant dimensions."
std::string InputFormatMessage(const char *functionName);

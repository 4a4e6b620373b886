// Plugin-wide values of the toolkit, written once by the entry point before
// any filter exists and read-only afterwards.
#pragma once

#include "vsapi3.h"

namespace VaporGlobals {

// The host's API table, used where no callback hands one over (the wrapper
// layer, shared helpers).  Null until the entry point has run.
extern const VSAPI *API;

extern const char *Identifier;   // this toolkit's reverse-domain identifier
extern const char *Namespace;    // "trvf"
extern const char *Description;  // "Travex Single Precision"

// The standard plugin's published identifier, for the direct-API calls.
inline constexpr const char *StdIdentifier = "com.vapoursynth.std";

// The API version word the toolkit asks for and configures with.
inline constexpr int ApiVersion = 0x30006;

// Looks the host's getVapourSynthAPI up and asks it for ApiVersion.
// Returns null when no host library providing it is loaded.
const VSAPI *ObtainHostAPI();

} // namespace VaporGlobals

#include "vsapi4.h"

// Placeholder until the core lands: no table is provided yet.
VS_EXTERNAL_API(const VSAPI *) getVapourSynthAPI(int) { return nullptr; }

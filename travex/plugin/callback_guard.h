// The toolkit's use of the kit's exception boundary.  Create reports
// "<Name>: " + text for every exception, MVException included; get-frame
// reports an MVException's text as it is (the reader's texts are complete)
// and names the filter before any other.
#pragma once

#include "framehost/kit/boundary.hpp"
#include "plugin/mv_exception.h"
#include "vsapi3.h"

#include <stdexcept>
#include <utility>

// A refusal with the text that follows "<Name>: ".
class FilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Body>
void GuardCreate(const char *functionName, VSMap *out, const VSAPI *vsapi, Body &&body) noexcept {
    fh::kit::GuardCreate(functionName, out, vsapi, std::forward<Body>(body));
}

template <typename Body>
const VSFrameRef *GuardGetFrame(const char *functionName, VSFrameContext *frameCtx, const VSAPI *vsapi,
                                Body &&body) noexcept {
    return fh::kit::GuardGetFrame<MVException>(functionName, frameCtx, vsapi, std::forward<Body>(body));
}

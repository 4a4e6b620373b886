// The one place where exceptions stop: no exception may cross a host callback.
//
// Create functions throw FilterError (or anything else) for a refusal; the
// guard reports "<Name>: " + text on the output map.  Everything the create
// function took is held by owning handles, so unwinding releases it.
// Get-frame callbacks report through the frame context instead; an
// MVException there already carries its complete text.
#pragma once

#include "plugin/mv_exception.h"
#include "vsapi3.h"

#include <exception>
#include <stdexcept>
#include <string>

// A refusal with the text that follows "<Name>: ".
class FilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Body>
void GuardCreate(const char *functionName, VSMap *out, const VSAPI *vsapi, Body &&body) noexcept {
    try {
        body();
        return;
    } catch (const std::exception &e) {
        try {
            vsapi->setError(out, (std::string(functionName) + ": " + e.what()).c_str());
        } catch (...) {
            vsapi->setError(out, functionName);
        }
    } catch (...) {
        vsapi->setError(out, (std::string(functionName) + ": unknown error").c_str());
    }
}

template <typename Body>
const VSFrameRef *GuardGetFrame(const char *functionName, VSFrameContext *frameCtx, const VSAPI *vsapi,
                                Body &&body) noexcept {
    try {
        return body();
    } catch (const MVException &e) {
        vsapi->setFilterError(e.what(), frameCtx);
    } catch (const std::exception &e) {
        try {
            vsapi->setFilterError((std::string(functionName) + ": " + e.what()).c_str(), frameCtx);
        } catch (...) {
            vsapi->setFilterError(functionName, frameCtx);
        }
    } catch (...) {
        vsapi->setFilterError((std::string(functionName) + ": unknown error").c_str(), frameCtx);
    }
    return nullptr;
}

// Functions whose filters are not part of this build yet: they are registered
// with their real signatures and refuse every call.  A filter module that
// provides one of them removes its line here.
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/registration.h"

namespace {

template <ToolkitFunction F>
void VS_CC UnavailableCreate(const VSMap *, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    GuardCreate(FunctionInfo(F).name, out, vsapi, [] { throw FilterError("not available in this build."); });
}

template <ToolkitFunction F>
void RegisterUnavailable(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(F, UnavailableCreate<F>, registerFunc, plugin);
}

} // namespace

void mvflowRegister(VSRegisterFunction r, VSPlugin *p) { RegisterUnavailable<ToolkitFunction::Flow>(r, p); }
void mvflowblurRegister(VSRegisterFunction r, VSPlugin *p) { RegisterUnavailable<ToolkitFunction::FlowBlur>(r, p); }

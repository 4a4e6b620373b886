// The toolkit's entry point: globals, API table, configuration, registration.
#include "plugin/registration.h"
#include "plugin/vapor_globals.h"

VS_EXTERNAL_API(void)
VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc, VSPlugin *plugin) {
    VaporGlobals::API = VaporGlobals::ObtainHostAPI();
    // Without a table every filter would dereference null later: offer nothing.
    if (!VaporGlobals::API) return;

    // Configuration has to precede the registrations. The 1 marks the plugin read-only, so no
    // function can be added once this entry point returns.
    configFunc(VaporGlobals::Identifier, VaporGlobals::Namespace, VaporGlobals::Description,
               VaporGlobals::ApiVersion, 1, plugin);

    // These calls keep the order of kToolkitFunctions; each looks up its own name there, so a new
    // function needs an enum value, a table entry and a call here.
    mvsuperRegister(registerFunc, plugin);
    mvanalyzeRegister(registerFunc, plugin);
    mvdegrainRegister(registerFunc, plugin);
    mvcompensateRegister(registerFunc, plugin);
    mvrecalculateRegister(registerFunc, plugin);
    mvmaskRegister(registerFunc, plugin);
    mvfinestRegister(registerFunc, plugin);
    mvflowRegister(registerFunc, plugin);
    mvflowblurRegister(registerFunc, plugin);
    mvflowinterRegister(registerFunc, plugin);
    mvflowfpsRegister(registerFunc, plugin);
    mvblockfpsRegister(registerFunc, plugin);
    mvscdetectionRegister(registerFunc, plugin);
}

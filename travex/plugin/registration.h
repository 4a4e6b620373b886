// One registration operation per filter module; the entry point calls them in
// the order of kToolkitFunctions.
#pragma once

#include "vsapi3.h"

// Each operation needs exactly one definition in the plugin, because the entry point calls them
// all by name and a missing one fails at link time.
void mvsuperRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvanalyzeRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvdegrainRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvcompensateRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvrecalculateRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvmaskRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvfinestRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
// This and mvflowblurRegister are currently defined in unavailable_filters.cpp; a module defining
// either must drop that definition, or the linker finds two.
void mvflowRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvflowblurRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvflowinterRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvflowfpsRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvblockfpsRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);
void mvscdetectionRegister(VSRegisterFunction registerFunc, VSPlugin *plugin);

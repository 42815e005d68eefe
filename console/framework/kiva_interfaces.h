#pragma once
// The device-control server's interfaces as the framework calls them: the server's own declarations, so
// the two sides cannot drift apart.
#include "outside/devicecontrol/kiva_interfaces.h"

#pragma once
#include "outside/devicecontrol/kiva_interfaces.h"

namespace dcs {

// The class object of CLSID_KIVAServer or the endpoint enumerator.
HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, void** object);
// A runtime exists or a client locked the server.
bool ServerInUse();

} // namespace dcs

#pragma once
// The Arcade console library's application object: its resource library is "Arcadedesk.crl" beside it.
#include "console/framework/console_resource_app.h"

class CArcadeModeApp : public CConsoleResourceApp {
public:
    CArcadeModeApp() : CConsoleResourceApp(u"Arcadedesk.crl") {}
};

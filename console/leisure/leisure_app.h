#pragma once
// The Leisure console library's application object: its resource library is "Leisuredesk.crl" beside it.
#include "console/framework/console_resource_app.h"

class CLeisureModeApp : public CConsoleResourceApp {
public:
    CLeisureModeApp() : CConsoleResourceApp(u"Leisuredesk.crl") {}
};

CLeisureModeApp& LeisureApp();

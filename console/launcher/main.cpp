// Startdesk: the program's one application object and its entry.
#include "console/launcher/desk_starter_app.h"

namespace {
CDeskStarterApp theApp;
}

int main(int argc, char** argv)
{
    // On a screen when asked (--display sdl, or SPX_DISPLAY), headless otherwise.
    if (const int failed = TakeDisplaySwitch(&argc, argv)) return failed;
    return AfxWinMain(argc, argv);
}

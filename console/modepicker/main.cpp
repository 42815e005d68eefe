// Pivotrun: the program's one application object and its entry.
#include "console/modepicker/mode_picker_app.h"

namespace {
CModePickerApp theApp;
}

int main(int argc, char** argv)
{
    // On a screen when asked (--display sdl, or SPX_DISPLAY), headless otherwise.
    if (const int failed = TakeDisplaySwitch(&argc, argv)) return failed;
    return AfxWinMain(argc, argv);
}

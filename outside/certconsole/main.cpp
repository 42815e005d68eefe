// Certconsole: the program's entry.
#include "outside/certconsole/certconsole.h"
#include "platform/win32/user32/display.h"

int main(int argc, char** argv)
{
    // On a screen when asked (--display sdl, or SPX_DISPLAY), headless otherwise.
    if (const int failed = TakeDisplaySwitch(&argc, argv)) return failed;
    return RunCertconsole(nullptr);
}

// Startdesk: the program's one application object and its entry.
#include "console/launcher/desk_starter_app.h"

namespace {
CDeskStarterApp theApp;
}

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

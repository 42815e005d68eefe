// Pivotrun: the program's one application object and its entry.
#include "console/modepicker/mode_picker_app.h"

namespace {
CModePickerApp theApp;
}

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

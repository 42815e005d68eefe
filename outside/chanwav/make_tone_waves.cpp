// make-tone-waves <folder> [<name>...]: writes the test-tone waves (only those named, when names are given)
// into the folder (made when missing).
#include <cstdio>
#include <cstring>
#include <system_error>

#include "outside/chanwav/tone_waves.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-tone-waves <folder> [<name>...]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // A folder that already exists makes create_directories return false without setting error, so
    // error is tested and not the return value.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make-tone-waves: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    const auto wanted = [&](const char* name) {
        // With argc at 2 only the folder was given, so every wave is wanted.
        if (argc == 2) return true;
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    for (const chanwav::ToneWave& wave : chanwav::ToneWaves())
        if (wanted(wave.name) && !chanwav::WriteToneWave(wave, folder)) {
            // The first failed write ends the run with 1; waves written before it stay in the
            // folder.
            std::fprintf(stderr, "make-tone-waves: cannot write %s\n", (folder / wave.name).c_str());
            return 1;
        }
    return 0;
}

// crlc: compiles a resource text into a .crl resource library, or with --module into a C++ source that
// a code module links to carry the resources in its own image.
//   crlc [--module] <input.rtext> <output.crl | output.cpp> [<depfile>]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/resource_compiler.h"

int main(int argc, char** argv)
{
    const bool module = argc > 1 && std::string(argv[1]) == "--module";
    if (module) --argc, ++argv;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: crlc [--module] <input.rtext> <output.crl | output.cpp> [<depfile>]\n");
        return 2;
    }
    const std::filesystem::path input = argv[1], output = argv[2];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "crlc: cannot read %s\n", input.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto result = CompileResourceText(text, input.string(), input.parent_path());
    for (const auto& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!result.ok) return 1;
    // Written beside and renamed, so a failed write never leaves half a library.
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (module) {
            const std::string source = ModuleResourceSource(result.library);
            out.write(source.data(), static_cast<std::streamsize>(source.size()));
        } else {
            out.write(reinterpret_cast<const char*>(result.library.data()),
                      static_cast<std::streamsize>(result.library.size()));
        }
        if (!out.flush()) {
            std::fprintf(stderr, "crlc: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "crlc: cannot write %s\n", output.c_str());
        return 1;
    }
    if (argc == 4) {
        std::ofstream dep(argv[3], std::ios::trunc);
        dep << output.string() << ":";
        for (const auto& p : result.inputs) dep << " " << p.string();
        dep << "\n";
    }
    return 0;
}

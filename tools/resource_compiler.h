#pragma once
// The resource compiler: a deliverable's resources as text (res/<Name>.rtext) into its .crl library.
//
//   # comment                          (outside quotes, to the end of the line)
//   language 0x0409                    language of every resource (default 0x0409)
//   strings                            string table
//       1 "Leisure Mode Console"       id and text; escapes \" \\ \n \t \r \uXXXX
//   end
//   version
//       fileversion 1.0.0.1
//       productversion 1.0.0.1
//       translation 0x0409 1200        language and code page; the first one is the file's language
//       value "040904B0" "FileDescription" "Leisure console resources"
//   end
//   dialog 102
//       class "KVModePickerClass"      window class (default: the standard dialog class)
//       caption "Mode picker"
//       style 0x80C80000
//       exstyle 0
//       rect 0 0 320 200
//       font 8 "MS Shell Dlg"
//       control 1 "Button" "OK" 0x50010000 10 10 50 14
//   end
//   bitmap 3002 "logo.bmp"             a .bmp file beside the text (its 14-byte file header is dropped)
//   icon 103 "app.ico"                 an .ico file: icon group 103 and one icon image per picture in it
//   data 10 200 "table.bin"            any file as resource type 10, id 200
//   typelib 1 "Name.idl"               a type library (type_library_text.h) as resource TYPELIB 1, MSFT layout
//
// Numbers are decimal or 0x hexadecimal; ids are 0 to 65535.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/resource_format.h"

struct ResourceCompileResult {
    bool ok = false;
    std::vector<BYTE> library;       // the .crl bytes when ok
    std::vector<std::string> errors;  // "file:line: message"
    std::vector<std::filesystem::path> inputs;  // files the text refers to
};

// Files named in the text are read from baseFolder.
ResourceCompileResult CompileResourceText(const std::string& text, const std::string& sourceName,
                                          const std::filesystem::path& baseFolder);

// A C++ source that puts the library into the image of the module it is linked into, as the module's
// resource note (resource_format.h).
std::string ModuleResourceSource(std::span<const BYTE> library);

#pragma once
// The type-library text the resource compiler reads (typelib <id> "<file>"): a library, its dispatch
// interfaces and coclasses, line by line.
//
//   library SOFAVIEWLib {LIBID} 1.0 "help string"
//   dispinterface _DName {IID} "doc string"
//       1 long InitDriver()                         DISPID, result, name, parameters
//       46 long SetEQBandVal(long lBandIdx, float fVal)
//   end
//   coclass Name {CLSID} "doc string"
//       default _DName                              implemented interfaces, with their flags
//       default source _DNameEvents
//   end
//
// Types: void (results only), short, long, float, double, BSTR. "#" starts a comment.
#include <optional>
#include <string>
#include <vector>

#include "platform/com/type_library_format.h"

struct TypeLibraryTextResult {
    std::optional<TypeLibDescription> library;
    std::vector<std::string> errors;  // "file:line: message"
};

TypeLibraryTextResult ParseTypeLibraryText(const std::string& text, const std::string& sourceName);

#pragma once
// A type library as data, and its file form: the MSFT layout (header, type-info offsets, segment
// directory, then the type-info table, reference table, GUID table, name table, string table and one
// block of function records per type). Names are 8-bit in the file. Reader and writer live together so
// that what one writes the other reads; the reader checks every offset and length against the bytes.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/com/variant.h"

enum TYPEKIND : int {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

struct TypeLibParam {
    std::string name;
    VARTYPE type = VT_EMPTY;
};

struct TypeLibFunction {
    LONG id = 0;  // the DISPID
    std::string name;
    VARTYPE result = VT_EMPTY;  // VT_EMPTY: void
    std::vector<TypeLibParam> params;
};

struct TypeLibImplType {
    int type = 0;  // index of the implemented type in the library
    int flags = 0;  // IMPLTYPEFLAG_*
};

struct TypeLibType {
    TYPEKIND kind = TKIND_DISPATCH;
    GUID guid{};
    std::string name;
    std::string doc;
    std::vector<TypeLibFunction> functions;  // dispatch interfaces
    std::vector<TypeLibImplType> implTypes;  // coclasses
};

struct TypeLibDescription {
    GUID libid{};
    std::string name;
    std::string doc;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::vector<TypeLibType> types;
};

// The library's bytes; nullopt when a type refers to a type that is not in the library or a name does not
// fit the format (longer than 255 characters).
std::optional<std::vector<BYTE>> WriteMsftTypeLibrary(const TypeLibDescription& library);
std::optional<TypeLibDescription> ReadMsftTypeLibrary(std::span<const BYTE> bytes);

inline constexpr DWORD kMsftMagic = 0x5446534D;  // "MSFT"

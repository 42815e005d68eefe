#pragma once
// The compiled resource library (.crl) and the records inside it.
//
// File (little-endian): "CRL1", u32 entry count, then per entry u16 type, u16 id, u16 language, u16 0,
// u32 data offset, u32 data size; then the data. Types and ids are the integer resource types and
// names (RT_STRING, RT_DIALOG, ...). The records follow the platform's own layouts where the system's
// code reads them (string blocks of 16 counted strings, the version block, bitmaps without their
// file header); a dialog template is a record of our own (DialogTemplate).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

inline constexpr char kCrlMagic[4] = {'C', 'R', 'L', '1'};

// Named resource types, each kept under an integer type of its own: a type library ("TYPELIB").
inline constexpr WORD kCrlTypeTypeLib = 0x7F01;
inline constexpr char16_t kTypeLibResourceTypeName[] = u"TYPELIB";

struct CrlEntry {
    WORD type = 0;
    WORD id = 0;
    WORD language = 0;
    std::vector<BYTE> data;
};

// Serialises a whole library; duplicate (type, id) pairs are the caller's fault and are refused.
std::optional<std::vector<BYTE>> WriteCrl(const std::vector<CrlEntry>& entries);

struct CrlIndexEntry {
    WORD type;
    WORD id;
    WORD language;
    std::span<const BYTE> data;
};
// Checks every offset and size against the file; nullopt when anything is out of bounds.
std::optional<std::vector<CrlIndexEntry>> ReadCrlIndex(std::span<const BYTE> file);
// Lookups straight on a library's bytes, each checking only what it reads. A found entry carries the
// place of its 16-byte index record, which names the resource (HRSRC).
struct CrlRecord {
    CrlIndexEntry entry;
    const BYTE* record;
};
std::optional<CrlRecord> FindCrlEntry(std::span<const BYTE> file, WORD type, WORD id);
bool CrlHasType(std::span<const BYTE> file, WORD type);
// The entry whose index record starts at record; nullopt for any other address.
std::optional<CrlIndexEntry> CrlEntryAt(std::span<const BYTE> file, const void* record);

// A code module carries its resources as a whole library in an ELF note of its image (name "SPXRSRC",
// type kModuleResourceNoteType), as a program file carries them in a section of its own.
inline constexpr char kModuleResourceNoteName[] = "SPXRSRC";
inline constexpr DWORD kModuleResourceNoteType = 0x43525253;
// The note (header, name, library, padded to 4 bytes) that a module's image carries.
std::vector<BYTE> BuildModuleResourceNote(std::span<const BYTE> library);
// The library in the notes of one note segment (notes aligned to alignment bytes); empty when none.
std::span<const BYTE> FindModuleResourceNote(std::span<const BYTE> notes, size_t alignment);

// String tables: string id n lives in block (n / 16) + 1 at index n % 16, each string a WORD count of
// characters followed by them (no terminator); an absent string has count 0.
std::vector<CrlEntry> BuildStringBlocks(const std::vector<std::pair<WORD, std::u16string>>& strings, WORD language);

// Version block (VS_VERSIONINFO) with the fixed file information, one string table per translation
// and the "\VarFileInfo\Translation" list.
struct VersionInfo {
    DWORD fileVersionMS = 0, fileVersionLS = 0;
    DWORD productVersionMS = 0, productVersionLS = 0;
    std::vector<std::pair<WORD, WORD>> translations;  // (language, code page)
    // (string table key such as "040904B0", value name, text)
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> strings;
};
std::vector<BYTE> BuildVersionBlock(const VersionInfo& info);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

// Finds a value in a version block by its path ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\040904B0\FileDescription"); the length is in bytes for binary values and in
// characters (with the terminator) for text, as VerQueryValueW reports it. Walks only inside the block.
bool FindVersionValue(std::span<const BYTE> block, std::u16string_view path, const BYTE** value, UINT* length);

// Dialog template of our own: what the window layer needs to create the dialog.
struct DialogControl {
    DWORD id = 0;
    std::u16string windowClass;
    std::u16string text;
    DWORD style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
};
struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::u16string windowClass;  // empty: the standard dialog class
    std::u16string caption;
    WORD fontSize = 0;
    std::u16string fontName;
    std::vector<DialogControl> controls;
};
std::vector<BYTE> SerializeDialogTemplate(const DialogTemplate& dialog);
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> data);

#pragma once
// A compiled resource library (.crl) loaded into memory: the module behind a "*.crl" handle.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/resource_format.h"

class ResourceLibrary {
public:
    // Reads and checks the whole file; nullptr (with a Win32 error) when it is missing or malformed.
    static std::unique_ptr<ResourceLibrary> Open(const std::string& linuxPath, const std::u16string& windowsPath,
                                                 LONG* error);

    const CrlIndexEntry* Find(WORD type, WORD id) const;
    bool HasType(WORD type) const;
    const std::u16string& WindowsPath() const { return windowsPath_; }
    std::span<const BYTE> Bytes() const { return bytes_; }

private:
    ResourceLibrary() = default;
    std::vector<BYTE> bytes_;
    std::vector<CrlIndexEntry> index_;
    std::u16string windowsPath_;
};

/*
 * Loads a compiled resource library into memory and looks up its entries by integer type and id.
 * Open reads the file and keeps the index that ReadCrlIndex makes of it, which Find and HasType
 * then scan from the start.
 */
#include "platform/win32/resource_library.h"

#include <fstream>
#include <iterator>

std::unique_ptr<ResourceLibrary> ResourceLibrary::Open(const std::string& linuxPath, const std::u16string& windowsPath,
                                                       LONG* error)
{
    std::ifstream file(linuxPath, std::ios::binary);
    if (!file) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    std::unique_ptr<ResourceLibrary> library(new ResourceLibrary);
    library->bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The entries hold spans rather than copies, so bytes_ must keep its buffer as long as index_
    // is used.
    auto index = ReadCrlIndex(library->bytes_);
    if (!index) {
        if (error) *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    library->index_ = std::move(*index);
    library->windowsPath_ = windowsPath;
    return library;
}

const CrlIndexEntry* ResourceLibrary::Find(WORD type, WORD id) const
{
    for (const auto& entry : index_)
        if (entry.type == type && entry.id == id) return &entry;
    return nullptr;
}

bool ResourceLibrary::HasType(WORD type) const
{
    for (const auto& entry : index_)
        if (entry.type == type) return true;
    return false;
}

/*
 * Holds a file's path and appends it to the caller's text, keeping what is already there.
 */
#include "outside/weft/content_reference.h"

#include <utility>

namespace tavrin {

CContentReference::~CContentReference() = default;

CFileContentReference::CFileContentReference(std::u16string path) : path_(std::move(path)) {}

CFileContentReference::~CFileContentReference() = default;

void CFileContentReference::Write(std::u16string& out) const { out += path_; }

} // namespace tavrin

#pragma once
// The ".reg" text form of keys and values, as the registry editor writes it (version 5.00).
#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/registry/registry_store.h"

struct RegFileKey {
    std::u16string path;  // absolute kernel path
    std::vector<RegistryValue> values;
};

// UTF-16LE with a byte-order mark and CRLF lines. Data that a quoted string or dword: cannot carry byte for
// byte (odd length, no terminator, embedded NUL, a DWORD of the wrong size) is written as hex(N):.
std::vector<BYTE> FormatRegText(const std::vector<RegFileKey>& keys);

// UTF-16LE (with its byte-order mark) or UTF-8. Fails with STATUS_DATA_ERROR and the line in *error.
NTSTATUS ParseRegText(const std::vector<BYTE>& text, std::vector<RegFileKey>* keys, std::string* error);

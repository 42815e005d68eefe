#pragma once
// The driver's one way to the registry: a holder of one kernel key handle. Paths are absolute kernel paths;
// one under "\Registry\User\CurrentUser" is redirected to the default user's hive, since a driver has no
// current user.
#include "driver/core/base/unicode_string.h"
#include "platform/base/ntstatus.h"
#include "platform/wdm/zw_registry.h"

class CRegKey {
public:
    CRegKey() = default;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey();

    // STATUS_UNSUCCESSFUL when no key is open.
    NTSTATUS Close();
    NTSTATUS Open(const CUnicodeString& path, ACCESS_MASK access);
    // Creates or opens the key, creating missing parent keys (with KEY_WRITE) first.
    NTSTATUS Create(const CUnicodeString& path, ACCESS_MASK access);
    // Copies up to size bytes of the value's data (whatever its type) and reports its whole length. A value
    // up to 4 bytes longer than the buffer still succeeds, cut to the buffer; a longer one fails with
    // STATUS_BUFFER_OVERFLOW and copies nothing.
    NTSTATUS QueryValue(const CUnicodeString& name, PVOID buffer, ULONG size, PULONG dataLength);
    NTSTATUS SetValue(const CUnicodeString& name, const void* data, ULONG size, ULONG type);

    HANDLE Handle() const { return m_Key; }

private:
    NTSTATUS CreateRedirected(const CUnicodeString& path, ACCESS_MASK access);

    HANDLE m_Key = nullptr;
};

// ".Default": the hive that stands for the current user in kernel paths.
CUnicodeString DefaultUserKeyName();

/*
 * Opens, creates, reads and writes registry keys through the Zw calls, keeping one handle in
 * m_Key. Open and Create first close a key already held, then work on a redirected copy of the
 * path; Create goes on to make missing parents by recursion. Querying and setting values use
 * whatever handle is held, so a successful Open or Create has to come first.
 */
#include "driver/core/base/reg_key.h"

#include <algorithm>
#include <cstring>

#include "driver/core/base/pool.h"

namespace {

constexpr ULONG kKeyAttributes = OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE;  // 0x240
constexpr ULONG kPartialHeaderBytes = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);  // 12
constexpr ULONG kQuerySlack = 16;

constexpr WCHAR kCurrentUserPrefix[] = u"\\Registry\\User\\CurrentUser";
// 26 characters of 2 bytes; the terminator is left out so that the prefix also matches the start
// of a longer path.
constexpr USHORT kCurrentUserPrefixBytes = sizeof(kCurrentUserPrefix) - sizeof(WCHAR);  // 52
static_assert(kCurrentUserPrefixBytes == 52);

// The attributes point at the name rather than copying it, so the name must outlive every call
// they are passed to.
OBJECT_ATTRIBUTES KeyAttributes(const CUnicodeString& name, HANDLE root)
{
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, const_cast<CUnicodeString*>(&name), kKeyAttributes, root, nullptr);
    return attributes;
}

// The path with "\Registry\User\CurrentUser" (compared case-sensitively) replaced by "\Registry\User\.Default".
CUnicodeString Redirect(const CUnicodeString& path)
{
    if (path.Buffer && path.Length >= kCurrentUserPrefixBytes &&
        std::memcmp(path.Buffer, kCurrentUserPrefix, kCurrentUserPrefixBytes) == 0) {
        CUnicodeString users(u"\\Registry\\User\\", CUnicodeString::kMeasure);
        // For "\Registry\User\CurrentUser\Software" the rest is the 18 bytes of "\Software", and
        // the result is "\Registry\User\.Default\Software".
        CUnicodeString rest(path.Buffer + kCurrentUserPrefixBytes / sizeof(WCHAR),
                            path.Length - kCurrentUserPrefixBytes);
        CUnicodeString result = CUnicodeString::Concat(users, DefaultUserKeyName());
        if (!result.Append(rest)) return CUnicodeString();
        return result;
    }
    CUnicodeString copy;
    copy.Assign(path);
    return copy;
}

} // namespace

CUnicodeString DefaultUserKeyName() { return CUnicodeString(u".Default", CUnicodeString::kMeasure); }

CRegKey::~CRegKey()
{
    if (m_Key) Close();
}

NTSTATUS CRegKey::Close()
{
    if (!m_Key) return STATUS_UNSUCCESSFUL;
    NTSTATUS status = ZwClose(m_Key);
    // The handle is forgotten only once it is really closed; after a failure it stays in m_Key.
    if (NT_SUCCESS(status)) m_Key = nullptr;
    return status;
}

NTSTATUS CRegKey::Open(const CUnicodeString& path, ACCESS_MASK access)
{
    if (m_Key) Close();
    CUnicodeString target = Redirect(path);
    if (path.Length && !target.Buffer) return STATUS_INSUFFICIENT_RESOURCES;  // the copy failed, not the open
    OBJECT_ATTRIBUTES attributes = KeyAttributes(target, nullptr);
    NTSTATUS status = ZwOpenKey(&m_Key, access, &attributes);
    if (!NT_SUCCESS(status)) m_Key = nullptr;
    return status;
}

NTSTATUS CRegKey::Create(const CUnicodeString& path, ACCESS_MASK access)
{
    if (m_Key) Close();
    CUnicodeString target = Redirect(path);
    if (path.Length && !target.Buffer) return STATUS_INSUFFICIENT_RESOURCES;  // the copy failed, not the create
    return CreateRedirected(target, access);
}

// Expects a path that is already redirected. It tries the whole path first, and only when a name
// is missing does it create the parent and then the last element below it. Each recursion gets a
// shorter path, so it ends.
NTSTATUS CRegKey::CreateRedirected(const CUnicodeString& path, ACCESS_MASK access)
{
    OBJECT_ATTRIBUTES attributes = KeyAttributes(path, nullptr);
    NTSTATUS status = ZwCreateKey(&m_Key, access, &attributes, 0, nullptr, 0, nullptr);
    if (status != STATUS_OBJECT_NAME_NOT_FOUND) {
        if (!NT_SUCCESS(status)) m_Key = nullptr;
        return status;
    }
    m_Key = nullptr;

    // Parent first: the path up to and including its last backslash (one trailing backslash ignored).
    size_t chars = path.Length / sizeof(WCHAR);
    size_t end = chars;
    if (end > 0 && path.Buffer[end - 1] == u'\\') --end;
    size_t parentChars = 0;
    // "\A\B\C" splits into the parent "\A\B\" and the element "C". If that parent is missing too,
    // its trailing backslash is skipped and it splits into "\A\" and "B\".
    for (size_t i = end; i > 0; --i) {
        if (path.Buffer[i - 1] == u'\\') {
            parentChars = i;
            break;
        }
    }
    // With no backslash, or only a leading one, there is no parent to create, and the not-found
    // status is returned.
    if (parentChars <= 1) return status;

    CUnicodeString parentPath(path.Buffer, static_cast<int>(parentChars * sizeof(WCHAR)));
    CUnicodeString lastElement(path.Buffer + parentChars, static_cast<int>((chars - parentChars) * sizeof(WCHAR)));
    if (!parentPath.Buffer || !lastElement.Buffer) return STATUS_INSUFFICIENT_RESOURCES;
    CRegKey parent;
    status = parent.CreateRedirected(parentPath, KEY_WRITE);
    if (NT_SUCCESS(status)) {
        // The element is named relative to the parent's handle, which must therefore stay open
        // until this create is done.
        attributes = KeyAttributes(lastElement, parent.m_Key);
        status = ZwCreateKey(&m_Key, access, &attributes, 0, nullptr, 0, nullptr);
        if (!NT_SUCCESS(status)) m_Key = nullptr;
    }
    parent.Close();
    return status;
}

// Reads into a temporary block because the kernel places a header in front of the data, which the
// caller's buffer has no room for.
NTSTATUS CRegKey::QueryValue(const CUnicodeString& name, PVOID buffer, ULONG size, PULONG dataLength)
{
    if (size > 0xFFFFFFFFu - kQuerySlack) return STATUS_INVALID_PARAMETER;  // the block size would wrap
    // The 16 extra bytes hold the 12-byte header and leave 4 spare: for size 8 the block is 24
    // bytes and takes up to 12 data bytes, of which 8 are copied out.
    const ULONG blockSize = size + kQuerySlack;
    auto* block = static_cast<BYTE*>(AllocateZeroedPool(PagedPool, blockSize, kQueryPoolTag));
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG resultLength = 0;
    NTSTATUS status = ZwQueryValueKey(m_Key, const_cast<CUnicodeString*>(&name), KeyValuePartialInformation, block,
                                      blockSize, &resultLength);
    // A result no longer than the header carries no data: an empty value is 0 bytes long, not 12.
    const ULONG length = resultLength > kPartialHeaderBytes ? resultLength - kPartialHeaderBytes : 0;
    if (buffer && NT_SUCCESS(status)) std::memcpy(buffer, block + kPartialHeaderBytes, std::min(length, size));
    // Written on failure as well: after an overflow it tells the caller how large a buffer the
    // value needs.
    if (dataLength) *dataLength = length;
    ExFreePool(block);
    return status;
}

NTSTATUS CRegKey::SetValue(const CUnicodeString& name, const void* data, ULONG size, ULONG type)
{
    return ZwSetValueKey(m_Key, const_cast<CUnicodeString*>(&name), 0, type, const_cast<void*>(data), size);
}

#pragma once
// The stream headers of one IOCTL_KS_WRITE_STREAM or IOCTL_KS_READ_STREAM buffer, read the same way on every
// road a request takes (a program's route to the service, the service, the driver, the card): headers follow
// one another, each Size bytes long (at least a whole KSSTREAM_HEADER, more for an extended one), and fill
// the buffer exactly. A buffer that is not such a chain is refused whole by whoever reads it first.
#include <cstddef>
#include <cstring>

#include "platform/base/ntstatus.h"
#include "platform/ks/ks_types.h"

class CStreamHeaderChain {
public:
    // What a request whose buffer is not a whole chain, or a chain its reader does not take, fails with.
    static constexpr NTSTATUS kRefused = STATUS_INVALID_PARAMETER;

    // Walks the chain in `length` bytes at `buffer` (any alignment; null holds nothing).
    CStreamHeaderChain(const void* buffer, size_t length) : m_Bytes(static_cast<const BYTE*>(buffer))
    {
        if (!buffer) return;
        size_t count = 0;
        for (size_t at = 0; at < length;) {
            KSSTREAM_HEADER header;
            if (length - at < sizeof header) return;
            std::memcpy(&header, m_Bytes + at, sizeof header);
            if (header.Size < sizeof header || header.Size > length - at) return;
            at += header.Size;
            ++count;
        }
        m_Count = count;
    }

    // The number of headers of a whole chain; 0 when the buffer holds none.
    size_t Count() const { return m_Count; }
    bool Whole() const { return m_Count != 0; }

    // Calls visit(offset, header) for each header of a whole chain in order, with the header copied out of
    // the buffer: a later change there is not seen.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (size_t at = 0, k = 0; k < m_Count; ++k) {
            KSSTREAM_HEADER header;
            std::memcpy(&header, m_Bytes + at, sizeof header);
            visit(at, header);
            at += header.Size;
        }
    }
    // The first header of a whole chain (zeros otherwise).
    KSSTREAM_HEADER First() const
    {
        KSSTREAM_HEADER header{};
        if (m_Count) std::memcpy(&header, m_Bytes, sizeof header);
        return header;
    }

private:
    const BYTE* m_Bytes;
    size_t m_Count = 0;
};

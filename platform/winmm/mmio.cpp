// Multimedia files over stdio: one buffer per file, whose state mmioGetInfo hands out and mmioSetInfo takes
// back, so a reader may walk the buffer itself between the calls.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"
#include "platform/winmm/mmio.h"

// Reads files through stdio with one buffer per handle and walks RIFF chunks on top of it. The
// current offset is held in info, as the buffer's file offset plus how far pchNext has moved into
// it, and not in the stdio position, which Fill sets afresh before it reads. mmioRead and
// mmioAdvance refill through Fill; mmioDescend and mmioAscend are built on mmioRead and mmioSeek.
// The pointers in info point into buffer, so copies handed out by mmioGetInfo last only until
// mmioClose deletes the handle.
struct HMMIO__ {
    std::FILE* file = nullptr;
    bool buffered = false;
    std::unique_ptr<char[]> buffer;
    MMIOINFO info{};
};

namespace {

// MMIO_READ is zero and cannot be tested for, so a read request is one with neither of these bits
// set.
constexpr DWORD kAccessMask = MMIO_WRITE | MMIO_READWRITE;

// With lBufOffset 8192 and pchNext 100 bytes into the buffer, the position is 8292.
LONG BufferPosition(const HMMIO__& m) { return m.info.lBufOffset + static_cast<LONG>(m.info.pchNext - m.info.pchBuffer); }
LONG BufferedBytes(const HMMIO__& m) { return static_cast<LONG>(m.info.pchEndRead - m.info.pchBuffer); }

// Fills the buffer from the file offset `offset`; bytes read, -1 when the file refuses.
LONG Fill(HMMIO__& m, LONG offset)
{
    m.info.lBufOffset = offset;
    // The buffer is emptied before anything can fail, so after an error the position is still
    // `offset` and no stale bytes are readable.
    m.info.pchNext = m.info.pchEndRead = m.info.pchBuffer;
    if (std::fseek(m.file, offset, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(m.info.pchBuffer, 1, static_cast<size_t>(m.info.cchBuffer), m.file);
    if (got == 0 && std::ferror(m.file)) return -1;
    m.info.pchEndRead = m.info.pchBuffer + got;
    m.info.lDiskOffset = offset + static_cast<LONG>(got);
    return static_cast<LONG>(got);
}

// Moves the stdio position but not info; that is harmless because Fill seeks before each read.
LONG FileSize(HMMIO__& m)
{
    if (std::fseek(m.file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(m.file);
    return size < 0 || size > 0x7FFFFFFF ? -1 : static_cast<LONG>(size);
}

// A short read at the end of the file counts as failure, just like an error.
bool ReadExact(HMMIO file, void* out, LONG bytes) { return mmioRead(file, static_cast<HPSTR>(out), bytes) == bytes; }

// FINDCHUNK takes precedence if several flags are set; with none of them, whichever chunk comes
// first matches.
bool Matches(const MMCKINFO& want, const MMCKINFO& found, UINT flags)
{
    if (flags & MMIO_FINDCHUNK) return found.ckid == want.ckid;
    if (flags & MMIO_FINDRIFF) return found.ckid == FOURCC_RIFF && found.fccType == want.fccType;
    if (flags & MMIO_FINDLIST) return found.ckid == FOURCC_LIST && found.fccType == want.fccType;
    return true;
}

}  // namespace

HMMIO mmioOpenW(LPWSTR fileName, LPMMIOINFO info, DWORD flags)
{
    const auto fail = [info](MMRESULT error) -> HMMIO {
        if (info) info->wErrorRet = error;
        return nullptr;
    };
    if (!fileName) return fail(MMIOERR_CANNOTOPEN);
    if (flags & kAccessMask) return fail(MMIOERR_CANNOTWRITE);  // reading only
    const auto path = WindowsPathToLinux(std::u16string_view(fileName));
    if (!path) return fail(MMIOERR_FILENOTFOUND);
    auto m = std::make_unique<HMMIO__>();
    m->file = std::fopen(path->c_str(), "rb");
    if (!m->file) return fail(MMIOERR_FILENOTFOUND);
    // The buffer is allocated either way; the flag only decides whether callers may see and move
    // through it.
    m->buffered = (flags & MMIO_ALLOCBUF) != 0;
    m->buffer = std::make_unique<char[]>(MMIO_DEFAULTBUFFER);
    m->info.dwFlags = flags;
    m->info.cchBuffer = MMIO_DEFAULTBUFFER;
    m->info.pchBuffer = m->info.pchNext = m->info.pchEndRead = m->info.pchEndWrite = m->buffer.get();
    m->info.hmmio = m.get();
    if (info) info->wErrorRet = MMSYSERR_NOERROR;
    // Ownership passes to the caller, and mmioClose takes it back.
    return m.release();
}

MMRESULT mmioClose(HMMIO file, UINT)
{
    if (!file) return MMSYSERR_INVALHANDLE;
    // The handle is freed even when fclose reports failure, so it must not be used again after
    // either result.
    const bool closed = std::fclose(file->file) == 0;
    delete file;
    return closed ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO file, HPSTR buffer, LONG bytes)
{
    if (!file || bytes < 0 || (bytes > 0 && !buffer)) return -1;
    LONG done = 0;
    while (done < bytes) {
        if (file->info.pchNext >= file->info.pchEndRead) {
            // The next fill starts right behind the bytes already held: offset 0 with 8192 bytes
            // buffered continues at 8192.
            const LONG got = Fill(*file, file->info.lBufOffset + BufferedBytes(*file));
            // Bytes copied in earlier rounds are not reported, though the position has moved past
            // them.
            if (got < 0) return -1;
            if (got == 0) break;
        }
        const LONG take = std::min<LONG>(bytes - done, static_cast<LONG>(file->info.pchEndRead - file->info.pchNext));
        std::memcpy(buffer + done, file->info.pchNext, static_cast<size_t>(take));
        file->info.pchNext += take;
        done += take;
    }
    return done;
}

LONG mmioSeek(HMMIO file, LONG offset, int origin)
{
    if (!file) return -1;
    int64_t target = 0;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = int64_t{BufferPosition(*file)} + offset; break;
    case SEEK_END: {
        const LONG size = FileSize(*file);
        if (size < 0) return -1;
        target = int64_t{size} + offset;
        break;
    }
    default: return -1;
    }
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    const LONG position = static_cast<LONG>(target);
    // The end is included: a target just behind the last buffered byte leaves pchNext at
    // pchEndRead, and the next read refills from there.
    if (position >= file->info.lBufOffset && position <= file->info.lBufOffset + BufferedBytes(*file)) {
        file->info.pchNext = file->info.pchBuffer + (position - file->info.lBufOffset);
    } else {
        // Outside the buffer: empty it; the next read fills it from there.
        file->info.lBufOffset = position;
        file->info.pchNext = file->info.pchEndRead = file->info.pchBuffer;
    }
    return position;
}

MMRESULT mmioDescend(HMMIO file, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags)
{
    if (!file || !chunk) return MMSYSERR_INVALPARAM;
    // The search criteria are copied because *chunk is overwritten, and only on a match; a failed
    // search leaves the caller's record as it was, but not the file position.
    const MMCKINFO want = *chunk;
    // cksize counts from dwDataOffset, form type included: a RIFF at offset 0 with cksize 100 has
    // its data at 8 and ends at 108. The sum is 64-bit so that two large DWORDs cannot wrap.
    const int64_t end = parent ? int64_t{parent->dwDataOffset} + parent->cksize : INT64_MAX;
    for (;;) {
        const LONG start = BufferPosition(*file);
        MMCKINFO found{};
        if (parent && start + int64_t{8} > end) return MMIOERR_CHUNKNOTFOUND;
        DWORD header[2];
        if (!ReadExact(file, header, sizeof header)) return MMIOERR_CHUNKNOTFOUND;
        found.ckid = header[0];
        found.cksize = header[1];
        found.dwDataOffset = static_cast<DWORD>(start) + 8;
        if (found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST) {
            if (!ReadExact(file, &found.fccType, sizeof found.fccType)) return MMIOERR_CHUNKNOTFOUND;
        }
        if (Matches(want, found, flags)) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // Chunks are padded to even length: data at 20 with cksize 5 puts the next header at 26.
        // Counting from dwDataOffset also makes up for a form type already read.
        const int64_t next = int64_t{found.dwDataOffset} + found.cksize + (found.cksize & 1);
        if (next > end || next > 0x7FFFFFFF || mmioSeek(file, static_cast<LONG>(next), SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT mmioAscend(HMMIO file, LPMMCKINFO chunk, UINT)
{
    if (!file || !chunk) return MMSYSERR_INVALPARAM;
    // Works from the record alone, wherever the file stands now, so chunk must still hold what
    // mmioDescend filled in.
    const int64_t end = int64_t{chunk->dwDataOffset} + chunk->cksize + (chunk->cksize & 1);
    if (end > 0x7FFFFFFF || mmioSeek(file, static_cast<LONG>(end), SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO file, LPMMIOINFO info, UINT)
{
    if (!file || !info) return MMSYSERR_INVALPARAM;
    *info = file->info;
    // Callers that did not ask for a buffer get null pointers, although one is used internally.
    if (!file->buffered) {
        info->cchBuffer = 0;
        info->pchBuffer = info->pchNext = info->pchEndRead = info->pchEndWrite = nullptr;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT)
{
    if (!file || !info) return MMSYSERR_INVALPARAM;
    if (!file->buffered) return MMSYSERR_NOERROR;
    // Only the read position within the filled part is taken back.
    if (info->pchNext < file->info.pchBuffer || info->pchNext > file->info.pchEndRead) return MMSYSERR_INVALPARAM;
    file->info.pchNext = info->pchNext;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO file, LPMMIOINFO info, UINT flags)
{
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!file->buffered) return MMIOERR_UNBUFFERED;
    if (flags != MMIO_READ) return MMIOERR_CANNOTWRITE;
    // The caller's position is checked before the refill, which replaces the buffer's contents.
    if (info && mmioSetInfo(file, info, 0) != MMSYSERR_NOERROR) return MMSYSERR_INVALPARAM;
    // Starts behind the whole buffered part, not at pchNext, so bytes the caller has not yet read
    // are skipped.
    if (Fill(*file, file->info.lBufOffset + BufferedBytes(*file)) < 0) return MMIOERR_CANNOTREAD;
    if (info) *info = file->info;
    return MMSYSERR_NOERROR;
}

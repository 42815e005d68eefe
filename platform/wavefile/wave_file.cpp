/*
 * Reads and writes RIFF WAVE files through stdio, assembling header fields byte by byte in
 * little-endian order. The reader's Open walks the chunks, has ParseFormat and CheckFormat vet the
 * format, and stops at the first byte of the data chunk, from where Read hands out whole frames.
 * The writer needs Create, then Begin, then Write; Begin puts zero sizes into the header, and
 * Commit or Close later overwrite them from the running byte count. A failure in the writer sticks
 * until the next Create and makes Commit and Close report false. ReadWaveFloat sits on top of the
 * reader and turns the remaining frames into floats.
 */
#include "platform/wavefile/wave_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ks/ks_guids.h"

namespace {

uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened to unsigned before the shift, so a set top bit cannot land in a signed
// int. Bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t Get32(const BYTE* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

// The casts keep the low 16 bits and drop the rest, so callers may pass a wider value.
void Put16(std::vector<BYTE>& out, uint32_t value)
{
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void Put32(std::vector<BYTE>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The array reference of length 5 admits a four-character literal plus its terminator, and the
// terminator is left out of the file.
void PutTag(std::vector<BYTE>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// Data1 to Data3 are stored as little-endian integers while Data4 is eight bytes in plain order;
// GetGuid must mirror this layout.
void PutGuid(std::vector<BYTE>& out, const GUID& guid)
{
    Put32(out, guid.Data1);
    Put16(out, guid.Data2);
    Put16(out, guid.Data3);
    out.insert(out.end(), guid.Data4, guid.Data4 + 8);
}

GUID GetGuid(const BYTE* p)
{
    GUID guid{};
    guid.Data1 = Get32(p);
    guid.Data2 = Get16(p + 4);
    guid.Data3 = Get16(p + 6);
    std::memcpy(guid.Data4, p + 8, 8);
    return guid;
}

constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = sizeof(WAVEFORMATEXTENSIBLE);
constexpr WORD kMaxChannels = 8;

// Checks what a format chunk says about its samples, whatever header form carried it.
WaveFileError CheckFormat(const WaveFileFormat& format, WORD blockAlign)
{
    // This check and the one on bits keep BlockAlign above zero, which Open relies on when it
    // divides by it.
    if (format.Channels < 1 || format.Channels > kMaxChannels) return WaveFileError::BadChannels;
    if (format.SampleRate == 0) return WaveFileError::BadSampleRate;
    const WORD bits = format.ContainerBits;
    // Which container sizes are allowed depends on the sample type: 32 bits suits both, 64 only
    // float, and 8, 16 or 24 only integers.
    const bool sized = format.Float ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!sized || format.ValidBits == 0 || format.ValidBits > bits) return WaveFileError::BadBits;
    if (blockAlign != format.BlockAlign()) return WaveFileError::BadBlockAlign;
    // Each mask bit names one speaker position, with SPEAKER_ALL taken out of the count. Mask 0x3
    // on a mono file counts 2 positions for 1 channel and fails; fewer positions than channels
    // pass.
    if (static_cast<WORD>(__builtin_popcount(format.ChannelMask & ~SPEAKER_ALL)) > format.Channels)
        return WaveFileError::BadChannelMask;
    return WaveFileError::None;
}

// Fills the format field by field as it goes, so after an error it may be partly written. A chunk
// longer than its form needs is accepted and the extra bytes are ignored.
WaveFileError ParseFormat(const BYTE* chunk, uint32_t size, WaveFileFormat* format)
{
    if (size < kPlainFormatBytes) return WaveFileError::FormatTooShort;
    const WORD tag = Get16(chunk);
    format->Channels = Get16(chunk + 2);
    format->SampleRate = Get32(chunk + 4);
    const WORD blockAlign = Get16(chunk + 12);
    format->ContainerBits = Get16(chunk + 14);
    // The plain form states neither valid bits nor a mask, so these defaults stand unless the
    // extension below replaces them.
    format->ValidBits = format->ContainerBits;
    format->ChannelMask = 0;
    format->Extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    if (format->Extensible) {
        // The extension must be there and say it is there.
        if (size < kExtensibleFormatBytes || Get16(chunk + 16) < WAVEFORMATEXTENSIBLE_EXTENSION)
            return WaveFileError::FormatTooShort;
        // In the extensible form the tag says nothing about the sample type; the subformat GUID at
        // offset 24 decides between PCM and float.
        format->ValidBits = Get16(chunk + 18);
        format->ChannelMask = Get32(chunk + 20);
        const GUID subFormat = GetGuid(chunk + 24);
        if (subFormat == KSDATAFORMAT_SUBTYPE_PCM) format->Float = false;
        else if (subFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) format->Float = true;
        else return WaveFileError::UnsupportedType;
    } else if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) {
        format->Float = tag == WAVE_FORMAT_IEEE_FLOAT;
    } else {
        return WaveFileError::UnsupportedType;
    }
    return CheckFormat(*format, blockAlign);
}

} // namespace

const char* WaveFileErrorText(WaveFileError error)
{
    switch (error) {
    case WaveFileError::None: return "no error";
    case WaveFileError::CannotOpen: return "cannot open the file";
    case WaveFileError::ReadFailed: return "cannot read the file";
    case WaveFileError::WriteFailed: return "cannot write the file";
    case WaveFileError::NotRiff: return "not a RIFF WAVE file";
    case WaveFileError::ChunkPastEnd: return "a chunk runs past the end of the file";
    case WaveFileError::NoFormat: return "no format chunk before the data";
    case WaveFileError::FormatTooShort: return "the format chunk is too short";
    case WaveFileError::UnsupportedType: return "samples are neither PCM nor IEEE float";
    case WaveFileError::BadChannels: return "channel count is not 1 to 8";
    case WaveFileError::BadSampleRate: return "sample rate is zero";
    case WaveFileError::BadBits: return "unsupported sample size";
    case WaveFileError::BadBlockAlign: return "block size does not match channels and sample size";
    case WaveFileError::BadChannelMask: return "channel mask names more speakers than there are channels";
    case WaveFileError::NoData: return "no data chunk";
    }
    // Reached only for a value outside the enumeration, since each enumerator returns above.
    return "unknown error";
}

CWaveFileReader::~CWaveFileReader()
{
    if (file_) std::fclose(file_);
}

// Can be called again on the same reader: the previous file is closed first. On any failure the
// file is closed and the frame count stays 0, so Read then returns 0.
WaveFileError CWaveFileReader::Open(const std::filesystem::path& path)
{
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "rb");
    frames_ = position_ = 0;
    truncated_ = false;
    if (!file_) return WaveFileError::CannotOpen;
    auto fail = [this](WaveFileError error) {
        std::fclose(file_);
        file_ = nullptr;
        return error;
    };
    // The length is measured by seeking to the end, because each chunk size below is judged
    // against it.
    if (std::fseek(file_, 0, SEEK_END) != 0) return fail(WaveFileError::ReadFailed);
    const long length = std::ftell(file_);
    if (length < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return fail(WaveFileError::ReadFailed);
    const uint64_t fileBytes = static_cast<uint64_t>(length);

    BYTE riff[12];
    if (fileBytes < sizeof(riff) || std::fread(riff, 1, sizeof(riff), file_) != sizeof(riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(WaveFileError::NotRiff);

    // Chunks follow one another, each padded to an even length; the RIFF size itself is not trusted
    // (writers that stopped early leave it wrong), the file's own length is.
    uint64_t offset = sizeof(riff);
    bool haveFormat = false;
    // The loop runs only while a full 8-byte chunk header fits, so the subtraction that gives the
    // bytes left cannot wrap below zero.
    while (offset + 8 <= fileBytes) {
        BYTE header[8];
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(header, 1, 8, file_) != 8)
            return fail(WaveFileError::ReadFailed);
        const uint32_t size = Get32(header + 4);
        const uint64_t body = offset + 8;
        const uint64_t left = fileBytes - body;
        if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) return fail(WaveFileError::NoFormat);
            // An oversized data chunk is cut to what is there instead of being refused. With 1000
            // bytes declared, 403 left and 4-byte frames, 403 / 4 gives 100 frames and the last 3
            // bytes are dropped.
            truncated_ = size > left;
            const uint64_t bytes = truncated_ ? left : size;
            frames_ = bytes / format_.BlockAlign();
            return WaveFileError::None; // positioned at the first frame
        }
        // This must come before the vector below is sized, or a false size could ask for up to 4
        // GB of memory.
        if (size > left) return fail(WaveFileError::ChunkPastEnd);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            std::vector<BYTE> chunk(size);
            if (std::fread(chunk.data(), 1, size, file_) != size) return fail(WaveFileError::ReadFailed);
            if (WaveFileError error = ParseFormat(chunk.data(), size, &format_); error != WaveFileError::None)
                return fail(error);
            haveFormat = true;
        }
        // Steps over the pad byte of an odd chunk. A format chunk at 12 with size 16 leads to 12 +
        // 8 + 16 = 36; a size of 5 would advance by 8 + 5 + 1. The 64-bit sum cannot wrap.
        offset = body + size + (size & 1);
    }
    return fail(haveFormat ? WaveFileError::NoData : WaveFileError::NoFormat);
}

size_t CWaveFileReader::Read(void* out, size_t frames)
{
    if (!file_ || position_ >= frames_) return 0;
    // Capping at the frames left keeps chunks that follow the data from being read as samples.
    const uint64_t wanted = frames < frames_ - position_ ? frames : frames_ - position_;
    // With the block size as the element size, fread counts whole frames, so a partial frame is
    // not reported. A read error shows up simply as a short count.
    const size_t read = std::fread(out, format_.BlockAlign(), static_cast<size_t>(wanted), file_);
    position_ += read;
    return read;
}

CWaveFileWriter::~CWaveFileWriter()
{
    // The result of Close is lost here, so a caller who needs to know whether the file is complete
    // must call Close itself.
    if (file_) Close();
}

bool CWaveFileWriter::Create(const std::filesystem::path& path)
{
    // The old file has to be finished before the counters below are reset, as Close uses them for
    // its sizes.
    if (file_) Close();
    file_ = std::fopen(path.c_str(), "wb");
    // Written a period at a time: the stream's own small buffer would cost a system call every few periods.
    if (file_) {
        if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferBytes);
        // setvbuf must come before any other operation on the stream. The buffer is kept for later
        // files and must stay alive until fclose.
        std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    }
    headerBytes_ = 0;
    dataBytes_ = 0;
    failed_ = false;
    error_ = file_ ? 0 : errno;
    return file_ != nullptr;
}

// Keeps only the first error number and returns false so that callers can return its result
// directly. They clear errno before their stdio calls, so an old value is not taken for the cause.
bool CWaveFileWriter::Fail()
{
    if (!failed_ && !error_) error_ = errno;
    failed_ = true;
    return false;
}

bool CWaveFileWriter::Begin(const WaveFileFormat& format)
{
    // A nonzero headerBytes_ means the header has been started, so a second Begin on the same file
    // is refused.
    if (!file_ || headerBytes_) return false;
    const WORD block = format.BlockAlign();
    std::vector<BYTE> header;
    PutTag(header, "RIFF");
    Put32(header, 0); // sizes are written by Commit and Close
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    // The whole header comes to 44 bytes in the plain form and 68 in the extensible one. The plain
    // form has no place for ValidBits or ChannelMask, so they are not stored.
    Put32(header, format.Extensible ? kExtensibleFormatBytes : kPlainFormatBytes);
    const WORD tag = format.Float ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    Put16(header, format.Extensible ? WAVE_FORMAT_EXTENSIBLE : tag);
    Put16(header, format.Channels);
    Put32(header, format.SampleRate);
    // Average bytes per second: 4-byte frames at 48000 Hz give 192000.
    Put32(header, block * format.SampleRate);
    Put16(header, block);
    Put16(header, format.ContainerBits);
    if (format.Extensible) {
        Put16(header, WAVEFORMATEXTENSIBLE_EXTENSION);
        // Zero valid bits means the caller left them unset, and the full container is stated.
        Put16(header, format.ValidBits ? format.ValidBits : format.ContainerBits);
        Put32(header, format.ChannelMask);
        PutGuid(header, format.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM);
    }
    PutTag(header, "data");
    Put32(header, 0);
    headerBytes_ = static_cast<uint32_t>(header.size());
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) Fail();
    return !failed_;
}

bool CWaveFileWriter::Write(const void* data, size_t bytes)
{
    errno = 0;
    // Bytes are counted only after a complete write, so the sizes in the header do not cover a
    // write that failed partway.
    if (!file_ || !headerBytes_ || std::fwrite(data, 1, bytes, file_) != bytes) return Fail();
    dataBytes_ += bytes;
    return true;
}

// RIFF sizes are 32-bit: a longer file keeps the largest sizes the header can state.
bool CWaveFileWriter::WriteSizes(uint32_t pad)
{
    // The limit leaves room for the header and one pad byte, so the RIFF size below cannot
    // overflow 32 bits.
    const uint64_t limit = 0xFFFFFFFEull - headerBytes_;
    const uint32_t data = static_cast<uint32_t>(dataBytes_ < limit ? dataBytes_ : limit);
    std::vector<BYTE> size;
    // The RIFF size leaves out its own 8-byte tag and size. With a 44-byte header and 1000 data
    // bytes it is 44 - 8 + 1000 = 1036, written at offset 4; the data size 1000 goes to offset 40,
    // the header's last four bytes.
    Put32(size, headerBytes_ - 8 + data + pad);
    Put32(size, data);
    errno = 0;
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(size.data(), 1, 4, file_) != 4 ||
        std::fseek(file_, headerBytes_ - 4, SEEK_SET) != 0 || std::fwrite(size.data() + 4, 1, 4, file_) != 4)
        return Fail();
    return true;
}

bool CWaveFileWriter::Commit()
{
    if (!file_ || !headerBytes_ || failed_) return false;
    errno = 0;
    // Samples are flushed before the sizes change, so the header does not claim data that has yet
    // to reach the system.
    if (std::fflush(file_) != 0) return Fail();
    // No pad is counted, because more data may follow directly after an odd number of bytes.
    if (!WriteSizes(0)) return false;
    errno = 0;
    // Without the return to the end, the next Write would overwrite samples just after the header.
    if (std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) return Fail();
    return true;
}

bool CWaveFileWriter::Close()
{
    if (!file_) return false;
    bool ok = !failed_ && headerBytes_;
    if (headerBytes_) {
        const uint32_t pad = dataBytes_ & 1;
        errno = 0;
        // The pad goes out first, while the stream still stands at the end of the data; WriteSizes
        // moves it into the header.
        if (pad && std::fputc(0, file_) == EOF) ok = Fail();
        // WriteSizes stands on the left of the && so that the sizes are written even after an
        // earlier failure.
        ok = WriteSizes(pad) && ok;
    }
    errno = 0;
    // fclose flushes what is still buffered, so a full disk may show only here. The pointer is
    // dropped either way, as the stream is gone even when fclose fails.
    if (std::fclose(file_) != 0) ok = Fail();
    file_ = nullptr;
    return ok;
}

// Starts at the reader's current position, so after earlier reads only the rest is converted. The
// raw buffer is sized for the whole file, and the output is then sized by the frames actually
// read. No frames gives an empty vector and true.
bool ReadWaveFloat(CWaveFileReader& reader, std::vector<float>& samples)
{
    const WaveFileFormat& f = reader.Format();
    const size_t bytes = f.ContainerBits / 8;
    std::vector<unsigned char> raw(static_cast<size_t>(reader.Frames()) * f.BlockAlign());
    const size_t frames = reader.Read(raw.data(), static_cast<size_t>(reader.Frames()));
    samples.resize(frames * f.Channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        const unsigned char* p = raw.data() + i * bytes;
        if (f.Float && bytes == 4) {
            float v;
            // The bytes are copied as they stand, which relies on a little-endian host with IEEE
            // floats.
            std::memcpy(&v, p, 4);
            samples[i] = v;
        } else if (f.Float && bytes == 8) {
            double v;
            std::memcpy(&v, p, 8);
            samples[i] = static_cast<float>(v);
        } else if (!f.Float && bytes == 1) {
            // Maps 0 to -1, 128 to 0 and 255 to 127/128.
            samples[i] = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        } else if (!f.Float && bytes >= 2 && bytes <= 4) {
            int32_t v = 0;
            for (size_t b = 0; b < bytes; ++b) {
                // Shifts the sample to the top of 32 bits so that its sign bit becomes the sign of
                // v and one divisor serves each width. For 16 bits the shifts are 16 and 24: bytes
                // 00 40 become 0x40000000, which scales to 0.5.
                v |= static_cast<int32_t>(p[b]) << (8 * (4 - bytes + b));
            }
            samples[i] = static_cast<float>(v) / 2147483648.0f;
        } else {
            return false;
        }
    }
    return true;
}

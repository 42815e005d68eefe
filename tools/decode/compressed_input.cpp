/*
 * Cuts the bytes of a file into the compressed AC-3 or DTS frames it carries, for a decoder to
 * take one by one. ReadCompressedInput looks at the start of the data and picks one of three
 * readers: IEC 61937 bursts, plain DTS or plain AC-3. Each reader copies the frames with their
 * byte offsets and records cut or skipped data as warnings, so the frames before a damaged end are
 * kept.
 */
#include "tools/decode/compressed_input.h"

#include <algorithm>

#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/dts_decoder.h"

namespace {

// Preamble words Pa 0xF872, Pb 0x4E1F in little-endian or big-endian byte order.
bool PreambleAt(const std::vector<uint8_t>& d, size_t i, bool& littleEndian)
{
    // Asks for all four preamble words, so a caller may read Pc and Pd after a match without a
    // further check.
    if (i + 8 > d.size())
        return false;
    if (d[i] == 0x72 && d[i + 1] == 0xF8 && d[i + 2] == 0x1F && d[i + 3] == 0x4E) {
        littleEndian = true;
        return true;
    }
    if (d[i] == 0xF8 && d[i + 1] == 0x72 && d[i + 2] == 0x4E && d[i + 3] == 0x1F) {
        littleEndian = false;
        return true;
    }
    return false;
}

// Accepts the AC-3 syncword in either byte order.
bool SyncwordAt(const std::vector<uint8_t>& d, size_t i)
{
    return i + 1 < d.size() && ((d[i] == 0x0B && d[i + 1] == 0x77) || (d[i] == 0x77 && d[i + 1] == 0x0B));
}

}  // namespace

// Whichever comes first in the first 64 KiB decides: a preamble means bursts, a bare syncword a
// plain AC-3 stream. An AC-3 burst has its syncword too, but behind the preamble.
bool LooksLikeIec61937(const std::vector<uint8_t>& data)
{
    size_t limit = std::min<size_t>(data.size(), 65536);
    for (size_t i = 0; i + 1 < limit; i += 2) {
        bool le;
        if (PreambleAt(data, i, le))
            return true;
        if (SyncwordAt(data, i))
            return false;
    }
    return false;
}

CompressedInput ReadIec61937(const std::vector<uint8_t>& data)
{
    CompressedInput in;
    in.iec61937 = true;
    size_t i = 0;
    while (i + 8 <= data.size()) {
        bool le;
        if (!PreambleAt(data, i, le)) {
            // The stream consists of 16-bit words, so preambles are looked for at even offsets
            // only.
            i += 2;
            continue;
        }
        auto word = [&](size_t at) {
            return le ? static_cast<unsigned>(data[at] | (data[at + 1] << 8))
                      : static_cast<unsigned>((data[at] << 8) | data[at + 1]);
        };
        unsigned pc = word(i + 4), pd = word(i + 6);
        int type = static_cast<int>(pc & 0x1F);
        // Pd counts bits for AC-3 and DTS bursts.
        size_t length = (pd + 7) / 8;
        // The length is rounded up to whole bytes: a Pd of 12288 bits gives 1536.
        size_t start = i + 8;
        if (type == 0) {  // null burst
            // Only the preamble is passed; the length of a null burst is not used.
            i = start;
            continue;
        }
        if (start + length > data.size()) {
            in.warnings.push_back("burst at byte " + std::to_string(i) + " runs past the end of the file; ignored");
            break;
        }
        // The first AC-3 or DTS (types 11 to 13) burst decides what the file carries.
        const bool dts = type >= 11 && type <= 13;
        // Set only while no payload is stored; later bursts of the other codec are counted as
        // other bursts.
        if ((type == 1 || dts) && in.payloads.empty())
            in.codec = dts ? Codec::Dts : Codec::Ac3;
        if ((type == 1 && in.codec == Codec::Ac3) || (dts && in.codec == Codec::Dts)) {
            CompressedPayload p;
            p.offset = start;
            p.dataType = type;
            // The bytes stay in the file's order, even when the words are little-endian.
            p.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                           data.begin() + static_cast<std::ptrdiff_t>(start + length));
            in.payloads.push_back(std::move(p));
        } else {
            ++in.otherBursts;
        }
        // An odd length is followed by a padding byte, so 1001 bytes advance by 1002 and the next
        // preamble is again on a word.
        i = start + ((length + 1) & ~size_t(1));
    }
    return in;
}

CompressedInput ReadAc3Elementary(const std::vector<uint8_t>& data)
{
    CompressedInput in;
    size_t i = 0;
    size_t skipped = 0;
    size_t expected = 0;  // where the next frame starts while in sync
    bool locked = false;
    // Six bytes reach the rate and size code, which is at index 4, or at 5 when the bytes of each
    // word are swapped.
    while (i + 6 <= data.size()) {
        if (!SyncwordAt(data, i)) {
            ++i;
            ++skipped;
            continue;
        }
        bool swapped = data[i] == 0x77;
        uint8_t code = swapped ? data[i + 5] : data[i + 4];
        // The top two bits are the sample rate and the low six the frame size: 0x5C splits into 1
        // and 28. A result of 0 words marks a code that is no frame.
        int words = ac3::FrameWords(code >> 6, code & 0x3F);
        if (words == 0) {
            ++i;
            ++skipped;
            continue;
        }
        size_t bytes = static_cast<size_t>(words) * 2;
        // A syncword inside other data is taken only when another frame, or the end, follows it; to
        // gain sync the frame must also pass its crc1. Frames that follow on need only their syncword,
        // so a damaged frame still reaches the decoder, which conceals it.
        bool confirmed = i + bytes == data.size() || SyncwordAt(data, i + bytes);
        // The check is left out only for a frame right where the last one ended. After skipped
        // bytes i is past expected, so the crc is needed again; locked is needed because expected
        // starts at 0, which would match a first frame at byte 0.
        if (confirmed && !(locked && i == expected)) {
            // The crc covers the bytes after the syncword, hence the offset of 2 here and below.
            size_t crcBytes = static_cast<size_t>(ac3::Crc1Words(words)) * 2;
            std::vector<uint8_t> head(data.begin() + static_cast<std::ptrdiff_t>(i),
                                      data.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2 + crcBytes, data.size())));
            // The crc is computed over the normal byte order, so the copy is swapped back; the
            // payload is not.
            if (swapped)
                for (size_t k = 0; k + 1 < head.size(); k += 2)
                    std::swap(head[k], head[k + 1]);
            // The stored crc word is part of the range, so an intact frame gives 0.
            confirmed = head.size() == 2 + crcBytes && ac3::Crc16(head.data() + 2, crcBytes) == 0;
        }
        // A frame that runs past the end is let through to the next check, which reports it.
        if (i + bytes <= data.size() && !confirmed) {
            ++i;
            ++skipped;
            continue;
        }
        if (i + bytes > data.size()) {
            in.warnings.push_back("last frame at byte " + std::to_string(i) + " is cut short; ignored");
            break;
        }
        CompressedPayload p;
        p.offset = i;
        p.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + bytes));
        in.payloads.push_back(std::move(p));
        i += bytes;
        expected = i;
        locked = true;
    }
    if (skipped)
        in.warnings.push_back(std::to_string(skipped) + " bytes outside syncframes skipped");
    return in;
}

CompressedInput ReadDtsElementary(const std::vector<uint8_t>& data)
{
    CompressedInput in;
    in.codec = Codec::Dts;
    size_t i = 0, skipped = 0;
    while (i + 16 <= data.size()) {
        dts::DtsSyncInfo info;
        if (!dts::ReadSyncInfo(data.data() + i, data.size() - i, info)) {
            ++i;
            ++skipped;
            continue;
        }
        if (i + info.transportBytes > data.size()) {
            in.warnings.push_back("last frame at byte " + std::to_string(i) + " is cut short; ignored");
            break;
        }
        CompressedPayload p;
        p.offset = i;
        // The number a burst would carry, so both DTS readers give a payload type from 11 to 13.
        p.dataType = 11;
        p.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + info.transportBytes));
        in.payloads.push_back(std::move(p));
        // Up to three padding bytes are then passed without counting as skipped; any beyond that
        // go through the main loop, which counts them.
        i += info.transportBytes;
        // Frames are padded to whole words of their form.
        for (int pad = 0; pad < 3 && i < data.size() && !dts::ReadSyncInfo(data.data() + i, data.size() - i, info); ++pad)
            ++i;
    }
    if (skipped)
        in.warnings.push_back(std::to_string(skipped) + " bytes outside frames skipped");
    return in;
}

CompressedInput ReadCompressedInput(const std::vector<uint8_t>& data)
{
    // Must come first, because the frames inside bursts have sync patterns of their own that the
    // later checks would find.
    if (LooksLikeIec61937(data))
        return ReadIec61937(data);
    // A DTS sync form at the start of the data makes it a DTS stream.
    dts::DtsSyncInfo info;
    size_t limit = std::min<size_t>(data.size(), 65536);
    for (size_t i = 0; i + 16 <= limit; ++i) {
        // An AC-3 syncword ahead of any DTS frame settles it for AC-3.
        if (SyncwordAt(data, i))
            break;
        if (dts::ReadSyncInfo(data.data() + i, data.size() - i, info))
            return ReadDtsElementary(data);
    }
    // Also the fallback for data in which nothing was recognised.
    return ReadAc3Elementary(data);
}

int Ac3FrameRate(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 6)
        return 0;
    // In a swapped frame byte 4 is at index 5, as in ReadAc3Elementary.
    uint8_t code = frame[0] == 0x77 ? frame[5] : frame[4];
    // The fourth code stands for no rate and gives 0, the same as a frame that is too short.
    static constexpr int kRates[4] = {48000, 44100, 32000, 0};
    return kRates[code >> 6];
}

int PayloadSampleRate(Codec codec, const CompressedPayload& payload)
{
    if (codec == Codec::Ac3)
        return Ac3FrameRate(payload.bytes);
    dts::DtsSyncInfo info{};
    return dts::ReadSyncInfo(payload.bytes.data(), payload.bytes.size(), info) ? info.sampleRate : 0;
}

/*
 * Reads a small RIFF file back through the mmio calls and compares every result with the bytes it
 * was built from. Before each test the fixture writes RiffBytes to a build folder and keeps the
 * path in Windows form for the opens. Open stores the handle in file_ and TearDown closes that one
 * handle, so a test calls Open at most once. With 8-byte headers, a 4-byte form type and padded
 * bodies, the junk header stands at 12, abcd at 28, big at 42, and the file ends at 20050.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/testing/build_files.h"
#include "platform/win32/path_map.h"
#include "platform/winmm/mmio.h"

namespace {

void Put32(std::vector<char>& out, DWORD value) { out.insert(out.end(), reinterpret_cast<char*>(&value), reinterpret_cast<char*>(&value) + 4); }

void PutChunk(std::vector<char>& out, FOURCC id, const std::vector<char>& body)
{
    Put32(out, id);
    Put32(out, static_cast<DWORD>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte is not counted in the size field: junk states 7 but takes 8 body bytes, 16 with
    // its header.
    if (body.size() & 1) out.push_back(0);
}

// RIFF "TEST": an odd-sized "junk" chunk (with its pad byte), "abcd" (5 bytes), "big " (20000 bytes of a
// pattern, more than one buffer).
std::vector<char> RiffBytes()
{
    std::vector<char> inner;
    Put32(inner, mmioFOURCC('T', 'E', 'S', 'T'));
    PutChunk(inner, mmioFOURCC('j', 'u', 'n', 'k'), std::vector<char>(7, 'j'));
    PutChunk(inner, mmioFOURCC('a', 'b', 'c', 'd'), {'1', '2', '3', '4', '5'});
    std::vector<char> big(20000);
    // Since 7 is odd, the pattern repeats only every 256 bytes, so a read that slips by a few
    // bytes does not match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    PutChunk(inner, mmioFOURCC('b', 'i', 'g', ' '), big);
    std::vector<char> file;
    PutChunk(file, FOURCC_RIFF, inner);
    return file;
}

class Mmio : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = base_testing::BuildFolder("mmio") + "/riff.bin";
        const std::vector<char> bytes = RiffBytes();
        std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        windowsPath_ = LinuxPathToWindows(path_);
    }
    void TearDown() override
    {
        // Null when the test opened nothing or its open failed, and then there is nothing to
        // close.
        if (file_) {
            EXPECT_EQ(mmioClose(file_, 0), MMSYSERR_NOERROR);
        }
    }
    HMMIO Open(DWORD flags)
    {
        file_ = mmioOpenW(windowsPath_.data(), nullptr, flags);
        return file_;
    }

    std::string path_;
    std::u16string windowsPath_;
    HMMIO file_ = nullptr;
};

TEST_F(Mmio, ChunksAreFoundPastOddSizedOnesAndAscendingLeavesTheChunkWithItsPad)
{
    ASSERT_TRUE(Open(MMIO_READ | MMIO_ALLOCBUF));
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(file_, &riff, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('T', 'E', 'S', 'T'));
    EXPECT_EQ(riff.dwDataOffset, 8u);

    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('a', 'b', 'c', 'd');
    ASSERT_EQ(mmioDescend(file_, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 5u);
    // 12 bytes of RIFF header and form type, 16 of junk with its pad, 8 of this chunk's own
    // header: 36.
    EXPECT_EQ(chunk.dwDataOffset, 12u + 16u + 8u);
    char text[5];
    ASSERT_EQ(mmioRead(file_, text, 5), 5);
    EXPECT_EQ(std::string(text, 5), "12345");
    ASSERT_EQ(mmioAscend(file_, &chunk, 0), MMSYSERR_NOERROR);
    // A seek of 0 from the current position only reports it: 36 plus 5 data bytes and the pad
    // gives 42, where the header of big starts.
    EXPECT_EQ(mmioSeek(file_, 0, SEEK_CUR), static_cast<LONG>(chunk.dwDataOffset + 6));

    // The next plain descent reads the chunk that stands there.
    MMCKINFO next{};
    ASSERT_EQ(mmioDescend(file_, &next, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(next.ckid, mmioFOURCC('b', 'i', 'g', ' '));
    EXPECT_EQ(next.cksize, 20000u);

    // A chunk that is not there, and a form that is not there.
    ASSERT_EQ(mmioSeek(file_, 12, SEEK_SET), 12);
    MMCKINFO missing{};
    missing.ckid = mmioFOURCC('n', 'o', 'n', 'e');
    EXPECT_EQ(mmioDescend(file_, &missing, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // The form search has no parent, so it starts at the RIFF header itself; the only form there
    // is TEST.
    ASSERT_EQ(mmioSeek(file_, 0, SEEK_SET), 0);
    MMCKINFO form{};
    form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(mmioDescend(file_, &form, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
}

TEST_F(Mmio, ABufferWalkedByTheCallerReadsWhatReadsReadAndEndsEmpty)
{
    const std::vector<char> whole = RiffBytes();
    ASSERT_TRUE(Open(MMIO_READ | MMIO_ALLOCBUF));
    // Offset 100 lies 50 bytes into the data of big, which leaves 19950 bytes to walk.
    ASSERT_EQ(mmioSeek(file_, 100, SEEK_SET), 100);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(file_, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(info.cchBuffer, static_cast<LONG>(MMIO_DEFAULTBUFFER));
    std::vector<char> walked;
    // The bound ends the loop even if the end of the file is never reported; the comparison below
    // then fails instead of the test hanging.
    for (int advances = 0; advances < 10; ++advances) {
        if (info.pchNext == info.pchEndRead) {
            ASSERT_EQ(mmioAdvance(file_, &info, MMIO_READ), MMSYSERR_NOERROR);
            if (info.pchNext == info.pchEndRead) break;  // the end of the file
        }
        walked.insert(walked.end(), info.pchNext, info.pchEndRead);
        // Marks the buffered bytes as consumed, which makes the next round advance.
        info.pchNext = info.pchEndRead;
    }
    // Hands the caller's position back to the file before ordinary seeks and reads resume.
    ASSERT_EQ(mmioSetInfo(file_, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(walked, std::vector<char>(whole.begin() + 100, whole.end()));

    // Reading after a seek back sees the same bytes.
    ASSERT_EQ(mmioSeek(file_, -50, SEEK_END), static_cast<LONG>(whole.size() - 50));
    std::vector<char> tail(80);
    // Only 50 bytes are left, so the read is short rather than an error, and the next one returns
    // 0.
    EXPECT_EQ(mmioRead(file_, tail.data(), 80), 50);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 50, whole.end() - 50));
    EXPECT_EQ(mmioRead(file_, tail.data(), 10), 0);
}

TEST_F(Mmio, OnlyReadingOpensAndAFileWithoutItsBufferCannotBeAdvanced)
{
    MMIOINFO info{};
    std::u16string missing = windowsPath_ + u"-missing";
    EXPECT_EQ(mmioOpenW(missing.data(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    std::u16string relative = u"riff.bin";
    EXPECT_EQ(mmioOpenW(relative.data(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpenW(windowsPath_.data(), &info, MMIO_WRITE), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTWRITE);

    ASSERT_TRUE(Open(MMIO_READ));
    ASSERT_EQ(mmioGetInfo(file_, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(info.pchBuffer, nullptr);
    // Without MMIO_ALLOCBUF there is no buffer to refill, yet plain reads below still work.
    EXPECT_EQ(mmioAdvance(file_, &info, MMIO_READ), MMIOERR_UNBUFFERED);
    char head[4];
    EXPECT_EQ(mmioRead(file_, head, 4), 4);
    EXPECT_EQ(std::memcmp(head, "RIFF", 4), 0);
}

}  // namespace

#pragma once
// A fuzzer's input read as a sequence of small fields; past its end every field reads as zero.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_input {

class CFieldReader {
public:
    CFieldReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    bool Empty() const { return left_ == 0; }
    size_t Left() const { return left_; }
    uint8_t Byte()
    {
        if (!left_) return 0;
        --left_;
        return *data_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    // Up to count bytes, as many as are left.
    std::vector<uint8_t> Bytes(size_t count)
    {
        const size_t taken = count < left_ ? count : left_;
        std::vector<uint8_t> bytes(data_, data_ + taken);
        data_ += taken;
        left_ -= taken;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t left_;
};

}  // namespace fuzz_input

#pragma once
// The files Weftenc writes: the output file's extension names the encoder component that writes it.
#include <string_view>

namespace tavrin {

struct EncoderFormat {
    std::u16string_view Extension;  // without the dot, lower case
    const char* Component;          // the encoder's class name
};

inline constexpr EncoderFormat kEncoderFormats[] = {
    {u"wav", "CWaveEncoder"},
    {u"mp3", "CMp3Encoder"},
    {u"wma", "CWmaEncoder"},
};

} // namespace tavrin

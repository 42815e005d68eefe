#pragma once
// The float formats at 48 kHz that tests build graphs in.
#include "driver/engine/stream_node.h"

constexpr SampleFormat Mono48k{48000, SampleTypeFloat, 1, 0};
constexpr SampleFormat Stereo48k{48000, SampleTypeFloat, 2, 0x3};
constexpr SampleFormat Surround51{48000, SampleTypeFloat, 6, 0x3F};

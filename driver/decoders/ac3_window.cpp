// The windowing of one block into the frame's buffer or straight into 16-bit output, with the SSE2
// routines of ac3_window_sse2.cpp where the decoder takes them.
#include <algorithm>
#include <cstddef>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_pcm16.h"
#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/ac3_transform.h"
#include "driver/decoders/ac3_window_sse2.h"

namespace {

// The windowing loops of WindowBlock; `store(n, v)` keeps the limited sample n. They take the block in its
// own order: the AVX transform's comes with the SSE2 routines only.
template <class Store> void Window(const double* mixed, double* overlap, Store store)
{
    const double* w = ac3::Window();
    for (int n = 0; n < 256; ++n) {
        double v = 2.0 * (mixed[n] * w[n] + overlap[n]);
        store(n, std::min(std::max(v, -1.0), 0.99999999999));
    }
    for (int n = 0; n < 256; ++n)
        overlap[n] = mixed[256 + n] * w[255 - n];
}

}  // namespace

void CAc3Decoder::WindowBlock(int block)
{
    double* rows = m_decode + static_cast<size_t>(256 * block) * 6;
    // Direct 16-bit output: frames of m_channels samples; slots from m_channels on are not output.
    const int channels = static_cast<int>(m_channels);
    int16_t* pcm = m_directOutput ? m_directOutput + static_cast<size_t>(256 * block) * channels : nullptr;
    unsigned written = 0;
#ifdef __SSE2__
    // Two or six channels: the 16-bit samples go to rows first, then one pass interleaves them.
    const int16_t* row16[6] = {};
    const bool byRows = pcm && m_sse2 && (channels == 2 || channels == 6);
    // The block and overlap stay in the transform's order, the window's halves taken in it.
    const bool avxOrder = m_transform.InAvxOrder();
    const double* w = avxOrder ? ac3::AvxOrderWindow() : ac3::Window();
    const double* falling = avxOrder ? ac3::AvxOrderFallingWindow() : ac3::FallingWindow();
#endif
    for (int o = 0; o < m_outCount; ++o) {
        int position = m_outPosition[o];
        int slot = m_matrixActive ? position : static_cast<int>(m_map[position]);
        written |= 1u << slot;
        const double* mixed = m_mixed[o];
        double* overlap = m_overlap[o];
        if (pcm && slot < channels) {
            int16_t* out = pcm + slot;
#ifdef __SSE2__
            if (byRows) {
#if defined(__x86_64__) || defined(__i386__)
                if (avxOrder)
                    ac3::WindowRowPcm16Avx(mixed, w, falling, overlap, m_rows16[slot]);
                else
#endif
                    ac3::WindowRowPcm16Sse2(mixed, w, falling, overlap, m_rows16[slot]);
                row16[slot] = m_rows16[slot];
                continue;
            }
            if (m_sse2) {
                ac3::WindowPcm16Sse2(mixed, w, falling, overlap, out, channels, avxOrder);
                continue;
            }
#endif
            Window(mixed, overlap, [=](int n, double v) { out[n * channels] = ac3::ToPcm16(v); });
            continue;
        }
        double* out = rows + slot;
#ifdef __SSE2__
        if (m_sse2) {
            ac3::WindowRowsSse2(mixed, w, falling, overlap, out, avxOrder);
            continue;
        }
#endif
        Window(mixed, overlap, [=](int n, double v) { out[n * 6] = v; });
    }
#ifdef __SSE2__
    if (byRows) {
        static const int16_t kSilence[256] = {};
        for (int slot = 0; slot < channels; ++slot)
            if (!row16[slot])
                row16[slot] = kSilence;
        ac3::InterleavePcm16Sse2(row16, channels, pcm);
    }
#endif
    // The frame's buffer is not cleared beforehand: the slots no output feeds are silent here.
    for (int slot = 0; slot < 6; ++slot) {
        if (written & (1u << slot))
            continue;
#ifdef __SSE2__
        if (byRows && slot < channels)
            continue;
#endif
        if (pcm && slot < channels)
            for (int n = 0; n < 256; ++n)
                pcm[n * channels + slot] = 0;
        else
            for (int n = 0; n < 256; ++n)
                rows[n * 6 + slot] = 0.0;
    }
}
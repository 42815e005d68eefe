// Channel roles, the speaker matrix, sum/difference decoding and the interleaved integer output.
#include <cstring>

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

// Round to nearest, ties to even, for |x| below 2^51 (the callers clamp first).
inline double RoundEven(double x)
{
    constexpr double kMagic = 6755399441055744.0;  // 1.5 x 2^52
    return (x + kMagic) - kMagic;
}

struct LayoutShape {
    int fronts;    // 0: layout not accepted
    int surround;  // 0 none, 2 one pair, 3 one pair and a back speaker, 4 two pairs
};

LayoutShape ShapeOf(LONG layout)
{
    switch (layout) {
    case 0:
    case 2:
        return {2, 0};
    case 6:
        return {2, 2};
    case 7:
        return {3, 2};
    case 8:
        return {3, 3};
    case 9:
        return {3, 4};
    default:
        return {0, 0};
    }
}

}  // namespace

namespace dts {

SpeakerRoles RolesFor(int amode, bool backChannel, bool stereoUpmix)
{
    static constexpr SpeakerRoles kRoles[10] = {
        {-1, -1, 0, -1, -1, -1, 1, 0}, {0, 1, -1, -1, -1, -1, 2, 0}, {0, 1, -1, -1, -1, -1, 2, 0},
        {0, 1, -1, -1, -1, -1, 2, 0},  {0, 1, -1, -1, -1, -1, 2, 0}, {1, 2, 0, -1, -1, -1, 3, 0},
        {0, 1, -1, -1, -1, 2, 2, 1},   {1, 2, 0, -1, -1, 3, 3, 1},   {0, 1, -1, 2, 3, -1, 2, 2},
        {1, 2, 0, 3, 4, -1, 3, 2},
    };
    SpeakerRoles r = amode >= 0 && amode <= 9 ? kRoles[amode] : SpeakerRoles{-1, -1, -1, -1, -1, -1, 0, 0};
    if (backChannel) {
        r.s = 5;
        r.surroundKind = 3;
    } else if (stereoUpmix) {
        r.c = 2;
        r.sl = 3;
        r.sr = 4;
        r.s = 5;
        r.frontKind = 3;
        r.surroundKind = 3;
    }
    return r;
}

bool BuildSpeakerMatrix(const SpeakerRoles& roles, LONG outputLayout, LONG monoSurroundRoute,
                        double matrix[kSpeakers][kSlots])
{
    std::memset(matrix, 0, sizeof(double) * kSpeakers * kSlots);
    const LayoutShape shape = ShapeOf(outputLayout);
    if (shape.fronts == 0 || roles.frontKind == 0)
        return false;
    auto set = [&](int speaker, int slot, double gain) {
        if (slot >= 0)
            matrix[speaker][slot] = gain;
    };
    auto centre = [&](int slot) {
        if (shape.fronts == 2) {
            set(0, slot, 0.71);
            set(1, slot, 0.71);
        } else {
            set(2, slot, 1.0);
        }
    };
    if (roles.frontKind == 1) {
        centre(roles.c);
    } else {
        set(0, roles.l, 1.0);
        set(1, roles.r, 1.0);
        if (roles.frontKind == 3)
            centre(roles.c);
    }
    auto mono = [&](int slot) {
        switch (shape.surround) {
        case 0:
            centre(slot);
            break;
        case 2:
            set(4, slot, 0.71);
            set(5, slot, 0.71);
            break;
        case 3:
            set(6, slot, 1.0);
            break;
        default: {
            double a = monoSurroundRoute == 1 ? 0.707 : monoSurroundRoute == 2 ? 0.0 : 0.5;
            double b = monoSurroundRoute == 1 ? 0.0 : monoSurroundRoute == 2 ? 0.707 : 0.5;
            set(6, slot, a);
            set(7, slot, a);
            set(4, slot, b);
            set(5, slot, b);
        }
        }
    };
    if (roles.surroundKind == 1) {
        mono(roles.s);
    } else if (roles.surroundKind == 2) {
        if (shape.surround == 0) {
            set(0, roles.sl, -0.71);
            set(0, roles.sr, -0.71);
            set(1, roles.sl, 0.71);
            set(1, roles.sr, 0.71);
        } else if (shape.surround == 2 || shape.surround == 3) {
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
        } else {
            double a = monoSurroundRoute == 1 ? 1.0 : monoSurroundRoute == 2 ? 0.0 : 0.707;
            double b = monoSurroundRoute == 1 ? 0.0 : monoSurroundRoute == 2 ? 1.0 : 0.707;
            set(6, roles.sl, a);
            set(7, roles.sr, a);
            set(4, roles.sl, b);
            set(5, roles.sr, b);
        }
    } else if (roles.surroundKind == 3) {
        switch (shape.surround) {
        case 0:
            set(0, roles.sl, 1.0);
            set(1, roles.sr, 1.0);
            mono(roles.s);
            break;
        case 2:
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
            set(4, roles.s, 0.71);
            set(5, roles.s, 0.71);
            break;
        case 3:
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
            set(6, roles.s, 1.0);
            break;
        default:
            set(6, roles.sl, 1.0);
            set(7, roles.sr, 1.0);
            set(4, roles.s, 0.71);
            set(5, roles.s, 0.71);
        }
    }
    return true;
}

uint32_t ActiveSpeakers(int amode, bool lfe, LONG outputLayout, LONG monoSurroundRoute, bool esMatrix,
                        bool stereoUpmix)
{
    double matrix[kSpeakers][kSlots];
    if (amode < 0 || amode > 9 ||
        !dts::BuildSpeakerMatrix(RolesFor(amode, esMatrix, stereoUpmix), outputLayout, monoSurroundRoute, matrix))
        return 0;
    uint32_t mask = lfe ? 1u << 3 : 0u;
    for (int sp = 0; sp < kSpeakers; ++sp)
        for (int c = 0; c < kSlots; ++c)
            if (matrix[sp][c] != 0.0)
                mask |= 1u << sp;
    return mask;
}

}  // namespace dts

void CDtsDecoder::BuildSpeakerMatrix(DtsDecoderState& s)
{
    std::memset(s.accumulators, 0, sizeof s.accumulators);
    const SpeakerRoles roles = RolesFor(s.header.amode, s.xchPresent || s.esMatrix, s.stereoUpmix);
    s.roleL = roles.l;
    s.roleR = roles.r;
    s.roleC = roles.c;
    s.roleSL = roles.sl;
    s.roleSR = roles.sr;
    s.roleS = roles.s;
    s.frontKind = roles.frontKind;
    s.surroundKind = roles.surroundKind;
    if (s.header.amode > 9 ||
        !dts::BuildSpeakerMatrix(roles, s.options.outputLayout, s.options.monoSurroundRoute, s.speakerMatrix))
        s.status = 5;
}

void CDtsDecoder::DecodeSumDifference(DtsDecoderState& s)
{
    const int amode = s.header.amode;
    const int g = s.samplesPerChannel;
    const int front = (amode == 5 || amode == 7 || amode == 9) ? 1 : 0;
    auto pair = [&](int a, int b) {
        double* x = s.channel[a].pcm;
        double* y = s.channel[b].pcm;
        for (int k = 0; k < g; ++k) {
            double sum = x[k] + y[k], difference = x[k] - y[k];
            x[k] = sum;
            y[k] = difference;
        }
    };
    if (s.header.sumf == 1 || amode == 3)
        pair(front, front + 1);
    if (s.header.sums == 1)
        pair(front + 2, front + 3);
}

ULONG CDtsDecoder::MixToOutput(DtsDecoderState& s, BYTE* output)
{
    const int g = s.samplesPerChannel;
    int n = s.channelCount;
    // Derived channels start silent: a matrix decoder that refuses, or passes through in mode 5, leaves
    // them so instead of playing whatever their slots held before.
    auto silence = [&](int slot) {
        if (slot >= 0)
            std::memset(s.channel[slot].pcm, 0, sizeof(double) * static_cast<size_t>(g));
    };
    auto pcm = [&](int slot) { return slot >= 0 ? s.channel[slot].pcm : nullptr; };
    CMatrixDecoder* matrix = s.matrixDecoder;
    if (s.esMatrix) {
        silence(s.roleS);
        if (matrix && s.roleSL >= 0 && s.roleSR >= 0 && s.roleS >= 0)
            matrix->ProcessDoubleB(g, pcm(s.roleSL), pcm(s.roleSR), pcm(s.roleS));
        n += 1;
    } else if (s.stereoUpmix) {
        silence(s.roleC);
        silence(s.roleSL);
        silence(s.roleSR);
        silence(s.roleS);
        if (matrix && s.roleL >= 0 && s.roleR >= 0 && s.roleC >= 0 && s.roleSL >= 0 && s.roleSR >= 0 && s.roleS >= 0)
            matrix->ProcessDoubleA(g, pcm(s.roleL), pcm(s.roleR), pcm(s.roleC), pcm(s.roleSL), pcm(s.roleSR),
                                   pcm(s.roleS));
        n = 6;
    }
    if (n > kSlots)
        n = kSlots;

    // Each product is rounded to an integer as it is added; the sums are kept as doubles (exact for
    // integers this size) and stored once, saturated, so the loops vectorise.
    double sum[kMaxPcm];
    for (int sp = 0; sp < kSpeakers; ++sp) {
        int32_t* acc = s.accumulators[sp];
        if (sp == 3) {
            std::memset(acc, 0, sizeof(int32_t) * static_cast<size_t>(g));
            continue;
        }
        for (int k = 0; k < g; ++k)
            sum[k] = 0.0;
        for (int c = 0; c < n; ++c) {
            const double gain = s.subframeMatrix[sp][c];
            if (gain == 0.0)
                continue;
            const double* pcm = s.channel[c].pcm;
            for (int k = 0; k < g; ++k) {
                double v = gain * pcm[k] + 0.5;
                v = v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0 : v;
                sum[k] += RoundEven(v);
            }
        }
        for (int k = 0; k < g; ++k) {
            const double v = sum[k] < -2147483648.0 ? -2147483648.0 : sum[k] > 2147483647.0 ? 2147483647.0 : sum[k];
            acc[k] = static_cast<int32_t>(v);
        }
    }
    if (s.header.lff > 0) {
        const int produced = s.lfe.valueCount * (s.header.lff == 1 || s.x96Present ? 128 : 64);
        std::memcpy(s.accumulators[3], s.lfe.output, sizeof(int32_t) * static_cast<size_t>(produced < g ? produced : g));
    }

    const int w = s.options.sampleBits;
    const int bytes = w / 8;
    const double scale = w < 24 ? 1.0 / static_cast<double>(1 << (24 - w)) : w == 24 ? 1.0 : 256.0;
    const double high = static_cast<double>((int64_t(1) << (w - 1)) - 1);
    const double low = -static_cast<double>(int64_t(1) << (w - 1));
    const int channels = s.options.outputChannels;
    // Each channel converted in place, then interleaved: the same values as sample by sample, in loops
    // that vectorise.
    int32_t* source[kSpeakers];
    for (int c = 0; c < channels; ++c) {
        int32_t* a = s.accumulators[channels == 4 && c >= 2 ? c + 2 : c];
        source[c] = a;
        for (int k = 0; k < g; ++k) {
            double t = static_cast<double>(a[k]) * scale + 0.5;
            t = t < low ? low : t > high ? high : t;
            a[k] = static_cast<int32_t>(RoundEven(t));
        }
    }
    BYTE* out = output;
    for (int k = 0; k < g; ++k)
        for (int c = 0; c < channels; ++c) {
            const uint32_t v = static_cast<uint32_t>(source[c][k]);
            out[0] = static_cast<BYTE>(v);
            out[1] = static_cast<BYTE>(v >> 8);
            if (bytes > 2)
                out[2] = static_cast<BYTE>(v >> 16);
            if (bytes > 3)
                out[3] = static_cast<BYTE>(v >> 24);
            out += bytes;
        }
    return static_cast<ULONG>(out - output);
}

// LFE interpolation: zero-stuffing into a sixth-order recursive low-pass (three second-order sections in
// double precision), and for the 96 kHz path a short polyphase interpolation by two.

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

struct Section {
    double a0, a1, b0, b1;
};
constexpr Section kSections[3] = {
    {-0.9698530866436986, 1.96960407249979, 0.9999999999999996, -1.964335822149963},
    {-0.9787938538720836, 1.978554576467962, 1.000000000000002, -1.995184724925547},
    {-0.9925096137076496, 1.99227870892631, 1.0, -1.997418059349576},
};
// Branch p of the interpolation by two takes every second coefficient from p.
constexpr float kPolyphase[5] = {0.12553677f, 0.49999914f, 0.74892819f, 0.49999914f, 0.12553677f};
constexpr double kInputGain = 0.001985816114019982;
constexpr int kWorkSamples = 1026;

constexpr int kSectionCount = 3;

// The sections' state is a local copy over a run of samples: it stays in registers instead of being stored
// and reloaded in each sample's chain.
struct SectionState {
    double s[2 * kSectionCount];
    explicit SectionState(const double* from)
    {
        for (int i = 0; i < 2 * kSectionCount; ++i)
            s[i] = from[i];
    }
    void StoreTo(double* to) const
    {
        for (int i = 0; i < 2 * kSectionCount; ++i)
            to[i] = s[i];
    }
};

inline double RunSections(double x, SectionState& st)
{
    double* state = st.s;
    for (int k = 0; k < kSectionCount; ++k) {
        double& s0 = state[2 * k];
        double& s1 = state[2 * k + 1];
        const Section& c = kSections[k];
        double w = x + c.a0 * s0 + c.a1 * s1;
        double y = w + c.b0 * s0 + c.b1 * s1;
        s0 = s1;
        s1 = w;
        x = y;
    }
    return x;
}

}  // namespace

void CDtsDecoder::InitLfeInterpolator(LfeBlock& lfe)
{
    lfe.valueCount = 0;
    for (float& v : lfe.values)
        v = 0.0f;
    lfe.historyLength = 2;
    lfe.tapCounts[0] = 3;
    lfe.tapCounts[1] = 2;
    lfe.work = static_cast<float*>(DriverAllocate(sizeof(float) * kWorkSamples));
    lfe.sectionCount = kSectionCount;
    lfe.sections = static_cast<double*>(DriverAllocate(sizeof(double) * 2 * kSectionCount));
    lfe.inputGain = kInputGain;
}

void CDtsDecoder::InterpolateLfe(LfeBlock& lfe, int lff)
{
    const int factor = lff == 1 ? 128 : 64;
    int32_t* out = lfe.output;
    SectionState state(lfe.sections);
    for (int v = 0; v < lfe.valueCount; ++v) {
        // The offset keeps the recursion out of denormal numbers.
        double x = lfe.values[v] * lfe.inputGain + 1e-11;
        for (int k = 0; k < factor; ++k) {
            double y = RunSections(x, state);
            *out++ = static_cast<int32_t>(RoundEven(y + 0.5));
            x = 0.0;
        }
    }
    state.StoreTo(lfe.sections);
}

void CDtsDecoder::InterpolateLfeX96(LfeBlock& lfe)
{
    float* work = lfe.work + lfe.historyLength;
    const int count = lfe.valueCount * 64;
    SectionState state(lfe.sections);
    for (int v = 0; v < lfe.valueCount; ++v) {
        double x = lfe.values[v] * lfe.inputGain;
        for (int k = 0; k < 64; ++k) {
            work[64 * v + k] = static_cast<float>(RunSections(x, state));
            x = 0.0;
        }
    }
    state.StoreTo(lfe.sections);
    int32_t* out = lfe.output;
    for (int j = 0; j < count; ++j)
        for (int branch = 0; branch < 2; ++branch) {
            double sum = 0.0;
            for (int t = 0; t < lfe.tapCounts[branch]; ++t)
                sum += static_cast<double>(kPolyphase[branch + 2 * t] * work[j - t]);
            *out++ = static_cast<int32_t>(sum + 0.5);
        }
    if (count >= 2) {
        lfe.work[0] = work[count - 2];
        lfe.work[1] = work[count - 1];
    }
}

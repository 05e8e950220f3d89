// Spectra of the mixer's recent output: a windowed radix-2 FFT over twice as many samples as bins, scaled so that a
// full-scale sine on a bin's centre reads 1 in that bin.

#include "Runtime/Audio/AudioKit/MixerAudioKitObjects.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
// x runs from 0 at the first sample to 1 at the last, so the curves are symmetric and n must be at
// least 2. A window number without a case gets the Blackman-Harris curve; AudioKitSpectrum refuses
// numbers out of range before it comes here.
float Window(int window, int i, int n)
{
    const double x = double(i) / (n - 1);
    const double pi = std::numbers::pi;
    switch (window)
    {
    case kAudioKitWindowRect:
        return 1.0f;
    case kAudioKitWindowTriangle:
        return float(1.0 - std::fabs(2.0 * x - 1.0));
    case kAudioKitWindowHamming:
        return float(0.54 - 0.46 * std::cos(2.0 * pi * x));
    case kAudioKitWindowHanning:
        return float(0.5 - 0.5 * std::cos(2.0 * pi * x));
    case kAudioKitWindowBlackman:
        return float(0.42 - 0.5 * std::cos(2.0 * pi * x) + 0.08 * std::cos(4.0 * pi * x));
    default:
        return float(0.35875 - 0.48829 * std::cos(2.0 * pi * x) + 0.14128 * std::cos(4.0 * pi * x) -
                     0.01168 * std::cos(6.0 * pi * x));
    }
}

// Transforms in place: the first loop puts the samples in bit-reversed order, then each pass joins
// pairs of half-length transforms. The size must be a power of two. With 8 samples, index 1 (001)
// swaps with 4 (100).
void FFT(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i is below j keeps a pair from being swapped back later.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        std::complex<double> root = std::polar(1.0, -2.0 * std::numbers::pi / double(length));
        for (std::size_t i = 0; i < n; i += length)
        {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= root;
            }
        }
    }
}
} // namespace

bool AudioKitSpectrum(const AudioKitWaveHistory& history, float* values, int numValues, int channelOffset, int window)
{
    // numValues: a power of two in [64, 8192].
    if (numValues < 64 || numValues > 8192 || (numValues & (numValues - 1)) != 0)
        return false;
    if (window < kAudioKitWindowRect || window > kAudioKitWindowBlackmanHarris)
        return false;
    const int n = numValues * 2;
    std::vector<float> samples(n);
    if (!history.Read(samples.data(), n, channelOffset))
        return false;
    std::vector<std::complex<double>> a(n);
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float w = Window(window, i, n);
        windowSum += w;
        a[i] = samples[i] * w;
    }
    FFT(a);
    // A real sine splits its amplitude between a bin and its mirror in the upper half, hence the
    // 2; dividing by windowSum undoes the window's loss. With 64 bins and the rectangular window,
    // windowSum is 128, a full-scale sine gives 64 in its bin, and 64 * 2 / 128 = 1.
    for (int i = 0; i < numValues; ++i)
        values[i] = float(std::abs(a[i]) * 2.0 / windowSum);
    return true;
}

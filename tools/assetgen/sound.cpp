// sound.cpp: synthesis and WAV writing.
#include "sound.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "output.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Rises from 0 to 1 over [a, b] along half a cosine: no corner, no click.
double ease(double t, double a, double b) {
    if (t <= a) return 0.0;
    if (t >= b) return 1.0;
    return 0.5 - 0.5 * std::cos(pi * (t - a) / (b - a));
}

// A glide from f0 to f1 between times a and b, even in pitch (not in hertz).
double glide(double t, double a, double b, double f0, double f1) {
    double k = ease(t, a, b);
    return f0 * std::pow(f1 / f0, k);
}

struct Voice {
    double seconds;
    std::function<double(double t)> pitch;     // hertz
    std::function<double(double t)> envelope;  // 0..1, 0 at both ends
    double harmonic2, harmonic3;               // brightness
    double peak;                               // of full scale
};

std::vector<int16_t> render(const Voice& v) {
    const int frames = int(v.seconds * audioRate);
    std::vector<int16_t> out;
    out.reserve(size_t(frames) * 2);
    const double norm = 1.0 / (1.0 + v.harmonic2 + v.harmonic3);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / audioRate;
        double s = std::sin(phase) + v.harmonic2 * std::sin(2 * phase) +
                   v.harmonic3 * std::sin(3 * phase);
        double value = s * norm * v.envelope(t) * v.peak * 32767.0;
        int16_t sample = int16_t(std::lround(value));
        static_assert(audioChannels == 2, "each sample is written for the left and the right channel");
        out.push_back(sample);  // left
        out.push_back(sample);  // right
        phase = std::fmod(phase + 2 * pi * v.pitch(t) / audioRate, 2 * pi);
    }
    return out;
}

void put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);  // PCM
    // The mixer's own format (signed 16-bit samples), so it loads without conversion.
    static_assert(audioFormatS16LSB == 0x8010, "the WAV samples are signed 16-bit little-endian");
    const unsigned frameBytes = 2 * audioChannels;
    put16(b, audioChannels);
    put32(b, audioRate);
    put32(b, audioRate * frameBytes);  // bytes per second
    put16(b, frameBytes);              // bytes per frame
    put16(b, 16);                      // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (int16_t s : samples) put16(b, uint16_t(s));
    return writeFile(path, b);
}

}  // namespace

bool writeChoip(const std::string& path) {
    // "cho" on one note, a quick dip, then "ip" sweeping up an octave.
    Voice v;
    v.seconds = 0.19;
    v.pitch = [](double t) {
        return t < 0.06 ? glide(t, 0.0, 0.06, 1180, 1100) : glide(t, 0.06, 0.17, 1100, 2500);
    };
    v.envelope = [](double t) {
        double attack = ease(t, 0.0, 0.006);
        double dip = 1.0 - 0.45 * (ease(t, 0.045, 0.06) - ease(t, 0.06, 0.08));
        double release = 1.0 - ease(t, 0.12, 0.19);
        return attack * dip * release;
    };
    v.harmonic2 = 0.18;
    v.harmonic3 = 0.05;
    v.peak = 0.42;
    return writeWav(path, render(v));
}

bool writeBiwoowoo(const std::string& path) {
    // "bi" as a short high blip, then two "woo"s as the pitch sinks a
    // tenth and wobbles around it.
    Voice v;
    v.seconds = 0.46;
    v.pitch = [](double t) {
        if (t < 0.07) return glide(t, 0.0, 0.07, 1400, 1500);
        double base = glide(t, 0.07, 0.46, 780, 300);
        return base * (1.0 + 0.1 * std::sin(2 * pi * 6.5 * (t - 0.07)));
    };
    v.envelope = [](double t) {
        double attack = ease(t, 0.0, 0.006);
        double gap = 1.0 - (ease(t, 0.045, 0.07) - ease(t, 0.07, 0.095));  // silent at the jump
        double woo = 1.0 - 0.35 * (0.5 - 0.5 * std::cos(2 * pi * 5.2 * (t - 0.07)));
        double release = 1.0 - ease(t, 0.36, 0.46);
        return attack * gap * (t < 0.07 ? 1.0 : woo) * release;
    };
    v.harmonic2 = 0.3;
    v.harmonic3 = 0.1;
    v.peak = 0.45;
    return writeWav(path, render(v));
}

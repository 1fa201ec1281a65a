#include "tools/lib/song_synth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>

#include "tools/lib/module_format.h"
#include "tools/lib/source_text.h"

namespace tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFreezeBeforeLoopSeconds = 0.02;
// Ratios of the six square waves of `metal`, from the classic analogue hi-hat circuit.
constexpr double kMetalRatios[6] = {1.0, 1.4827, 1.8003, 2.5461, 2.6303, 3.8968};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

double ParseNumber(int line, const std::string& text) {
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(v)) Fail(line, "not a number: " + text);
    return v;
}

// The keys of a layer or filter line; every key must be read once.
class Params {
  public:
    explicit Params(const SynthLine& s) : line_(s.line) {
        for (const SynthParam& p : s.params) {
            if (!map_.emplace(p.key, p.values).second) Fail(line_, "key given twice: " + p.key);
        }
    }
    bool Has(const std::string& key) const { return map_.count(key) != 0; }
    double Number(const std::string& key, double fallback, double lo, double hi) {
        const auto it = map_.find(key);
        if (it == map_.end()) return fallback;
        used_.push_back(key);
        if (it->second.size() != 1) Fail(line_, key + " takes one value");
        const double v = ParseNumber(line_, it->second[0]);
        if (v < lo || v > hi) Fail(line_, key + " out of range: " + it->second[0]);
        return v;
    }
    std::vector<double> Pitches(const std::string& key, double lo, double hi) {
        std::vector<double> hz;
        const auto it = map_.find(key);
        if (it == map_.end()) return hz;
        used_.push_back(key);
        for (const std::string& v : it->second) {
            try {
                hz.push_back(PitchHz(v));
            } catch (const std::exception& e) {
                Fail(line_, e.what());
            }
            if (!(hz.back() >= lo && hz.back() <= hi)) {
                Fail(line_,
                     key + " out of " + FormatNumber(lo) + ".." + FormatNumber(hi) + " Hz: " + v);
            }
        }
        return hz;
    }
    void CheckAllUsed() const {
        for (const auto& [key, values] : map_) {
            if (std::find(used_.begin(), used_.end(), key) == used_.end()) {
                Fail(line_, "unknown key: " + key);
            }
        }
    }
    int Line() const { return line_; }

  private:
    int line_;
    std::map<std::string, std::vector<std::string>> map_;
    std::vector<std::string> used_;
};

// What every layer of a sample shares.
struct Frame {
    double rate = 0;
    size_t count = 0;     // values rendered
    double freeze = 1e9;  // seconds: parameters hold from here (loops)
    int loopBytes = 0;    // 0 for one-shots
    double Time(size_t n) const { return std::min(double(n) / rate, freeze); }
};

// Glides exponentially from `from` towards `to` with time constant `sweep` (0 = no glide).
double Glide(double from, double to, double sweep, double t) {
    return sweep > 0 ? to + (from - to) * std::exp(-t / sweep) : from;
}

struct Envelope {
    double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 0;
    double At(double t) const {
        t -= delay;
        if (t < 0) return 0;
        if (t < attack) return t / attack;
        t -= attack + hold;
        if (t < 0 || decay <= 0) return 1;
        return sustain + (1 - sustain) * std::exp(-t / decay);
    }
};

enum class FilterMode { kLowpass, kHighpass, kBandpass };

FilterMode ParseFilterMode(int line, const std::string& word) {
    if (word == "lowpass") return FilterMode::kLowpass;
    if (word == "highpass") return FilterMode::kHighpass;
    if (word == "bandpass") return FilterMode::kBandpass;
    Fail(line, "unknown filter: " + word);
}

// A state-variable filter in trapezoidal form: stable for any cutoff below half the rate,
// also while the cutoff moves.
class StateVariableFilter {
  public:
    double Process(FilterMode mode, double x, double cutoffHz, double q, double rate) {
        const double g = std::tan(kPi * std::min(cutoffHz, 0.49 * rate) / rate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2_;
        const double v1 = a1 * ic1_ + a2 * v3;
        const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        switch (mode) {
            case FilterMode::kLowpass:
                return v2;
            case FilterMode::kHighpass:
                return x - k * v1 - v2;
            case FilterMode::kBandpass:
                return v1;
        }
        return v2;
    }

  private:
    double ic1_ = 0, ic2_ = 0;
};

// Fourier coefficients (cosine, sine) of harmonic k of a wave, amplitude about 1.
struct Harmonic {
    double cosine = 0, sine = 0;
};
using WaveShape = Harmonic (*)(int k, double width);

Harmonic SineWave(int k, double) {
    return {0, k == 1 ? 1.0 : 0.0};
}
Harmonic SawWave(int k, double) {
    return {0, (k % 2 ? 2.0 : -2.0) / (kPi * k)};
}
Harmonic PulseWave(int k, double w) {
    const double a = 2.0 / (kPi * k);
    return {a * std::sin(2 * kPi * k * w), a * (1 - std::cos(2 * kPi * k * w))};
}
Harmonic SquareWave(int k, double) {
    return PulseWave(k, 0.5);
}
Harmonic TriangleWave(int k, double) {
    if (k % 2 == 0) return {};
    return {0, ((k / 2) % 2 ? -8.0 : 8.0) / (kPi * kPi * k * k)};
}

// Harmonics fade out between 75 % and 95 % of half the rate, so nothing folds back.
double BandLimit(double harmonicHz, double rate) {
    const double x = harmonicHz / (0.5 * rate);
    if (x <= 0.75) return 1;
    if (x >= 0.95) return 0;
    const double c = std::cos((x - 0.75) / 0.2 * kPi / 2);
    return c * c;
}

// One band-limited oscillator with its glide; `scale` retunes it (loops).
struct Oscillator {
    WaveShape shape = SineWave;
    double width = 0.5;
    double from = 0, to = 0, sweep = 0, scale = 1;
    double cycles = 0;                // phase, in cycles
    std::vector<Harmonic> harmonics;  // harmonics[k - 1], filled as far as needed
    double Hz(double t) const { return scale * Glide(from, to, sweep, t); }
    double Next(const Frame& frame, size_t n) {
        const double hz = Hz(frame.Time(n));
        const double phase = 2 * kPi * (cycles - std::floor(cycles));
        const std::complex<double> step(std::cos(phase), std::sin(phase));
        std::complex<double> z = step;
        double sum = 0;
        for (int k = 1;; ++k) {
            const double limit = BandLimit(k * hz, frame.rate);
            if (limit == 0) break;
            if (harmonics.size() < size_t(k)) harmonics.push_back(shape(k, width));
            const Harmonic& h = harmonics[size_t(k - 1)];
            sum += limit * (h.cosine * z.real() + h.sine * z.imag());
            z *= step;
        }
        cycles += hz / frame.rate;
        return sum;
    }
};

WaveShape ShapeOf(const std::string& wave) {
    if (wave == "sine") return SineWave;
    if (wave == "saw") return SawWave;
    if (wave == "square" || wave == "metal") return SquareWave;
    if (wave == "triangle") return TriangleWave;
    if (wave == "pulse") return PulseWave;
    return nullptr;
}

// Loops: each oscillator gets a whole number of cycles in the loop; unison copies of one
// pitch (in rising order) never share a count. Returns the largest retuning, in cents.
double TuneToLoop(std::vector<Oscillator>& copies, const Frame& frame) {
    double lastCount = 0, worstCents = 0;
    for (Oscillator& o : copies) {
        const double hz = o.Hz(frame.freeze);
        double count = std::max(1.0, std::round(hz * frame.loopBytes / frame.rate));
        if (count <= lastCount) count = lastCount + 1;
        lastCount = count;
        o.scale = count * frame.rate / frame.loopBytes / hz;
        worstCents = std::max(worstCents, std::fabs(1200 * std::log2(o.scale)));
    }
    return worstCents;
}

// A deterministic generator for noise: xorshift32, uniform in [-1, 1).
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_ >> 8) / double(1 << 23) - 1.0;
    }

  private:
    uint32_t state_;
};

// `retuneCents` grows to the largest retuning a loop asked of the layer's oscillators.
std::vector<double> RenderLayer(const SynthLine& layer, const Frame& frame, uint32_t seed,
                                double& retuneCents) {
    Params p(layer);
    const std::string& wave = layer.kind;
    const bool noise = wave == "noise";
    const WaveShape shape = ShapeOf(wave);
    if (!noise && !shape) Fail(layer.line, "unknown wave: " + wave);

    const double level = p.Number("level", 1, 0, 16);
    Envelope env;
    env.delay = p.Number("delay", 0, 0, 60);
    env.attack = p.Number("attack", 0, 0, 60);
    env.hold = p.Number("hold", 0, 0, 60);
    env.decay = p.Number("decay", 0, 0, 60);
    env.sustain = p.Number("sustain", 0, 0, 1);
    if (p.Has("sustain") && env.decay == 0) Fail(layer.line, "sustain needs a decay");

    std::vector<double> out(frame.count, 0.0);
    if (noise) {
        Noise gen(uint32_t(p.Number("seed", seed, 0, 4294967295.0)));
        // In a loop the noise repeats with the loop's period.
        std::vector<double> table(frame.loopBytes ? size_t(frame.loopBytes) : frame.count);
        for (double& v : table) v = gen.Next();
        for (size_t n = 0; n < frame.count; ++n) out[n] = table[n % table.size()];
    } else {
        const std::vector<double> pitches = p.Pitches("pitch", kMinPitchHz, kMaxPitchHz);
        if (pitches.empty()) Fail(layer.line, "a " + wave + " layer needs a pitch");
        if (pitches.size() > kMaxPitches) {
            Fail(layer.line, "more than " + std::to_string(kMaxPitches) + " pitches");
        }
        const std::vector<double> target = p.Pitches("to", kMinPitchHz, kMaxPitchHz);
        if (target.size() > 1) Fail(layer.line, "to takes one pitch");
        const double sweep = p.Number("sweep", 0, 0, 60);
        if (target.empty() != (sweep == 0)) Fail(layer.line, "to and sweep go together");
        const int voices = int(p.Number("voices", 1, 1, 16));
        const double detune = p.Number("detune", 0, 0, 1200);
        const double width = p.Number("width", 0.5, 0.01, 0.99);
        const bool metal = wave == "metal";

        std::vector<Oscillator> oscillators;
        int index = 0;
        const std::vector<double> ratios =
            metal ? std::vector<double>(std::begin(kMetalRatios), std::end(kMetalRatios))
                  : std::vector<double>{1.0};
        for (const double base : pitches) {
            for (const double ratio : ratios) {
                std::vector<Oscillator> copies;  // the unison copies of one pitch
                for (int v = 0; v < voices; ++v) {
                    const double cents = voices > 1 ? detune * (double(v) / (voices - 1) - 0.5) : 0;
                    const double spread = std::pow(2.0, cents / 1200.0);
                    Oscillator o;
                    o.shape = shape;
                    o.width = width;
                    o.from = base * ratio * spread;
                    o.to = target.empty() ? o.from : target[0] * ratio * spread;
                    o.sweep = sweep;
                    // Spread the starting phases so that copies do not start in step; the
                    // first oscillator starts at phase 0 (a clean attack for drums).
                    o.cycles = std::fmod(index++ * 0.6180339887498949, 1.0);
                    copies.push_back(o);
                }
                if (frame.loopBytes) {
                    const double cents = TuneToLoop(copies, frame);
                    // metal's squares are inharmonic on purpose: no pitch to keep
                    if (!metal) retuneCents = std::max(retuneCents, cents);
                }
                oscillators.insert(oscillators.end(), copies.begin(), copies.end());
            }
        }
        // Each oscillator sums its harmonics up to the band limit at its lowest pitch, for
        // every value: the layer's work, known before any of it is done.
        double work = 0;
        for (const Oscillator& o : oscillators) {
            work += std::ceil(0.95 * 0.5 * frame.rate / (std::min(o.from, o.to) * o.scale));
        }
        work *= double(frame.count);
        if (work > kMaxLayerWork) {
            Fail(layer.line, "the layer asks for " + FormatNumber(work) +
                                 " harmonic steps, more than " + FormatNumber(kMaxLayerWork));
        }
        const double each = 1.0 / double(voices);
        for (size_t n = 0; n < frame.count; ++n) {
            double sum = 0;
            for (Oscillator& o : oscillators) sum += o.Next(frame, n);
            out[n] = sum * each;
        }
    }

    const char* const modes[3] = {"lowpass", "highpass", "bandpass"};
    const double q = p.Number("q", 0.7071, 0.1, 40);
    bool filtered = false;
    for (const char* mode : modes) {
        if (!p.Has(mode)) continue;
        const double hz = p.Number(mode, 0, 1, kMaxCutoffHz);
        const FilterMode m = ParseFilterMode(layer.line, mode);
        StateVariableFilter f;
        for (double& v : out) v = f.Process(m, v, hz, q, frame.rate);
        filtered = true;
    }
    if (p.Has("q") && !filtered) Fail(layer.line, "q without a filter");
    p.CheckAllUsed();

    for (size_t n = 0; n < frame.count; ++n) out[n] *= level * env.At(frame.Time(n));
    return out;
}

void ApplyFilter(const SynthLine& line, const Frame& frame, std::vector<double>& signal) {
    Params p(line);
    const FilterMode mode = ParseFilterMode(line.line, line.kind);
    const std::vector<double> hz = p.Pitches("hz", 1, kMaxCutoffHz);
    if (hz.size() != 1) Fail(line.line, "a filter needs one cutoff: hz HZ");
    const std::vector<double> target = p.Pitches("to", 1, kMaxCutoffHz);
    const double sweep = p.Number("sweep", 0, 0, 60);
    if (target.empty() != (sweep == 0)) Fail(line.line, "to and sweep go together");
    const double q = p.Number("q", 0.7071, 0.1, 40);
    p.CheckAllUsed();
    StateVariableFilter f;
    for (size_t n = 0; n < signal.size(); ++n) {
        const double cutoff =
            Glide(hz[0], target.empty() ? hz[0] : target[0], sweep, frame.Time(n));
        signal[n] = f.Process(mode, signal[n], cutoff, q, frame.rate);
    }
}

}  // namespace

double TrackerNoteRateHz(int noteIndex) {
    return 7159090.0 / (2.0 * kPeriodTable[0][noteIndex]);
}

double PitchHz(const std::string& text) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'G') {
        int semitone = kSemitone[text[0] - 'A'];
        size_t at = 1;
        if (at < text.size() && (text[at] == '#' || text[at] == 'b')) {
            semitone += text[at] == '#' ? 1 : -1;
            ++at;
        }
        if (at + 1 == text.size() && text[at] >= '0' && text[at] <= '9') {
            const int midi = (text[at] - '0' + 1) * 12 + semitone;
            return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        }
        throw std::runtime_error("not a pitch: " + text);
    }
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(v)) throw std::runtime_error("not a pitch: " + text);
    return v;
}

SynthesizedSample SynthesizeSample(const SampleSource& source) {
    if (source.layers.empty()) Fail(source.line, "sample " + source.name + " has no layer");
    Frame frame;
    frame.rate = TrackerNoteRateHz(TrackerNoteIndex(source.rateNote));
    // The values rendered (one past a loop: it must equal the loop's first) and the two bytes
    // after a loop, counted before they become a size.
    const double start = source.loops ? std::round(source.loopStartSeconds * frame.rate) : 0;
    const double values =
        source.loops ? start + source.loopBytes + 1 : std::round(source.lengthSeconds * frame.rate);
    if (!(values + 2 <= kMaxSampleValues)) {
        Fail(source.line, "sample " + source.name + " too long: more than " +
                              std::to_string(kMaxSampleValues) + " bytes");
    }
    const size_t loopStart = size_t(start);
    frame.count = size_t(values);
    if (source.loops) {
        frame.loopBytes = source.loopBytes;
        frame.freeze = std::max(0.0, start / frame.rate - kFreezeBeforeLoopSeconds);
    }

    std::vector<double> signal(frame.count, 0.0);
    double retuneCents = 0;
    for (size_t i = 0; i < source.layers.size(); ++i) {
        const std::vector<double> layer = RenderLayer(
            source.layers[i], frame, uint32_t(source.number * 1000 + i + 1), retuneCents);
        for (size_t n = 0; n < frame.count; ++n) signal[n] += layer[n];
    }
    for (const SynthLine& f : source.filters) ApplyFilter(f, frame, signal);

    auto peakOf = [&signal] {
        double peak = 0;
        for (const double v : signal) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    const double raw = peakOf();
    if (raw == 0) Fail(source.line, "sample " + source.name + " is silent");
    for (double& v : signal) v /= raw;
    if (source.drive > 0) {
        const double norm = std::tanh(source.drive);
        for (double& v : signal) v = std::tanh(source.drive * v) / norm;
    }
    if (!source.loops && source.fadeSeconds > 0) {
        const size_t fade =
            size_t(std::min(double(frame.count), std::round(source.fadeSeconds * frame.rate)));
        for (size_t i = 0; i < fade; ++i) {
            const double u = double(i + 1) / double(fade);
            signal[frame.count - fade + i] *= 0.5 * (1 + std::cos(kPi * u));
        }
    }
    const double scale = source.peak * 127.0 / peakOf();

    SynthesizedSample out;
    out.rateHz = frame.rate;
    const size_t played = source.loops ? frame.count - 1 : frame.count;
    out.data.reserve(played + 2);
    for (size_t n = 0; n < played; ++n) {
        out.data.push_back(int8_t(std::lround(signal[n] * scale)));
    }
    if (source.loops) {
        out.data.push_back(out.data[loopStart]);  // the byte the card wraps at
        out.data.push_back(0);                    // overwritten by the loader
        out.loopStart = uint16_t(loopStart);
        out.loopEnd = uint16_t(loopStart + size_t(source.loopBytes) + 1);
        out.seamError = std::fabs(signal[frame.count - 1] - signal[loopStart]) * scale;
        out.retuneCents = retuneCents;
    }
    return out;
}

}  // namespace tools

// Cost of the signal analysis of one granule of one channel, stage by stage,
// and of a whole stereo frame through encoder_encode_frame.  Argument
// "vector": 0 runs the plain paths, 1 the vector paths where the processor
// has them.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "analysis/blockswitch.h"
#include "analysis/filterbank.h"
#include "analysis/mdct.h"
#include "frame/context.h"
#include "frame/driver.h"
#include "frame/encoder.h"

// The benchmark drives the core's internal stages.
using mp3::CPU_ALL;
using mp3::FIFO_SAMPLES;
using mp3::decide_block_type;
using mp3::driver_set_cpu_flags;
using mp3::mdct_granule;
using mp3::polyphase_analysis;

namespace {

// Fields not set below stay zero through the memset.
EncoderConfig config(uint8_t mode) {
    EncoderConfig c;
    memset(&c, 0, sizeof(c));
    c.sample_rate = 44100;
    c.mode = mode;
    c.layer = 3;
    c.bitrate = 128000;
    return c;
}

// Music-like test input: two tones and some noise, interleaved stereo.
std::vector<int16_t> program(int frames) {
    // 2304 is 1152 samples for each of two channels, one frame.
    std::vector<int16_t> v((size_t)frames * 2304);
    uint32_t r = 12345;
    for (size_t i = 0; i < v.size() / 2; ++i) {
        // A linear congruential generator with a fixed seed, wrapping modulo 2^32, so every run
        // measures the same signal.
        r = r * 1664525u + 1013904223u;
        // The top 16 bits, centred and divided by 8, give noise within +-4096. The left channel
        // thus peaks below 9000 + 5000 + 4096 = 18096, which fits int16_t. The right channel
        // subtracts the same noise, so the two differ.
        const double noise = ((int32_t)(r >> 16) - 32768) / 8.0;
        v[2 * i] = (int16_t)lrint(9000 * sin(i * 0.0627) + 5000 * sin(i * 0.31) + noise);
        v[2 * i + 1] = (int16_t)lrint(8000 * sin(i * 0.0711) + 4000 * sin(i * 0.52) - noise);
    }
    return v;
}

// Owns one encoder context for the length of a benchmark. Creation comes before init, which works
// on the context just created, and the destructor frees it when the benchmark function returns.
struct Instance {
    EncoderContext* ctx = nullptr;
    explicit Instance(uint8_t mode) {
        encoder_create(config(mode), &ctx);
        encoder_init(config(mode), ctx);
    }
    ~Instance() { encoder_free(ctx); }
};

// The left channel of one frame at half level: 1152 samples, enough for two granules of 576.
std::vector<int16_t> granule_pcm() {
    std::vector<int16_t> p = program(1);
    std::vector<int16_t> g(1152);
    for (int i = 0; i < 1152; ++i) g[i] = (int16_t)(p[2 * i] / 2);
    return g;
}

// Times the filterbank alone on one granule. The input repeats, while the FIFO and its position
// live in the context and carry over from one iteration to the next.
void BM_Filterbank(benchmark::State& state) {
    Instance inst(3);
    driver_set_cpu_flags(inst.ctx, state.range(0) != 0 ? (uint32_t)CPU_ALL : 0u);
    const std::vector<int16_t> pcm = granule_pcm();
    int32_t out[576];
    for (auto _ : state) {
        polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Filterbank)->ArgName("vector")->Arg(0)->Arg(1);

// Times the MDCT with its alias reduction. The filterbank runs twice before the loop: the first
// granule becomes the subband history and the second the current input, so the transform overlaps
// real signal and not zeros.
void BM_Mdct(benchmark::State& state) {
    Instance inst(3);
    driver_set_cpu_flags(inst.ctx, state.range(1) != 0 ? (uint32_t)CPU_ALL : 0u);
    const std::vector<int16_t> pcm = granule_pcm();
    int32_t sb[576];
    polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data(), sb);
    // Must come before the second filterbank call, which overwrites sb.
    memcpy(inst.ctx->chan_work[0].subband_history, sb, sizeof(sb));
    polyphase_analysis(inst.ctx->dsp, inst.ctx->fifo + FIFO_SAMPLES * 0, &inst.ctx->fifo_pos[0], pcm.data() + 576, sb);
    inst.ctx->chan_state[0].block_type[0] = (int32_t)state.range(0);
    for (auto _ : state) {
        mdct_granule(inst.ctx->dsp, &inst.ctx->chan_work[0], &inst.ctx->chan_state[0], sb, 0);
        // Layer III applies no alias reduction to short blocks (type 2), so those runs time the
        // transform alone.
        if (state.range(0) != 2) inst.ctx->dsp->alias_reduce(inst.ctx->chan_work[0].xr[0]);
        benchmark::DoNotOptimize(inst.ctx->chan_work[0].xr[0]);
    }
}
// The product gives four runs: block types 0 and 2, each with plain and vector paths.
BENCHMARK(BM_Mdct)->ArgNames({"block_type", "vector"})->ArgsProduct({{0, 2}, {0, 1}});

void BM_Decision(benchmark::State& state) {
    Instance inst(3);
    driver_set_cpu_flags(inst.ctx, state.range(0) != 0 ? (uint32_t)CPU_ALL : 0u);
    const std::vector<int16_t> pcm = granule_pcm();
    memcpy(inst.ctx->chan_work[0].pcm_history, pcm.data(), sizeof(int16_t) * 1152);
    inst.ctx->bit_pool = 4096;
    int gr = 0;
    for (auto _ : state) {
        decide_block_type(inst.ctx->dsp, inst.ctx->chan_work[0].pcm_history, &inst.ctx->chan_state[0], gr,
                          inst.ctx->bit_pool);
        // Alternates between granules 0 and 1, so the timing averages over both positions in a
        // frame.
        gr ^= 1;
        benchmark::DoNotOptimize(inst.ctx->chan_state[0].block_type[0]);
    }
}
BENCHMARK(BM_Decision)->ArgName("vector")->Arg(0)->Arg(1);

// A whole frame: analysis of both granules and channels plus every later
// stage as it stands.
void BM_EncodeFrameStereo(benchmark::State& state) {
    Instance inst(0);
    driver_set_cpu_flags(inst.ctx, state.range(0) != 0 ? (uint32_t)CPU_ALL : 0u);
    const int frames = 64;
    const std::vector<int16_t> src = program(frames);
    std::vector<int16_t> buf(2304);
    uint8_t out[8192];
    int f = 0;
    for (auto _ : state) {
        // Keeps the copy out of the measured time. The source wraps after 64 frames, about 1.67 s
        // of audio, so the encoder sees changing input.
        state.PauseTiming();
        memcpy(buf.data(), src.data() + (size_t)2304 * f, sizeof(int16_t) * 2304);
        f = (f + 1) % frames;
        state.ResumeTiming();
        // Set again for every frame, because the call gets len by pointer along with the buffer.
        int32_t len = sizeof(out);
        encoder_encode_frame(inst.ctx, buf.data(), out, &len);
        benchmark::DoNotOptimize(len);
    }
    // Real-time factor: one frame is 1152/44100 s of audio.
    state.counters["x_realtime"] = benchmark::Counter(1152.0 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodeFrameStereo)->ArgName("vector")->Arg(0)->Arg(1);

}  // namespace

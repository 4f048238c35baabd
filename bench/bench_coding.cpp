// Quantization and Huffman coding of one frame: rate_control_frame on a
// prepared spectrum (two channels, joint stereo, 44100 Hz) at 128 and 320
// kbit/s, and for comparison the whole encoder_encode_frame.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "coding/ratecontrol.h"
#include "frame/context.h"
#include "frame/driver.h"

// The benchmark drives the core's internal stages.
using mp3::CPU_ALL;
using mp3::driver_analyse_frame;
using mp3::driver_frame_decisions;
using mp3::driver_rate_control;
using mp3::driver_set_cpu_flags;

namespace {

const double kPi = 3.14159265358979323846;

// Music-like test input: a chord with harmonics over soft noise, different
// left and right.
std::vector<int16_t> test_frames(int frames) {
    std::vector<int16_t> pcm((size_t)frames * 2304);
    uint32_t x = 1;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = (double)i / 44100;
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += (0.2 / h) * (sin(2 * kPi * 220 * h * t) + sin(2 * kPi * 277.2 * h * t));
        x = x * 1664525u + 1013904223u;
        const double n = ((int32_t)(x >> 16) - 32768) / 32768.0 * 0.03;
        pcm[2 * i] = (int16_t)lrint((v + n) * 12000);
        pcm[2 * i + 1] = (int16_t)lrint((0.7 * v - n) * 12000);
    }
    return pcm;
}

// An instance that has encoded a few frames (bit pool and block states as in
// a running stream), with the next frame analysed and decided up to the
// point where the driver calls rate_control_frame.
struct Prepared {
    EncoderContext* ctx = nullptr;
    int32_t xr[2][2][576];
    int32_t bit_pool, share[2];

    explicit Prepared(uint32_t bitrate) {
        EncoderConfig c = {};
        c.sample_rate = 44100;
        c.mode = 1;
        c.layer = 3;
        c.bitrate = bitrate;
        encoder_create(c, &ctx);
        encoder_init(c, ctx);
        std::vector<int16_t> pcm = test_frames(9);
        uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
        for (int f = 0; f < 8; ++f) {
            int32_t len = sizeof(out);
            encoder_encode_frame(ctx, pcm.data() + (size_t)f * 2304, out, &len);
        }
        analyse(pcm.data() + (size_t)8 * 2304);
        decide();
        memcpy(xr[0], ctx->chan_work[0].xr, sizeof(xr[0]));
        memcpy(xr[1], ctx->chan_work[1].xr, sizeof(xr[1]));
        bit_pool = ctx->bit_pool;
        share[0] = ctx->channel_share[0];
        share[1] = ctx->channel_share[1];
    }
    ~Prepared() { encoder_free(ctx); }

    // The driver's analysis of one frame, then its frame decisions and rescaling.
    void analyse(const int16_t* samples) { driver_analyse_frame(ctx, samples); }
    void decide() { driver_frame_decisions(ctx); }

    void restore() {
        memcpy(ctx->chan_work[0].xr, xr[0], sizeof(xr[0]));
        memcpy(ctx->chan_work[1].xr, xr[1], sizeof(xr[1]));
        ctx->bit_pool = bit_pool;
        ctx->channel_share[0] = share[0];
        ctx->channel_share[1] = share[1];
    }
};

// Arguments: bitrate, vector kernels (1) or plain kernels (0).
void BM_RateControlFrame(benchmark::State& state) {
    Prepared p((uint32_t)state.range(0));
    driver_set_cpu_flags(p.ctx, state.range(1) != 0 ? (uint32_t)CPU_ALL : 0u);
    for (auto _ : state) {
        p.restore();
        driver_rate_control(p.ctx);
        benchmark::DoNotOptimize(p.ctx->frame_bits);
    }
    state.counters["frame_bits"] = p.ctx->frame_bits;
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RateControlFrame)
    ->Args({128000, 0})
    ->Args({128000, 1})
    ->Args({320000, 0})
    ->Args({320000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_EncodeFrame(benchmark::State& state) {
    EncoderConfig c = {};
    c.sample_rate = 44100;
    c.mode = 1;
    c.layer = 3;
    c.bitrate = (uint32_t)state.range(0);
    EncoderContext* ctx = nullptr;
    encoder_create(c, &ctx);
    encoder_init(c, ctx);
    const std::vector<int16_t> pcm = test_frames(64);
    std::vector<int16_t> frame(2304);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    size_t f = 0;
    for (auto _ : state) {
        memcpy(frame.data(), pcm.data() + (f++ % 64) * 2304, 2304 * sizeof(int16_t));
        int32_t len = sizeof(out);
        encoder_encode_frame(ctx, frame.data(), out, &len);
        benchmark::DoNotOptimize(len);
    }
    state.counters["realtime"] =
        benchmark::Counter((double)state.iterations() * 1152 / 44100, benchmark::Counter::kIsRate);
    encoder_free(ctx);
}
BENCHMARK(BM_EncodeFrame)->Arg(128000)->Arg(320000)->Unit(benchmark::kMicrosecond);

}  // namespace

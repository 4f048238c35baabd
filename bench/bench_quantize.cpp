// One granule's global gain search (quantization and Huffman counting at
// every trial) and one Huffman count alone, on a music-like long-block
// spectrum (44100 Hz, all bands coded) and on a short-block one.
#include <benchmark/benchmark.h>
#include <string.h>

#include "base/fixedpoint.h"
#include "coding/huffman.h"
#include "coding/quantize.h"
#include "coding/scalefactor.h"
#include "coding/tables.h"
#include "frame/context.h"
#include "frame/driver.h"

// The benchmark drives the core's internal stages.
using mp3::ChannelState;
using mp3::CPU_ALL;
using mp3::GranuleBlock;
using mp3::GranuleInfo;
using mp3::LONG_BANDS;
using mp3::SHORT_BANDS;
using mp3::choose_region_counts;
using mp3::count_bigvalue_bits;
using mp3::driver_set_cpu_flags;
using mp3::estimate_channel_scalefactors;
using mp3::granule_block;
using mp3::log2_q;
using mp3::max_abs32;
using mp3::mul_q31;
using mp3::partition_spectrum;
using mp3::pow34;
using mp3::pow34_block;
using mp3::quantize_granule;
using mp3::search_global_gain;
using mp3::sfb_long_table;
using mp3::sfb_short_table;

namespace {

struct Granule {
    EncoderContext* ctx = nullptr;
    int32_t spectrum[576];
    int32_t estimate = 0;

    Granule(int block_type, int32_t budget) {
        EncoderConfig c = {};
        c.sample_rate = 44100;
        c.mode = 0;
        c.layer = 3;
        c.bitrate = 128000;
        encoder_create(c, &ctx);
        encoder_init(c, ctx);
        ChannelState* cs = &ctx->chan_state[0];
        for (int gr = 0; gr < 2; ++gr) {
            cs->block_type[gr] = block_type;
            cs->window_switching_flag[gr] = block_type != 0;
            cs->mixed_block_flag[gr] = 0;
            cs->sfb_table[gr] = block_type == 2 ? sfb_short_table[0] : sfb_long_table[0];
            cs->sfb_bands[gr] = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
            ctx->granules[0][gr].sfb_count = block_type == 2 ? SHORT_BANDS : LONG_BANDS;
        }
        // Harmonic peaks over a noise floor falling by about 40 dB to the top.
        uint32_t x = 12345;
        for (int k = 0; k < 576; ++k) {
            x = x * 1664525u + 1013904223u;
            const int32_t floor_level = (1 << 22) / (1 + k / 12);
            int32_t v = (int32_t)(x >> 8) % floor_level;
            if (k % 23 == 5 && k < 300) v = (1 << 25) / (1 + k / 40);
            spectrum[k] = (x & 1) ? -v : v;
        }
        memcpy(ctx->chan_work[0].xr[0], spectrum, sizeof(spectrum));
        memcpy(ctx->chan_work[0].xr[1], spectrum, sizeof(spectrum));
        estimate_channel_scalefactors(ctx->dsp, ctx->granules[0], &ctx->chan_state[0], &ctx->chan_work[0]);
        GranuleInfo* gi = &ctx->granules[0][0];
        gi->bit_budget = budget;
        gi->slen1 = 4;
        gi->slen2 = 3;
        gi->scalefac_compress = 15;
        // The rate control's first estimate from the peak of the coded part.
        const int32_t peak = max_abs32(spectrum, 576);
        estimate = (mul_q31(log2_q(mul_q31(pow34(peak >> 2), 0x40020) << 6), 0x55555555) + 0x0A000000) >> 23;
    }
    ~Granule() { encoder_free(ctx); }
    GranuleInfo* gi() { return &ctx->granules[0][0]; }
    GranuleBlock block() const {
        return granule_block(&ctx->chan_state[0], 0, sfb_long_table[ctx->sampling_frequency]);
    }
};

// Arguments: block type, bit budget, vector kernels (1) or plain kernels (0).
void BM_SearchGlobalGain(benchmark::State& state) {
    Granule g((int)state.range(0), (int32_t)state.range(1));
    driver_set_cpu_flags(g.ctx, state.range(2) != 0 ? (uint32_t)CPU_ALL : 0u);
    for (auto _ : state) {
        memcpy(g.ctx->chan_work[0].xr[0], g.spectrum, sizeof(g.spectrum));
        g.gi()->global_gain = g.estimate;
        search_global_gain(g.ctx->dsp, g.gi(), g.block(), g.ctx->xr_pow);
        benchmark::DoNotOptimize(g.gi()->huff_bits);
    }
    state.counters["gain"] = g.gi()->global_gain;
    state.counters["bits"] = g.gi()->huff_bits;
    state.counters["big_values"] = g.gi()->big_values;
}
BENCHMARK(BM_SearchGlobalGain)
    ->Args({0, 1500, 0})
    ->Args({0, 1500, 1})
    ->Args({0, 700, 0})
    ->Args({0, 700, 1})
    ->Args({2, 1500, 0})
    ->Args({2, 1500, 1});

// The Huffman count of one trial (partition, regions, table choice).
void BM_CountHuffmanBits(benchmark::State& state) {
    Granule g((int)state.range(0), (int32_t)state.range(1));
    g.gi()->global_gain = g.estimate;
    search_global_gain(g.ctx->dsp, g.gi(), g.block(), g.ctx->xr_pow);
    for (auto _ : state) {
        partition_spectrum(g.gi(), g.block());
        choose_region_counts(g.gi(), g.block());
        benchmark::DoNotOptimize(count_bigvalue_bits(g.gi(), g.block()) + g.gi()->huff_bits);
    }
    state.counters["big_values"] = g.gi()->big_values;
}
BENCHMARK(BM_CountHuffmanBits)->Args({0, 1500})->Args({2, 1500});

// One trial quantization alone (3/4 powers already in xr_pow).
void BM_QuantizeGranule(benchmark::State& state) {
    Granule g(0, 1500);
    pow34_block(g.spectrum, g.ctx->xr_pow, 576);
    const int32_t exponents[LONG_BANDS] = {0};
    g.gi()->global_gain = g.estimate;
    for (auto _ : state) benchmark::DoNotOptimize(quantize_granule(g.gi(), g.block(), g.ctx->xr_pow, exponents));
}
BENCHMARK(BM_QuantizeGranule);

}  // namespace

// Header and side information, main data and the reservoir account, driven
// through assemble_frame with granules set up by the test.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "frame/context.h"
#include "frame/frame.h"
#include "support/stream.h"

// The tests drive the core's internal stages.
using mp3::GranuleInfo;
using mp3::assemble_frame;
using mp3::bw_attach;
using mp3::bw_flush;
using mp3::finish_output_bytes;
using mp3::finish_stream;
using mp3::write_main_data;

namespace {

// Owns a configured encoder and an output buffer. The reservoir state stays in ctx from one
// assemble call to the next, so the order of frames within a test decides the expected sizes.
struct Fixture {
    EncoderContext* ctx = nullptr;
    std::vector<uint8_t> out = std::vector<uint8_t>(4096);
    Fixture(uint32_t rate, uint8_t mode, uint32_t bitrate) {
        EncoderConfig c = make_config(rate, mode, bitrate);
        // EXPECT is used because the ASSERT macros return from the function, which does not
        // compile in a constructor.
        EXPECT_EQ(encoder_create(c, &ctx), ENCODER_OK);
        EXPECT_EQ(encoder_init(c, ctx), ENCODER_OK);
    }
    ~Fixture() { encoder_free(ctx); }

    // Every granule: all-zero spectrum and scalefactors, no scfsi, long blocks.
    void silent_granules() {
        ctx->frame_bits = 0;
        for (int ch = 0; ch < ctx->channels; ++ch) {
            for (int gr = 0; gr < 2; ++gr) {
                GranuleInfo* gi = &ctx->granules[ch][gr];
                // ix points to the granule's spectrum buffer. It is kept across the memset, which
                // would otherwise null it before the spectrum is cleared through it.
                int32_t* ix = gi->ix;
                memset(gi, 0, sizeof(*gi));
                gi->ix = ix;
                memset(ix, 0, sizeof(int32_t) * 576);
                gi->scalefac_compress = 15;
                gi->slen1 = 4;
                gi->slen2 = 3;
                gi->zero_pairs = 288;
                // With long blocks, 11 scalefactor bands take slen1 bits and 10 take slen2: 11 * 4
                // + 10 * 3 = 74. The spectrum is all zero pairs and adds no bits, so both lengths
                // are equal.
                gi->part2_bits = gi->part2_3_length = 74;
                ctx->frame_bits += 74;
            }
        }
        ctx->stuffing_bits = 0;
    }

    // One frame whose main data is exactly `bytes` long; returns the output.
    std::vector<uint8_t> frame_with_main_bytes(int32_t bytes) {
        silent_granules();
        // Stuffing makes up the difference. Two channels give 4 * 74 = 296 bits, so 50 bytes need
        // 400 - 296 = 104 stuffing bits. A target below the granules' own bits would make this
        // negative.
        ctx->stuffing_bits = bytes * 8 - ctx->frame_bits;
        return assemble();
    }

    std::vector<uint8_t> assemble() {
        // Attaching again starts at the front of out, so each call returns just the bytes it
        // produced itself.
        bw_attach(ctx->out_writer, out.data(), (int32_t)out.size());
        assemble_frame(ctx);
        int32_t bits = 0;
        bw_flush(ctx->out_writer, &bits);
        return std::vector<uint8_t>(out.begin(), out.begin() + (bits >> 3));
    }
};

TEST(FrameHeader, Bytes) {
    {
        Fixture f(44100, 0, 128000);
        std::vector<uint8_t> o = f.frame_with_main_bytes(50);
        ASSERT_GE(o.size(), 4u);
        EXPECT_EQ(o[0], 0xFF);
        EXPECT_EQ(o[1], 0xFB);
        // The high four bits are the bitrate index, 9 for 128 kbit/s, and the next two the sample
        // rate index, 0 for 44100 Hz.
        EXPECT_EQ(o[2], 0x90);
        EXPECT_EQ(o[3], 0x00);
        EXPECT_EQ(o.size(), 36u + 50u);
    }
    {
        Fixture f(44100, 1, 128000);
        f.ctx->mode_extension = 2;
        std::vector<uint8_t> o = f.frame_with_main_bytes(50);
        EXPECT_EQ(o[2], 0x90);
        // Mode 1 in the top two bits and mode extension 2 in the next two give 0110 0000.
        EXPECT_EQ(o[3], 0x60);
    }
    {
        Fixture f(48000, 3, 64000);
        std::vector<uint8_t> o = f.frame_with_main_bytes(20);
        EXPECT_EQ(o[0], 0xFF);
        EXPECT_EQ(o[1], 0xFB);
        // Bitrate index 5 is 64 kbit/s and sample rate index 1 is 48000 Hz: 0101 01 00.
        EXPECT_EQ(o[2], 0x54);
        EXPECT_EQ(o[3], 0xC0);
        EXPECT_EQ(o.size(), 21u + 20u);  // 17 bytes of side information
    }
}

TEST(FrameHeader, SideInformationFieldsAndWriteBack) {
    Fixture f(44100, 0, 128000);
    f.silent_granules();
    GranuleInfo* g00 = &f.ctx->granules[0][0];
    GranuleInfo* g10 = &f.ctx->granules[1][0];
    // Gains are held relative to 210 until the side information is written, which adds the offset
    // and stores the result back: 0 becomes 210 and -210 becomes 0. Negative region counts are
    // raised to 0 in the same way.
    g00->global_gain = 0;
    g10->global_gain = -210;
    g00->region1_count = -1;
    g00->region0_count = -3;
    // A window-switching granule: region counts neither written nor changed.
    f.ctx->chan_state[1].window_switching_flag[1] = 1;
    f.ctx->chan_state[1].block_type[1] = 3;
    f.ctx->granules[1][1].region1_count = -1;
    f.ctx->granules[1][1].subblock_gain[2] = 5;
    f.ctx->stuffing_bits = 60 * 8 - f.ctx->frame_bits;
    std::vector<uint8_t> o = f.assemble();
    EXPECT_EQ(g00->global_gain, 210);
    EXPECT_EQ(g10->global_gain, 0);
    EXPECT_EQ(g00->region1_count, 0);
    EXPECT_EQ(g00->region0_count, 0);
    EXPECT_EQ(f.ctx->granules[1][1].region1_count, -1);
    EXPECT_EQ(f.ctx->granules[1][1].subblock_gain[2], 0);
    std::string err;
    std::vector<ParsedFrame> frames = parse_frames(o, &err);
    ASSERT_EQ(frames.size(), 0u);  // the frame is not complete yet: only 96 bytes
    // Read the fields directly: main_data_begin 0 first, gains 210 and 0.
    f.ctx->frame_space_left = 0;
    std::vector<uint8_t> padded = o;
    // Zero bytes bring the 96 bytes up to the 417 of a whole frame, which the parser needs before
    // it reports one.
    padded.resize(417);
    frames = parse_frames(padded, &err);
    ASSERT_EQ(frames.size(), 1u) << err;
    EXPECT_EQ(frames[0].main_data_begin, 0);
    EXPECT_EQ(frames[0].gr[0][0].global_gain, 210);
    EXPECT_EQ(frames[0].gr[0][1].global_gain, 0);
    EXPECT_EQ(frames[0].gr[1][1].window_switching_flag, 1);
    EXPECT_EQ(frames[0].gr[1][1].block_type, 3);
    EXPECT_EQ(frames[0].gr[0][0].part2_3_length, 74);
}

TEST(Reservoir, FullFramesEachCarryTheirOwnData) {
    Fixture f(44100, 0, 128000);
    for (int i = 0; i < 5; ++i) {
        // 381 bytes fill the main data area exactly, so nothing is carried over and each call
        // gives one whole frame.
        std::vector<uint8_t> o = f.frame_with_main_bytes(381);
        EXPECT_EQ(o.size(), 417u);
        EXPECT_EQ(o[0], 0xFF);
        EXPECT_EQ(f.ctx->main_data_begin, 0);
    }
}

TEST(Reservoir, DataRunsAheadOfHeaders) {
    Fixture f(44100, 0, 128000);
    EXPECT_EQ(f.frame_with_main_bytes(100).size(), 136u);
    // The frame has room for 381 bytes and 100 are used, so the next frame's data may begin 281
    // bytes before its header.
    EXPECT_EQ(f.ctx->main_data_begin, 281);
    EXPECT_EQ(f.ctx->frame_space_left, 281);
    std::vector<uint8_t> o = f.frame_with_main_bytes(200);
    // The 200 bytes still fit in the 281 left in the first frame. The second header is held back
    // until that space is full.
    EXPECT_EQ(o.size(), 200u);  // no header in this call
    EXPECT_EQ(f.ctx->frame_space_left, 81);
    EXPECT_EQ(f.ctx->main_avail_total, 762);
    EXPECT_EQ(f.ctx->main_used_total, 300);
    // Two areas less the data used: 762 - 300 = 462.
    EXPECT_EQ(f.ctx->main_data_begin, 462);
    // 300 bytes would leave 543 in the reservoir: 32 are stuffed, and the
    // 332 bytes fill the first frame (81), then follow the second header.
    o = f.frame_with_main_bytes(300);
    // main_data_begin is a 9-bit field, so 511 is the most the reservoir can hold: 462 + 381 - 332
    // = 511.
    EXPECT_EQ(f.ctx->main_data_begin, 511);
    EXPECT_EQ(o.size(), 332u + 36u);
    EXPECT_EQ(o[81], 0xFF);
    EXPECT_EQ(o[82], 0xFB);
}

TEST(Reservoir, SilenceStuffsWhatTheReservoirCannotCarry) {
    Fixture f(44100, 0, 128000);
    f.silent_granules();
    // Silence takes 296 bits, 37 bytes, which leaves 381 - 37 = 344 in the reservoir.
    EXPECT_EQ(f.assemble().size(), 36u + 37u);
    EXPECT_EQ(f.ctx->main_data_begin, 344);
    f.silent_granules();
    // 344 + 381 - 37 = 688 is 177 over the limit of 511, and that excess is stuffed. The 214 bytes
    // fit in the first frame, leaving 130 there, so no header comes out.
    EXPECT_EQ(f.assemble().size(), 37u + 177u);
    EXPECT_EQ(f.ctx->main_data_begin, 511);
    EXPECT_EQ(f.ctx->bit_pool, 4096);
    for (int i = 0; i < 4; ++i) {
        // Cleared so that the check below proves each frame sets the pool anew.
        f.ctx->bit_pool = 0;
        f.silent_granules();
        std::vector<uint8_t> o = f.assemble();
        // With the reservoir full, each frame must use its whole area: 37 bytes of data and 344 of
        // stuffing. These 381 bytes cross the 130 left in the open frame, so one header of 36
        // falls among them.
        EXPECT_EQ(o.size(), 37u + 344u + 36u) << i;
        EXPECT_EQ(f.ctx->main_data_begin, 511);
        EXPECT_EQ(f.ctx->bit_pool, 4096);
    }
}

TEST(Reservoir, PadToWholeBytes) {
    Fixture f(44100, 0, 128000);
    f.silent_granules();
    f.ctx->stuffing_bits = 1001 - f.ctx->frame_bits;
    f.assemble();
    // 1001 bits are 125 bytes and one bit, counted as 126.
    EXPECT_EQ(f.ctx->main_used_total, 126);
}

TEST(Reservoir, OverrunIsReportedAndNeverWrittenNegative) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Node's file layer cannot redirect standard output";
#endif
    Fixture f(44100, 0, 128000);
    testing::internal::CaptureStdout();
    f.frame_with_main_bytes(390);  // 9 bytes more than the area
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error !!\n");
    EXPECT_EQ(f.ctx->main_data_begin, -9);
    f.frame_with_main_bytes(10);
    std::vector<uint8_t> all(f.out.begin(), f.out.begin() + 4);
    // The side information written after the overrun carries 0, not -9.
    uint8_t* slot = f.ctx->side_ring[1];
    // After the 4 header bytes, main_data_begin takes all of byte 4 and the top bit of byte 5.
    EXPECT_EQ(slot[4], 0);
    EXPECT_EQ(slot[5] & 0x80, 0);
}

TEST(Reservoir, ScfsiGroupsOfGranuleOne) {
    Fixture f(44100, 3, 128000);
    f.silent_granules();
    int32_t bits = 0;
    for (int g = 0; g < 2; ++g) {
        // The flags are set in both granules, but granule 0 has nothing earlier to share and must
        // still write all its scalefactors.
        f.ctx->granules[0][g].scfsi[0] = f.ctx->granules[0][g].scfsi[1] = 1;
    }
    f.ctx->granules[0][1].part2_bits = f.ctx->granules[0][1].part2_3_length = 30;
    uint8_t stage[1500];
    bw_attach(f.ctx->main_writer, stage, sizeof(stage));
    write_main_data(f.ctx);
    bw_flush(f.ctx->main_writer, &bits);
    // Groups 0 and 1 cover the first 11 bands, at 4 bits each. Granule 1 leaves out those 44 bits
    // and writes 74 - 44 = 30.
    EXPECT_EQ(bits, 74 + 30);
}

TEST(Finish, CompletesFramesAndEmptiesTheRing) {
    Fixture f(44100, 0, 128000);
    std::vector<uint8_t> s = f.frame_with_main_bytes(100);
    std::vector<uint8_t> o = f.frame_with_main_bytes(100);
    s.insert(s.end(), o.begin(), o.end());
    // The second frame's 100 bytes grew to 151 by the reservoir limit.
    EXPECT_EQ(f.ctx->frame_space_left, 130);
    // Asked before finish_stream, while the frames are still open: 130 bytes fill up the first,
    // and the second is due in full, since all its data already lies in the first.
    EXPECT_EQ(finish_output_bytes(f.ctx), 130 + 417);
    bw_attach(f.ctx->out_writer, f.out.data(), (int32_t)f.out.size());
    finish_stream(f.ctx);
    int32_t bits = 0;
    bw_flush(f.ctx->out_writer, &bits);
    s.insert(s.end(), f.out.begin(), f.out.begin() + (bits >> 3));
    // 136 + 151 bytes from the two calls and 547 from finishing make 834, two whole frames.
    EXPECT_EQ(s.size(), 2u * 417u);
    std::string err;
    EXPECT_EQ(parse_frames(s, &err).size(), 2u);
    EXPECT_TRUE(err.empty()) << err;
    // Equal read and write positions mean that no side information is still waiting for its place
    // in the stream.
    EXPECT_EQ(f.ctx->side_read, f.ctx->side_write);
}

}  // namespace

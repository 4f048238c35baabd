// Whole streams through the object: PCM cut into input buffers of random
// sizes gives, byte for byte, what the core gives for the same PCM; with the
// drain the stream is complete.  Each stream is also written to a file
// (dmo_stream_<name>.mp3 with a .txt of its parameters) that
// check_dmo_streams.sh decodes with ffmpeg and mpg123 after this program.
#include <cstdio>
#include <random>
#include <string>

#include "dmo_test_util.h"
#include "support/stream.h"

using namespace dmotest;

namespace {

// name serves both as the test's suffix and as part of the output file names, so it must be unique
// and made of letters, digits or underscores. seed drives the PCM as well as the buffer sizes, so
// a case keeps its input between runs.
struct StreamCase {
    const char* name;
    DWORD rate;
    WORD channels;
    DWORD kbps;
    BYTE vbr;
    size_t samples;  // per channel
    uint32_t seed;
};

// The core alone: every whole frame, without completing the stream.
std::vector<uint8_t> core_frames(const EncoderConfig& cfg, const std::vector<int16_t>& pcm, int channels) {
    std::vector<uint8_t> s;
    EncoderContext* enc = nullptr;
    EXPECT_EQ(encoder_create(cfg, &enc), ENCODER_OK);
    EXPECT_EQ(encoder_init(cfg, enc), ENCODER_OK);
    // Counts 16-bit values, not bytes, over both channels: 2304 for a stereo frame of 1152
    // samples.
    const size_t per = ENCODER_FRAME_SAMPLES * channels;
    std::vector<int16_t> frame(per);
    uint8_t out[ENCODER_MAX_OUTPUT_BYTES];
    // The loop ends at the last whole frame and leaves out the tail, because the object also holds
    // a partial frame back until it is drained. For stereo44 that is 60 frames, with 777 samples
    // per channel left.
    for (size_t at = 0; at + per <= pcm.size(); at += per) {
        std::copy(pcm.begin() + at, pcm.begin() + at + per, frame.begin());
        // len goes in as the capacity and comes back as the number of bytes written, so it must be
        // set again for each frame.
        int32_t len = sizeof(out);
        EXPECT_EQ(encoder_encode_frame(enc, frame.data(), out, &len), ENCODER_OK);
        s.insert(s.end(), out, out + len);
    }
    encoder_free(enc);
    return s;
}

// Returns void so that ASSERT_NE can be used; a failed open ends this function but not the calling
// test. Binary mode keeps newline translation from altering the MP3 bytes.
void write_file(const std::string& path, const void* p, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(p, 1, n, f), n);
    std::fclose(f);
}

class DmoStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DmoStream, RandomBuffersEqualTheCore) {
    const StreamCase c = GetParam();
    std::vector<int16_t> pcm = test_pcm(c.samples, c.channels, c.seed);
    const EncoderConfig cfg = make_config(c.rate, c.channels == 1 ? 3 : 0, c.kbps * 1000, c.vbr);
    // Rounds up so that a partial last frame counts: 60 * 1152 + 777 samples give 61. encode_pcm
    // gets this count for the complete stream, while core_frames stops at 60.
    const int frames = static_cast<int>((c.samples + ENCODER_FRAME_SAMPLES - 1) / ENCODER_FRAME_SAMPLES);
    const std::vector<uint8_t> want_frames = core_frames(cfg, pcm, c.channels);
    const std::vector<uint8_t> want_all = encode_pcm(cfg, pcm, frames, true);

    Encoder e;
    {
        // The settings go in before the first allocation, since a running configuration does not
        // pick up a new bitrate.
        IVrtMP3Encoder* s = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
        ASSERT_EQ(s->SetBitrate(c.kbps), S_OK);
        ASSERT_EQ(s->SetEncodingType(c.vbr), S_OK);
        s->Release();
    }
    e.set_types(c.rate, c.channels);
    // The host's usual opening: a discontinuity before any input.
    ASSERT_EQ(e->Discontinuity(0), S_OK);

    std::mt19937 rng(c.seed);
    // Sizes may be odd and so split a 16-bit sample between two buffers. At up to 20000 bytes, one
    // stereo buffer can also hold four whole frames of 4608 bytes.
    std::uniform_int_distribution<DWORD> size(1, 20000);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(pcm.data());
    const size_t total = pcm.size() * 2;
    std::vector<uint8_t> got;
    size_t at = 0;
    REFERENCE_TIME ts = 0;
    int buffers = 0;
    // Each frame carries the time of its first sample: the time of the
    // buffer it begins in plus the samples before it there.
    const size_t bytes_per_sample = 2u * c.channels;
    const size_t frame_bytes = ENCODER_FRAME_SAMPLES * bytes_per_sample;
    std::vector<std::pair<size_t, REFERENCE_TIME>> starts;  // buffer start byte, time
    size_t frame_at = 0;
    // Searches back from the newest buffer for the one that contains byte pos; the first entry
    // starts at 0, so the search ends. At 44100 Hz stereo, byte 4608 of a buffer timed 10 is 1152
    // samples in, which gives 10 + 261224. The multiplication is done in 64 bits and before the
    // division.
    auto frame_time = [&](size_t pos) {
        size_t k = starts.size() - 1;
        while (starts[k].first > pos) --k;
        return starts[k].second +
               static_cast<REFERENCE_TIME>((pos - starts[k].first) / bytes_per_sample) * 10000000 / c.rate;
    };
    while (at < total) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(size(rng), total - at));
        TestBuffer in(bytes + at, n);
        // Buffer times advance by just 1 microsecond, far less than most buffers last. Expected
        // times thus depend on which buffer a frame begins in, and a clock that merely ran on from
        // the first buffer would fail.
        ts += 10;
        starts.emplace_back(at, ts);
        ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME, ts, 0), S_OK);
        for (;;) {
            OutputCall o = process_output(e.dmo);
            ASSERT_EQ(o.hr, S_OK);
            // A call that merely stores the tail returns no TIME flag, so frame_at moves on once
            // per encoded frame.
            if (o.status & DMO_OUTPUT_DATA_BUFFERF_TIME) {
                EXPECT_EQ(o.ts, frame_time(frame_at)) << "frame at byte " << frame_at;
                frame_at += frame_bytes;
            }
            got.insert(got.end(), o.bytes.begin(), o.bytes.end());
            if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
        }
        // in is destroyed at the end of this pass, so a reference still held by the object would
        // dangle.
        ASSERT_EQ(in.refs(), 0) << "every buffer is released once used up";
        at += n;
        ++buffers;
    }
    // The shortest case, mono32, has 92162 bytes, which needs at least five buffers of up to
    // 20000.
    EXPECT_GT(buffers, 3);
    EXPECT_EQ(got.size(), want_frames.size());
    EXPECT_TRUE(got == want_frames) << "the object's bytes up to the drain equal the core's";

    ASSERT_EQ(e->Discontinuity(0), S_OK);
    for (;;) {
        OutputCall o = process_output(e.dmo);
        ASSERT_EQ(o.hr, S_OK);
        got.insert(got.end(), o.bytes.begin(), o.bytes.end());
        if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    EXPECT_EQ(got.size(), want_all.size());
    EXPECT_TRUE(got == want_all) << "the drained stream equals the core's complete stream";
    std::string err;
    std::vector<ParsedFrame> parsed = parse_frames(got, &err);
    EXPECT_TRUE(err.empty()) << err;
    // The argument is the padding that fills the last frame, 375 samples for stereo44. It decides
    // how many further frames of zeros are needed to bring out the delayed end.
    const int flush = encoder_flush_frames(static_cast<int32_t>(frames * ENCODER_FRAME_SAMPLES - c.samples));
    EXPECT_EQ(parsed.size(), static_cast<size_t>(frames + flush));

    const std::string base = std::string("dmo_stream_") + c.name;
    write_file(base + ".mp3", got.data(), got.size());
    // The fields are channels, rate, input samples per channel, and the samples per channel in the
    // encoded frames, padding and flush frames included.
    const std::string info = std::to_string(c.channels) + " " + std::to_string(c.rate) + " " +
                             std::to_string(c.samples) + " " + std::to_string((frames + flush) * 1152) + "\n";
    write_file(base + ".txt", info.data(), info.size());
}

// The tails of 777, 1, 1151 and 576 samples range from a single sample to one short of a full
// frame.
INSTANTIATE_TEST_SUITE_P(Streams, DmoStream,
                         ::testing::Values(StreamCase{"stereo44", 44100, 2, 128, 0, 1152 * 60 + 777, 1},
                                           StreamCase{"mono32", 32000, 1, 64, 0, 1152 * 40 + 1, 2},
                                           StreamCase{"stereo48vbr", 48000, 2, 192, 1, 1152 * 50 + 1151, 3},
                                           StreamCase{"stereo32hi", 32000, 2, 320, 0, 1152 * 30 + 576, 4}),
                         [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

}  // namespace

// Seeking in VBR and ABR files: a file that starts with the Xing frame (frame
// and byte counts, seek table, delay and padding) seeks to the right place
// in ffmpeg (-ss) and mpg123 (-k): the samples decoded after the seek equal
// the same span of the full decode.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream/infotag.h"
#include "ratemode_fixture.h"
#include "support/decode.h"

// The tests drive the core's internal stages.
using mp3::FrameIndex;
using mp3::InfoFrameParams;
using mp3::build_info_frame;

namespace {

// The file: the Xing frame, then the stream.
std::vector<uint8_t> file_with_xing(const std::vector<uint8_t>& stream, int64_t frames, int64_t samples) {
    FrameIndex index;
    index.feed(stream.data(), stream.size());
    InfoFrameParams p;
    memcpy(p.stream_header, index.first_header(), 4);
    p.stream_header[2] = (uint8_t)((9 << 4) | (p.stream_header[2] & 0x0f));  // a frame large enough for the tag
    p.vbr = true;
    p.method = mp3::kInfoVbr;
    p.bitrate_kbps = index.min_bitrate_kbps();
    p.delay = ENCODER_DELAY_SAMPLES;
    p.padding = (int)(frames * ENCODER_FRAME_SAMPLES - ENCODER_DELAY_SAMPLES - samples);
    p.encoder = "mp3enc";
    std::vector<uint8_t> f = build_info_frame(p, index);
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

std::vector<int16_t> run_pcm(const std::string& cmd) {
    std::vector<int16_t> pcm;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return pcm;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, p)) > 0) pcm.insert(pcm.end(), buf, buf + n);
    pclose(p);
    return pcm;
}

bool have(const char* tool) {
#ifdef __EMSCRIPTEN__
    (void)tool;
    return false;  // WebAssembly under Node starts no other programs
#endif
    return system((std::string(tool) + " --version >/dev/null 2>&1 || " + tool + " -version >/dev/null 2>&1").c_str()) == 0;
}

// A decoder that starts at a seek point lacks the reservoir bytes and the
// overlap of the frames before it: its first frames of output (up to four)
// may differ, and so may the last ones of a span cut by frame count.  The
// largest difference between the rest of `part` and `full` from sample
// `at` (per channel) on; -1 when the span does not fit.  A seek to the
// wrong frame differs by far more than the last bit of a decoder's
// rounding.
int max_difference(const std::vector<int16_t>& full, const std::vector<int16_t>& part, int nch, long at) {
    const size_t skip = (size_t)4 * 1152 * (size_t)nch;
    const size_t start = (size_t)at * (size_t)nch + skip;
    if (at < 0 || part.size() <= 2 * skip || start + part.size() - 2 * skip > full.size()) return -1;
    int worst = 0;
    for (size_t i = skip; i < part.size() - skip; ++i) {
        const int d = abs((int)full[(size_t)at * (size_t)nch + i] - (int)part[i]);
        if (d > worst) worst = d;
    }
    return worst;
}

TEST(Seek, FfmpegAndMpg123LandWhereTheFullDecodeHasTheSpan) {
    const bool ffmpeg = have("ffmpeg"), mpg123 = have("mpg123");
    if (!ffmpeg && !mpg123) GTEST_SKIP() << "neither ffmpeg nor mpg123 here";
    const RateCase cases[] = {{44100, 1, ENCODER_RATE_VBR, 4}, {48000, 3, ENCODER_RATE_VBR, 0},
                              {44100, 1, ENCODER_RATE_ABR, 128}, {32000, 1, ENCODER_RATE_ABR, 192}};
    for (const RateCase& c : cases) {
        const int nch = c.mode == 3 ? 1 : 2;
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, mode " + std::to_string(c.mode) + ", value " + std::to_string(c.value));
        const std::vector<int16_t> pcm = ratemode_signal(nch, c.rate, 6);
        int64_t frames = 0;
        const std::vector<uint8_t> stream = ratemode_encode(c, pcm, &frames);
        ASSERT_FALSE(stream.empty());
        const std::string path = write_temp_file(file_with_xing(stream, frames, (int64_t)(pcm.size() / (size_t)nch)), ".mp3");
        if (ffmpeg) {
            const std::string base = "ffmpeg -nostdin -hide_banner -v error ";
            const std::vector<int16_t> full = run_pcm(base + "-i '" + path + "' -f s16le -");
            ASSERT_GT(full.size(), (size_t)c.rate * nch * 5);
            // 3.5 s in, one second.
            const std::vector<int16_t> part = run_pcm(base + "-ss 3.5 -i '" + path + "' -t 1 -f s16le -");
            const long want = (long)c.rate * 35 / 10;
            const int d = max_difference(full, part, nch, want);
            EXPECT_TRUE(d >= 0 && d <= 1) << "ffmpeg -ss 3.5: " << d;
        }
        if (mpg123) {
            const std::vector<int16_t> full = run_pcm("mpg123 -q -s '" + path + "' 2>/dev/null");
            const std::vector<int16_t> part = run_pcm("mpg123 -q -k 100 -n 40 -s '" + path + "' 2>/dev/null");
            ASSERT_FALSE(part.empty());
            // Frame 100 of the stream (the Xing frame is not counted) less
            // the delay the full decode removes.
            const long want = 100L * 1152 - (ENCODER_DELAY_SAMPLES + ENCODER_DECODER_DELAY_SAMPLES);
            const int d = max_difference(full, part, nch, want);
            EXPECT_TRUE(d >= 0 && d <= 1) << "mpg123 -k 100: " << d;
        }
        if (!getenv("KEEP_SEEK_FILES")) remove(path.c_str()); else printf("kept %s\n", path.c_str());
    }
}

}  // namespace

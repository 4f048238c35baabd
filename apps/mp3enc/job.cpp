#include "job.h"

#include <string.h>

#include <memory>
#include <vector>

#include "core/encoder.h"
#include "id3.h"
#include "infotag.h"
#include "input.h"
#include "output.h"

namespace {

const int kBitrateIndex[][2] = {{32, 1},   {40, 2},   {48, 3},   {56, 4},   {64, 5},   {80, 6},   {96, 7},
                                {112, 8},  {128, 9},  {160, 10}, {192, 11}, {224, 12}, {256, 13}, {320, 14}};

struct EncoderDeleter {
    void operator()(EncoderContext* e) const { encoder_free(e); }
};

// The header the stream's frames share apart from bitrate, padding and mode
// extension: it sizes the Info frame before the first frame exists.
void config_header(const EncoderConfig& cfg, uint8_t h[4]) {
    int index = 9;
    for (const auto& b : kBitrateIndex) {
        if ((uint32_t)b[0] * 1000 == cfg.bitrate) index = b[1];
    }
    const int rate_index = cfg.sample_rate == 48000 ? 1 : cfg.sample_rate == 32000 ? 2 : 0;
    h[0] = 0xff;
    h[1] = 0xfb;  // MPEG-1, Layer III, no CRC
    h[2] = (uint8_t)((index << 4) | (rate_index << 2));
    h[3] = (uint8_t)(cfg.mode << 6);
}

TagFields merge_tags(const TagFields& given, const TagFields& from_input) {
    TagFields t = from_input;
    if (!given.title.empty()) t.title = given.title;
    if (!given.artist.empty()) t.artist = given.artist;
    if (!given.album.empty()) t.album = given.album;
    if (!given.year.empty()) t.year = given.year;
    if (!given.track.empty()) t.track = given.track;
    if (!given.comment.empty()) t.comment = given.comment;
    return t;
}

std::string encoder_error(int32_t rc) { return "encoding failed (code " + std::to_string(rc) + ")"; }

}  // namespace

bool encode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& note,
                 std::string* error) {
    Input in;
    const std::string in_name = job.input == "-" ? std::string("standard input") : job.input;
    if (!in.open(job.input, opt.raw ? opt.raw_rate : 0, opt.raw_channels, error)) {
        *error = in_name + ": " + *error;
        return false;
    }
    if (in.resampled()) {
        note("resampling " + std::to_string(in.source_rate()) + " Hz to " + std::to_string(in.rate()) + " Hz");
    }
    if (job.input != "-" && job.output != "-") {
        FileId a, b;
        if (file_id(job.input, &a) && file_id(job.output, &b) && a == b) {
            *error = job.input + ": the output " + job.output + " is the input itself; give another output name";
            return false;
        }
    }
    const int in_ch = in.channels();
    const char mode = opt.mode ? opt.mode : in_ch == 2 ? 'j' : 'm';
    const int out_ch = mode == 'm' ? 1 : 2;

    EncoderConfig cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.sample_rate = (uint32_t)in.rate();
    cfg.mode = (uint8_t)(mode == 's' ? 0 : mode == 'j' ? 1 : mode == 'd' ? 2 : 3);
    cfg.layer = 3;
    cfg.bitrate = (uint32_t)opt.bitrate_kbps * 1000;
    cfg.vbr = opt.vbr ? 1 : 0;
    EncoderContext* raw_enc = nullptr;
    int32_t rc = encoder_create(cfg, &raw_enc);
    std::unique_ptr<EncoderContext, EncoderDeleter> enc(raw_enc);
    if (rc == ENCODER_OK) rc = encoder_init(cfg, enc.get());
    if (rc != ENCODER_OK) {
        *error = in_name + ": the encoder refused the settings (code " + std::to_string(rc) + ")";
        return false;
    }

    job.progress.rate = in.rate();
    job.progress.total = in.frames();
    job.progress.state = 1;

    OutputFile out;
    if (!out.open(job.output, error)) return false;
    const std::vector<uint8_t> id3 = render_id3v2(merge_tags(opt.tags, in.metadata()));
    if (!out.write(id3.data(), id3.size(), error)) return false;

    uint8_t header[4];
    config_header(cfg, header);
    const bool info = !opt.no_tag && out.seekable();
    const uint64_t info_at = id3.size();
    if (info) {
        const std::vector<uint8_t> placeholder((size_t)info_frame_size(header, opt.vbr), 0);
        if (!out.write(placeholder.data(), placeholder.size(), error)) return false;
    }

    FrameIndex index;
    std::vector<int16_t> pcm_in((size_t)ENCODER_FRAME_SAMPLES * in_ch);
    std::vector<int16_t> pcm((size_t)ENCODER_FRAME_SAMPLES * out_ch);
    uint8_t buf[ENCODER_MAX_OUTPUT_BYTES];
    int64_t samples = 0, frames = 0;
    auto emit = [&](const uint8_t* data, int32_t len) -> bool {
        index.feed(data, (size_t)len);
        return out.write(data, (size_t)len, error);
    };
    auto encode = [&]() -> bool {
        int32_t len = (int32_t)sizeof buf;
        const int32_t r = encoder_encode_frame(enc.get(), pcm.data(), buf, &len);
        if (r != ENCODER_OK) {
            *error = in_name + ": " + encoder_error(r);
            return false;
        }
        ++frames;
        return emit(buf, len);
    };

    for (;;) {
        long got = 0;
        while (got < ENCODER_FRAME_SAMPLES) {
            const long n = in.read(pcm_in.data() + (size_t)got * in_ch, ENCODER_FRAME_SAMPLES - got, error);
            if (n < 0) {
                *error = in_name + ": " + *error;
                return false;
            }
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break;
        // The last frame is completed with silence.
        memset(pcm_in.data() + (size_t)got * in_ch, 0, (size_t)(ENCODER_FRAME_SAMPLES - got) * in_ch * 2);
        if (in_ch == out_ch) {
            memcpy(pcm.data(), pcm_in.data(), pcm.size() * 2);
        } else if (out_ch == 1) {
            // Mix-down: the mean of the two channels, rounded down.
            for (int i = 0; i < ENCODER_FRAME_SAMPLES; ++i)
                pcm[(size_t)i] = (int16_t)(((int)pcm_in[2 * (size_t)i] + pcm_in[2 * (size_t)i + 1]) >> 1);
        } else {
            for (int i = 0; i < ENCODER_FRAME_SAMPLES; ++i) pcm[2 * (size_t)i] = pcm[2 * (size_t)i + 1] = pcm_in[(size_t)i];
        }
        samples += got;
        job.progress.done = samples;
        if (!encode()) return false;
        if (got < ENCODER_FRAME_SAMPLES) break;
    }

    // Frames of silence until the decoded stream holds every input sample.
    const int64_t flush = encoder_flush_frames((int32_t)(frames * ENCODER_FRAME_SAMPLES - samples));
    std::fill(pcm.begin(), pcm.end(), (int16_t)0);
    for (int64_t i = 0; i < flush; ++i) {
        if (!encode()) return false;
    }
    int32_t len = (int32_t)sizeof buf;
    rc = encoder_finish(enc.get(), buf, &len);
    if (rc != ENCODER_OK) {
        *error = in_name + ": " + encoder_error(rc);
        return false;
    }
    if (!emit(buf, len)) return false;

    if (info) {
        if (index.broken() || (int64_t)index.offsets().size() != frames) {
            *error = in_name + ": internal error: the encoded stream does not have the expected frames";
            return false;
        }
        InfoFrameParams p;
        memcpy(p.stream_header, header, 4);
        p.stream_header[3] = (uint8_t)((header[3] & 0xc0) | (index.first_header()[3] & 0x0f));
        p.vbr = opt.vbr;
        p.bitrate_kbps = opt.bitrate_kbps;
        p.delay = kEncoderDelay;
        p.padding = (int)(frames * ENCODER_FRAME_SAMPLES - kEncoderDelay - samples);
        p.encoder = "mp3enc" + std::string(MP3ENC_VERSION).substr(0, 3);
        const std::vector<uint8_t> frame = build_info_frame(p, index);
        if (!out.write_at(info_at, frame.data(), frame.size(), error)) return false;
    }
    if (!out.commit(error)) return false;
    job.damage = in.damage();
    job.progress.done = samples;
    return true;
}

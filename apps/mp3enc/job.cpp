#include "job.h"

#include <string.h>

#include <memory>
#include <vector>

#include "id3.h"
#include "input.h"
#include "output.h"
#include "stream/stream.h"
#include "tags.h"

namespace {

struct StreamDeleter {
    void operator()(Mp3EncStream* s) const { mp3enc_close(s); }
};

// Where the stream's bytes go: after the ID3v2 tag of the output file.
struct StreamSink {
    OutputFile* out;
    uint64_t base;       // offset of the stream's first byte in the file
    uint8_t header_bits; // Options::header_bits
    std::vector<uint8_t> frame;  // a frame with them set
    std::string error;   // the output's failure, for the user
};

// Each call is one whole frame.  The header frame comes back through
// sink_rewrite unchanged, so that its checksum stays right.
int32_t sink_write(void* user, const uint8_t* data, size_t len) {
    StreamSink* k = static_cast<StreamSink*>(user);
    if (k->header_bits && len >= 4) {
        k->frame.assign(data, data + len);
        k->frame[3] |= k->header_bits;
        data = k->frame.data();
    }
    return k->out->write(data, len, &k->error) ? 0 : 1;
}

int32_t sink_rewrite(void* user, uint64_t offset, const uint8_t* data, size_t len) {
    StreamSink* k = static_cast<StreamSink*>(user);
    return k->out->write_at(k->base + offset, data, len, &k->error) ? 0 : 1;
}

// The input's tags (TagLib, else libsndfile's strings), replaced field by
// field by those given on the command line.
TagSet job_tags(const Options& opt, const Job& job, const TagFields& sf) {
    TagSet t;
    if (job.input != "-" && opt.raw.rate == 0) t = read_file_tags(job.input);
    const std::pair<const char*, const std::string*> fallback[] = {
        {"TITLE", &sf.title}, {"ARTIST", &sf.artist}, {"ALBUM", &sf.album},
        {"DATE", &sf.year},   {"TRACKNUMBER", &sf.track}, {"COMMENT", &sf.comment}};
    for (const auto& f : fallback) {
        if (t.first(f.first).empty()) t.set(f.first, *f.second);
    }
    t.override_with(opt.tags);
    return t;
}

// Samples a decoder adds before the stream's own delay (the synthesis
// filterbank's): part of the leading samples the iTunSMPB comment counts.
const int kDecoderDelay = 529;

// The stream's failure for the user: the output's own message (which names
// the output) when writing failed, else the encoder's for the input.
std::string stream_error(int32_t rc, const StreamSink& sink, const std::string& in_name) {
    if (rc == MP3ENC_E_WRITE && !sink.error.empty()) return sink.error;
    return in_name + ": encoding failed: " + mp3enc_strerror(rc);
}

}  // namespace

std::string describe_settings(const Options& opt, int rate, char mode, int kbps) {
    const char* modes = mode == 's' ? "stereo" : mode == 'j' ? "joint stereo" : mode == 'd' ? "dual channel" : "mono";
    std::string rc;
    if (opt.rate_mode == ENCODER_RATE_VBR)
        rc = "variable bitrate -V " + std::to_string(opt.rate_value);
    else if (opt.rate_mode == ENCODER_RATE_ABR)
        rc = "average bitrate " + std::to_string(opt.rate_value) + " kbit/s";
    else if (opt.vbr)
        rc = "per-frame variable bitrate (reference) from " + std::to_string(kbps) + " kbit/s";
    else
        rc = std::to_string(kbps) + " kbit/s constant";
    const int q = opt.effective_quality();
    return std::to_string(rate) + " Hz " + modes + ", " + rc + ", level " + std::to_string(q) +
           (q == ENCODER_QUALITY_REFERENCE ? " (reference encoder)" : " (perceptual)");
}

bool encode_file(const Options& opt, Job& job, const std::function<void(const std::string&)>& note,
                 const std::function<void(const std::string&)>& start, std::string* error) {
    Input in;
    const std::string in_name = job.input == "-" ? std::string("standard input") : job.input;
    if (!in.open(job.input, opt.raw, opt.path, error)) {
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

    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    st.sample_rate = in.rate();
    st.channels = in_ch;
    st.mode = mode == 's' ? MP3ENC_MODE_STEREO : mode == 'j' ? MP3ENC_MODE_JOINT : mode == 'd' ? MP3ENC_MODE_DUAL
                                                                                       : MP3ENC_MODE_MONO;
    int kbps = opt.effective_kbps(mode == 'm' ? 1 : 2, in.rate());
    // The default bitrate within the output rate's (8 to 12 kHz end at 64).
    if (!opt.bitrate_kbps && kbps > mp3enc_max_bitrate_kbps(in.rate())) kbps = mp3enc_max_bitrate_kbps(in.rate());
    st.quality = opt.effective_quality();
    if (opt.rate_mode == ENCODER_RATE_VBR) {
        st.rate_mode = MP3ENC_VBR;
        st.vbr_quality = opt.rate_value;
    } else if (opt.rate_mode == ENCODER_RATE_ABR) {
        st.rate_mode = MP3ENC_ABR;
    } else {
        st.rate_mode = opt.vbr ? MP3ENC_VBR : MP3ENC_CBR;
    }
    st.bitrate_kbps = opt.rate_mode == ENCODER_RATE_ABR ? opt.rate_value : kbps;
    job.progress.rate = in.rate();
    job.progress.total = in.frames();
    job.progress.state = JobState::encoding;
    start(describe_settings(opt, in.rate(), mode, kbps));

    OutputFile out;
    if (!out.open(job.output, error)) return false;
    // The Info frame needs a seekable output: it is rewritten at the end.
    // With it comes the iTunSMPB comment, rewritten with the final counts
    // once the stream is complete (its width is fixed).
    st.header_frame = !opt.no_tag && out.seekable();
    const TagSet tags = job_tags(opt, job, in.metadata());
    GaplessFields gapless;
    const std::vector<uint8_t> id3 = render_id3v2(tags, opt.id3v24, st.header_frame ? &gapless : nullptr);
    if (!out.write(id3.data(), id3.size(), error)) return false;

    StreamSink sink{&out, id3.size(), opt.header_bits, {}, std::string()};
    Mp3EncStream* raw_stream = nullptr;
    int32_t rc = mp3enc_open(&st, sink_write, sink_rewrite, &sink, &raw_stream);
    std::unique_ptr<Mp3EncStream, StreamDeleter> stream(raw_stream);
    if (rc != MP3ENC_OK) {
        *error = in_name + ": the encoder refused the settings: " + mp3enc_strerror(rc);
        return false;
    }

    std::vector<int16_t> pcm((size_t)ENCODER_FRAME_SAMPLES * in_ch);
    int64_t samples = 0;
    for (;;) {
        long got = 0;
        while (got < ENCODER_FRAME_SAMPLES) {
            const long n = in.read(pcm.data() + (size_t)got * in_ch, ENCODER_FRAME_SAMPLES - got, error);
            if (n < 0) {
                *error = in_name + ": " + *error;
                return false;
            }
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break;
        samples += got;
        job.progress.done = samples;
        rc = mp3enc_push_s16(stream.get(), pcm.data(), (size_t)got);
        if (rc != MP3ENC_OK) {
            *error = stream_error(rc, sink, in_name);
            return false;
        }
        if (got < ENCODER_FRAME_SAMPLES) break;
    }
    rc = mp3enc_finish(stream.get());
    if (rc != MP3ENC_OK) {
        *error = stream_error(rc, sink, in_name);
        return false;
    }
    if (st.header_frame) {
        Mp3EncInfo info;
        rc = mp3enc_info(stream.get(), &info);
        if (rc != MP3ENC_OK) {
            *error = stream_error(rc, sink, in_name);
            return false;
        }
        gapless.delay = info.delay + kDecoderDelay;
        gapless.padding = info.padding - kDecoderDelay;
        gapless.samples = (int64_t)info.samples;
        const std::vector<uint8_t> final_id3 = render_id3v2(tags, opt.id3v24, &gapless);
        if (final_id3.size() != id3.size()) {
            *error = in_name + ": internal error: the ID3v2 tag changed its size";
            return false;
        }
        if (!out.write_at(0, final_id3.data(), final_id3.size(), error)) return false;
    }
    if (!out.commit(error)) return false;
    job.damage = in.damage();
    job.progress.done = samples;
    return true;
}

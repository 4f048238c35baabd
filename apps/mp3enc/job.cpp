#include "job.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "id3.h"
#include "input.h"
#include "loudness.h"
#include "output.h"
#include "stream/stream.h"
#include "tags.h"

namespace {

// Lets a unique_ptr close the stream on each return path once it is open.
struct StreamDeleter {
    void operator()(Mp3EncStream* s) const { mp3enc_close(s); }
};

// Where the stream's bytes go: after the ID3v2 tag of the output file.
struct StreamSink {
    OutputFile* out;
    uint64_t base;       // offset of the stream's first byte in the file
    std::string error;   // the output's failure, for the user
};

// Each call is one whole frame.
int32_t sink_write(void* user, const uint8_t* data, size_t len) {
    StreamSink* k = static_cast<StreamSink*>(user);
    return k->out->write(data, len, &k->error) ? 0 : 1;
}

// Offsets count from the stream's first byte: behind a 300-byte tag, a rewrite at 0 lands at file
// offset 300.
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
        // libsndfile's comment may be one TagLib has under a description.
        const std::string prefix = std::string(f.first) + ":";
        const auto next = t.fields.lower_bound(prefix);
        const bool described = next != t.fields.end() && next->first.compare(0, prefix.size(), prefix) == 0;
        if (t.first(f.first).empty() && !described) t.set(f.first, *f.second);
    }
    if (opt.replaygain) {
        // Measured afresh: the input's own figures describe another signal.
        for (const char* k : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_REFERENCE_LOUDNESS"})
            t.fields.erase(k);
    }
    if (opt.have_album) {
        t.set("REPLAYGAIN_ALBUM_GAIN", gain_text(opt.album_gain_db));
        t.set("REPLAYGAIN_ALBUM_PEAK", peak_text(opt.album_peak));
    }
    t.override_with(opt.tags);
    return t;
}

// The track's ReplayGain for the tag and the Info frame; `tags` is left
// without the fields when the signal has no loudness to measure (silence).
void set_track_gain(const Loudness& loud, TagSet& tags, Mp3EncReplayGain* rg) {
    double db = 0;
    const double peak = loud.peak();
    if (loud.gain(&db)) {
        tags.set("REPLAYGAIN_TRACK_GAIN", gain_text(db));
        rg->track_gain = (int32_t)lround(db * 10);
    }
    tags.set("REPLAYGAIN_TRACK_PEAK", peak_text(peak));
    rg->track_peak = (uint32_t)lround(peak * (1 << 23));
}

// What --clipdetect reports: how far the peak is from full scale.
std::string clip_report(double peak) {
    char b[160];
    if (peak > 1.0)
        snprintf(b, sizeof b, "the signal clips: its peak is %.2f dB above full scale (scale it by %.4f or less to avoid it)",
                 20 * log10(peak), 1.0 / peak);
    else if (peak > 0)
        snprintf(b, sizeof b, "no clipping: the peak is %.2f dB below full scale", -20 * log10(peak));
    else
        snprintf(b, sizeof b, "no clipping: the signal is silent");
    return b;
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
    // The explicit rate modes are tested before opt.vbr, the same precedence encode_file uses for
    // the settings.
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
    TagSet tags = job_tags(opt, job, in.metadata());
    // The loudness is known at the end: the tag written first holds the
    // widest figures and is rewritten with the real ones, padded to its size.
    Loudness loud;
    const bool measure = opt.replaygain && out.seekable();
    if (measure) {
        if (!loud.open(in_ch, in.rate(), opt.true_peak, error)) {
            *error = in_name + ": " + *error;
            return false;
        }
        tags.set("REPLAYGAIN_TRACK_GAIN", gain_text(-99.99));
        tags.set("REPLAYGAIN_TRACK_PEAK", peak_text(9.999999));
    }
    GaplessFields gapless;
    std::vector<uint8_t> id3;
    if (opt.id3v2) {
        id3 = render_id3v2(tags, opt.id3v24, st.header_frame ? &gapless : nullptr);
        if (opt.id3v2_padding) pad_id3v2(id3, std::max<size_t>(id3.size(), 10) + opt.id3v2_padding);
    }
    if (!out.write(id3.data(), id3.size(), error)) return false;

    StreamSink sink{&out, id3.size(), std::string()};
    Mp3EncStream* raw_stream = nullptr;
    int32_t rc = mp3enc_open(&st, sink_write, sink_rewrite, &sink, &raw_stream);
    std::unique_ptr<Mp3EncStream, StreamDeleter> stream(raw_stream);
    if (rc == MP3ENC_OK) {
        // The header bits are the core's to set: the CRC covers them.
        Mp3EncFrameOptions fo = {};
        fo.crc = opt.crc;
        fo.reservoir = opt.reservoir;
        fo.header_flags = opt.header_bits;
        fo.min_kbps = opt.min_kbps;
        fo.max_kbps = opt.max_kbps;
        fo.floor_in_silence = opt.floor_in_silence;
        rc = mp3enc_set_frame_options(stream.get(), &fo);
    }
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
        if (measure && !loud.add(pcm.data(), (size_t)got)) {
            *error = in_name + ": the loudness analysis failed (out of memory)";
            return false;
        }
        rc = mp3enc_push_s16(stream.get(), pcm.data(), (size_t)got);
        if (rc != MP3ENC_OK) {
            *error = stream_error(rc, sink, in_name);
            return false;
        }
        if (got < ENCODER_FRAME_SAMPLES) break;
    }
    if (measure) {
        if (!loud.finish()) {
            *error = in_name + ": the loudness analysis failed (out of memory)";
            return false;
        }
        tags.fields.erase("REPLAYGAIN_TRACK_GAIN");
        Mp3EncReplayGain rg = {MP3ENC_GAIN_NONE, MP3ENC_GAIN_NONE, 0};
        set_track_gain(loud, tags, &rg);
        if (opt.have_album) rg.album_gain = (int32_t)lround(opt.album_gain_db * 10);
        rc = mp3enc_set_replaygain(stream.get(), &rg);
        if (rc != MP3ENC_OK) {
            *error = stream_error(rc, sink, in_name);
            return false;
        }
        if (opt.clipdetect) note(clip_report(loud.peak()));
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
    }
    if (opt.id3v2 && !id3.empty() && (st.header_frame || measure)) {
        std::vector<uint8_t> final_id3 = render_id3v2(tags, opt.id3v24, st.header_frame ? &gapless : nullptr);
        if (!pad_id3v2(final_id3, id3.size())) {
            *error = in_name + ": internal error: the ID3v2 tag outgrew the room written for it";
            return false;
        }
        if (!out.write_at(0, final_id3.data(), final_id3.size(), error)) return false;
    }
    if (opt.id3v1) {
        const std::vector<uint8_t> v1 = render_id3v1(tags, opt.id3v1_spaces);
        if (!out.write(v1.data(), v1.size(), error)) return false;
    }
    if (!out.commit(error)) return false;
    job.damage = in.damage();
    job.progress.done = samples;
    return true;
}

void measure_album(Options& opt, const std::vector<Job>& jobs) {
    std::vector<std::unique_ptr<Loudness>> parts;
    double peak = 0;
    for (const Job& job : jobs) {
        if (job.progress.state != JobState::waiting || job.input == "-") continue;
        Input in;
        std::string error;
        if (!in.open(job.input, opt.raw, opt.path, &error)) continue;
        std::unique_ptr<Loudness> loud(new Loudness);
        if (!loud->open(in.channels(), in.rate(), opt.true_peak, &error)) continue;
        std::vector<int16_t> pcm((size_t)ENCODER_FRAME_SAMPLES * in.channels());
        long n;
        bool ok = true;
        while ((n = in.read(pcm.data(), ENCODER_FRAME_SAMPLES, &error)) > 0) ok = loud->add(pcm.data(), (size_t)n) && ok;
        if (!loud->finish() || !ok || n < 0) continue;
        if (loud->peak() > peak) peak = loud->peak();
        parts.push_back(std::move(loud));
    }
    std::vector<const Loudness*> p;
    for (const auto& l : parts) p.push_back(l.get());
    opt.have_album = Loudness::gain_of(p, &opt.album_gain_db);
    opt.album_peak = peak;
}

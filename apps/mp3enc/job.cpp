#include "job.h"

#include <string.h>

#include <memory>
#include <vector>

#include "id3.h"
#include "input.h"
#include "output.h"
#include "stream/stream.h"

namespace {

struct StreamDeleter {
    void operator()(Mp3EncStream* s) const { mp3enc_close(s); }
};

// Where the stream's bytes go: after the ID3v2 tag of the output file.
struct StreamSink {
    OutputFile* out;
    uint64_t base;       // offset of the stream's first byte in the file
    std::string error;   // the output's failure, for the user
};

int32_t sink_write(void* user, const uint8_t* data, size_t len) {
    StreamSink* k = static_cast<StreamSink*>(user);
    return k->out->write(data, len, &k->error) ? 0 : 1;
}

int32_t sink_rewrite(void* user, uint64_t offset, const uint8_t* data, size_t len) {
    StreamSink* k = static_cast<StreamSink*>(user);
    return k->out->write_at(k->base + offset, data, len, &k->error) ? 0 : 1;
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

// The stream's failure for the user: the output's own message (which names
// the output) when writing failed, else the encoder's for the input.
std::string stream_error(int32_t rc, const StreamSink& sink, const std::string& in_name) {
    if (rc == MP3ENC_E_WRITE && !sink.error.empty()) return sink.error;
    return in_name + ": encoding failed: " + mp3enc_strerror(rc);
}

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

    Mp3EncSettings st;
    mp3enc_settings_init(&st);
    st.sample_rate = in.rate();
    st.channels = in_ch;
    st.mode = mode == 's' ? MP3ENC_MODE_STEREO : mode == 'j' ? MP3ENC_MODE_JOINT : mode == 'd' ? MP3ENC_MODE_DUAL
                                                                                       : MP3ENC_MODE_MONO;
    st.rate_mode = opt.vbr ? MP3ENC_VBR : MP3ENC_CBR;
    st.bitrate_kbps = opt.bitrate_kbps;
    job.progress.rate = in.rate();
    job.progress.total = in.frames();
    job.progress.state = 1;

    OutputFile out;
    if (!out.open(job.output, error)) return false;
    const std::vector<uint8_t> id3 = render_id3v2(merge_tags(opt.tags, in.metadata()));
    if (!out.write(id3.data(), id3.size(), error)) return false;

    // The Info frame needs a seekable output: it is rewritten at the end.
    StreamSink sink{&out, id3.size(), std::string()};
    st.header_frame = !opt.no_tag && out.seekable();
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
    if (!out.commit(error)) return false;
    job.damage = in.damage();
    job.progress.done = samples;
    return true;
}

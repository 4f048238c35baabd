#include "infotag.h"

#include <string.h>

namespace mp3 {

namespace {

// By the header's version bits (0 the 2.5 extension, 2 MPEG-2, 3 MPEG-1)
// and its bitrate_index and sampling_frequency fields.
const int kBitrateKbps[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
const int kRates[4][4] = {{11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

inline int header_version(const uint8_t h[4]) { return (h[1] >> 3) & 3; }
// The largest bitrate_index: 64 kbit/s for the 2.5 extension.
inline int top_index_of(int version) { return version == 0 ? 8 : 14; }
inline int top_index(const uint8_t h[4]) { return top_index_of(header_version(h)); }

// Xing header: tag, flags, frame count, byte count (16 bytes), the 100-entry
// seek table when present, the quality field (4); then the LAME extension (36).
const int kXingFixed = 16, kSeekTable = 100, kQuality = 4, kExtension = 36;

int side_info_bytes(const uint8_t h[4]) {
    const bool mono = (h[3] >> 6) == 3;
    if (header_version(h) == 3) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Bytes from the frame start to the end of the LAME extension.
int info_payload_end(int side_info_bytes, bool seek_table) {
    return 4 + side_info_bytes + kXingFixed + (seek_table ? kSeekTable : 0) + kQuality + kExtension;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// A ReplayGain field: name (3 bits: 1 track, 2 album), originator (3 bits:
// 3, measured by the encoder), sign, and the gain in 0.1 dB (9 bits); all
// zero when not measured.
const int kGainTrack = 1, kGainAlbum = 2, kGainByEncoder = 3;

void put_gain(uint8_t* p, int name, int tenths) {
    if (tenths == kInfoGainNone) {
        p[0] = p[1] = 0;
        return;
    }
    const int mag = tenths < 0 ? (tenths < -511 ? 511 : -tenths) : (tenths > 511 ? 511 : tenths);
    const unsigned v = (unsigned)(name << 13 | kGainByEncoder << 10 | (tenths < 0 ? 1 << 9 : 0) | mag);
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// The header with another bitrate index and no padding slot.
void header_with_bitrate(const uint8_t in[4], int index, uint8_t out[4]) {
    memcpy(out, in, 4);
    out[2] = (uint8_t)((index << 4) | (in[2] & 0x0c) | (in[2] & 0x01));
}

// A constant-bitrate stream's Info frame has the stream's own bitrate, so
// that readers taking the bitrate from the first frame get the duration
// right; it leaves out the seek table where that does not fit (a constant-
// bitrate file seeks without one).  Without the table the tag ends by byte
// 92, and the smallest MPEG-1 frame (32 kbit/s at 48000 Hz) has 96; the low
// rates' smallest frames are shorter, and take the smallest bitrate from
// their own up that holds the tag.  A variable-bitrate stream's Xing frame
// keeps the seek table and takes the smallest bitrate from the stream's own
// up whose frame holds it.
int info_bitrate_index(const uint8_t h[4], bool vbr) {
    const int own = h[2] >> 4;
    const int need = info_payload_end(side_info_bytes(h), vbr);
    uint8_t t[4];
    for (int i = own; i <= top_index(h); ++i) {
        header_with_bitrate(h, i, t);
        if (mp3_frame_length(t) >= need) return i;
    }
    return top_index(h);
}

// Whether the Info frame with header h holds the seek table.
bool info_has_seek_table(const uint8_t h[4]) {
    return mp3_frame_length(h) >= info_payload_end(side_info_bytes(h), true);
}

// CRC-16 remainders of every byte value, built by the compiler: the library
// keeps no writable state.
struct Crc16Table {
    uint16_t v[256];
};
constexpr Crc16Table crc16_table() {
    Crc16Table t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = (uint16_t)i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
        t.v[i] = c;
    }
    return t;
}
constexpr Crc16Table kCrc16 = crc16_table();

}  // namespace

int mp3_frame_length(const uint8_t h[4]) {
    // Eleven sync bits, a version other than the reserved 01, Layer III
    // (01); the protection bit is free.
    if (h[0] != 0xff || (h[1] & 0xe6) != 0xe2) return 0;
    const int version = header_version(h);
    const int index = h[2] >> 4;
    const int br = index <= top_index(h) ? kBitrateKbps[version == 3][index] : 0;
    const int rate = kRates[version][(h[2] >> 2) & 3];
    if (br == 0 || rate == 0) return 0;
    return (version == 3 ? 144000 : 72000) * br / rate + ((h[2] >> 1) & 1);
}

namespace {

// The version bits and sampling_frequency field of a sample rate; false for
// a rate no header names.
bool rate_fields(int sample_rate, int* version, int* field) {
    for (int v = 0; v < 4; ++v)
        for (int f = 0; f < 3; ++f)
            if (kRates[v][f] == sample_rate && sample_rate != 0) {
                *version = v;
                *field = f;
                return true;
            }
    return false;
}

}  // namespace

bool layer3_rate_valid(int sample_rate) {
    int v, f;
    return rate_fields(sample_rate, &v, &f);
}

int layer3_bitrate_index(int sample_rate, int kbps) {
    int v, f;
    if (!rate_fields(sample_rate, &v, &f)) return 0;
    for (int i = 1; i <= top_index_of(v); ++i)
        if (kBitrateKbps[v == 3][i] == kbps) return i;
    return 0;
}

int layer3_bitrate_kbps(int sample_rate, int index) {
    int v, f;
    if (!rate_fields(sample_rate, &v, &f) || index < 1 || index > top_index_of(v)) return 0;
    return kBitrateKbps[v == 3][index];
}

int layer3_max_kbps(int sample_rate) {
    int v, f;
    return rate_fields(sample_rate, &v, &f) ? kBitrateKbps[v == 3][top_index_of(v)] : 0;
}

bool layer3_header(int sample_rate, int index, int mode, uint8_t out[4]) {
    int v, f;
    if (!rate_fields(sample_rate, &v, &f)) return false;
    out[0] = 0xff;
    out[1] = (uint8_t)(0xe0 | (v << 3) | 0x03);  // the version, Layer III, no CRC
    out[2] = (uint8_t)((index << 4) | (f << 2));
    out[3] = (uint8_t)(mode << 6);
    return true;
}

uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i) crc = (uint16_t)((crc >> 8) ^ kCrc16.v[(crc ^ data[i]) & 0xff]);
    return crc;
}

void FrameIndex::feed(const uint8_t* data, size_t len) {
    crc_ = crc16_update(crc_, data, len);
    const uint64_t end = bytes_ + len;
    while (!broken_ && next_ < end) {
        // Gather the four header bytes at next_, possibly across calls.
        while (have_ < 4 && next_ + (uint64_t)have_ < end) {
            hdr_[have_] = data[next_ + (uint64_t)have_ - bytes_];
            ++have_;
        }
        if (have_ < 4) break;
        const int flen = mp3_frame_length(hdr_);
        if (flen == 0) {
            broken_ = true;
            break;
        }
        if (offsets_.empty()) memcpy(first_, hdr_, 4);
        if ((hdr_[2] >> 4) < min_index_) min_index_ = hdr_[2] >> 4;
        offsets_.push_back(next_);
        next_ += (uint64_t)flen;
        have_ = 0;
    }
    bytes_ = end;
}

int FrameIndex::min_bitrate_kbps() const {
    return offsets_.empty() ? 0 : kBitrateKbps[header_version(first_) == 3][min_index_];
}

int info_frame_size(const uint8_t stream_header[4], bool vbr) {
    uint8_t h[4];
    header_with_bitrate(stream_header, info_bitrate_index(stream_header, vbr), h);
    return mp3_frame_length(h);
}

std::vector<uint8_t> build_info_frame(const InfoFrameParams& p, const FrameIndex& index) {
    uint8_t h[4];
    header_with_bitrate(p.stream_header, info_bitrate_index(p.stream_header, p.vbr), h);
    // No CRC on the Info frame: the side information below stays all zero,
    // so a decoder that does not know the tag plays one silent frame.
    h[1] |= 0x01;
    const int size = mp3_frame_length(h);
    const bool seek_table = info_has_seek_table(h);
    std::vector<uint8_t> f((size_t)size, 0);
    memcpy(f.data(), h, 4);

    const uint64_t frames = index.offsets().size();
    const uint64_t total = (uint64_t)size + index.bytes();
    const uint32_t total32 = total > 0xffffffffu ? 0xffffffffu : (uint32_t)total;
    uint8_t* x = f.data() + 4 + side_info_bytes(h);
    memcpy(x, p.vbr ? "Xing" : "Info", 4);
    // Flags: frames, bytes, seek table (when it fits), quality.
    put32(x + 4, seek_table ? 0x0000000f : 0x0000000b);
    put32(x + 8, frames > 0xffffffffu ? 0xffffffffu : (uint32_t)frames);
    put32(x + 12, total32);
    uint8_t* q = x + kXingFixed;
    if (seek_table) {
        // Entry i is the position of the frame at i% of the duration, in
        // 256ths of the byte count, counted from this frame.
        for (int i = 0; i < kSeekTable; ++i) {
            uint64_t pos = (uint64_t)size;
            if (frames > 0) pos += index.offsets()[(size_t)(frames * (uint64_t)i / 100)];
            uint64_t v = total ? pos * 256 / total : 0;
            q[i] = (uint8_t)(v > 255 ? 255 : v);
        }
        q += kSeekTable;
    }
    put32(q, 0);  // quality indicator: not used

    uint8_t* e = q + kQuality;
    char name[10] = {0};
    strncpy(name, p.encoder.c_str(), 9);
    memcpy(e, name, 9);
    e[9] = (uint8_t)p.method;                    // tag revision 0, the method
    e[10] = 0;                                   // lowpass: not given
    put32(e + 11, p.peak);
    put_gain(e + 15, kGainTrack, p.track_gain);
    put_gain(e + 17, kGainAlbum, p.album_gain);
    e[19] = 0;                                   // encoding flags, ATH type
    const int br = p.bitrate_kbps > 255 ? 255 : p.bitrate_kbps;
    e[20] = (uint8_t)br;                         // 255 stands for 255 and above
    const int delay = p.delay < 0 ? 0 : p.delay > 4095 ? 4095 : p.delay;
    const int padding = p.padding < 0 ? 0 : p.padding > 4095 ? 4095 : p.padding;
    e[21] = (uint8_t)(delay >> 4);
    e[22] = (uint8_t)(((delay & 15) << 4) | (padding >> 8));
    e[23] = (uint8_t)padding;
    // Misc: source rate field 1 (44.1 kHz) or 2 (48 kHz) or 0 (32 kHz and
    // below); stereo mode, noise shaping and unwise settings left 0.
    const int rate = kRates[header_version(h)][(h[2] >> 2) & 3];
    e[24] = (uint8_t)((rate == 44100 ? 1 : rate == 48000 ? 2 : 0) << 6);
    e[25] = 0;                                   // MP3 gain
    e[26] = e[27] = 0;                           // preset, surround
    put32(e + 28, total32);                      // music length from this frame on
    const uint16_t music_crc = index.crc();
    e[32] = (uint8_t)(music_crc >> 8);
    e[33] = (uint8_t)music_crc;
    const uint16_t tag_crc = crc16_update(0, f.data(), (size_t)(e + 34 - f.data()));
    e[34] = (uint8_t)(tag_crc >> 8);
    e[35] = (uint8_t)tag_crc;
    return f;
}

}  // namespace mp3

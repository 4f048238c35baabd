// The Info/Xing frame that leads an MP3 file: a silent frame of the stream's
// own header format whose side-information area is followed by the Xing
// header (frame count, byte count, 100-entry seek table where it fits,
// quality) and the LAME-style extension carrying the encoder delay and end
// padding in samples (the gapless fields), the music length and two CRC-16s.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace mp3 {

// Follows an encoded stream byte by byte: the offset of every frame (from the
// first byte fed), the byte count and the CRC-16 of all bytes.
class FrameIndex {
public:
    void feed(const uint8_t* data, size_t len);
    const std::vector<uint64_t>& offsets() const { return offsets_; }
    uint64_t bytes() const { return bytes_; }
    uint16_t crc() const { return crc_; }
    bool broken() const { return broken_; }       // a frame header was not where expected
    const uint8_t* first_header() const { return first_; }  // valid once a frame was seen
    int min_bitrate_kbps() const;  // of the frames seen, 0 before the first

private:
    std::vector<uint64_t> offsets_;
    uint64_t bytes_ = 0, next_ = 0;
    uint8_t hdr_[4] = {0, 0, 0, 0}, first_[4] = {0, 0, 0, 0};
    int have_ = 0;
    int min_index_ = 15;  // smallest bitrate index seen
    uint16_t crc_ = 0;
    bool broken_ = false;
};

// Length in bytes of one Layer III frame with this header (MPEG-1, MPEG-2 or
// the 2.5 extension), 0 when the header is not one.
int mp3_frame_length(const uint8_t header[4]);

// The header's tables by sample rate: whether a header names the rate; the
// bitrate_index of kbps at the rate (0: none; the 2.5 extension's go up to
// 64 kbit/s); the kbit/s of index 1..14 (0: none) and the largest; the
// header bytes of a stream without bitrate and mode extension, no CRC
// (false for an unknown rate).
bool layer3_rate_valid(int sample_rate);
int layer3_bitrate_index(int sample_rate, int kbps);
int layer3_bitrate_kbps(int sample_rate, int index);
int layer3_max_kbps(int sample_rate);
bool layer3_header(int sample_rate, int index, int mode, uint8_t out[4]);

// CRC-16 with the polynomial x^16 + x^15 + x^2 + 1, bit-reversed (0xA001),
// as the Info frame's two CRC fields use it; continues from `crc`.
uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t len);

// The rate control method as the Info frame's extension names it (its low
// nibble of byte 9): constant, average and variable bitrate.
enum InfoMethod { kInfoCbr = 1, kInfoAbr = 2, kInfoVbr = 4 };

// A ReplayGain field not measured.
const int kInfoGainNone = -10000;

struct InfoFrameParams {
    uint8_t stream_header[4];  // the header of the stream's first frame
    bool vbr;                  // variable frame sizes: a Xing frame with the seek table
    InfoMethod method;
    int bitrate_kbps;          // constant: the bitrate; average: the target; variable:
                               // the smallest frame bitrate of the stream (index's)
    int delay;                 // encoder delay in samples
    int padding;               // samples after the last input sample
    std::string encoder;       // up to 9 characters
    int track_gain = kInfoGainNone;  // ReplayGain in 0.1 dB, -511..511 (clamped)
    int album_gain = kInfoGainNone;
    uint32_t peak = 0;         // track peak amplitude, full scale 1 << 23; 0: not measured
};

// Size of the Info frame for a stream starting with this header.  Constant
// bitrate: the header's own bitrate, with the seek table only where it fits.
// Variable bitrate: the header's own bitrate when its frame holds the seek
// table, else the smallest that does.
int info_frame_size(const uint8_t stream_header[4], bool vbr);

// The Info frame for the stream `index` describes (which excludes the Info
// frame itself).
std::vector<uint8_t> build_info_frame(const InfoFrameParams& p, const FrameIndex& index);

}  // namespace mp3

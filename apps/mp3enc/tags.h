// Metadata of one file as mp3enc carries it from the input to the ID3v2 tag:
// text fields under TagLib's property names (TITLE, ARTIST, ALBUM,
// ALBUMARTIST, DATE, TRACKNUMBER as "n" or "n/total", DISCNUMBER, GENRE,
// COMMENT, LYRICS, COMPILATION, REPLAYGAIN_TRACK_GAIN, ...), values UTF-8
// (Latin-1 where not valid UTF-8), and the pictures.
#pragma once
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// The picture types of ID3v2 and FLAC (one numbering): the front cover is 3.
const int kFrontCover = 3;

struct Picture {
    std::string mime;            // "image/jpeg", "image/png", ...
    std::string description;
    int type = kFrontCover;      // 0 other, 3 front cover, 4 back cover, ... 20
    std::vector<uint8_t> data;   // not empty
};

struct TagSet {
    std::map<std::string, std::vector<std::string>> fields;  // no empty lists
    std::vector<Picture> pictures;
    // Fields of an ID3v2 source's TXXX and COMM frames whose property name
    // differs from the frame's description ("MUSICBRAINZ RELEASE TRACK ID"
    // from "MusicBrainz Release Track Id", "COMMENT:SONGS-DB_CUSTOM1" from
    // "Songs-DB_Custom1"): the description as the source wrote it.
    std::map<std::string, std::string> descriptions;

    bool empty() const { return fields.empty() && pictures.empty(); }
    // Sets one field to one value; an empty value removes it.
    void set(const std::string& key, const std::string& value) {
        if (value.empty())
            fields.erase(key);
        else
            fields[key] = {value};
    }
    // The first value of a field, empty when absent.
    std::string first(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() || it->second.empty() ? std::string() : it->second[0];
    }
    // Each field of `over` (with its description) replaces this set's, each
    // of its pictures those of the same type.
    void override_with(const TagSet& over) {
        for (const auto& f : over.fields) fields[f.first] = f.second;
        for (const auto& d : over.descriptions) descriptions[d.first] = d.second;
        for (const Picture& p : over.pictures) {
            for (size_t i = pictures.size(); i-- > 0;) {
                if (pictures[i].type == p.type) pictures.erase(pictures.begin() + (long)i);
            }
            pictures.push_back(p);
        }
    }
};

// Held around every use of TagLib: parallel jobs race inside it (thread
// sanitizer reports its strings freed by one job and written by another).
std::mutex& taglib_lock();

// The MIME type of a picture by its first bytes (JPEG, PNG, GIF, BMP, WebP),
// empty when not one of them.
std::string picture_mime(const std::vector<uint8_t>& data);

// The tags TagLib finds in an audio file (FLAC, Ogg, WAV, AIFF, MP3, ...):
// its text fields with the track and disc totals folded in as "n/total",
// without the fields that describe the input's own encoding (ENCODER,
// ENCODING, its iTunSMPB gapless comment), and all its pictures with their
// types.  Empty when the file has none or TagLib cannot read it.
TagSet read_file_tags(const std::string& path);

#include "id3.h"

#include <ctype.h>
#include <stdio.h>

#include <stdlib.h>

#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <unsynchronizedlyricsframe.h>

namespace {

bool valid_utf8(const std::string& s) {
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = (unsigned char)s[i];
        const size_t k = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 9;
        if (k == 9 || i + k >= n + (k == 0)) return false;
        for (size_t j = 1; j <= k; ++j) {
            if (((unsigned char)s[i + j] & 0xc0) != 0x80) return false;
        }
        i += k + 1;
    }
    return true;
}

TagLib::String text(const std::string& s) {
    return TagLib::String(s, valid_utf8(s) ? TagLib::String::UTF8 : TagLib::String::Latin1);
}

// Twelve space-led hexadecimal words: zero, delay, padding, the length in
// 16 digits, then eight zero words.
std::string itunsmpb_text(const GaplessFields& g) {
    char s[160];
    snprintf(s, sizeof s, " 00000000 %08X %08X %016llX 00000000 00000000 00000000 00000000 00000000 00000000 "
             "00000000 00000000", (unsigned)g.delay, (unsigned)g.padding, (unsigned long long)g.samples);
    return s;
}

// Drops the padding TagLib puts after the last frame (zero bytes, a
// kilobyte) and sets the tag size to match: a file written once needs no
// room to grow in, and readers that take the bitrate from the file size
// count those bytes as audio.  `data` is a rendered tag without footer.
void set_tag_size(std::vector<uint8_t>& d) {
    const size_t body = d.size() - 10;  // the size field is synchsafe in both versions
    d[6] = (uint8_t)((body >> 21) & 0x7f);
    d[7] = (uint8_t)((body >> 14) & 0x7f);
    d[8] = (uint8_t)((body >> 7) & 0x7f);
    d[9] = (uint8_t)(body & 0x7f);
}

void strip_padding(std::vector<uint8_t>& d, bool v24) {
    if (d.size() < 10) return;
    size_t at = 10;
    while (at + 10 <= d.size() && d[at] != 0) {
        const uint8_t* s = &d[at + 4];
        const size_t len = v24 ? ((size_t)(s[0] & 0x7f) << 21 | (size_t)(s[1] & 0x7f) << 14 |
                                  (size_t)(s[2] & 0x7f) << 7 | (size_t)(s[3] & 0x7f))
                               : ((size_t)s[0] << 24 | (size_t)s[1] << 16 | (size_t)s[2] << 8 | (size_t)s[3]);
        if (at + 10 + len > d.size()) return;  // not a frame: leave the tag as rendered
        at += 10 + len;
    }
    d.resize(at);
    set_tag_size(d);
}

// Frames ID3v2.3 does not have, which TagLib leaves out of a v2.3 tag: their
// fields go into TXXX frames named by the property (TXXX:MOOD).
const char* const kOnlyInV24[] = {"TMOO", "TDRL", "TDTG", "TPRO", "TSOA", "TSOT", "TSST", "TSOP"};

// The descriptions MusicBrainz Picard gives its TXXX frames, which readers
// match with their case (TagLib writes them in capitals).
const char* const kConventionalTxxx[] = {
    "MusicBrainz Album Id", "MusicBrainz Artist Id", "MusicBrainz Album Artist Id", "MusicBrainz Release Group Id",
    "MusicBrainz Work Id", "MusicBrainz Release Track Id", "MusicBrainz Album Type", "MusicBrainz Album Status",
    "MusicBrainz Album Release Country", "MusicBrainz Disc Id", "MusicBrainz TRM Id", "MusicBrainz Original Album Id",
    "MusicBrainz Original Artist Id", "MusicIP PUID", "Acoustid Id", "Acoustid Fingerprint"};

// A description in capitals without spaces and underscores, for matching.
std::string folded(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '_') out += (char)toupper((unsigned char)c);
    }
    return out;
}

// The description as the source wrote it, else the conventional one, else
// TagLib's.
TagLib::String txxx_description(const TagLib::String& key, const TagLib::String& desc, const TagSet& t) {
    auto it = t.descriptions.find(key.to8Bit(true));
    if (it != t.descriptions.end()) return text(it->second);
    const std::string f = folded(desc.to8Bit(true));
    for (const char* c : kConventionalTxxx) {
        if (folded(c) == f) return c;
    }
    return desc;
}

void add_txxx(TagLib::ID3v2::Tag& tag, const TagLib::String& desc, const TagLib::StringList& values) {
    auto* x = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    x->setDescription(desc);
    x->setText(values);
    tag.addFrame(x);
}

// In v2.3 TagLib writes a UTF-8 frame as UTF-16 after a byte-order mark (0xFF
// 0xFE, which a decoder that does not skip the tag takes for a frame sync):
// text that Latin-1 holds goes as Latin-1 instead, as v2.3 readers expect.
void latin1_where_it_fits(TagLib::ID3v2::Tag& tag) {
    for (TagLib::ID3v2::Frame* f : tag.frameList()) {
        if (auto* x = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f)) {
            bool fits = true;
            for (const TagLib::String& v : x->fieldList()) fits = fits && v.isLatin1();
            if (auto* u = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f))
                fits = fits && u->description().isLatin1();
            if (fits) x->setTextEncoding(TagLib::String::Latin1);
        } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
            if (c->text().isLatin1() && c->description().isLatin1()) c->setTextEncoding(TagLib::String::Latin1);
        }
    }
}

// Keeps every field in a v2.3 tag, and gives TXXX and COMM frames the
// descriptions their source had.
void fix_text_frames(TagLib::ID3v2::Tag& tag, const TagSet& t, bool v24) {
    std::vector<TagLib::ID3v2::TextIdentificationFrame*> moved;
    for (TagLib::ID3v2::Frame* f : tag.frameList()) {
        const std::string id(f->frameID().data(), f->frameID().size());
        bool only_v24 = false;
        for (const char* k : kOnlyInV24) only_v24 = only_v24 || id == k;
        auto* text_frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f);
        if (only_v24 && !v24 && text_frame) moved.push_back(text_frame);
        if (auto* x = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
            const TagLib::PropertyMap props = x->asProperties();
            if (!props.isEmpty()) x->setDescription(txxx_description(props.begin()->first, x->description(), t));
        } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
            const TagLib::PropertyMap props = c->asProperties();
            auto it = props.isEmpty() ? t.descriptions.end() : t.descriptions.find(props.begin()->first.to8Bit(true));
            if (it != t.descriptions.end()) c->setDescription(text(it->second));
        }
    }
    for (TagLib::ID3v2::TextIdentificationFrame* f : moved) {
        const TagLib::PropertyMap props = f->asProperties();
        for (auto it = props.begin(); it != props.end(); ++it) add_txxx(tag, it->first, it->second);
        tag.removeFrame(f);
    }
}

}  // namespace

std::vector<uint8_t> render_id3v1(const TagSet& t, bool spaces) {
    std::lock_guard<std::mutex> hold(taglib_lock());
    TagLib::ID3v1::Tag tag;
    tag.setTitle(text(t.first("TITLE")));
    tag.setArtist(text(t.first("ARTIST")));
    tag.setAlbum(text(t.first("ALBUM")));
    tag.setComment(text(t.first("COMMENT")));
    tag.setGenre(text(t.first("GENRE")));
    tag.setYear((unsigned)atoi(t.first("DATE").substr(0, 4).c_str()));
    tag.setTrack((unsigned)atoi(t.first("TRACKNUMBER").c_str()));  // "n/total": n
    const TagLib::ByteVector data = tag.render();
    std::vector<uint8_t> v1(data.begin(), data.end());
    // Title, artist, album (30 bytes each) and the comment (28 before the
    // track byte's zero marker).
    const size_t fields[4][2] = {{3, 30}, {33, 30}, {63, 30}, {97, 28}};
    for (const auto& f : fields) {
        for (size_t i = f[0] + f[1]; spaces && i-- > f[0] && v1[i] == 0;) v1[i] = ' ';
    }
    return v1;
}

std::vector<uint8_t> render_id3v2(const TagSet& t, bool v24, const GaplessFields* gapless) {
    if (t.empty() && !gapless) return {};
    std::lock_guard<std::mutex> hold(taglib_lock());
    TagLib::ID3v2::Tag tag;
    // TagLib maps the property names onto frames (TIT2, TPE2, TPOS, TCMP,
    // USLT, COMM, TXXX for the rest, ...); the tag owns its frames.
    TagLib::PropertyMap props;
    for (const auto& f : t.fields) {
        if (f.first == "LYRICS") continue;  // below, without a description
        TagLib::StringList values;
        for (const std::string& v : f.second) values.append(text(v));
        props.insert(text(f.first), values);
    }
    // What TagLib cannot map (keys it finds invalid) goes into TXXX frames.
    const TagLib::PropertyMap rest = tag.setProperties(props);
    for (auto it = rest.begin(); it != rest.end(); ++it) add_txxx(tag, it->first, it->second);
    fix_text_frames(tag, t, v24);
    const std::string lyrics = t.first("LYRICS");
    if (!lyrics.empty()) {
        auto* u = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        u->setLanguage("XXX");
        u->setText(text(lyrics));
        tag.addFrame(u);
    }
    for (const Picture& p : t.pictures) {
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setTextEncoding(TagLib::String::UTF8);
        apic->setType((TagLib::ID3v2::AttachedPictureFrame::Type)(p.type >= 0 && p.type <= 20 ? p.type : 0));
        apic->setMimeType(p.mime.empty() ? std::string("image/jpeg") : p.mime);
        apic->setDescription(text(p.description));
        apic->setPicture(TagLib::ByteVector((const char*)p.data.data(), (unsigned)p.data.size()));
        tag.addFrame(apic);
    }
    if (gapless) {
        auto* c = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
        c->setLanguage("eng");
        c->setDescription("iTunSMPB");
        c->setText(itunsmpb_text(*gapless));
        tag.addFrame(c);
    }
    // ID3v2.3 is the version most players read; TagLib writes UTF-16 where
    // a v2.3 frame asks for UTF-8, and the v2.4 date as TYER and TDAT.
    if (!v24) latin1_where_it_fits(tag);
    const TagLib::ByteVector data = tag.render(v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
    std::vector<uint8_t> out(data.begin(), data.end());
    strip_padding(out, v24);
    return out;
}

bool pad_id3v2(std::vector<uint8_t>& tag, size_t size) {
    // No frames at all: a bare ID3v2.3 header.
    if (tag.empty()) tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    if (tag.size() > size || size < 10) return false;
    tag.resize(size, 0);
    set_tag_size(tag);
    return true;
}

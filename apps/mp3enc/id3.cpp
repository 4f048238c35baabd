#include "id3.h"

#include <stdio.h>

#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <id3v2tag.h>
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

}  // namespace

std::vector<uint8_t> render_id3v2(const TagSet& t, bool v24, const GaplessFields* gapless) {
    if (t.empty() && !gapless) return {};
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
    tag.setProperties(props);
    const std::string lyrics = t.first("LYRICS");
    if (!lyrics.empty()) {
        auto* u = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        u->setLanguage("XXX");
        u->setText(text(lyrics));
        tag.addFrame(u);
    }
    if (!t.cover.data.empty()) {
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setTextEncoding(TagLib::String::UTF8);
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        apic->setMimeType(t.cover.mime.empty() ? std::string("image/jpeg") : t.cover.mime);
        apic->setDescription(text(t.cover.description));
        apic->setPicture(TagLib::ByteVector((const char*)t.cover.data.data(), (unsigned)t.cover.data.size()));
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
    const TagLib::ByteVector data = tag.render(v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
    std::vector<uint8_t> out(data.begin(), data.end());
    strip_padding(out, v24);
    return out;
}

bool pad_id3v2(std::vector<uint8_t>& tag, size_t size) {
    if (tag.size() > size || tag.size() < 10) return false;
    tag.resize(size, 0);
    set_tag_size(tag);
    return true;
}

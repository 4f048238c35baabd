#include "id3.h"

#include <memory>

#include <commentsframe.h>
#include <id3v2tag.h>
#include <textidentificationframe.h>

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

void add_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& value) {
    if (value.empty()) return;
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), TagLib::String::UTF8);
    f->setText(text(value));
    tag.addFrame(f);  // the tag owns its frames
}

}  // namespace

std::vector<uint8_t> render_id3v2(const TagFields& t) {
    if (t.title.empty() && t.artist.empty() && t.album.empty() && t.year.empty() && t.track.empty() &&
        t.comment.empty())
        return {};
    TagLib::ID3v2::Tag tag;
    add_text_frame(tag, "TIT2", t.title);
    add_text_frame(tag, "TPE1", t.artist);
    add_text_frame(tag, "TALB", t.album);
    add_text_frame(tag, "TDRC", t.year);  // written as TYER (and TDAT) in ID3v2.3
    add_text_frame(tag, "TRCK", t.track);
    if (!t.comment.empty()) {
        auto* c = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        c->setLanguage("eng");
        c->setText(text(t.comment));
        tag.addFrame(c);
    }
    // ID3v2.3 is the version most players read; TagLib picks Latin-1 or
    // UTF-16 for each frame.
    const TagLib::ByteVector data = tag.render(TagLib::ID3v2::v3);
    return std::vector<uint8_t>(data.begin(), data.end());
}

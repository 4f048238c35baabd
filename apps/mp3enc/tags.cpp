/*
 * Reads the tags and cover picture of an input through TagLib into a TagSet. read_file_tags copies
 * the text properties, folds separate track and disc totals into the number fields, drops fields
 * about the input's own encoding, and then picks a cover by the kind of file. What it returns are
 * copies, because the TagLib objects go away with the FileRef at its end. A file that is not
 * regular or that TagLib does not recognise gives an empty TagSet rather than an error.
 */
#include "tags.h"

#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tdebuglistener.h>
#include <tpropertymap.h>
#include <wavfile.h>
#include <xiphcomment.h>

namespace {

// TagLib reports damaged tags through a process-wide listener; the input's
// own reading reports what matters, so these notes are dropped.
class QuietListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// The argument true asks for UTF-8; without it, as for the MIME types below, to8Bit gives Latin-1.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::vector<uint8_t> bytes(const TagLib::ByteVector& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// The front cover among the pictures of an ID3v2 tag, else its first.
Picture id3v2_cover(TagLib::ID3v2::Tag* tag) {
    Picture p;
    if (!tag) return p;
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* f : frames) {
        auto* a = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
        // A frame listed under APIC need not be of the picture class, so the cast can give null;
        // pictures without data are passed over.
        if (!a || a->picture().isEmpty()) continue;
        // The first usable picture is taken and gives way only to a front cover; once a front
        // cover is chosen it stays. From back, front, front the second is returned.
        if (!chosen || (a->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover &&
                        chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover))
            chosen = a;
    }
    if (chosen) {
        p.mime = chosen->mimeType().to8Bit();
        p.description = utf8(chosen->description());
        p.data = bytes(chosen->picture());
    }
    return p;
}

// The same for FLAC picture blocks (native FLAC and Vorbis comments).
Picture flac_cover(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    Picture p;
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const TagLib::FLAC::Picture* f : pictures) {
        if (f->data().isEmpty()) continue;
        if (!chosen ||
            (f->type() == TagLib::FLAC::Picture::FrontCover && chosen->type() != TagLib::FLAC::Picture::FrontCover))
            chosen = f;
    }
    if (chosen) {
        p.mime = chosen->mimeType().to8Bit();
        p.description = utf8(chosen->description());
        p.data = bytes(chosen->data());
    }
    return p;
}

// "n" and a separate total become "n/total"; the total's own fields go.
void fold_total(TagSet& t, const char* number, const char* const totals[2]) {
    std::string total;
    // The first total that is not empty wins, but both fields are erased, even when no number is
    // there to take the total.
    for (int i = 0; i < 2; ++i) {
        if (total.empty()) total = t.first(totals[i]);
        t.fields.erase(totals[i]);
    }
    const std::string n = t.first(number);
    // Track "3" with total "12" becomes "3/12"; a number that already has a slash, such as "3/10",
    // is left alone.
    if (!n.empty() && !total.empty() && n.find('/') == std::string::npos) t.set(number, n + "/" + total);
}

}  // namespace

std::string picture_mime(const std::vector<uint8_t>& d) {
    auto starts = [&](const char* magic, size_t n, size_t at = 0) {
        // The size test comes first, so short or empty data never matches and is not read past its
        // end.
        return d.size() >= at + n && memcmp(d.data() + at, magic, n) == 0;
    };
    if (starts("\xff\xd8\xff", 3)) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "image/gif";
    // Two letters are a weak sign, so the data must also be longer than the 14-byte BMP file
    // header.
    if (starts("BM", 2) && d.size() > 14) return "image/bmp";
    // The four bytes between the two marks hold the RIFF size and vary, hence the second test at
    // offset 8.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "image/webp";
    return std::string();
}

TagSet read_file_tags(const std::string& path) {
    TagSet t;
    // Only regular files: TagLib would consume the start of a pipe.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t;
    // Static because TagLib keeps the pointer after this call. call_once installs it a single time
    // even when several threads read tags at once.
    static QuietListener quiet;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&quiet); });

    // The false skips the audio properties, as only tags are wanted here.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull()) return t;
    TagLib::File* file = ref.file();
    const TagLib::PropertyMap props = file->properties();
    for (auto it = props.begin(); it != props.end(); ++it) {
        std::vector<std::string> values;
        for (const TagLib::String& v : it->second) {
            if (!v.isEmpty()) values.push_back(utf8(v));
        }
        // A property whose values are all empty is left out altogether.
        if (!values.empty()) t.fields[utf8(it->first)] = values;
    }
    static const char* const kTrackTotals[2] = {"TRACKTOTAL", "TOTALTRACKS"};
    static const char* const kDiscTotals[2] = {"DISCTOTAL", "TOTALDISCS"};
    fold_total(t, "TRACKNUMBER", kTrackTotals);
    fold_total(t, "DISCNUMBER", kDiscTotals);
    // Properties of the input's encoding, wrong for the MP3.
    for (const char* k : {"ENCODER", "ENCODING", "COMMENT:ITUNSMPB", "COMMENT:iTunSMPB"}) t.fields.erase(k);

    // Tested by file class, except for the Ogg formats, which are recognised by their shared
    // comment type. Kinds of file not listed leave the cover empty.
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        t.cover = flac_cover(f->pictureList());
    } else if (auto* x = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        t.cover = flac_cover(x->pictureList());
    } else if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // ID3v2Tag alone does not tell whether the file holds such a tag, so hasID3v2Tag is asked
        // first.
        if (w->hasID3v2Tag()) t.cover = id3v2_cover(w->ID3v2Tag());
    } else if (auto* a = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (a->hasID3v2Tag()) t.cover = id3v2_cover(a->tag());
    } else if (auto* m = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (m->hasID3v2Tag()) t.cover = id3v2_cover(m->ID3v2Tag());
    }
    // The type stated in the tag has priority; the data is examined only when none is given, and
    // the type stays empty if the format is not recognised.
    if (!t.cover.data.empty() && t.cover.mime.empty()) t.cover.mime = picture_mime(t.cover.data);
    return t;
}

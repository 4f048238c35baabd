/*
 * Reads a file's text fields and pictures through TagLib into a TagSet that holds copies and no
 * TagLib objects. Text comes from TagLib's format-independent property map and is then normalised;
 * pictures need a branch per file format, since they sit in FLAC blocks, Vorbis comments or ID3v2
 * frames. TagLib is used under one process-wide mutex, held from opening the file until the TagSet
 * is complete. A file that cannot be read gives an empty set, not an error.
 */
#include "tags.h"

#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tdebuglistener.h>
#include <tpropertymap.h>
#include <textidentificationframe.h>
#include <wavfile.h>
#include <xiphcomment.h>

namespace {

// TagLib reports damaged tags through a process-wide listener; the input's
// own reading reports what matters, so these notes are dropped.
class QuietListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// The argument true asks for UTF-8; without it to8Bit() gives Latin-1, as used for MIME types.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::vector<uint8_t> bytes(const TagLib::ByteVector& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

void add_picture(TagSet& t, const TagLib::String& mime, const TagLib::String& description, int type,
                 const TagLib::ByteVector& data) {
    Picture p;
    p.mime = mime.to8Bit();
    p.description = utf8(description);
    p.type = type;
    p.data = bytes(data);
    t.pictures.push_back(p);
}

// The pictures of an ID3v2 tag, and the original descriptions of its TXXX
// frames whose property names differ from them.
void read_id3v2(TagLib::ID3v2::Tag* tag, TagSet& t) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame* f : tag->frameListMap()["APIC"]) {
        auto* a = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
        if (a && !a->picture().isEmpty()) add_picture(t, a->mimeType(), a->description(), (int)a->type(), a->picture());
    }
    // TXXX and described COMM frames; a frame's fields are its property map.
    for (const char* id : {"TXXX", "COMM"}) {
        for (TagLib::ID3v2::Frame* f : tag->frameListMap()[id]) {
            TagLib::PropertyMap props;
            std::string desc;
            if (auto* x = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
                props = x->asProperties();
                desc = utf8(x->description());
            } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
                props = c->asProperties();
                desc = utf8(c->description());
            }
            // Frames without a description have no spelling to preserve. A TXXX frame described as
            // "MYKEY" yields the same property name and is not recorded, while "MyKey" is stored
            // under "MYKEY".
            for (auto it = props.begin(); it != props.end() && !desc.empty(); ++it) {
                const std::string key = utf8(it->first);
                if (key != desc) t.descriptions[key] = desc;
            }
        }
    }
}

// The pictures of FLAC picture blocks (native FLAC and Vorbis comments).
void read_flac_pictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, TagSet& t) {
    for (const TagLib::FLAC::Picture* f : pictures) {
        if (!f->data().isEmpty()) add_picture(t, f->mimeType(), f->description(), (int)f->type(), f->data());
    }
}

// "n" and a separate total become "n/total"; the total's own fields go.
void fold_total(TagSet& t, const char* number, const char* const totals[2]) {
    std::string total;
    for (int i = 0; i < 2; ++i) {
        // The first non-empty total wins, but both fields are erased even when there is no number
        // to join them to. Number "3" with total "12" becomes "3/12"; a number already written
        // "3/10" stays as it is.
        if (total.empty()) total = t.first(totals[i]);
        t.fields.erase(totals[i]);
    }
    const std::string n = t.first(number);
    if (!n.empty() && !total.empty() && n.find('/') == std::string::npos) t.set(number, n + "/" + total);
}

}  // namespace

std::string picture_mime(const std::vector<uint8_t>& d) {
    auto starts = [&](const char* magic, size_t n, size_t at = 0) {
        // The size is checked before memcmp, so short or empty data matches nothing.
        return d.size() >= at + n && memcmp(d.data() + at, magic, n) == 0;
    };
    if (starts("\xff\xd8\xff", 3)) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "image/gif";
    // Two letters are a weak signature, so the data must also be longer than the 14-byte BMP file
    // header.
    if (starts("BM", 2) && d.size() > 14) return "image/bmp";
    // RIFF is a container shared with WAV; the form type at offset 8, after the 4-byte size, tells
    // WebP apart.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "image/webp";
    return std::string();
}

std::mutex& taglib_lock() {
    // A function-local static is constructed on first use, and C++11 makes that thread-safe, so
    // jobs on several threads can call this without setup.
    static std::mutex m;
    return m;
}

TagSet read_file_tags(const std::string& path) {
    TagSet t;
    // Only regular files: TagLib would consume the start of a pipe.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t;
    // TagLib keeps a pointer to the listener, so it must be static. call_once installs it a single
    // time and makes other threads wait until that is done.
    static QuietListener quiet;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&quiet); });

    // Declared before ref and props, so those are destroyed first, while the lock is still held.
    // Swapping the order would run TagLib's destructors unlocked.
    std::lock_guard<std::mutex> hold(taglib_lock());
    // false skips reading the audio properties such as length and bitrate, which are not used
    // here.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull()) return t;
    TagLib::File* file = ref.file();
    const TagLib::PropertyMap props = file->properties();
    for (auto it = props.begin(); it != props.end(); ++it) {
        std::vector<std::string> values;
        for (const TagLib::String& v : it->second) {
            if (!v.isEmpty()) values.push_back(utf8(v));
        }
        if (!values.empty()) t.fields[utf8(it->first)] = values;
    }
    static const char* const kTrackTotals[2] = {"TRACKTOTAL", "TOTALTRACKS"};
    static const char* const kDiscTotals[2] = {"DISCTOTAL", "TOTALDISCS"};
    fold_total(t, "TRACKNUMBER", kTrackTotals);
    fold_total(t, "DISCNUMBER", kDiscTotals);
    // Properties of the input's encoding, wrong for the MP3.
    for (const char* k : {"ENCODER", "ENCODING", "COMMENT:ITUNSMPB", "COMMENT:iTunSMPB"}) t.fields.erase(k);

    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        read_flac_pictures(f->pictureList(), t);
    } else if (auto* x = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        read_flac_pictures(x->pictureList(), t);
    } else if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (w->hasID3v2Tag()) read_id3v2(w->ID3v2Tag(), t);
    } else if (auto* a = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (a->hasID3v2Tag()) read_id3v2(a->tag(), t);
    } else if (auto* m = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (m->hasID3v2Tag()) read_id3v2(m->ID3v2Tag(), t);
    }
    for (Picture& p : t.pictures) {
        // A type stated by the file is kept; only a missing one is worked out from the data, and
        // it stays empty if the format is not recognised.
        if (p.mime.empty()) p.mime = picture_mime(p.data);
    }
    return t;
}

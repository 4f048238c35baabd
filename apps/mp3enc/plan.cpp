/*
 * Decides where each job's output goes and whether it may be written there, without creating any
 * output. plan_jobs fills in the paths, then runs its checks in passes over the same job list. A
 * job refused in one pass leaves the waiting state and later passes leave it alone, so the first
 * reason found is the one kept and the order of the passes matters. The only thing plan_jobs makes
 * on disk is the output folder. Folders below it are the business of make_parent_dirs, which
 * plan_jobs does not call.
 */
#include "plan.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <set>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "output.h"

namespace {

bool is_sep(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string replace_extension(const std::string& path, const char* ext) {
    // Without a slash, slash + 1 wraps from npos to 0, so the last test also catches a leading dot
    // in a bare name. "a.b/song" and "dir/.wav" get ext appended, while "dir/a.wav" has its own
    // extension cut first.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + ext;
    return path.substr(0, dot) + ext;
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the folder unless it exists; on failure *why tells the reason.
bool make_dir(const std::string& p, std::string* why) {
#ifdef _WIN32
    const int rc = mkdir(p.c_str());
#else
    const int rc = mkdir(p.c_str(), 0777);
#endif
    // Saved at once, because the stat in is_dir may overwrite errno.
    const int e = errno;
    // A failed mkdir still counts as success when the folder is there, whether it existed before
    // or another process made it meanwhile. EEXIST below therefore means something other than a
    // folder has the name.
    if (rc == 0 || is_dir(p)) return true;
    *why = e == EEXIST ? "it is not a folder" : strerror(e);
    return false;
}

// The folders of a relative path without "." components; false when the
// path is absolute or climbs with "..".
bool relative_folders(const std::string& input, std::string* folders) {
    if (input.empty() || is_sep(input[0])) return false;
#ifdef _WIN32
    // A drive prefix, as in "C:a.wav", cannot be put below another folder.
    if (input.size() > 1 && input[1] == ':') return false;
#endif
    std::string out, part;
    // Runs one step past the end so that the last component also ends the loop, at the break and
    // without being added. "a/./b//c.wav" gives "a/b/": empty and "." parts are dropped, and each
    // kept folder ends in "/".
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && !is_sep(input[i])) {
            part += input[i];
            continue;
        }
        if (i == input.size()) break;  // the file name itself
        if (part == "..") return false;
        if (!part.empty() && part != ".") out += part + "/";
        part.clear();
    }
    *folders = out;
    return true;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The format of an existing audio file other than MP3, by its first bytes
// or its name; empty for MP3, an empty file or anything else.
std::string other_audio_format(const std::string& path) {
    struct stat st;
    // A missing or empty file holds no audio to protect, so its name is not looked at either.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::string();
    unsigned char h[16] = {0};
    FILE* f = fopen(path.c_str(), "rb");
    size_t n = 0;
    if (f) {
        n = fread(h, 1, sizeof h, f);
        fclose(f);
    }
    static const struct { const char* magic; size_t at; const char* name; } kMagic[] = {
        {"RIFF", 0, "WAV"}, {"RIFX", 0, "WAV"}, {"RF64", 0, "RF64"}, {"BW64", 0, "RF64"}, {"riff", 0, "W64"},
        {"FORM", 0, "AIFF"}, {"fLaC", 0, "FLAC"}, {"OggS", 0, "Ogg"}, {"caff", 0, "CAF"}, {".snd", 0, "AU"},
        {"wvpk", 0, "WavPack"}, {"MAC ", 0, "Monkey's Audio"}, {"ftyp", 4, "MP4"}, {"FRM8", 0, "DSDIFF"},
        {"DSD ", 0, "DSF"}, {"#!AMR", 0, "AMR"},
    };
    for (const auto& m : kMagic) {
        const size_t len = strlen(m.magic);
        // n is what was really read, so a short file cannot match on the zeros after its end.
        // "ftyp" at 4 needs at least 8 bytes.
        if (n >= m.at + len && memcmp(h + m.at, m.magic, len) == 0) return m.name;
    }
    static const char* const kExtensions[] = {"wav", "wave", "flac", "ogg", "oga", "opus", "aif", "aiff", "aifc",
                                              "w64", "rf64", "caf", "au", "snd", "wv", "ape", "m4a", "aac", "wma",
                                              "mka", "pcm", "raw", "dsf", "dff", "mp2", "mp1", "ac3", "amr"};
    const size_t dot = path.find_last_of('.');
    // A dot followed by a separator belongs to a folder, as in "my.dir/song", and is no extension.
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return std::string();
    std::string ext = path.substr(dot + 1);
    std::string lower = ext;
    // The cast keeps bytes above 0x7f from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    for (const char* e : kExtensions)
        if (lower == e) return "." + ext + ", by its name";
    return std::string();
}

// With --decode the outputs are WAV (or headerless PCM with -t): what an
// existing file holds that is of another format, MP3 included; empty for the
// output's own format or anything else.
std::string other_than_decoded(const std::string& path, bool raw) {
    unsigned char h[3] = {0};
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(h, 1, sizeof h, f) : 0;
    if (f) fclose(f);
    // Either an ID3v2 tag or the eleven set bits that begin an MPEG audio frame: 0xff, then the
    // top three bits of the next byte.
    if ((n == 3 && memcmp(h, "ID3", 3) == 0) || (n >= 2 && h[0] == 0xff && (h[1] & 0xe0) == 0xe0)) return "MP3";
    const std::string other = other_audio_format(path);
    // A match by name reads ".WAV, by its name", so five characters hold a three-letter extension
    // and its comma. The comma proves that the extension ends there.
    std::string lower = other.substr(0, 5);
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    // For raw output only the name can mark the file as its own format. A file with a RIFF header
    // counts as another format even when it is called x.pcm.
    const bool own = raw ? lower == ".pcm," || lower == ".raw," : other == "WAV" || lower == ".wav,";
    return own ? std::string() : other;
}

void refuse(Job& j, JobState s, const std::string& why) {
    j.error = why;
    j.progress.state = s;
}

}  // namespace

// dir must be empty or end in a separator, since it is joined as it is. With dir "out/" and ext
// ".mp3", "music/a.wav" becomes "out/music/a.mp3". "../a.wav" and "/x/a.wav" lose their folders
// and become "out/a.mp3", so an output never lands outside dir.
std::string output_path(const std::string& dir, const std::string& input, const char* ext) {
    if (dir.empty()) return replace_extension(input, ext);
    std::string folders;
    if (!relative_folders(input, &folders)) folders.clear();
    return dir + folders + replace_extension(base_name(input), ext);
}

bool make_parent_dirs(const std::string& path, std::string* why) {
    // Starts at 1 so that the root "/" is not taken for a folder to make. For "a/b/c.mp3" it makes
    // "a", then "a/b"; the last component is never made.
    for (size_t i = 1; i < path.size(); ++i) {
        if (!is_sep(path[i]) || is_sep(path[i - 1])) continue;
        const std::string d = path.substr(0, i);
#ifdef _WIN32
        // "C:" is a drive, not a folder that can be created.
        if (d.size() == 2 && d[1] == ':') continue;
#endif
        if (is_dir(d)) continue;
        if (!make_dir(d, why)) {
            *why = "cannot create the folder " + d + ": " + *why;
            return false;
        }
    }
    return true;
}

// Returns false only when the output folder cannot be used. A refused job still gives true, with
// the reason in its own error and state. opt.inputs must hold at least as many entries as jobs, as
// they are paired by index.
bool plan_jobs(const Options& opt, std::vector<Job>& jobs, std::string* error) {
    std::string dir = opt.out_dir;
    if (!dir.empty()) {
        std::string why;
        if (!make_dir(dir, &why)) {
            *error = "cannot use the output folder " + dir + ": " + why;
            return false;
        }
        // output_path and the "stdin" name below join dir without adding a separator.
        if (!is_sep(dir.back())) dir += '/';
    }
    std::set<std::string> outputs;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        j.input = opt.inputs[i];
        if (!opt.output.empty())
            j.output = opt.output;
        else if (j.input == "-")
            j.output = dir.empty() ? "-" : dir + "stdin" + output_extension(opt);
        else
            j.output = output_path(dir, j.input, output_extension(opt));
        // "a.wav" and "a.flac" both give the same output name; the earlier input keeps it and the
        // later one is refused.
        if (j.output != "-" && !outputs.insert(j.output).second)
            refuse(j, JobState::failed, j.input + ": its output " + j.output + " is also the output of an earlier input");
    }
    for (Job& j : jobs) {
        if (j.progress.state != JobState::waiting) continue;
        if (j.input == "-" && isatty(fileno(stdin)))
            refuse(j, JobState::failed, "standard input is a terminal: pipe a WAV stream into it");
        else if (j.output == "-" && isatty(fileno(stdout)))
            refuse(j, JobState::failed, "standard output is a terminal: redirect it to a file or pipe");
    }
    // No output may replace an input, its own (the job checks that again
    // once the input is open) or another job's.
    std::vector<FileId> input_ids(jobs.size());
    std::vector<bool> has_id(jobs.size());
    // Identities are compared instead of paths, so an input reached by another spelling or a link
    // is still recognised. Inputs of jobs already refused are included, as their files need the
    // same protection.
    for (size_t i = 0; i < jobs.size(); ++i) has_id[i] = jobs[i].input != "-" && file_id(jobs[i].input, &input_ids[i]);
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        FileId out;
        // An output without an identity, normally one that does not exist yet, cannot be an input.
        if (j.progress.state != JobState::waiting || j.output == "-" || !file_id(j.output, &out)) continue;
        for (size_t k = 0; k < jobs.size(); ++k) {
            if (has_id[k] && input_ids[k] == out) {
                refuse(j, JobState::failed,
                       j.input + ": the output " + j.output + " is " +
                           (k == i ? std::string("the input itself") : "the input " + jobs[k].input) +
                           "; give another output name");
                break;
            }
        }
    }
    // A regular output exists only once complete (it is renamed into place),
    // so an existing one is a finished job of an earlier run.
    if (opt.skip_existing) {
        // Comes after the identity check, so an output that is itself an input fails instead of
        // counting as done. It comes before the format check, so an existing file of another
        // format is skipped here, not reported as a failure.
        for (Job& j : jobs) {
            if (j.progress.state == JobState::waiting && j.output != "-" && is_regular(j.output))
                refuse(j, JobState::skipped, "its output " + j.output + " exists");
        }
    }
    // What an output may replace: a file named as the output, unless it is
    // audio of another format; never a file mp3enc named itself, unless
    // --overwrite.
    const bool named = !opt.output.empty();
    for (Job& j : jobs) {
        if (j.progress.state != JobState::waiting || j.output == "-") continue;
        if (named && is_dir(j.output)) {
            refuse(j, JobState::failed, "the output " + j.output + " is a folder; to write into it give --outdir " + j.output);
            continue;
        }
        // When decoding, no_tag (-t) selects headerless PCM, hence its use as the raw argument.
        const std::string other = opt.decode ? other_than_decoded(j.output, opt.no_tag) : other_audio_format(j.output);
        // Holds for a named output and with --overwrite too; neither gets past this test.
        if (!other.empty()) {
            refuse(j, JobState::failed,
                   "the output " + j.output + " exists and holds audio of another format (" + other +
                       "): it is never replaced by " + (opt.decode ? "decoded audio. " : "MP3 data. ") +
                       (named ? "To encode both files give --outdir DIR (mp3enc --outdir . " + j.input + " " + j.output +
                                    "); to write this name, remove the file first"
                              : "Remove it first"));
            continue;
        }
        // Only regular files are held back, so a device or pipe passes. A named output that gets
        // this far may replace the existing file.
        if (!named && !opt.overwrite && is_regular(j.output))
            refuse(j, JobState::failed,
                   j.input + ": its output " + j.output + " exists; name it as the output to replace it (mp3enc " +
                       j.input + " " + j.output + "), or give --overwrite or --skip-existing");
    }
    return true;
}

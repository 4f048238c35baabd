// mp3enc: encodes audio files to MPEG-1 Layer III with the fixed-point core.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "input.h"
#include "job.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "source_id.h"

namespace {

void on_signal(int sig) {
    remove_temporary_outputs();
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string replace_extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + ".mp3";
    return path.substr(0, dot) + ".mp3";
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder unless it exists; on failure *why tells the reason.
bool make_dir(const std::string& p, std::string* why) {
#ifdef _WIN32
    const int rc = mkdir(p.c_str());
#else
    const int rc = mkdir(p.c_str(), 0777);
#endif
    const int e = errno;
    if (rc == 0 || is_dir(p)) return true;
    *why = e == EEXIST ? "it is not a folder" : strerror(e);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    std::string message;
    switch (parse_options(argc, argv, &opt, &message)) {
        case ParseResult::help:
            print_help(stdout);
            return 0;
        case ParseResult::version:
            printf("mp3enc %s (source %s)\n", MP3ENC_VERSION, MP3ENC_SOURCE_ID);
            return 0;
        case ParseResult::usage_error:
            fprintf(stderr, "mp3enc: %s (see mp3enc --help)\n", message.c_str());
            return 2;
        case ParseResult::ok:
            break;
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    signal(SIGPIPE, SIG_IGN);  // a closed pipe is reported as a write error
    signal(SIGHUP, on_signal);
#endif
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);

    std::vector<Job> jobs(opt.inputs.size());
    std::vector<std::string> failures(jobs.size());
    std::string dir = opt.out_dir;
    if (!dir.empty()) {
        std::string why;
        if (!make_dir(dir, &why)) {
            fprintf(stderr, "mp3enc: cannot use the output folder %s: %s\n", dir.c_str(), why.c_str());
            return 1;
        }
        if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    }
    std::set<std::string> outputs;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        j.input = opt.inputs[i];
        if (!opt.output.empty())
            j.output = opt.output;
        else if (j.input == "-")
            j.output = dir.empty() ? "-" : dir + "stdin.mp3";
        else if (!dir.empty())
            j.output = dir + replace_extension(base_name(j.input));
        else
            j.output = replace_extension(j.input);
        if (j.output != "-" && !outputs.insert(j.output).second) {
            failures[i] = j.input + ": its output " + j.output + " is also the output of an earlier input";
            j.progress.state = 3;
        }
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!failures[i].empty()) continue;
        if (jobs[i].input == "-" && isatty(fileno(stdin)))
            failures[i] = "standard input is a terminal: pipe a WAV stream into it";
        else if (jobs[i].output == "-" && isatty(fileno(stdout)))
            failures[i] = "standard output is a terminal: redirect it to a file or pipe";
        if (!failures[i].empty()) jobs[i].progress.state = 3;
    }
    // No output may replace an input, its own (the job checks that again
    // once the input is open) or another job's.
    std::vector<FileId> input_ids(jobs.size());
    std::vector<bool> has_id(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) has_id[i] = jobs[i].input != "-" && file_id(jobs[i].input, &input_ids[i]);
    for (size_t i = 0; i < jobs.size(); ++i) {
        FileId out;
        if (!failures[i].empty() || jobs[i].output == "-" || !file_id(jobs[i].output, &out)) continue;
        for (size_t k = 0; k < jobs.size(); ++k) {
            if (has_id[k] && input_ids[k] == out) {
                failures[i] = jobs[i].input + ": the output " + jobs[i].output + " is " +
                              (k == i ? std::string("the input itself") : "the input " + jobs[k].input) +
                              "; give another output name";
                jobs[i].progress.state = 3;
                break;
            }
        }
    }
    // Jobs refused before encoding are reported first.
    size_t refused = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (failures[i].empty()) continue;
        fprintf(stderr, "mp3enc: %s\n", failures[i].c_str());
        ++refused;
    }
    const bool show = !opt.quiet && isatty(fileno(stderr)) && refused < jobs.size();
    if (show && jobs.size() > 1) {
        // Lengths of the files still waiting, for the overall percentage.
        for (Job& j : jobs) {
            int64_t frames = 0;
            int rate = 0;
            if (j.progress.state == 0 && probe_length(j.input, opt.raw ? opt.raw_rate : 0, opt.raw_channels, &frames, &rate)) {
                j.progress.total = frames;
                j.progress.rate = rate;
            }
        }
    }
    Progress progress(jobs, show);
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (;;) {
            const size_t i = next++;
            if (i >= jobs.size()) return;
            Job& j = jobs[i];
            if (j.progress.state == 3) continue;
            std::string error;
            const std::string who = j.input == "-" ? std::string("standard input") : j.input;
            auto note = [&](const std::string& text) {
                if (!opt.quiet) progress.message("mp3enc: " + who + ": " + text);
            };
            const bool ok = encode_file(opt, j, note, &error);
            j.progress.state = ok ? 2 : 3;
            if (!ok) {
                failures[i] = error;
                progress.message("mp3enc: " + error);
            } else if (!j.damage.empty()) {
                // Encoded as far as it could be read; the exit status tells it.
                progress.message("mp3enc: " + who + ": damaged input: " + j.damage +
                                 "; the output holds what could be read");
            }
        }
    };
    unsigned n = opt.jobs > 0 ? (unsigned)opt.jobs : std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    if (n > jobs.size()) n = (unsigned)jobs.size();
    if (n <= 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
        for (std::thread& t : threads) t.join();
    }
    progress.stop();
    int failed = 0, damaged = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!failures[i].empty()) ++failed;
        else if (!jobs[i].damage.empty()) ++damaged;
    }
    if (failed && jobs.size() > 1)
        fprintf(stderr, "mp3enc: %d of %zu files failed\n", failed, jobs.size());
    if (damaged && jobs.size() > 1)
        fprintf(stderr, "mp3enc: %d of %zu files were damaged and encoded as far as they could be read\n", damaged,
                jobs.size());
    return failed || damaged ? 1 : 0;
}

// mp3enc: encodes audio files to MPEG-1 Layer III with the fixed-point core.
#include <signal.h>
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "input.h"
#include "job.h"
#include "options.h"
#include "output.h"
#include "plan.h"
#include "pool.h"
#include "progress.h"
#include "source_id.h"

namespace {

#ifdef _WIN32
// File names are UTF-8 (the manifest makes it the process's code page); a
// console shows them right only with UTF-8 as its output code page.  That
// setting belongs to the console, shared with the shell: it is put back at
// exit.
UINT console_code_page = 0;

void restore_console_code_page() {
    if (console_code_page) SetConsoleOutputCP(console_code_page);
}

void console_output_utf8() {
    const UINT cp = GetConsoleOutputCP();  // 0 without a console
    if (cp == 0 || cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    console_code_page = cp;
    atexit(restore_console_code_page);
}
#endif

// Set for a run that reads a device, whose data end only when the user
// stops it: the first signal ends the input and the output is kept.
volatile sig_atomic_t g_device_run = 0;

void on_signal(int sig) {
    if (g_device_run) {
        g_device_run = 0;
        input_stop_streams();
        signal(sig, on_signal);  // where the handler is reset on delivery
        return;
    }
#ifdef _WIN32
    restore_console_code_page();
#endif
    remove_temporary_outputs();
    signal(sig, SIG_DFL);
    raise(sig);
}

int run(int argc, char** argv) {
    Options opt;
    std::string message;
    switch (parse_options(argc, argv, &opt, &message)) {
        case ParseResult::help:
            print_help(stdout);
            return 0;
        case ParseResult::genre_list:
            print_genres(stdout);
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
    if (!plan_jobs(opt, jobs, &message)) {
        fprintf(stderr, "mp3enc: %s\n", message.c_str());
        return 1;
    }
    // Jobs refused before encoding are reported first; a batch's skipped
    // files are counted in its summary, a single one is named.
    size_t waiting = 0;
    for (const Job& j : jobs) {
        if (j.progress.state == JobState::failed) fprintf(stderr, "mp3enc: %s\n", j.error.c_str());
        if (j.progress.state == JobState::skipped && jobs.size() == 1 && !opt.files_from && opt.verbosity != Verbosity::errors_only)
            fprintf(stderr, "mp3enc: %s: skipped: %s\n", j.input.c_str(), j.error.c_str());
        waiting += j.progress.state == JobState::waiting;
    }
    if (opt.album_gain && !opt.decode) {
        // A pass over every input before the first is encoded.
        if (opt.verbosity != Verbosity::errors_only) fprintf(stderr, "mp3enc: measuring the album's loudness\n");
        measure_album(opt, jobs);
    }
    const bool terminal = opt.verbosity != Verbosity::errors_only && isatty(fileno(stderr));
    const bool show = terminal && opt.verbosity == Verbosity::normal && waiting > 0;
    if (show && jobs.size() > 1) {
        // Lengths of the files still waiting, for the overall percentage.
        for (Job& j : jobs) {
            int64_t frames = 0;
            int rate = 0;
            if (j.progress.state == JobState::waiting &&
                probe_length(j.input, opt.raw, opt.path, &frames, &rate)) {
                j.progress.total = frames;
                j.progress.rate = rate;
            }
        }
    }
    g_device_run = jobs.size() == 1 && opt.raw.rate > 0 && input_is_device(jobs[0].input);
    Progress progress(jobs, show);
    run_jobs(opt, jobs, progress, terminal);
    progress.stop();

    size_t failed = 0, damaged = 0;
    for (const Job& j : jobs) {
        failed += j.progress.state == JobState::failed;
        damaged += j.progress.state == JobState::done && !j.damage.empty();
    }
    if (jobs.size() > 1 || opt.files_from) {
        if (opt.verbosity != Verbosity::errors_only) {
            print_summary(stderr, jobs);
        } else {
            if (failed) fprintf(stderr, "mp3enc: %zu of %zu files failed\n", failed, jobs.size());
            if (damaged)
                fprintf(stderr, "mp3enc: %zu of %zu files were damaged and encoded as far as they could be read\n",
                        damaged, jobs.size());
        }
    }
    if (!opt.summary_json.empty() && !write_summary_json(opt.summary_json, jobs, &message)) {
        fprintf(stderr, "mp3enc: %s\n", message.c_str());
        return 1;
    }
    // A damaged input was encoded as far as it could be read: not a success.
    return failed || damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    console_output_utf8();
#endif
    // Reads are bounded; memory can still run out on a small machine.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        remove_temporary_outputs();
        fprintf(stderr, "mp3enc: out of memory\n");
        return 1;
    }
}

/*
 * Runs the planned jobs on a set of threads and reports how they ended, as text or as JSON. The
 * threads share one atomic index into the job vector: whoever draws an index owns that job until
 * its state is set, so the vector must not be resized during a run. A job's outcome travels in its
 * state, error and damage fields, which both summaries read, so they belong after run_jobs has
 * returned. The JSON is built whole in memory, with file names and reasons escaped, before its
 * file is opened.
 */
#include "pool.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "decode.h"
#include "plan.h"

namespace {

// There is no default case, so a compiler can warn when JobState gains a value without a name
// here. Waiting breaks out to the final return, which also catches a value outside the
// enumeration.
const char* state_name(JobState s) {
    switch (s) {
        case JobState::done: return "done";
        case JobState::skipped: return "skipped";
        case JobState::failed: return "failed";
        case JobState::encoding: return "encoding";
        case JobState::waiting: break;
    }
    return "waiting";
}

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), 0 when the
// bytes there are not one.
size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char c = (unsigned char)s[i];
    // The high bits of the lead byte give the length: 0xC3 gives 2, while a stray continuation
    // byte such as 0xA9 fits no pattern and gives 0. The size test that follows must precede the
    // loop, or a sequence cut off by the end of the string would be read past it.
    const size_t k = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (k == 0 || i + k > s.size()) return 0;
    for (size_t j = 1; j < k; ++j) {
        if (((unsigned char)s[i + j] & 0xc0) != 0x80) return 0;
    }
    return k;
}

// A JSON string: quotes, backslashes and control characters escaped.  File
// names are bytes: UTF-8 passes as it is, any other byte becomes the code
// point of its value (as Latin-1), so the file stays valid JSON.
std::string json_string(const std::string& s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const size_t k = utf8_length(s, i);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += (char)c;
        } else if (c < 0x20 || k == 0) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            o += u;
        } else {
            o.append(s, i, k);
            i += k;
            continue;
        }
        ++i;
    }
    return o + "\"";
}

}  // namespace

void run_jobs(const Options& opt, std::vector<Job>& jobs, Progress& progress, bool start_lines) {
    std::atomic<size_t> next{0};
    const bool notes = opt.verbosity != Verbosity::errors_only;
    auto worker = [&]() {
        for (;;) {
            // The atomic increment hands each index to one thread, so no lock is needed around the
            // jobs. A long job holds up only its own thread while the others draw the following
            // indices.
            const size_t i = next++;
            if (i >= jobs.size()) return;
            Job& j = jobs[i];
            // Jobs that planning marked failed or skipped keep their state and reason.
            if (j.progress.state != JobState::waiting) continue;
            const std::string who = j.input == "-" ? std::string("standard input") : j.input;
            auto note = [&](const std::string& text) {
                if (notes) progress.message("mp3enc: " + who + ": " + text);
            };
            auto start = [&](const std::string& text) {
                if (start_lines) progress.message("mp3enc: " + who + ": " + text);
            };
            std::string error;
            bool ok = true;
            if (!opt.out_dir.empty() && j.output != "-") {
                std::string why;
                ok = make_parent_dirs(j.output, &why);
                if (!ok) error = j.output + ": " + why;
            }
            if (ok) ok = opt.decode ? decode_file(opt, j, start, &error) : encode_file(opt, j, note, start, &error);
            if (!ok) {
                j.error = error;
                progress.message("mp3enc: " + error);
            } else if (!j.damage.empty()) {
                // Encoded as far as it could be read; the exit status tells it.
                progress.message("mp3enc: " + who + ": damaged input: " + j.damage + "; the output holds what could be read");
            }
            // Set last, once error and damage are in place, so whoever sees the final state finds
            // its details already written.
            j.progress.state = ok ? JobState::done : JobState::failed;
        }
    };
    // hardware_concurrency() may return 0 when the count is unknown, hence the fallback to 1. The
    // cap by the number of jobs avoids idle threads: 16 cores and 3 files give 3 threads. An empty
    // list gives 0 and runs the worker here, which returns at once.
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
}

void print_summary(FILE* to, const std::vector<Job>& jobs) {
    size_t done = 0, skipped = 0, failed = 0;
    for (const Job& j : jobs) {
        const JobState s = j.progress.state.load();
        done += s == JobState::done;
        skipped += s == JobState::skipped;
        failed += s == JobState::failed;
    }
    fprintf(to, "mp3enc: %zu files: %zu done, %zu skipped (output exists), %zu failed\n", jobs.size(), done, skipped,
            failed);
    for (const Job& j : jobs) {
        if (j.progress.state.load() == JobState::failed) fprintf(to, "  failed: %s\n", j.error.c_str());
        if (j.progress.state.load() == JobState::done && !j.damage.empty())
            fprintf(to, "  damaged (encoded as far as it could be read): %s: %s\n", j.input.c_str(), j.damage.c_str());
    }
}

bool write_summary_json(const std::string& path, const std::vector<Job>& jobs, std::string* error) {
    size_t count[3] = {0, 0, 0};
    std::string body;
    for (const Job& j : jobs) {
        const JobState s = j.progress.state.load();
        count[0] += s == JobState::done;
        count[1] += s == JobState::skipped;
        count[2] += s == JobState::failed;
        if (!body.empty()) body += ",\n";
        body += "    {\"input\": " + json_string(j.input) + ", \"output\": " + json_string(j.output) +
                ", \"result\": \"" + state_name(s) + "\"";
        // Skipped jobs carry a reason too, so the test is for anything but done.
        if (s != JobState::done && !j.error.empty()) body += ", \"reason\": " + json_string(j.error);
        if (s == JobState::done && !j.damage.empty()) body += ", \"damage\": " + json_string(j.damage);
        body += "}";
    }
    const std::string text = "{\n  \"done\": " + std::to_string(count[0]) + ", \"skipped\": " +
                             std::to_string(count[1]) + ", \"failed\": " + std::to_string(count[2]) +
                             ",\n  \"files\": [\n" + body + "\n  ]\n}\n";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write the summary " + path + ": " + strerror(errno);
        return false;
    }
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Saved before fclose, which may change errno. A full disk may show only when fclose flushes
    // the buffer, so its result counts as well, and the message takes errno from whichever call
    // failed first.
    const int e = errno;
    const bool closed = fclose(f) == 0;
    if (!ok || !closed) {
        *error = "cannot write the summary " + path + ": " + strerror(ok ? errno : e);
        return false;
    }
    return true;
}

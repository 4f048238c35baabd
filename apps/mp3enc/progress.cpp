/*
 * Draws a status line on standard error from a background thread while other threads encode. run
 * wakes about four times a second, render computes the text from the counters in the jobs, and
 * draw overwrites the previous line. One mutex guards shown_, stopping_ and the writing, so
 * message can clear the line and print from another thread. The job list is held by reference and
 * must outlive the display thread, which stop ends.
 */
#include "progress.h"

#include <stdio.h>

#include <chrono>

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string clock_text(double s) {
    if (s < 0) s = 0;
    // Rounds before splitting, so 59.6 gives "1:00" and never "0:60"; 3725.6 gives "1:02:06".
    const long t = (long)(s + 0.5);
    char b[32];
    if (t >= 3600)
        snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    else
        snprintf(b, sizeof b, "%ld:%02ld", t / 60, t % 60);
    return b;
}

std::string base_name(const std::string& p) {
    if (p == "-") return "(stdin)";
    const size_t s = p.find_last_of("/\\");
    return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

Progress::Progress(std::vector<Job>& jobs, bool enabled) : jobs_(jobs), enabled_(enabled), start_(now_seconds()) {
    // Started in the body, once all members are initialized: start_ is declared after thread_, and
    // render reads it.
    if (enabled_) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() { stop(); }

void Progress::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop, and does
    // nothing when the display was not enabled.
    if (!thread_.joinable()) return;
    {
        // The lock is released before join, since run needs the mutex to wake up and leave its
        // loop.
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> g(mu_);
    draw(render(true));
    fputc('\n', stderr);
    shown_ = 0;
}

void Progress::message(const std::string& line) {
    std::lock_guard<std::mutex> g(mu_);
    // Blanks the status line with spaces; the next tick of run draws it again below the message.
    if (shown_) fprintf(stderr, "\r%*s\r", (int)shown_, "");
    shown_ = 0;
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

void Progress::run() {
    std::unique_lock<std::mutex> lk(mu_);
    while (!stopping_) {
        // Releases the mutex while waiting, which lets message and stop in. An early wakeup merely
        // redraws sooner.
        cv_.wait_for(lk, std::chrono::milliseconds(250));
        if (!stopping_) draw(render(false));
    }
}

void Progress::draw(const std::string& text) {
    fprintf(stderr, "\r%s", text.c_str());
    // Covers the tail of a longer line: 37 characters after 40 need 3 spaces.
    if (text.size() < shown_) fprintf(stderr, "%*s", (int)(shown_ - text.size()), "");
    shown_ = text.size();
    fflush(stderr);
}

std::string Progress::render(bool final) {
    // Sums in seconds of audio so that files of different rates add up.
    double done = 0, total = 0;
    bool known = true;
    int finished = 0, running = 0;
    for (Job& j : jobs_) {
        const int rate = j.progress.rate.load();
        const JobState state = j.progress.state.load();
        const bool ended = job_finished(state);
        const int64_t t = j.progress.total.load(), d = j.progress.done.load();
        if (ended) ++finished;
        if (state == JobState::encoding) ++running;
        if (rate <= 0) {
            // An unfinished job without a rate has an unknown length, so percent, total and time
            // left are withheld.
            if (!ended) known = false;
            continue;
        }
        done += (double)d / rate;
        // An ended job counts for what it processed, so one that failed midway does not hold the
        // bar back.
        if (ended)
            total += (double)d / rate;
        else if (t >= 0)
            total += (double)(t > d ? t : d) / rate;
        else
            known = false;
    }
    const double elapsed = now_seconds() - start_;
    // Seconds of audio per second of real time: 120 s done in 10 s is 12.0x, and 240 s remaining
    // then show as 0:20 left.
    const double speed = elapsed > 0 ? done / elapsed : 0;
    const double frac = known && total > 0 ? done / total : 0;
    char sp[32];
    snprintf(sp, sizeof sp, "%.1fx", speed);
    std::string line;
    if (jobs_.size() == 1) {
        line = base_name(jobs_[0].input) + ": ";
    } else {
        const int width = 20;
        const int fill = (int)(frac * width + 0.5);
        line = "[" + std::string((size_t)fill, '#') + std::string((size_t)(width - fill), '.') + "] " +
               std::to_string(finished) + "/" + std::to_string(jobs_.size()) + " files, ";
    }
    char pct[16];
    // Truncated, not rounded, so 99.9 shows as 99%.
    snprintf(pct, sizeof pct, "%3d%%", (int)(frac * 100));
    if (known) line += std::string(pct) + " ";
    line += clock_text(done);
    if (known) line += "/" + clock_text(total);
    line += " " + std::string(sp);
    if (final)
        line += " in " + clock_text(elapsed);
    else if (known && speed > 0)
        line += ", " + clock_text((total - done) / speed) + " left";
    (void)running;
    return line;
}

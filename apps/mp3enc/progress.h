// Progress display on standard error (a terminal only): one line for a single
// file, an overall bar for several, with percent, position/duration, speed as
// a multiple of real time and the time left.  Messages printed through it do
// not tear the line.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job.h"

class Progress {
public:
    Progress(std::vector<Job>& jobs, bool enabled);
    ~Progress();  // stops and ends the line
    void stop();
    // Prints one line on standard error (always, whether or not enabled).
    void message(const std::string& line);

private:
    void run();
    std::string render(bool final);
    void draw(const std::string& text);

    std::vector<Job>& jobs_;
    bool enabled_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    size_t shown_ = 0;  // characters of the line now on the screen
    std::thread thread_;
    double start_;
};

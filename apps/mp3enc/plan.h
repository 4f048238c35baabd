// Planning of a run of mp3enc, before anything is encoded: each input's
// output path, and the jobs refused or skipped at the start.
#pragma once
#include <string>
#include <vector>

#include "job.h"
#include "options.h"

// Fills jobs[i] (as many as opt.inputs) with input and output.  Jobs that
// cannot run (two inputs with one output, an output that is an input, a
// terminal as standard input or output) are marked failed and those whose
// output exists under --skip-existing skipped, with the reason in error.
// False with *error when the output folder -o cannot be used.
bool plan_jobs(const Options& opt, std::vector<Job>& jobs, std::string* error);

// The extension of the outputs: .mp3, or .wav with --decode (.pcm with -t).
inline const char* output_extension(const Options& opt) {
    return !opt.decode ? ".mp3" : opt.no_tag ? ".pcm" : ".wav";
}

// The output of `input` without OUTPUT: beside the input with the extension
// `ext`, or in `dir` (ending in a separator, or empty), where an input given
// by a relative path without ".." keeps its folders.
std::string output_path(const std::string& dir, const std::string& input, const char* ext);

// Creates the folders above `path` that do not exist; false with *why.
bool make_parent_dirs(const std::string& path, std::string* why);

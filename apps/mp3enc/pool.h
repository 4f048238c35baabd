// The job pool of mp3enc: encodes the planned jobs on worker threads, and
// reports how each ended.
#pragma once
#include <stdio.h>

#include <string>
#include <vector>

#include "job.h"
#include "options.h"
#include "progress.h"

// Encodes every waiting job, opt.jobs at a time (one per core when 0),
// creating the folders of its output first.  Each job ends done or failed,
// the reason in its error; failures are printed through `progress` as they
// happen, the start line of each job when `start_lines`.
void run_jobs(const Options& opt, std::vector<Job>& jobs, Progress& progress, bool start_lines);

// The closing summary of a batch: counts of done, skipped and failed files,
// then each failure with its reason and each damaged input with its damage.
void print_summary(FILE* to, const std::vector<Job>& jobs);

// Every job's input, output, result and reason as JSON; false with *error.
bool write_summary_json(const std::string& path, const std::vector<Job>& jobs, std::string* error);

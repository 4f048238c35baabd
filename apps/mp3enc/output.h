// Output files of mp3enc.  A regular file is written to a temporary file
// beside the target and renamed over it only once complete, so a failed or
// interrupted encoding leaves no half-written output.  The result is what
// writing in place would give: an existing file that cannot be written is
// refused, a replaced one keeps its permissions, and a symbolic link stays
// and has the file it points to replaced.  Devices (/dev/null), pipes and
// standard output are written directly.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output not committed is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "-" is standard output.  On failure returns false with *error set.
    bool open(const std::string& target, std::string* error);
    // Whether write_at can rewrite earlier bytes (a regular file).
    bool seekable() const { return seekable_; }
    bool write(const void* data, size_t len, std::string* error);
    // Rewrites len bytes at `offset` from the start and returns to the end.
    bool write_at(uint64_t offset, const void* data, size_t len, std::string* error);
    // Flushes, closes and renames into place.
    bool commit(std::string* error);
    // Closes and removes the temporary file.
    void discard();

private:
    std::string name() const { return is_stdout_ ? std::string("standard output") : target_; }
    FILE* f_ = nullptr;
    bool is_stdout_ = false, seekable_ = false;
    std::string target_, temp_;
    std::string dest_;  // target_ with symbolic links followed: the file replaced
    int slot_ = -1;     // of temp_ in the registry of remove_temporary_outputs
};

// Identity of an existing file (device and inode, or their Windows
// equivalents); false when it cannot be determined (for instance it does not
// exist).
struct FileId {
    uint64_t dev = 0, ino = 0;
};
bool file_id(const std::string& path, FileId* id);
inline bool operator==(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

// Removes every temporary output still open; safe to call from a signal
// handler.
void remove_temporary_outputs();

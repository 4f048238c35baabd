#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// Temporary outputs still open, for remove_temporary_outputs.
const int kSlots = 1024;
std::atomic<char*> g_temps[kSlots];

// Registers a temporary output; returns its slot, or -1 when every slot is
// taken (that output is then not removed on a signal).
int register_temp(const std::string& path) {
    char* p = strdup(path.c_str());
    for (int i = 0; i < kSlots && p; ++i) {
        char* expected = nullptr;
        if (g_temps[i].compare_exchange_strong(expected, p)) return i;
    }
    free(p);
    return -1;
}

// Frees the slot register_temp gave.  Only its owner touches a slot's
// string, so no job reads a path another job frees.
void unregister_temp(int slot) {
    if (slot < 0) return;
    free(g_temps[slot].exchange(nullptr));
}

int seek64(FILE* f, uint64_t off) {
#ifdef _WIN32
    return _fseeki64(f, (__int64)off, SEEK_SET);
#else
    return fseeko(f, (off_t)off, SEEK_SET);
#endif
}

int seek_end(FILE* f) {
#ifdef _WIN32
    return _fseeki64(f, 0, SEEK_END);
#else
    return fseeko(f, 0, SEEK_END);
#endif
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errno_text(int e) { return strerror(e); }

// Longest file name the folder takes, in bytes.
size_t name_max(const std::string& dir) {
#ifdef _PC_NAME_MAX
    const long n = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (n > 0) return (size_t)n;
#else
    (void)dir;
#endif
    return 255;
}

// The temporary name of `base` in `dir`: "." + base + suffix, with base cut
// (at a UTF-8 character boundary) and marked with a hash of the whole name
// where that would pass the folder's name limit, so that any name the
// folder takes can be written.
std::string temp_name(const std::string& dir, const std::string& base, const std::string& suffix) {
    const size_t limit = name_max(dir);
    if (1 + base.size() + suffix.size() <= limit) return dir + "." + base + suffix;
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : base) h = (h ^ c) * 16777619u;
    char mark[16];
    snprintf(mark, sizeof mark, "~%08x", (unsigned)h);
    const size_t room = limit - 1 - suffix.size() - strlen(mark);
    size_t cut = room < base.size() ? room : base.size();
    while (cut > 0 && ((unsigned char)base[cut] & 0xc0) == 0x80) --cut;
    return dir + "." + base.substr(0, cut) + mark + suffix;
}

// The file `path` names once symbolic links are followed (the last one may
// point at a file not there yet); false with errno set on a loop or a link
// that cannot be read.
bool resolve_links(const std::string& path, std::string* out) {
    *out = path;
#ifndef _WIN32
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(out->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf((size_t)st.st_size + 256);
        const ssize_t n = readlink(out->c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if ((size_t)n >= buf.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(buf.data(), (size_t)n);
        *out = link[0] == '/' ? link : dir_of(*out) + link;
    }
    errno = ELOOP;
    return false;
#else
    return true;
#endif
}

}  // namespace

void remove_temporary_outputs() {
    for (int i = 0; i < kSlots; ++i) {
        char* p = g_temps[i].load();
        if (p) unlink(p);
    }
}

bool file_id(const std::string& path, FileId* id) {
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    id->dev = info.dwVolumeSerialNumber;
    id->ino = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id->dev = (uint64_t)st.st_dev;
    id->ino = (uint64_t)st.st_ino;
    return true;
#endif
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target, std::string* error) {
    target_ = target;
    if (target == "-") {
        f_ = stdout;
        is_stdout_ = true;
#ifndef _WIN32
        // A redirection to a regular file (not in append mode) can take the
        // Info frame too.
        struct stat st;
        const int fl = fcntl(fileno(stdout), F_GETFL);
        seekable_ = fstat(fileno(stdout), &st) == 0 && S_ISREG(st.st_mode) && fl != -1 && !(fl & O_APPEND) &&
                    ftello(stdout) == 0;
#endif
        return true;
    }
    // What a symbolic link names is replaced, not the link.
    if (!resolve_links(target, &dest_)) {
        *error = "cannot write " + target + ": " + errno_text(errno);
        return false;
    }
    struct stat st;
    const bool exists = stat(dest_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + target + ": it is a folder";
            return false;
        }
        // A device or pipe: written in place, never replaced.
        f_ = fopen(target.c_str(), "wb");
        if (!f_) {
            *error = "cannot write " + target + ": " + errno_text(errno);
            return false;
        }
        return true;
    }
    // An existing file is replaced only where it could be written in place.
    const bool replacing = exists;
#ifdef _WIN32
    if (replacing && _access(dest_.c_str(), 2) != 0) {
#else
    if (replacing && access(dest_.c_str(), W_OK) != 0) {
#endif
        *error = "cannot write " + target + ": " + errno_text(errno);
        return false;
    }
    const std::string dir = dir_of(dest_), base = base_of(dest_);
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const unsigned long stamp =
            (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count() ^ (unsigned long)(counter++ * 2654435761u);
        char suffix[64];
        snprintf(suffix, sizeof suffix, ".%d-%08lx.part", (int)getpid(), stamp & 0xffffffffUL);
        temp_ = temp_name(dir, base, suffix);
        // Registered before it exists: a signal right after the file is made
        // still removes it (the name holds our process id, so no other
        // file has it).
        slot_ = register_temp(temp_);
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
        if (fd < 0) {
            const int e = errno;
            unregister_temp(slot_);
            slot_ = -1;
            errno = e;
            if (e != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int e = errno;
        temp_.clear();
        *error = "cannot write " + target_ + ": " + errno_text(e);
        return false;
    }
#ifndef _WIN32
    // The replacement keeps the permissions of the file it replaces.
    if (replacing && fchmod(fd, st.st_mode & 0777) != 0) {
        const int e = errno;
        close(fd);
        discard();
        *error = "cannot write " + target_ + ": " + errno_text(e);
        return false;
    }
#endif
    f_ = fdopen(fd, "wb");
    if (!f_) {
        const int e = errno;
        close(fd);
        discard();
        *error = "cannot write " + target_ + ": " + errno_text(e);
        return false;
    }
    setvbuf(f_, nullptr, _IOFBF, 1 << 16);
    seekable_ = true;
    return true;
}

bool OutputFile::write(const void* data, size_t len, std::string* error) {
    if (len == 0) return true;
    if (fwrite(data, 1, len, f_) != len) {
        *error = "write error on " + name() + ": " + errno_text(errno);
        return false;
    }
    return true;
}

bool OutputFile::write_at(uint64_t offset, const void* data, size_t len, std::string* error) {
    if (fflush(f_) != 0 || seek64(f_, offset) != 0) {
        *error = "write error on " + name() + ": " + errno_text(errno);
        return false;
    }
    if (!write(data, len, error)) return false;
    if (fflush(f_) != 0 || seek_end(f_) != 0) {
        *error = "write error on " + name() + ": " + errno_text(errno);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (!f_) return false;
    if (is_stdout_) {
        f_ = nullptr;
        if (fflush(stdout) != 0 || ferror(stdout)) {
            *error = "write error on " + name() + ": " + errno_text(errno);
            return false;
        }
        return true;
    }
    const bool flushed = fflush(f_) == 0 && !ferror(f_);
    int e = errno;
    const bool closed = fclose(f_) == 0;
    if (flushed && !closed) e = errno;
    f_ = nullptr;
    if (!flushed || !closed) {
        *error = "write error on " + name() + ": " + errno_text(e);
        discard();
        return false;
    }
    if (temp_.empty()) return true;
#ifdef _WIN32
    const bool moved = MoveFileExA(temp_.c_str(), dest_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved) e = EACCES;
#else
    const bool moved = rename(temp_.c_str(), dest_.c_str()) == 0;
    if (!moved) e = errno;
#endif
    if (!moved) {
        *error = "cannot write " + target_ + ": " + errno_text(e);
        discard();
        return false;
    }
    unregister_temp(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    if (f_ && !is_stdout_) fclose(f_);
    f_ = nullptr;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unregister_temp(slot_);
        slot_ = -1;
        temp_.clear();
    }
}

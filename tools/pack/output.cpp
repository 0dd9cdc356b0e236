/*
 * Writes the packer's output under a hidden temporary in the output's own folder and renames it
 * over the output path only in commit(), so a run that fails, throws or is destroyed first leaves
 * nothing behind. A handler for SIGINT, SIGTERM and SIGHUP unlinks the temporary named in a static
 * buffer, then re-raises the signal with its default action. Each change to that buffer or its
 * flag happens with those signals blocked. check_output and open_input refuse unusable paths
 * before writing starts, and copy_stream feeds an input through OutputFile::write.
 */
#include "tools/pack/output.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pack/failure.h"

namespace pack {

// ---- Removing the temporary on a signal -------------------------------
//
// One temporary exists at a time. Its name stands in `pending` while
// `pending_set` is 1; the signals are blocked whenever either changes, so
// the handler sees a whole name or none.

namespace {

// A plain static buffer rather than a std::string, so the handler reads it without allocating;
// set_pending leaves pending_set at 0 for a name that does not fit, and such a temporary is then
// not removed on a signal.
char pending[PATH_MAX + 32];
volatile sig_atomic_t pending_set = 0;
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// While this handler runs the delivered signal stays blocked, so the raise takes effect once the
// handler returns, now with the default action, and the process ends with that signal's own
// status.
void on_signal(int number)
{
    if (pending_set)
        unlink(pending);
    pending_set = 0;
    signal(number, SIG_DFL);
    raise(number);
}

// Installs the handler once, for each signal not ignored when we started.
void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int number : SIGNALS) {
        struct sigaction old;
        // A signal that was ignored at start, as SIGHUP is under nohup, stays ignored.
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

// Blocks the signals for its lifetime.
struct SignalsBlocked {
    sigset_t old;
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int number : SIGNALS)
            sigaddset(&set, number);
        // The previous mask is kept so the destructor restores exactly it, even when an outer
        // block is already in force.
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void set_pending(const std::string& temporary)
{
    if (temporary.size() < sizeof pending) {
        memcpy(pending, temporary.c_str(), temporary.size() + 1);
        pending_set = 1;
    }
}

}  // namespace

// The temporary sits in the output's folder so that rename stays within one file system: "out.exe"
// gives "./.out.exe.XXXXXX" and "dir/" throws, since its base name is empty.
OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
    install_handlers();
    std::string folder = ".";
    std::string base = path_;
    size_t slash = path_.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path_.substr(0, slash);
        base = path_.substr(slash + 1);
    }
    if (base.empty())
        throw Failure("cannot write " + path_ + ": not a file name");
    temporary_ = folder + "/." + base + ".XXXXXX";
    int fd;
    {
        // Creation and recording share one blocked section, so a signal cannot arrive after
        // mkstemp has made the file but before the handler can see its name.
        SignalsBlocked blocked;
        fd = mkstemp(temporary_.data());
        if (fd >= 0)
            set_pending(temporary_);
    }
    if (fd < 0) {
        int error = errno;
        // Cleared because no file was created, so the destructor must unlink nothing.
        temporary_.clear();
        throw Failure("cannot write " + path_ + ": " + strerror(error));
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        int error = errno;
        close(fd);
        // file_ is still null here, so fail only unlinks the temporary and throws.
        fail(error);
    }
}

OutputFile::~OutputFile()
{
    if (file_)
        fclose(file_);
    SignalsBlocked blocked;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    pending_set = 0;
}

// Callers pass errno saved before fclose or unlink could change it.
void OutputFile::fail(int error)
{
    if (file_)
        fclose(file_);
    file_ = nullptr;
    {
        SignalsBlocked blocked;
        if (!temporary_.empty())
            unlink(temporary_.c_str());
        pending_set = 0;
    }
    temporary_.clear();
    throw Failure("cannot write " + path_ + ": " + strerror(error));
}

void OutputFile::write(const void* data, size_t size)
{
    if (size != 0 && fwrite(data, 1, size, file_) != size)
        fail(errno);
    // Counts only appended bytes; rewrite leaves position_ alone because it writes over bytes
    // already counted.
    position_ += size;
}

void OutputFile::rewrite(uint64_t at, const std::string& bytes)
{
    // The flush pushes buffered bytes to the descriptor before pwrite writes at an absolute
    // offset; pwrite leaves the stream's position alone, so later writes still append. A short
    // write with errno 0 is reported as EIO.
    if (fflush(file_) != 0 || pwrite(fileno(file_), bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                                  static_cast<ssize_t>(bytes.size()))
        fail(errno != 0 ? errno : EIO);
}

void OutputFile::truncate(uint64_t size)
{
    // The seek moves the stream to the new end, so the next write lands at `size` and not at the
    // old position.
    if (fflush(file_) != 0 || ftruncate(fileno(file_), static_cast<off_t>(size)) != 0 ||
        fseeko(file_, static_cast<off_t>(size), SEEK_SET) != 0)
        fail(errno);
    position_ = size;
}

void OutputFile::commit()
{
    // umask can only be read by setting it, so it is set and restored; with a mask of 022 the file
    // gets 0755.
    mode_t mask = umask(0);
    umask(mask);
    if (fflush(file_) != 0 || fchmod(fileno(file_), 0777 & ~mask) != 0)
        fail(errno);
    // file_ is nulled before fclose so that, if fclose fails, fail does not close the stream a
    // second time.
    FILE* file = file_;
    file_ = nullptr;
    if (fclose(file) != 0)
        fail(errno);
    {
        SignalsBlocked blocked;
        // The rename and clearing pending_set happen under one block, so the handler never sees
        // the flag set for a name that has already moved.
        if (rename(temporary_.c_str(), path_.c_str()) != 0) {
            int error = errno;
            fail(error);
        }
        pending_set = 0;
    }
    // Cleared so the destructor does not unlink anything after a successful commit.
    temporary_.clear();
}

void check_output(const std::string& output,
                  const std::vector<std::pair<std::string, std::string>>& inputs)
{
    // lstat, so a symbolic link at the output path is refused as a link rather than followed.
    struct stat out;
    if (lstat(output.c_str(), &out) != 0)
        return;  // a new file
    if (!S_ISREG(out.st_mode)) {
        const char* kind = S_ISLNK(out.st_mode)   ? "a symbolic link"
                           : S_ISDIR(out.st_mode) ? "a folder"
                           : S_ISCHR(out.st_mode) || S_ISBLK(out.st_mode) ? "a device"
                                                                          : "not a regular file";
        throw Failure("-o " + output + " is " + kind + "; the output must be a new or a regular file");
    }
    for (const auto& input : inputs) {
        struct stat in;
        // stat follows links, so an input reached through a link still matches the output by
        // device and inode.
        if (input.second.empty() || stat(input.second.c_str(), &in) != 0)
            continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw Failure("-o " + output + " is the " + input.first + " " + input.second +
                          "; writing it would destroy its input");
    }
}

void copy_stream(FILE* in, OutputFile* out, const std::string& what)
{
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        out->write(buffer, n);
    if (ferror(in))
        throw Failure("cannot read " + what);
}

// Checked before fopen so that a folder gets a plain message rather than a failure on the first
// read.
FILE* open_input(const std::string& path, const std::string& what)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure("cannot read " + what + " " + path + ": it is a folder");
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw Failure("cannot read " + what + " " + path + ": " + strerror(errno));
    return file;
}

}  // namespace pack

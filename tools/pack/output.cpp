#include "tools/pack/output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pack/failure.h"

namespace pack {

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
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
    int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        int error = errno;
        temporary_.clear();
        throw Failure("cannot write " + path_ + ": " + strerror(error));
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        int error = errno;
        close(fd);
        fail(error);
    }
}

OutputFile::~OutputFile()
{
    if (file_)
        fclose(file_);
    if (!temporary_.empty())
        unlink(temporary_.c_str());
}

void OutputFile::fail(int error)
{
    if (file_)
        fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    throw Failure("cannot write " + path_ + ": " + strerror(error));
}

void OutputFile::write(const void* data, size_t size)
{
    if (size != 0 && fwrite(data, 1, size, file_) != size)
        fail(errno);
    position_ += size;
}

void OutputFile::rewrite(uint64_t at, const std::string& bytes)
{
    if (fflush(file_) != 0 || pwrite(fileno(file_), bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                                  static_cast<ssize_t>(bytes.size()))
        fail(errno != 0 ? errno : EIO);
}

void OutputFile::truncate(uint64_t size)
{
    if (fflush(file_) != 0 || ftruncate(fileno(file_), static_cast<off_t>(size)) != 0 ||
        fseeko(file_, static_cast<off_t>(size), SEEK_SET) != 0)
        fail(errno);
    position_ = size;
}

void OutputFile::commit()
{
    mode_t mask = umask(0);
    umask(mask);
    if (fflush(file_) != 0 || fchmod(fileno(file_), 0777 & ~mask) != 0)
        fail(errno);
    FILE* file = file_;
    file_ = nullptr;
    if (fclose(file) != 0)
        fail(errno);
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        fail(errno);
    temporary_.clear();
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

#include "tools/pack/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include "tools/pack/failure.h"

namespace pack {

const char DEFAULT_ENCODING[] = "CP932";

namespace {

// An iconv descriptor that closes itself.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; on a byte sequence that does not convert, calls
    // `bad` with the offset and continues after the byte it returns true
    // for, or stops with false.
    template <typename OnBad>
    bool run(const std::string& in, std::string* out, OnBad bad)
    {
        out->clear();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[1024];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out->append(buffer, static_cast<size_t>(dst - buffer));
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: a sequence that does not convert, or one cut
            // short by the end of the text.
            if (!bad(static_cast<size_t>(src - in.data()), out))
                return false;
            ++src;
            --left;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out->append(buffer, static_cast<size_t>(dst - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

CodePage::CodePage(std::string name) : name_(std::move(name))
{
    Converter to(name_, "UTF-8");
    Converter from("UTF-8", name_);
    if (!to.ok() || !from.ok())
        throw Failure("unknown encoding '" + name_ + "'");
}

std::string CodePage::from_utf8(const std::string& text, const std::string& what) const
{
    Converter c(name_, "UTF-8");
    std::string out;
    bool converted = c.run(text, &out, [](size_t, std::string*) { return false; });
    if (!converted)
        throw Failure(what + ": '" + text + "' cannot be converted to " + name_);
    return out;
}

std::string CodePage::to_utf8(const std::string& bytes) const
{
    Converter c("UTF-8", name_);
    std::string out;
    c.run(bytes, &out, [&bytes](size_t at, std::string* sink) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[at]));
        sink->append(escaped);
        return true;
    });
    return out;
}

bool CodePage::to_utf8_exact(const std::string& bytes, std::string* utf8) const
{
    Converter c("UTF-8", name_);
    return c.run(bytes, utf8, [](size_t, std::string*) { return false; });
}

}  // namespace pack

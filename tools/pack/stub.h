// The stub: which self-extractor a file is (told by its bytes, not its
// name), and where the installed ones are.
#pragma once

#include <string>

namespace pack {

enum class StubKind { WINDOWS, LINUX };

// "windows" or "linux", as --target names them.
const char* target_name(StubKind kind);

// The kind of program that `bytes` (the start of a file, at least its
// headers) is: a 32-bit x86 Windows executable or an ELF executable. False,
// with the reason in `why`, for anything else.
bool detect_stub_kind(const std::string& bytes, StubKind* kind, std::string* why);

// --target: "windows" or "linux"; throws Failure for anything else.
StubKind parse_target(const std::string& name);

// The folder installed stubs are looked up in: lib/vornsfx under the
// prefix the packer runs from (PREFIX/bin/vornsfx-pack), or under the
// build's install prefix when the packer does not run from a bin folder.
std::string installed_stub_folder();

// The installed stub of a target; throws Failure, saying where it looked,
// when there is none.
std::string installed_stub(StubKind kind);

// Checks the stub's bytes: a Windows or Linux self-extractor, the one that
// --target names if it was given, and a Windows one for an OUTPUT that ends
// in .exe. Throws Failure otherwise.
StubKind check_stub(const std::string& bytes, const std::string& path, const std::string& target,
                    const std::string& output);

}  // namespace pack

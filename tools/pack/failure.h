// The one way the packer reports bad input: a Failure carries a one-line
// message for the user, and main prints it after "vornsfx-pack: ".
#pragma once

#include <stdexcept>
#include <string>

namespace pack {

struct Failure : std::runtime_error {
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pack

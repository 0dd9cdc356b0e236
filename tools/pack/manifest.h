// The execution level in the Windows stub's manifest: what Windows with UAC
// asks of the user before the self-extractor starts.
//
// The stub's manifest reserves room for it: requestedExecutionLevel holds
// level="asInvoker", then spaces up to the "/>" that ends the element,
// enough for the longest level. The packer writes the chosen level over
// that room and pads it with spaces again, so the manifest, its resource
// and every section keep their size and place.
#pragma once

#include <stddef.h>

#include <string>

#include "tools/pack/block.h"

namespace pack {

enum class Elevation { AS_INVOKER, HIGHEST_AVAILABLE, REQUIRE_ADMINISTRATOR };

// "asInvoker", "highestAvailable" or "requireAdministrator".
const char* elevation_name(Elevation level);

// --elevation: one of the three names; throws Failure for anything else.
Elevation parse_elevation(const std::string& name);

// The level a block calls for: requireAdministrator when the destination is
// under Program Files (under_program_files with a destination without a
// drive) or names a drive (its second byte is ':'), where a program that
// runs without elevation cannot write, or has its writes redirected into
// the user's virtual store; asInvoker otherwise.
Elevation elevation_for(const BlockFields& block);

// The room for the level in a Windows program.
struct LevelSlot {
    size_t offset = 0;  // file offset of the level's value
    size_t size = 0;    // bytes from there up to "/>": value, quote, spaces
    std::string level;  // the value standing there
};

// Finds the room in `exe`, the bytes of a Windows program (the headers, the
// section table and the resource section at least): its manifest resource
// (type 24, id 1), and in it the value of requestedExecutionLevel's level
// attribute followed by spaces only up to "/>". False, with the reason in
// `why`, for a program without a manifest or without such room in it.
bool find_level_slot(const std::string& exe, LevelSlot* slot, std::string* why);

// Writes `level` into the room of the Windows stub `exe`, read from `path`.
// Throws Failure when the stub has no room for it.
void write_level(std::string* exe, Elevation level, const std::string& path);

}  // namespace pack

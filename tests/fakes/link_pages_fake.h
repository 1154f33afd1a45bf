#pragma once
// The web pages the program's links open (About, the Get Traffic pages of the bid sheet,
// the keyword wizard's account link): one small page per address, and each address
// written to the profile's "Links" section, so every link of a sandbox opens a page.

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

inline constexpr char kLinksSection[] = "Links";

EngineFake LinkPagesFake();

}  // namespace halvory::fakes

// The program's name and version, as the banner, --version and the window
// title show them.
#pragma once

namespace korvalith {

constexpr char programName[] = "korvalith";
constexpr char programVersion[] = "0.15d";
constexpr char programTitle[] = "Korvalith v0.15d";

} // namespace korvalith

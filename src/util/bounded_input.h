#pragma once
// Limits on what a reader accepts before it reads a byte, and the form in
// which a bad token is echoed back.
//
// Every input format has a size no real file comes near (a few times the
// largest file the program writes); a path that is a folder, a device or a
// pipe is refused by name instead of being read until memory runs out.

#include <cstdint>
#include <string>
#include <string_view>

namespace rpt {

// Sizes no real file of the format comes near.
inline constexpr std::uint64_t kMaxTableFileBytes = 1ull << 30;    // count, map, coordinate files
inline constexpr std::uint64_t kMaxSmallFileBytes = 1ull << 20;    // setup CSV
inline constexpr std::uint64_t kMaxPanelFileBytes = 16ull << 20;   // panel description
inline constexpr std::uint64_t kMaxResultFileBytes = 64ull << 20;  // analysis result files
// Longest line of any text table (the widest record is under 400 characters).
inline constexpr std::size_t kMaxLineBytes = 1 << 16;

// Throws rpt::Error naming `path` unless it is a regular file of at most
// max_bytes ("is a folder", "is not a regular file (a device, pipe or
// socket)", "is N bytes; a <what> is never larger than M"). A path that does
// not exist passes: the open that follows reports it.
void CheckInputFile(const std::string& path, std::uint64_t max_bytes, const char* what);

// A token as it may appear in a message: at most max_chars characters
// (longer ones cut with "..." and their length), every byte outside
// printable ASCII shown as \xNN.
std::string Printable(std::string_view token, std::size_t max_chars = 40);

}  // namespace rpt

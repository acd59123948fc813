#pragma once
// Running another program of the installation from the `rpt` tool: by its
// path with an argument vector (never through a shell), sharing the tool's
// standard input, output and error, so what it prints reaches the user
// unchanged.

#include <string>
#include <vector>

namespace rpt::cli {

// The path of the program called name in the folder of the running `rpt`
// executable (symbolic links resolved). Throws rpt::Error when the running
// executable cannot be found.
std::string ProgramBesideThisOne(const std::string& name);

// How a program ended: its exit status, or the signal that ended it.
struct ProgramEnd {
  int status = 0;  // valid when signal == 0
  int signal = 0;  // the signal that ended it, 0 when it exited
};

// Runs path with args (argv[0] is path) and waits for it. While it runs,
// SIGINT and SIGTERM sent to this process are passed on to it (Ctrl-C in a
// terminal reaches both anyway; a scheduler's kill reaches only this one), so
// the caller decides what its ending means. Throws rpt::Error naming path
// when it cannot be started.
ProgramEnd RunProgram(const std::string& path, const std::vector<std::string>& args);

}  // namespace rpt::cli

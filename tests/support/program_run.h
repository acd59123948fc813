#pragma once
// Runs a program of the station as a user does, for the tests of the command
// line tools: the real executable in a folder of the test's, what it wrote on
// stdout and stderr, and how it ended.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace rpt_test {

struct Outcome {
  int status = -1;  // exit status; 128 + n when ended by signal n
  std::string out, err;
};

inline int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// How a started program differs from a plain child of the test.
struct StartOptions {
  bool own_process_group = false;  // as a terminal starts a command
  bool ignore_child_ends = false;  // ended children reaped unseen, as some parents leave it
  std::vector<const char*> unset;  // environment variables taken away
  std::vector<std::pair<const char*, std::string>> set;  // and given
};

// Starts `program args...` in `folder`; stdout and stderr go to the files
// ".out" and ".err" there.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& folder, const StartOptions& how = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (how.own_process_group) ::setpgid(0, 0);
    if (how.ignore_child_ends) ::signal(SIGCHLD, SIG_IGN);
    for (const char* name : how.unset) ::unsetenv(name);
    for (const auto& [name, value] : how.set) ::setenv(name, value.c_str(), 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    if (std::freopen(".out", "w", stdout) == nullptr ||
        std::freopen(".err", "w", stderr) == nullptr)
      ::_exit(121);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(122);
  }
  if (how.own_process_group) ::setpgid(pid, pid);
  return pid;
}

// Waits for a program StartProgram started in `folder`.
inline Outcome WaitProgram(pid_t pid, const std::filesystem::path& folder) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  Outcome o;
  o.status = StatusOf(raw);
  o.out = ReadAll(folder / ".out");
  o.err = ReadAll(folder / ".err");
  return o;
}

inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& folder, const StartOptions& how = {}) {
  return WaitProgram(StartProgram(program, args, folder, how), folder);
}

// Runs a shell command line; its status and its stdout in `out` (the command
// sends stderr where the test wants it).
inline Outcome RunShell(const std::string& command) {
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  std::array<char, 512> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.out.append(buffer.data(), n);
  o.status = StatusOf(::pclose(pipe));
  return o;
}

}  // namespace rpt_test

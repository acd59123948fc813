#include "cli/child_process.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "util/error.h"

extern char** environ;

namespace rpt::cli {

namespace {

constexpr int kPassedOn[] = {SIGINT, SIGTERM};

// The running child, read by the signal handler. Cleared only while the
// child is still unreaped (a zombie keeps its pid), so a late signal can
// never reach another process that got the pid again.
volatile sig_atomic_t running_child = 0;

extern "C" void PassOn(int signal) {
  const pid_t child = running_child;
  if (child > 0) ::kill(child, signal);
}

// The handlers of kPassedOn while a child runs; the previous ones come back
// on destruction. A signal this process ignores (a background job of a
// script) stays ignored, for the child too, as it would without the tool.
// SIGCHLD is at its default meanwhile: ignored (as a parent may leave it), the
// child would be reaped unseen and its exit status lost.
class PassOnScope {
 public:
  PassOnScope() {
    struct sigaction pass {};
    pass.sa_handler = PassOn;
    sigemptyset(&pass.sa_mask);
    pass.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kPassedOn); ++i) {
      ::sigaction(kPassedOn[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kPassedOn[i], &pass, nullptr);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, &previousChild_);
  }
  ~PassOnScope() {
    for (std::size_t i = 0; i < std::size(kPassedOn); ++i) {
      ::sigaction(kPassedOn[i], &previous_[i], nullptr);
    }
    ::sigaction(SIGCHLD, &previousChild_, nullptr);
  }
  PassOnScope(const PassOnScope&) = delete;
  PassOnScope& operator=(const PassOnScope&) = delete;

 private:
  struct sigaction previous_[std::size(kPassedOn)]{};
  struct sigaction previousChild_ {};
};

// Blocks kPassedOn for its lifetime (signals arriving meanwhile stay pending).
class BlockScope {
 public:
  BlockScope() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kPassedOn) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockScope() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
  const sigset_t& Previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace

std::string ProgramBesideThisOne(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) ThrowFileError("/proc/self/exe", "cannot be read: " + ec.message());
  return (self.parent_path() / name).string();
}

ProgramEnd RunProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Whatever this process printed so far comes before what the child prints.
  std::fflush(nullptr);

  pid_t pid = 0;
  int failed = 0;
  PassOnScope pass_on;
  {
    // A signal between the start and the noting of the pid waits until the
    // pid is noted; the child starts with the mask this process had.
    BlockScope blocked;
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setsigmask(&attributes, &blocked.Previous());
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    failed = ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failed == 0) running_child = pid;
  }
  if (failed != 0) ThrowFileError(path, std::string("cannot be run: ") + std::strerror(failed));

  // Wait for the end without reaping, so the pid stays the child's until the
  // handler can no longer use it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    BlockScope blocked;
    running_child = 0;
  }
  int raw = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
  }
  // An end that cannot be learned is not taken for success.
  if (waited != pid) {
    ThrowFileError(path, std::string("its end could not be learned: ") + std::strerror(errno));
  }
  ProgramEnd end;
  if (WIFSIGNALED(raw)) {
    end.signal = WTERMSIG(raw);
  } else {
    end.status = WEXITSTATUS(raw);
  }
  return end;
}

}  // namespace rpt::cli

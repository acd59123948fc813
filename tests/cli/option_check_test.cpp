// The batch tool refuses numbers outside their range before it touches a
// file: exit status 1 and a message naming the option. Unknown subcommands
// are named; --version answers.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs `rpt <args>` in a fresh empty folder.
Outcome RunRpt(const std::string& args) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rpt-cli-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command =
      "cd '" + dir.string() + "' && '" + std::string(RPT_CLI) + "' " + args + " 2>&1";
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  std::array<char, 512> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.output.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::filesystem::remove_all(dir);
  return o;
}

TEST(CliOptionCheck, BadNumbersExitWithStatusOneAndNameTheOption) {
  const std::string sim = "simulate --setup none.csv ";
  // The results panel's initial values, one of them replaced.
  auto analyze = [](const std::string& option, const std::string& value) {
    std::string args = "analyze --input none.txt";
    for (const auto& [o, v] : std::map<std::string, std::string>{{"--min-count", "5"},
                                                                 {"--vel-min", "-1"},
                                                                 {"--vel-max", "1"},
                                                                 {"--x-min", "-0.01"},
                                                                 {"--x-max", "0.01"},
                                                                 {"--y-min", "-0.01"},
                                                                 {"--y-max", "0.01"},
                                                                 {"--z-min", "0.1"},
                                                                 {"--z-max", "0.2"}})
      args += " " + o + " " + (o == option ? value : v);
    return args;
  };
  struct Case {
    std::string args;
    const char* option;
  } cases[] = {
      {sim + "--activity 1 --count-time nan", "--count-time"},
      {sim + "--activity 1 --count-time inf", "--count-time"},
      {sim + "--activity 1 --count-time -1", "--count-time"},
      {sim + "--activity 1 --count-time 0", "--count-time"},
      {sim + "--count-time 1 --activity nan", "--activity"},
      {sim + "--count-time 1 --activity -100", "--activity"},
      {"realrc --input none.txt --threshold nan", "--threshold"},
      {"realrc --input none.txt --threshold -1", "--threshold"},
      {"reconstruct --method carpt --weight-exponent nan", "--weight-exponent"},
      {"reconstruct --method carpt --weight-factor 0", "--weight-factor"},
      {analyze("--vel-min", "nan"), "--vel-min"},
      {analyze("--vel-min", "2"), "--vel-min"},
      {analyze("--vel-max", "-inf"), "--vel-max"},
      {analyze("--x-min", "inf"), "--x-min"},
      {analyze("--x-min", "0.01"), "--x-min"},
      {analyze("--y-max", "-0.5"), "--y-min"},
      {analyze("--z-min", "0.3"), "--z-min"},
      {analyze("--min-count", "-1"), "--min-count"},
      {"acquire --samples -1", "--samples"},
      {"acquire --sampling-time nan", "--sampling-time"},
      {"acquire --sampling-time 0", "--sampling-time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunRpt(c.args);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find(c.option), std::string::npos) << o.output;
    // Refused before any file was looked at.
    EXPECT_EQ(o.output.find("cannot be opened"), std::string::npos) << o.output;
  }
}

TEST(CliOptionCheck, UnknownSubcommandIsNamedAndVersionAnswers) {
  const Outcome unknown = RunRpt("frobnicate");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("\"frobnicate\""), std::string::npos) << unknown.output;

  const Outcome version = RunRpt("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("rpt ", 0), 0u) << version.output;
}

TEST(CliOptionCheck, AcquireReportsProgressOnStderr) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rpt-cli-acquire-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && '" + RPT_CLI +
                              "' init >/dev/null && '" + RPT_CLI +
                              "' acquire --samples 200 --sampling-time 1 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string err;
  std::array<char, 512> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) err.append(buffer.data(), n);
  EXPECT_EQ(::pclose(pipe), 0) << err;
  std::filesystem::remove_all(dir);
  EXPECT_NE(err.find("samples 200 of 200, 100%"), std::string::npos) << err;
  EXPECT_NE(err.find("samples/s"), std::string::npos) << err;
}

}  // namespace

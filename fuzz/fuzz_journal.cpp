// A commit journal found in a workspace: parsed from memory (the file is
// read whole, up to its cap, before parsing).
#include <exception>
#include <string_view>

#include "fuzz_input.h"
#include "util/commit_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > rpt::kMaxJournalBytes) return 0;
  try {
    const rpt::JournalContents j =
        rpt::ParseJournal("journal", std::string_view(reinterpret_cast<const char*>(data), size));
    // Whatever is accepted names only files of one result in its folder.
    for (const rpt::JournalEntry& e : j.entries) {
      for (const std::string* name : {&e.target, &e.temp, &e.backup}) {
        if (name->find('/') != std::string::npos || *name == ".." || *name == ".") __builtin_trap();
      }
      if (e.target.empty() || e.temp.empty()) __builtin_trap();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

#include "util/commit_journal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "util/error.h"
#include "util/file_system.h"

namespace rpt {

namespace {

namespace fs = std::filesystem;

constexpr const char* kJournalHeader = "rpt commit journal";
constexpr const char* kJournalStem = ".rpt-commit";
constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kTempSuffix = ".part";
constexpr const char* kBackupSuffix = ".bak.part";
constexpr const char* kRollback = "rollback";

struct Entry {
  std::string target;
  std::string temp;
  std::string backup;  // empty: the target did not exist before
};

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string Relative(const std::string& path, const std::string& dir) {
  return fs::absolute(path)
      .lexically_normal()
      .lexically_relative(fs::absolute(dir).lexically_normal())
      .string();
}

std::string Errno(int e) { return std::strerror(e); }

void SyncFolders(FileSystem& fsys, const std::vector<Entry>& entries, const std::string& extra,
                 bool* failed) {
  std::set<std::string> dirs;
  for (const Entry& e : entries) dirs.insert(FolderOf(e.target));
  if (!extra.empty()) dirs.insert(extra);
  for (const std::string& d : dirs) {
    if (fsys.SyncDir(d) != 0 && failed != nullptr) *failed = true;
  }
}

// Puts every target back as it was before the commit. Safe to repeat: an
// entry whose temporary is still there was never renamed (its temporary is
// dropped); otherwise its backup, if one is left, is renamed back (a no-op
// when the backup and the target are already the same file), and a target
// that did not exist before is removed.
bool RollBack(FileSystem& fsys, const std::vector<Entry>& entries) {
  bool ok = true;
  for (const Entry& e : entries) {
    if (Exists(e.temp)) {
      if (fsys.Remove(e.temp) != 0) ok = false;
    } else if (!e.backup.empty()) {
      if (Exists(e.backup) && fsys.Rename(e.backup, e.target) != 0) ok = false;
    } else if (Exists(e.target)) {
      if (fsys.Remove(e.target) != 0) ok = false;
    }
  }
  return ok;
}

void RemoveBackups(FileSystem& fsys, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (!e.backup.empty() && Exists(e.backup)) fsys.Remove(e.backup);
  }
}

bool MarkRollback(FileSystem& fsys, const std::string& journal) {
  const int fd = fsys.OpenAppend(journal);
  if (fd < 0) return false;
  const std::string line = std::string(kRollback) + "\n";
  bool ok = WriteAll(fsys, fd, line.data(), line.size()) && fsys.Sync(fd) == 0;
  ok &= fsys.Close(fd) == 0;
  return ok;
}

std::string JournalText(const std::vector<Entry>& entries, const std::string& dir) {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const Entry& e : entries) {
    const std::string fields[3] = {Relative(e.target, dir), Relative(e.temp, dir),
                                   e.backup.empty() ? std::string() : Relative(e.backup, dir)};
    for (const std::string& f : fields) {
      if (f.find_first_of("\t\n") != std::string::npos) {
        ThrowFileError(e.target, "cannot be replaced: its name holds a tab or a line break");
      }
    }
    text += fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\n";
  }
  text += "end " + std::to_string(entries.size()) + "\n";
  return text;
}

// Reads a journal; false if it was cut short (never acted on).
bool ReadJournal(const std::string& path, const std::string& dir, std::vector<Entry>* entries,
                 bool* rollback) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) return false;
  bool ended = false;
  *rollback = false;
  while (std::getline(in, line)) {
    if (in.eof()) return false;  // a last line without its line break was cut short
    if (ended) {
      if (line == kRollback) *rollback = true;
      continue;
    }
    if (line.rfind("end ", 0) == 0) {
      ended = line.substr(4) == std::to_string(entries->size());
      if (!ended) return false;
      continue;
    }
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) return false;
    const fs::path base(dir);
    Entry e;
    e.target = (base / line.substr(0, a)).string();
    e.temp = (base / line.substr(a + 1, b - a - 1)).string();
    if (b + 1 < line.size()) e.backup = (base / line.substr(b + 1)).string();
    entries->push_back(std::move(e));
  }
  return ended;
}

bool IsStaleName(const std::string& name) {
  if (IsUniqueName(name, kTempSuffix) || IsUniqueName(name, kBackupSuffix)) return true;
  // Temporaries of earlier versions, which always used "<result>.part".
  for (const char* legacy : {".txt.part", ".csv.part"}) {
    const std::size_t n = std::strlen(legacy);
    if (name.size() > n && name.compare(name.size() - n, n, legacy) == 0) return true;
  }
  return false;
}

}  // namespace

void CommitReplacements(const std::vector<Replacement>& set) {
  if (set.empty()) return;
  FileSystem& fsys = CurrentFileSystem();
  for (const Replacement& r : set) {
    std::error_code ec;
    if (fs::is_directory(r.target, ec))
      ThrowFileError(r.target, "cannot be replaced: it is a folder");
  }
  if (set.size() == 1) {
    if (fsys.Rename(set[0].temp, set[0].target) != 0) {
      ThrowFileError(set[0].target, "cannot be replaced: " + Errno(errno));
    }
    if (fsys.SyncDir(FolderOf(set[0].target)) != 0) {
      // The rename is done and cannot be told apart from a durable one; the
      // folder's own write-back will make it durable.
    }
    return;
  }

  std::vector<Entry> entries;
  entries.reserve(set.size());
  auto undo_backups = [&] { RemoveBackups(fsys, entries); };
  for (const Replacement& r : set) {
    Entry e{r.target, r.temp, {}};
    if (Exists(r.target)) {
      const std::string stem = r.temp.substr(0, r.temp.size() - std::strlen(kTempSuffix));
      e.backup = stem + kBackupSuffix;
      if (fsys.Link(r.target, e.backup) != 0) {
        const int saved = errno;
        undo_backups();
        ThrowFileError(r.target, "cannot be replaced: " + Errno(saved));
      }
    }
    entries.push_back(std::move(e));
  }

  const std::string dir = FolderOf(set[0].target);
  std::string journal;
  {
    const std::string text = JournalText(entries, dir);
    int fd = -1;
    try {
      fd = CreateUniqueFile((fs::path(dir) / kJournalStem).string(), kJournalSuffix, &journal);
    } catch (const Error& e) {
      undo_backups();
      throw Error(set[0].target + ": cannot be replaced: commit journal " + e.what());
    }
    bool ok = WriteAll(fsys, fd, text.data(), text.size()) && fsys.Sync(fd) == 0;
    int saved = ok ? 0 : errno;
    if (fsys.Close(fd) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    if (ok && fsys.SyncDir(dir) != 0) {
      ok = false;
      saved = errno;
    }
    if (!ok) {
      fsys.Remove(journal);
      undo_backups();
      ThrowFileError(set[0].target, "cannot be replaced: its commit journal " + journal +
                                        " cannot be written: " + Errno(saved));
    }
  }

  for (const Entry& e : entries) {
    if (fsys.Rename(e.temp, e.target) == 0) continue;
    const int saved = errno;
    // Mark the journal first, so that a crash during the rollback is rolled
    // back by the next command rather than completed.
    MarkRollback(fsys, journal);
    const bool undone = RollBack(fsys, entries);
    SyncFolders(fsys, entries, "", nullptr);
    if (undone) {
      fsys.Remove(journal);
      undo_backups();
      fsys.SyncDir(dir);
      ThrowFileError(e.target,
                     "cannot be replaced: " + Errno(saved) + " (no file of this set was replaced)");
    }
    ThrowFileError(e.target, "cannot be replaced: " + Errno(saved) +
                                 " (the files replaced before it are put back by the next "
                                 "command on this workspace)");
  }

  bool sync_failed = false;
  SyncFolders(fsys, entries, "", &sync_failed);
  if (sync_failed) {
    // The new names may not survive a power cut: keep the journal, which
    // completes the set when the next command finds it.
    ThrowFileError(dir,
                   "cannot be synchronised; the new files are completed by the next command "
                   "on this workspace");
  }
  fsys.Remove(journal);
  fsys.SyncDir(dir);
  undo_backups();
}

RecoveryReport RecoverFolder(const std::string& dir) {
  RecoveryReport report = SettleJournals(dir);
  const RecoveryReport stale = RemoveStaleTemporaries(dir);
  report.removed += stale.removed;
  return report;
}

RecoveryReport RemoveStaleTemporaries(const std::string& dir) {
  RecoveryReport report;
  FileSystem& fsys = CurrentFileSystem();
  std::error_code ec;
  std::vector<std::string> stale;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (IsStaleName(it->path().filename().string()) && it->is_regular_file(ec2)) {
      stale.push_back(it->path().string());
    }
  }
  for (const std::string& path : stale) {
    if (fsys.Remove(path) == 0) ++report.removed;
  }
  return report;
}

RecoveryReport SettleJournals(const std::string& dir) {
  RecoveryReport report;
  FileSystem& fsys = CurrentFileSystem();
  std::error_code ec;
  std::vector<std::string> journals;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kJournalStem, 0) == 0 && IsUniqueName(name, kJournalSuffix)) {
      journals.push_back(it->path().string());
    }
  }
  for (const std::string& journal : journals) {
    std::vector<Entry> entries;
    bool rollback = false;
    if (!ReadJournal(journal, dir, &entries, &rollback)) {
      // Cut short while being written: no rename had started.
      if (fsys.Remove(journal) == 0) ++report.removed;
      continue;
    }
    bool done = false;
    if (!rollback) {
      bool ok = true;
      for (const Entry& e : entries) {
        if (Exists(e.temp) && fsys.Rename(e.temp, e.target) != 0) {
          ok = false;
          break;
        }
      }
      if (ok) {
        done = true;
        ++report.completed;
      } else {
        MarkRollback(fsys, journal);
      }
    }
    if (!done) {
      if (!RollBack(fsys, entries)) {
        ThrowFileError(journal, "the interrupted replacement of these files cannot be undone");
      }
      ++report.rolled_back;
    }
    SyncFolders(fsys, entries, dir, nullptr);
    fsys.Remove(journal);
    fsys.SyncDir(dir);
    RemoveBackups(fsys, entries);
  }
  return report;
}

}  // namespace rpt

#include "util/commit_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "util/bounded_input.h"
#include "util/error.h"
#include "util/file_system.h"

namespace rpt {

namespace {

namespace fs = std::filesystem;

constexpr const char* kJournalHeader = "rpt commit journal";
constexpr const char* kJournalVersion = "2";
constexpr int kMaxJournalParts = 64;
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

// A name the journal may hold: a file in the journal's own folder, nothing
// that leads out of it.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// The temporary of a target is "<target>.rpt-<16 hex>.part", its backup the
// same stem with ".bak.part": a journal can only name the three files of one
// result, all in its folder.
bool IsEntryOfOneResult(const std::string& target, const std::string& temp,
                        const std::string& backup) {
  if (!IsPlainName(target) || !IsPlainName(temp)) return false;
  if (!IsUniqueName(temp, kTempSuffix) || temp.rfind(target, 0) != 0 ||
      temp.size() != target.size() + std::strlen(".rpt-") + 16 + std::strlen(kTempSuffix)) {
    return false;
  }
  if (backup.empty()) return true;
  return backup == temp.substr(0, temp.size() - std::strlen(kTempSuffix)) + kBackupSuffix;
}

std::uint64_t Checksum(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Hex16(std::uint64_t v) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
  return digits;
}

// The journal of the entries in one folder: plain names, and a closing line
// with their number and a checksum of everything before it.
std::string JournalText(const std::vector<Entry>& entries, const std::string& part_line) {
  std::string text = std::string(kJournalHeader) + " " + kJournalVersion + "\n" + part_line + "\n";
  for (const Entry& e : entries) {
    const std::string fields[3] = {
        fs::path(e.target).filename().string(), fs::path(e.temp).filename().string(),
        e.backup.empty() ? std::string() : fs::path(e.backup).filename().string()};
    if (!IsEntryOfOneResult(fields[0], fields[1], fields[2])) {
      ThrowFileError(e.target,
                     "cannot be replaced: its name holds a control character or a backslash");
    }
    text += fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\n";
  }
  text += "end " + std::to_string(entries.size()) + " " + Hex16(Checksum(text)) + "\n";
  return text;
}

[[noreturn]] void Refuse(const std::string& journal, const std::string& why) {
  ThrowFileError(journal, why +
                              "; nothing was touched. Check the files it names, then remove "
                              "it to let commands write in this folder again");
}

std::vector<std::string> SplitLines(std::string_view text, bool* last_complete) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(at));
      *last_complete = false;
      return lines;
    }
    lines.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  *last_complete = true;
  return lines;
}

bool SplitEntry(const std::string& line, JournalEntry* e) {
  const std::size_t a = line.find('\t');
  const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos) return false;
  e->target = line.substr(0, a);
  e->temp = line.substr(a + 1, b - a - 1);
  e->backup = line.substr(b + 1);
  return true;
}

// The journal as read from disk: a regular file (a pipe or device named like
// a journal would block or never end), not a link, of a bounded size.
std::string ReadJournalFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    if (saved == ELOOP) Refuse(path, "is a symbolic link, not a commit journal");
    ThrowFileError(path, "cannot be read: " + Errno(saved));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Refuse(path, "is not a regular file (a device, pipe or socket), not a commit journal");
  }
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      ThrowFileError(path, "cannot be read: " + Errno(saved));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxJournalBytes) {
      ::close(fd);
      Refuse(path, "is larger than " + std::to_string(kMaxJournalBytes) +
                       " bytes, which no commit journal is");
    }
  }
  ::close(fd);
  return text;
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

// A temporary whose writer is still running (a command that takes no
// workspace lock) is locked by it (see atomic_file.h).
bool IsLive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool live = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return live;
}

bool IsJournalName(const std::string& name) {
  return name.rfind(kJournalStem, 0) == 0 && IsUniqueName(name, kJournalSuffix);
}

std::string FolderKey(const std::string& path) {
  return fs::absolute(FolderOf(path)).lexically_normal().string();
}

// "part <i> of <k>", 1 <= i <= k <= kMaxJournalParts, digits only.
bool ParsePartLine(const std::string& line, int* part, int* parts) {
  auto number = [](const std::string& text, std::size_t* at, int* value) {
    std::size_t n = 0;
    long v = 0;
    while (*at + n < text.size() && n < 3 && text[*at + n] >= '0' && text[*at + n] <= '9') {
      v = v * 10 + (text[*at + n] - '0');
      ++n;
    }
    if (n == 0 || (n > 1 && text[*at] == '0')) return false;
    *at += n;
    *value = static_cast<int>(v);
    return true;
  };
  if (line.rfind("part ", 0) != 0) return false;
  std::size_t at = 5;
  if (!number(line, &at, part)) return false;
  if (line.compare(at, 4, " of ") != 0) return false;
  at += 4;
  if (!number(line, &at, parts) || at != line.size()) return false;
  return *part >= 1 && *part <= *parts && *parts <= kMaxJournalParts;
}

}  // namespace

JournalContents ParseJournal(const std::string& journal, std::string_view text) {
  JournalContents out;
  bool last_complete = true;
  const std::vector<std::string> lines = SplitLines(text, &last_complete);
  const std::string header = kJournalHeader;
  const std::string current = header + " " + kJournalVersion;
  if (lines.empty() || (lines.size() == 1 && !last_complete)) {
    out.state = JournalContents::kCutShort;  // created, header not yet written
    return out;
  }
  const bool legacy = lines[0] == header;
  if (!legacy && lines[0] != current) {
    Refuse(journal, "is not a commit journal of this version (its first line is \"" +
                        Printable(lines[0]) + "\")");
  }
  // Only the lines that end in a line break were written whole.
  const std::size_t whole = last_complete ? lines.size() : lines.size() - 1;
  std::size_t offset = lines[0].size() + 1;
  std::size_t first_entry = 1;
  if (legacy) {
    out.part = out.parts = 1;
  } else {
    if (whole < 2) {
      out.state = JournalContents::kCutShort;
      return out;
    }
    if (!ParsePartLine(lines[1], &out.part, &out.parts)) {
      Refuse(journal,
             "line 2 is not the part line of a commit journal (\"" + Printable(lines[1]) + "\")");
    }
    offset += lines[1].size() + 1;
    first_entry = 2;
  }
  std::size_t end_line = 0;
  for (std::size_t i = first_entry; i < whole; ++i) {
    const std::string& line = lines[i];
    if (line.rfind("end ", 0) == 0) {
      end_line = i;
      break;
    }
    JournalEntry e;
    if (!SplitEntry(line, &e)) {
      Refuse(journal, "line " + std::to_string(i + 1) + " is not an entry of a commit journal");
    }
    if (!IsEntryOfOneResult(e.target, e.temp, e.backup)) {
      Refuse(journal, "line " + std::to_string(i + 1) +
                          " names a file outside the journal's folder or not of one result (\"" +
                          Printable(line, 120) + "\")");
    }
    out.entries.push_back(std::move(e));
    offset += line.size() + 1;
  }
  if (end_line == 0) {
    out.state = JournalContents::kCutShort;  // never acted on: renames start after the end line
    out.entries.clear();
    return out;
  }
  const std::string count = std::to_string(out.entries.size());
  const std::string& end = lines[end_line];
  if (legacy) {
    if (end != "end " + count) Refuse(journal, "its closing line does not match its entries");
  } else if (end != "end " + count + " " + Hex16(Checksum(text.substr(0, offset)))) {
    Refuse(journal, "its closing line does not match its entries (wrong count or checksum)");
  }
  for (std::size_t i = end_line + 1; i < whole; ++i) {
    if (lines[i] != kRollback) {
      Refuse(journal, "line " + std::to_string(i + 1) + " is not an entry of a commit journal");
    }
    out.rollback = true;
  }
  // A "rollback" mark cut short was being appended: the commit is undone
  // either way, so it counts.
  if (!last_complete) {
    if (std::string_view(kRollback).substr(0, lines.back().size()) != lines.back()) {
      Refuse(journal, "its last line is not an entry of a commit journal");
    }
    out.rollback = true;
  }
  out.state = JournalContents::kWhole;
  return out;
}

namespace {

// The entries of one folder and the journal that lists them.
struct FolderPart {
  std::string dir;
  std::vector<Entry> entries;
  std::string journal;  // empty until created
};

std::vector<FolderPart> SplitByFolder(const std::vector<Entry>& entries) {
  std::vector<FolderPart> parts;
  std::vector<std::string> keys;
  for (const Entry& e : entries) {
    const std::string key = FolderKey(e.target);
    if (FolderKey(e.temp) != key || (!e.backup.empty() && FolderKey(e.backup) != key)) {
      ThrowFileError(e.target, "cannot be replaced: its temporary lies in another folder");
    }
    std::size_t i = 0;
    while (i < keys.size() && keys[i] != key) ++i;
    if (i == keys.size()) {
      keys.push_back(key);
      parts.push_back({FolderOf(e.target), {}, {}});
    }
    parts[i].entries.push_back(e);
  }
  return parts;
}

std::string PartLine(std::size_t i, std::size_t k) {
  return "part " + std::to_string(i + 1) + " of " + std::to_string(k);
}

// Creates and syncs every part's journal, the first one first; false (with
// errno, the journals made so far removed) if one cannot be written.
bool WriteJournals(FileSystem& fsys, std::vector<FolderPart>& parts,
                   const std::vector<std::string>& texts, std::string* failed_name) {
  std::string first_name;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    FolderPart& p = parts[i];
    int fd = -1;
    if (i == 0) {
      fd = CreateUniqueFile((fs::path(p.dir) / kJournalStem).string(), kJournalSuffix, &p.journal);
      first_name = fs::path(p.journal).filename().string();
    } else {
      // Every part carries the first one's name: recovery finds the set by it.
      p.journal = (fs::path(p.dir) / first_name).string();
      fd = fsys.CreateExclusive(p.journal);
    }
    bool ok = fd >= 0;
    int saved = ok ? 0 : errno;
    if (ok) {
      ok = WriteAll(fsys, fd, texts[i].data(), texts[i].size()) && fsys.Sync(fd) == 0;
      if (!ok) saved = errno;
      if (fsys.Close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
      }
    } else {
      p.journal.clear();
    }
    if (ok && fsys.SyncDir(p.dir) != 0) {
      ok = false;
      saved = errno;
    }
    if (!ok) {
      *failed_name = p.journal.empty() ? (fs::path(p.dir) / first_name).string() : p.journal;
      // The first part goes last: while it is there, a missing part means
      // that no rename has started.
      for (std::size_t j = parts.size(); j-- > 0;) {
        if (!parts[j].journal.empty()) fsys.Remove(parts[j].journal);
      }
      errno = saved;
      return false;
    }
  }
  return true;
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
  for (const Replacement& r : set) entries.push_back({r.target, r.temp, {}});
  std::vector<FolderPart> parts = SplitByFolder(entries);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    texts.push_back(JournalText(parts[i].entries, PartLine(i, parts.size())));
  }

  entries.clear();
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
  // The journals list the backups made just now.
  parts = SplitByFolder(entries);
  texts.clear();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    texts.push_back(JournalText(parts[i].entries, PartLine(i, parts.size())));
  }

  {
    std::string failed;
    bool ok = false;
    try {
      ok = WriteJournals(fsys, parts, texts, &failed);
    } catch (const Error& e) {
      undo_backups();
      throw Error(set[0].target + ": cannot be replaced: commit journal " + e.what());
    }
    if (!ok) {
      const int saved = errno;
      undo_backups();
      ThrowFileError(set[0].target, "cannot be replaced: its commit journal " + failed +
                                        " cannot be written: " + Errno(saved));
    }
  }
  auto remove_journals = [&] {
    for (const FolderPart& p : parts) fsys.Remove(p.journal);
    for (const FolderPart& p : parts) fsys.SyncDir(p.dir);
  };

  for (const Entry& e : entries) {
    if (fsys.Rename(e.temp, e.target) == 0) continue;
    const int saved = errno;
    // Mark every journal first, so that a crash during the rollback is
    // rolled back by the next command rather than completed.
    for (const FolderPart& p : parts) MarkRollback(fsys, p.journal);
    const bool undone = RollBack(fsys, entries);
    SyncFolders(fsys, entries, "", nullptr);
    if (undone) {
      remove_journals();
      undo_backups();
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
    // The new names may not survive a power cut: keep the journals, which
    // complete the set when the next command finds them.
    ThrowFileError(parts[0].dir,
                   "cannot be synchronised; the new files are completed by the next command "
                   "on this workspace");
  }
  remove_journals();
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
    if (IsLive(path)) continue;
    if (fsys.Remove(path) == 0) ++report.removed;
  }
  return report;
}

std::vector<std::string> JournalsIn(const std::string& dir) {
  std::vector<std::string> journals;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsJournalName(it->path().filename().string())) journals.push_back(it->path().string());
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

RecoveryReport SettleJournals(const std::string& dir) {
  return SettleJournals(std::vector<std::string>{dir});
}

namespace {

struct FoundPart {
  std::string dir;
  std::string journal;
  JournalContents contents;
  std::vector<Entry> entries;  // full paths
};

[[noreturn]] void ThrowNotUndone(const std::vector<FoundPart>& parts) {
  std::string files;
  std::string journals;
  for (const FoundPart& p : parts) {
    for (const Entry& e : p.entries) {
      files += (files.empty() ? "" : ", ") + Printable(e.target, 200);
      if (!e.backup.empty() && Exists(e.backup)) {
        files += " (its earlier version: " + Printable(e.backup, 200) + ")";
      }
    }
    journals += (journals.empty() ? "" : " and ") + Printable(p.journal, 200);
  }
  ThrowFileError(parts[0].journal,
                 "the interrupted replacement of these files cannot be undone: " + files +
                     ". Check them (put each earlier version back under its name if it is "
                     "wanted), then remove " +
                     journals + " to let commands write in this folder again");
}

}  // namespace

RecoveryReport SettleJournals(const std::vector<std::string>& dirs) {
  RecoveryReport report;
  FileSystem& fsys = CurrentFileSystem();
  // Every journal is read and checked before any is acted on: a journal
  // refused leaves every file as it is.
  std::vector<std::pair<std::string, FoundPart>> found;  // (journal file name, part)
  for (const std::string& dir : dirs) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsJournalName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      FoundPart p;
      p.dir = dir;
      p.journal = (fs::path(dir) / name).string();
      p.contents = ParseJournal(p.journal, ReadJournalFile(p.journal));
      for (const JournalEntry& e : p.contents.entries) {
        const fs::path base(dir);
        p.entries.push_back({(base / e.target).string(), (base / e.temp).string(),
                             e.backup.empty() ? std::string() : (base / e.backup).string()});
      }
      found.emplace_back(name, std::move(p));
    }
  }
  std::map<std::string, std::vector<FoundPart>> sets;
  for (auto& [name, part] : found) sets[name].push_back(std::move(part));

  for (auto& [name, parts] : sets) {
    bool cut_short = false, marked = false, not_started = false;
    std::size_t expected = 1;
    for (const FoundPart& p : parts) {
      cut_short |= p.contents.state == JournalContents::kCutShort;
      marked |= p.contents.rollback;
      if (p.contents.state == JournalContents::kWhole) expected = p.contents.parts;
      // The set's first rename is of the first part's first entry.
      if (p.contents.part == 1 && !p.entries.empty()) not_started = Exists(p.entries[0].temp);
    }
    std::vector<Entry> all;
    for (const FoundPart& p : parts) all.insert(all.end(), p.entries.begin(), p.entries.end());
    // The first part is written first and removed first. A part missing while
    // no rename has started: the journals were still being written, the set
    // is dropped. A part missing after the renames started lies in a folder
    // not recovered here: what is here is completed.
    const bool incomplete = parts.size() < expected && not_started;
    bool done = false;
    if (!cut_short && !marked && !incomplete) {
      bool ok = true;
      for (const Entry& e : all) {
        if (Exists(e.temp) && fsys.Rename(e.temp, e.target) != 0) {
          ok = false;
          break;
        }
      }
      if (ok) {
        done = true;
        ++report.completed;
      } else {
        for (const FoundPart& p : parts) MarkRollback(fsys, p.journal);
      }
    }
    if (!done) {
      if (!RollBack(fsys, all)) ThrowNotUndone(parts);
      if (cut_short || incomplete) {
        ++report.removed;
      } else {
        ++report.rolled_back;
      }
    }
    SyncFolders(fsys, all, "", nullptr);
    std::sort(parts.begin(), parts.end(), [](const FoundPart& a, const FoundPart& b) {
      return a.contents.part < b.contents.part;
    });
    for (const FoundPart& p : parts) fsys.Remove(p.journal);
    for (const FoundPart& p : parts) fsys.SyncDir(p.dir);
    RemoveBackups(fsys, all);
  }
  return report;
}

}  // namespace rpt

#pragma once
// Files named after the second they are created in (util/dated_name.h). Two
// runs started within the same second must not share a file, and an earlier
// run's file is never replaced or truncated: the name is taken by exclusive
// creation (O_EXCL), which no other process or thread can win at the same
// time. When the name is taken, the creation waits for the clock's next
// second (about a second at most) and takes that name.

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

struct DatedFile {
  std::FILE* file = nullptr;  // open for writing; null when creation failed
  std::string path;           // the mapped path (the last one tried on failure)
  int error = 0;              // errno of the failure; EEXIST when the clock did not move on
};

// Creates the file named from the clock's current time, DatedFileName(folder,
// asctime, first_replaced) mapped to the working directory.
DatedFile CreateDatedFile(const std::string& folder, std::size_t first_replaced);

// A dated name held for a result that is written later under a temporary
// name and renamed over it (rpt::AtomicFile): the empty file is created
// exclusively now and removed again unless Keep() is called. Until Keep()
// a marker beside it ("<name>.rpt-reserved", rpt::RemoveAbandonedReservations)
// lets the next command's recovery free the name of a run that was killed.
class DatedReservation {
 public:
  // Throws rpt::Error naming the path when the name cannot be taken.
  DatedReservation(const std::string& folder, std::size_t first_replaced);
  ~DatedReservation();
  DatedReservation(const DatedReservation&) = delete;
  DatedReservation& operator=(const DatedReservation&) = delete;

  const std::string& path() const { return path_; }
  // The result now sits at path(); it is not removed (the marker is).
  void Keep();

 private:
  std::string path_;
  std::string marker_;
  bool kept_ = false;
};

}  // namespace platform

#include <cstdlib>

#include "cluster/cluster_run.h"

namespace rpt::cluster {

namespace {

// -1 when unset or not a number.
int EnvInt(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return -1;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n >= 0 && n < (1L << 30)) ? static_cast<int>(n) : -1;
}

}  // namespace

Launch LaunchedAs() {
  // Open MPI's mpirun, then the process-management interfaces of other
  // launchers (Hydra, Slurm's srun).
  const char* const names[][2] = {{"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK"},
                                  {"PMI_SIZE", "PMI_RANK"}};
  for (const auto& [size, rank] : names) {
    const int n = EnvInt(size), r = EnvInt(rank);
    if (n >= 1 && r >= 0) return Launch{true, n, r};
  }
  const int r = EnvInt("PMIX_RANK");
  if (r >= 0) return Launch{true, 0, r};
  return Launch{};
}

}  // namespace rpt::cluster

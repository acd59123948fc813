#include "analysis/bins.h"

namespace rpt::analysis {

BinHits ScanBins(Axis axis, double c) {
  BinHits hits;
  const int bins = BinCount(axis);
  for (int k = 0; k < bins; ++k) {
    // Two neighbouring bins at most can share a coordinate; the guard only
    // keeps the fixed-size result safe.
    if (InBin(axis, k, c) && hits.n < 3) hits.k[hits.n++] = k;
  }
  return hits;
}

}  // namespace rpt::analysis

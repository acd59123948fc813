/*
 * Reads the selected detector into vaData, psa and lArray, which stay filled after the call so
 * that WriteDataSampling can write lArray[0].
 */
#include "acquisition/data_read.h"

#include <cstddef>

#include "acquisition/run_state.h"
#include "detectors/mcb.h"

namespace acquisition {

std::int32_t ReadDetectorCount(bool* has_data) {
  CA_VariantSetNULL(&vaData);
  psa = vaData.parray;
  CA_FreeMemory(lArray);
  // Null beforehand, so a conversion that delivers nothing is seen below.
  lArray = nullptr;
  UMCBILib__DUMCBICONN2GetData(UCONN2Handle, nullptr, 0, 16384, &vaData);
  psa = vaData.parray;
  std::size_t elements = 0;
  CA_SafeArrayTo1DArrayEx(&psa, CAVT_LONG, 0, &lArray, &elements);
  bool ok = lArray != nullptr && elements > 0;
  if (has_data != nullptr) *has_data = ok;
  return ok ? lArray[0] : 0;
}

}  // namespace acquisition

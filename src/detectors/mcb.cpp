/*
 * Adapts the C-style connection calls to the detectors::Link interface. Each call turns the handle
 * into a Link, answers E_POINTER if there is none, and otherwise passes on the link's own status.
 * Comm and GetData also convert optional C++ results into a malloc'd text and a VARIANT.
 */
#include "detectors/mcb.h"

#include <cstdlib>
#include <cstring>

#include "detectors/link.h"

namespace {
detectors::Link* LinkOf(CAObjHandle handle) { return platform::ActiveXAs<detectors::Link>(handle); }
}  // namespace

HRESULT UMCBILib__DUMCBICONN2SetAddress(CAObjHandle link, ERRORINFO*, const char* address) {
  detectors::Link* l = LinkOf(link);
  if (l == nullptr || address == nullptr) return E_POINTER;
  return l->SetAddress(address);
}

HRESULT UMCBILib__DUMCBICONN2Open(CAObjHandle link, ERRORINFO*) {
  detectors::Link* l = LinkOf(link);
  return l == nullptr ? E_POINTER : l->Open();
}

HRESULT UMCBILib__DUMCBICONN2Comm(CAObjHandle link, ERRORINFO*, const char* command,
                                  char** answer) {
  // Cleared before any check, so every early return leaves the caller a null pointer rather than
  // an old one.
  if (answer != nullptr) *answer = nullptr;
  detectors::Link* l = LinkOf(link);
  if (l == nullptr || command == nullptr) return E_POINTER;
  std::optional<std::string> text;
  HRESULT status = l->Comm(command, answer != nullptr ? &text : nullptr);
  // The text is handed over whatever the status is, since a refused command can still carry an
  // answer.
  if (answer != nullptr && text) {
    char* copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (copy == nullptr) return E_FAIL;
    // The extra byte copies the terminating null.
    std::memcpy(copy, text->c_str(), text->size() + 1);
    *answer = copy;
  }
  return status;
}

HRESULT UMCBILib__DUMCBICONN2GetData(CAObjHandle link, ERRORINFO*, long start, long count,
                                     VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  // Stays the null variant on failure or when no array came back.
  CA_VariantSetNULL(result);
  detectors::Link* l = LinkOf(link);
  if (l == nullptr) return E_POINTER;
  std::optional<std::vector<std::int32_t>> data;
  HRESULT status = l->GetData(start, count, &data);
  if (data) CA_VariantSet1DArray(result, CAVT_LONG, data->size(), data->data());
  return status;
}

HRESULT UMCBILib__DUMCBICONN2Close(CAObjHandle link, ERRORINFO*) {
  detectors::Link* l = LinkOf(link);
  return l == nullptr ? E_POINTER : l->Close();
}

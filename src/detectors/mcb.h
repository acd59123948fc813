#pragma once
// The wrapper functions the program calls on the detector link, in the shape
// of the connection component it was written for. The error-information
// pointer is accepted and ignored; every call returns a status.

#include "platform/activex.h"

HRESULT UMCBILib__DUMCBICONN2SetAddress(CAObjHandle link, ERRORINFO* errorInfo,
                                        const char* address);
HRESULT UMCBILib__DUMCBICONN2Open(CAObjHandle link, ERRORINFO* errorInfo);
// *answer (when answer is not null) receives a newly allocated text that the
// caller releases with CA_FreeMemory, or null when no answer arrived.
HRESULT UMCBILib__DUMCBICONN2Comm(CAObjHandle link, ERRORINFO* errorInfo, const char* command,
                                  char** answer);
// result receives a variant holding a one-dimensional 32-bit integer array,
// or the null variant when the detector returned no data.
HRESULT UMCBILib__DUMCBICONN2GetData(CAObjHandle link, ERRORINFO* errorInfo, long start, long count,
                                     VARIANT* result);
HRESULT UMCBILib__DUMCBICONN2Close(CAObjHandle link, ERRORINFO* errorInfo);

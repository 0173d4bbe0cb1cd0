// The HTTP client's own operations besides the interface members: the
// static IP configuration call and the GET exchange through the REST
// service (used by HttpsGet and by the download).
#pragma once

#include "uefi/status.h"
#include "uefi/types.h"

struct HTTPptr;
struct IdxRecord;

namespace net {

inline constexpr UINTN kRequestUrlSize = 200;

// "https://" + domainName + path into `url` (kRequestUrlSize characters).
// The host name must be letters, digits, '-' and '.'; the path '/' and
// then at most 126 visible characters but '#' (it may come from the
// update index: nothing in it may end or split the request line).
// EFI_INVALID_PARAMETER for a host or path refused, EFI_BAD_BUFFER_SIZE
// for a URL of 199 characters or more.
EFI_STATUS MakeRequestUrl(const CHAR8* domainName, const CHAR8* path, CHAR8* url);

// Parses an update index (update_index.h) into a new array of
// kIdxRecordCount records for *Records (FreeUpdateIndex releases it) and
// sets the instance's index count. EFI_SUCCESS, EFI_OUT_OF_RESOURCES.
EFI_STATUS AnalyzeIdx(HTTPptr* Instance, CHAR8* Text, UINTN Length, IdxRecord** Records);

// Hands station, mask and gateway (0.0.0.0 when null) to the board's
// static IP configuration service. EFI_NOT_FOUND without the service;
// otherwise the service's status.
EFI_STATUS ConfigureIP(UINT8* station, UINT8* mask, UINT8* gateway);

// One GET of `url` ("https://..."). The service is told the server's
// address by the "HostIP" header and its name by "Host". *body null: a
// new pool buffer of the body's size is stored there (the caller frees
// it); otherwise the body is copied there when *bodySize is large
// enough (EFI_BUFFER_TOO_SMALL else). *bodySize gets the body's length.
// Results: the service's failure; EFI_PROTOCOL_ERROR for a response that
// fails the checks of http_response.h (nothing copied); otherwise by the
// status code: 200 and 202 EFI_SUCCESS, 404 EFI_NOT_FOUND, any other
// EFI_INVALID_PARAMETER (the body copied in all three cases).
EFI_STATUS HttpGetExchange(const CHAR8* url, const CHAR8* hostIpText, const CHAR8* domainName, VOID** body,
                           UINTN* bodySize, BOOLEAN acceptEncoding);

}  // namespace net

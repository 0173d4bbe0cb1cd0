// libFuzzer target: the HTTP response checks. The input is headers as
// "name\0value\0" pairs up to an empty name, then the body; each text in
// a buffer of its own.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/net/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  size_t at = 0;
  for (;;) {
    const void* nul = memchr(data + at, 0, size - at);
    if (!nul) break;
    size_t end = size_t(static_cast<const uint8_t*>(nul) - data);
    texts.emplace_back(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    if (texts.size() % 2 == 1 && texts.back().empty()) break;
    if (texts.size() > 2 * net::kHttpMaxHeaders + 4) break;
  }
  if (texts.size() % 2 == 1) texts.pop_back();
  std::vector<char*> owned;
  std::vector<EFI_HTTP_HEADER> headers;
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    char* n = strdup(texts[i].c_str());
    char* v = strdup(texts[i + 1].c_str());
    owned.push_back(n);
    owned.push_back(v);
    headers.push_back({n, v});
  }
  size_t bodySize = size - at;
  uint8_t* body = static_cast<uint8_t*>(malloc(bodySize ? bodySize : 1));
  memcpy(body, data + at, bodySize);
  UINTN length = bodySize;
  EFI_STATUS s = net::CheckHttpResponse(headers.data(), headers.size(), body, &length);
  if (!EFI_ERROR(s)) FUZZ_CHECK(length <= bodySize);
  free(body);
  for (char* p : owned) free(p);
  return 0;
}

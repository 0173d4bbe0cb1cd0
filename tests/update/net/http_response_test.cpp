// The checks of an HTTP response the REST service handed back.
#include "update/net/http_response.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds handmade headers and bodies to CheckHttpResponse and compares the status and the decoded
// body. A Response holds the input, and Check turns it into the EFI header array and byte buffer
// the function takes, then copies out what is left after decoding. The table covers lengths,
// chunked bodies and malformed headers. The second test calls the function directly for input that
// Check can't build, such as a null header value.
struct Response {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

EFI_STATUS Check(Response r, std::string* out) {
  std::vector<EFI_HTTP_HEADER> h;
  // The EFI headers only point into the strings of r, so r has to live unchanged until the call
  // returns. Taking r by value gives writable strings without touching the table.
  for (auto& [n, v] : r.headers) h.push_back({n.data(), v.data()});
  std::vector<uint8_t> body(r.body.begin(), r.body.end());
  // Length goes in as the raw size and comes out as the decoded size, with the body rewritten in
  // place. The "hello world" case goes in as 30 bytes of chunks and comes out as 11.
  UINTN length = body.size();
  EFI_STATUS s = net::CheckHttpResponse(h.data(), h.size(), body.data(), &length);
  if (!EFI_ERROR(s)) *out = std::string(body.begin(), body.begin() + length);
  return s;
}

TEST(HttpResponse, Cases) {
  // Some rows would pass a laxer reader. 4294967301 is 2^32 + 5, which cut to 32 bits is 5 and
  // would match "hello". Chunk sizes are hexadecimal, so "50" claims 80 bytes. "000000001" has the
  // value 1 and is refused for its digit count alone.
  struct {
    const char* what;
    Response r;
    EFI_STATUS status;
    std::string body;
  } cases[] = {
      {"length matches", {{{"Content-Length", "5"}}, "hello"}, EFI_SUCCESS, "hello"},
      {"no length", {{{"Server", "nginx"}}, "hello"}, EFI_SUCCESS, "hello"},
      {"empty body", {{{"Content-Length", "0"}}, ""}, EFI_SUCCESS, ""},
      {"length with blanks, any case", {{{"content-length", " 5 "}}, "hello"}, EFI_SUCCESS, "hello"},
      {"length longer than the body", {{{"Content-Length", "1000"}}, "0123456789"}, EFI_PROTOCOL_ERROR, ""},
      {"length shorter than the body", {{{"Content-Length", "3"}}, "hello"}, EFI_PROTOCOL_ERROR, ""},
      {"two lengths that differ",
       {{{"Content-Length", "5"}, {"Content-Length", "6"}}, "hello"},
       EFI_PROTOCOL_ERROR,
       ""},
      {"signed length", {{{"Content-Length", "+5"}}, "hello"}, EFI_PROTOCOL_ERROR, ""},
      {"length over 32 bits", {{{"Content-Length", "4294967301"}}, "hello"}, EFI_PROTOCOL_ERROR, ""},
      {"chunked",
       {{{"Transfer-Encoding", "chunked"}}, "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n"},
       EFI_SUCCESS,
       "hello world"},
      {"chunked with a trailer",
       {{{"Transfer-Encoding", "Chunked"}}, "1\r\na\r\n0\r\nX-T: 1\r\n\r\n"},
       EFI_SUCCESS,
       "a"},
      {"chunked and a length",
       {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, "0\r\n\r\n"},
       EFI_PROTOCOL_ERROR,
       ""},
      {"chunk larger than the body",
       {{{"Transfer-Encoding", "chunked"}}, "50\r\nhello\r\n0\r\n\r\n"},
       EFI_PROTOCOL_ERROR,
       ""},
      {"chunk size not hex", {{{"Transfer-Encoding", "chunked"}}, "5\r\nhello\r\nZZ\r\n"}, EFI_PROTOCOL_ERROR, ""},
      {"chunk size of 9 digits",
       {{{"Transfer-Encoding", "chunked"}}, "000000001\r\na\r\n0\r\n\r\n"},
       EFI_PROTOCOL_ERROR,
       ""},
      {"no last chunk", {{{"Transfer-Encoding", "chunked"}}, "5\r\nhello\r\n"}, EFI_PROTOCOL_ERROR, ""},
      {"bytes after the last chunk", {{{"Transfer-Encoding", "chunked"}}, "0\r\n\r\nextra"}, EFI_PROTOCOL_ERROR, ""},
      {"chunk without its CRLF", {{{"Transfer-Encoding", "chunked"}}, "5\r\nhelloX0\r\n\r\n"}, EFI_PROTOCOL_ERROR, ""},
      {"lone LF", {{{"Transfer-Encoding", "chunked"}}, "5\nhello\r\n0\r\n\r\n"}, EFI_PROTOCOL_ERROR, ""},
      {"another coding", {{{"Transfer-Encoding", "gzip"}}, "x"}, EFI_UNSUPPORTED, ""},
      {"header name with a space", {{{"Bad Name", "1"}}, ""}, EFI_PROTOCOL_ERROR, ""},
      {"empty header name", {{{"", "1"}}, ""}, EFI_PROTOCOL_ERROR, ""},
      {"header value with a CR", {{{"X", "a\rb"}}, ""}, EFI_PROTOCOL_ERROR, ""},
      {"header value over 8 KiB", {{{"X", std::string(8193, 'a')}}, ""}, EFI_PROTOCOL_ERROR, ""},
  };
  for (auto& c : cases) {
    std::string body = "untouched";
    EXPECT_EQ(Check(c.r, &body), c.status) << c.what;
    // Check leaves the marker in place on an error, so there is no decoded body to compare.
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(body, c.body) << c.what;
    }
  }
}

TEST(HttpResponse, HeaderCountAndNullsRefused) {
  std::string name = "X", value = "1";
  // One header over the limit, each valid by itself, so only the count can be the cause of the
  // refusal.
  std::vector<EFI_HTTP_HEADER> many(net::kHttpMaxHeaders + 1, EFI_HTTP_HEADER{name.data(), value.data()});
  UINTN length = 0;
  EXPECT_EQ(net::CheckHttpResponse(many.data(), many.size(), nullptr, &length), EFI_PROTOCOL_ERROR);
  // The limit itself is allowed, and so are repeated names. A null body is accepted here because
  // length is 0.
  EXPECT_EQ(net::CheckHttpResponse(many.data(), net::kHttpMaxHeaders, nullptr, &length), EFI_SUCCESS);
  EFI_HTTP_HEADER nullValue{name.data(), nullptr};
  EXPECT_EQ(net::CheckHttpResponse(&nullValue, 1, nullptr, &length), EFI_PROTOCOL_ERROR);
  // The earlier calls share this variable, so it is set again before the null body is given a
  // size.
  length = 4;
  EXPECT_EQ(net::CheckHttpResponse(nullptr, 0, nullptr, &length), EFI_PROTOCOL_ERROR) << "a body length without a body";
}

}  // namespace

// Request heads before the HTTP library reads them: where they end, and which framing is refused.
#include "server/http/request_head.h"

#include <gtest/gtest.h>

namespace hl::server {
namespace {

// Feeds raw request text to the functions that skip leading empty lines, find where a head ends,
// check its request line and fields, and remove brotli from the accepted encodings. The check
// yields status 0 to go on or the HTTP error to answer with, and says whether an empty body length
// has to be added. It is given whole heads, closing blank line included. The brotli step edits the
// text in place, on heads that have passed the check.
TEST(RequestHead, FindsTheEndAfterEmptyLines) {
  // 2 + 1 + 2 = 5 bytes: a bare LF counts as an empty line here, unlike at the end of a head.
  EXPECT_EQ(skip_empty_lines("\r\n\n\r\nGET"), 5u);
  EXPECT_EQ(skip_empty_lines("GET"), 0u);
  // 16 bytes of request line, 9 of the Host field and 2 for the blank line make 27; the bytes of
  // the next request are not counted.
  EXPECT_EQ(head_length("GET / HTTP/1.1\r\nHost: a\r\n\r\nnext"), 27u);
  EXPECT_FALSE(head_length("GET / HTTP/1.1\r\nHost: a\r\n"));
  EXPECT_FALSE(head_length("GET / HTTP/1.1\nHost: a\n\n"));
}

TEST(RequestHead, RefusesAmbiguousFramingAndAddsTheEmptyBody) {
  struct Case {
    std::string name;
    std::string fields;  // after the request line, before the blank line
    int status;
    bool add_empty_length;
    std::string method = "POST";
  };
  // Wherever two readers could disagree on the body's length, and so on where the next request
  // starts, the head is refused. Repeated equal lengths agree and pass, but a list such as "5, 5"
  // does not. An unknown coding gets 501 rather than 400. With neither length nor encoding,
  // add_empty_length is set, for GET as well as POST. The NUL case passes its size of 11, since a
  // plain C string would end at the NUL.
  const std::vector<Case> cases = {
      {"length", "Host: a\r\nContent-Length: 5\r\n", 0, false},
      {"chunked", "Host: a\r\nTransfer-Encoding: Chunked\r\n", 0, false},
      {"no framing", "Host: a\r\n", 0, true},
      {"no framing on GET", "Host: a\r\n", 0, true, "GET"},
      {"equal lengths twice", "Content-Length: 5\r\ncontent-length:5\r\n", 0, false},
      {"two hosts", "Host: a\r\nhost: b\r\n", 400, false},
      {"two hosts, same value", "Host: a\r\nHost: a\r\n", 400, false},
      {"different lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", 400, false},
      {"length not a number", "Content-Length: 5x\r\n", 400, false},
      {"negative length", "Content-Length: -1\r\n", 400, false},
      {"length list", "Content-Length: 5, 5\r\n", 400, false},
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400, false},
      {"two encodings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400, false},
      {"unknown coding", "Transfer-Encoding: gzip, chunked\r\n", 501, false},
      {"blank before colon", "Content-Length : 5\r\n", 400, false},
      {"folded line", "Host: a\r\n b\r\n", 400, false},
      {"no colon", "Host a\r\n", 400, false},
      {"bare LF inside", "Host: a\nX: b\r\n", 400, false},
      {"bare CR inside", "Host: a\rX: b\r\n", 400, false},
      {"NUL inside", std::string("Host: a\0b\r\n", 11), 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadCheck check = check_head(c.method + " /x HTTP/1.1\r\n" + c.fields + "\r\n");
    EXPECT_EQ(check.status, c.status) << check.message;
    EXPECT_EQ(check.add_empty_length, c.add_empty_length);
  }
}

TEST(RequestHead, RefusesMalformedRequestLines) {
  // One defect each, among them a missing version, a double space, a trailing extra word, a
  // character not allowed in a method, a version without its dot and a leading blank.
  for (const std::string line : {"", "GET", "GET /", "GET  / HTTP/1.1", "GET / HTTP/1.1 x",
                                 "G(T / HTTP/1.1", "GET / HTTP/11", " GET / HTTP/1.1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(check_head(line + "\r\nHost: a\r\n\r\n").status, 400);
  }
  // A 1.0 request without a Host field passes, as do percent-encoding and a query in the target.
  EXPECT_EQ(check_head("GET /a%20b?c=d HTTP/1.0\r\n\r\n").status, 0);
}

// Brotli is taken out of what the client accepts, so the library answers with gzip; nothing
// else in the head changes, and its length stays.
TEST(RequestHead, DeclinesBrotli) {
  struct Case {
    const char* name;
    std::string fields;
    std::string expected;
  };
  // The two letters of br become two blanks, so "deflate, br, zstd" turns into "deflate,   , zstd"
  // with every later byte in place. A weight such as ;q=1.0 stays behind, and br in other fields
  // is left alone.
  const Case cases[] = {
      {"a browser's list", "Accept-Encoding: gzip, deflate, br, zstd\r\n",
       "Accept-Encoding: gzip, deflate,   , zstd\r\n"},
      {"brotli alone, any case of the name, weights", "accept-ENCODING: br;q=1.0\r\n",
       "accept-ENCODING:   ;q=1.0\r\n"},
      {"every such field", "Accept-Encoding: br\r\nX-A: br\r\nAccept-Encoding: gzip,br\r\n",
       "Accept-Encoding:   \r\nX-A: br\r\nAccept-Encoding: gzip,  \r\n"},
      {"other fields keep theirs", "Referer: http://h/br\r\nX-Accept-Encoding: br\r\n",
       "Referer: http://h/br\r\nX-Accept-Encoding: br\r\n"},
      {"none", "Host: a\r\n", "Host: a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path also contains br, which shows that the request line is not touched.
    std::string head = "GET /br HTTP/1.1\r\n" + c.fields + "\r\n";
    ASSERT_EQ(check_head(head).status, 0);
    const bool changed = decline_brotli(head);
    EXPECT_EQ(head, "GET /br HTTP/1.1\r\n" + c.expected + "\r\n");
    // The return value must be true exactly when the text was altered.
    EXPECT_EQ(changed, c.fields != c.expected);
  }
}

}  // namespace
}  // namespace hl::server

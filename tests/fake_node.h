// A stand-in node for tests: a small HTTP/1.1 server on loopback, running
// in threads of the test process.
//
//   FakeNode node;                         // listens on 127.0.0.1:<ephemeral>
//   ASSERT_TRUE(node.Start());
//   node.Enqueue(FakeResponse::Json(R"({"result":5,"error":null})"));
//   ... run the client against node.url() ...
//   auto reqs = node.Requests();           // every request, in arrival order
//   EXPECT_EQ(reqs[0].body, "...");
//   node.Stop();                           // also done by the destructor
//
// Which reply a request gets: the handler when one is set; otherwise the
// next queued response; otherwise the default response (200 with the body
// {"result":null,"error":null,"id":1}).
//
// Besides well-formed replies a response can misbehave on purpose: raw bytes
// instead of a composed reply, a body that never ends, a connection held open
// after (or instead of) a reply, or a reset in the middle. Every such
// behaviour ends when the client goes away or Stop() is called, and endless
// bodies also end after FakeResponse::endless_limit, so no test can hang on
// the server.
//
// Connections are kept alive between requests unless the request asks for
// "Connection: close" or the response is not a plain, well-formed one; each
// connection has its own thread. Request bodies are read by Content-Length or
// chunked transfer coding; "Expect: 100-continue" is answered.
#ifndef TOVRENNA_TESTS_FAKE_NODE_H_
#define TOVRENNA_TESTS_FAKE_NODE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrenna {

/// One request as the server read it.
struct RecordedRequest {
  std::string method;   // "POST"
  std::string target;   // "/", "/some/path?x=1"
  std::string version;  // "HTTP/1.1"
  /// Header lines in arrival order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // decoded when it came chunked

  /// The value of the first header named `name` (compared without regard
  /// to case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
  /// How many headers are named `name` (compared without regard to case).
  size_t HeaderCount(std::string_view name) const;
};

/// What the server sends for one request.
struct FakeResponse {
  enum class Kind {
    kNormal,     // status line, headers, Content-Length (unless a header sets
                 // Content-Length or Transfer-Encoding itself), body
    kRaw,        // `raw` exactly as given, then close
    kEndless,    // status line, headers framed by `framing`, `body`, then
                 // `endless_chunk` over and over, as fast as the socket
                 // takes it, until the client leaves
    kHoldOpen,   // `raw` (possibly empty), then neither more bytes nor close
                 // until the client leaves or the server stops
    kReset,      // `raw`, then close with a TCP reset (RST)
  };

  /// How an endless body is framed: ended only by the close (no length),
  /// in chunks (Transfer-Encoding: chunked, `body` one chunk and each
  /// `endless_chunk` another), or under a Content-Length of `endless_limit`
  /// that the chunks then fill.
  enum class Framing { kClose, kChunked, kLength };

  Kind kind = Kind::kNormal;
  Framing framing = Framing::kClose;
  int status = 200;
  std::string reason;  // empty: a standard phrase for `status`
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;
  std::string endless_chunk = std::string(4096, ' ');
  /// Upper bound on the bytes of an endless body, `body` included (the
  /// chunked framing not counted).
  size_t endless_limit = size_t{1} << 30;
  /// Waited before anything is sent (cut short by Stop()).
  std::chrono::milliseconds delay{0};
  /// kNormal: a slow link. The body goes out `pace_bytes` at a time with
  /// `pace_delay` after each piece (0 bytes: all at once), and the
  /// connection is closed after `cut_after` bytes of it, before the rest.
  size_t pace_bytes = 0;
  std::chrono::milliseconds pace_delay{0};
  size_t cut_after = std::string::npos;

  /// 200 (or `status`) with Content-Type application/json and `body`.
  static FakeResponse Json(std::string body, int status = 200);
  /// Json(body), sent `bytes` at a time with `every` after each piece.
  static FakeResponse Paced(std::string body, size_t bytes, std::chrono::milliseconds every);
  static FakeResponse Raw(std::string bytes);
  static FakeResponse HoldOpen(std::string bytes_first = "");
  static FakeResponse ResetAfter(std::string bytes_first);
  /// Headers of a 200 JSON reply framed by `framing`, `prefix`, then spaces
  /// until the client gives up.
  static FakeResponse Endless(std::string prefix, Framing framing = Framing::kClose);
  /// The same, gzip-encoded (Content-Encoding: gzip): a gzip member that
  /// holds `prefix` and then spaces, and never ends. Its deflate blocks are
  /// stored, not compressed, so the bytes sent are the bytes the client
  /// decodes.
  static FakeResponse EndlessGzip(std::string_view prefix, Framing framing = Framing::kClose);
};

class FakeNode {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  /// `host` is the loopback address to listen on: "127.0.0.1" or "::1";
  /// `port` 0 picks an ephemeral port (the normal case; a fixed port makes
  /// Start() fail while another program holds it).
  explicit FakeNode(std::string host = "127.0.0.1", uint16_t port = 0);
  ~FakeNode();  // Stop()s
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  /// Binds the port and starts serving. False (with the reason in
  /// error()) when the socket cannot be set up.
  bool Start();
  /// Closes the listener and every connection, ends every misbehaving
  /// response and joins all threads. Idempotent.
  void Stop();

  /// Why Start() failed.
  const std::string& error() const { return error_; }
  uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>" or "http://[::1]:<port>"; no path.
  std::string url() const;

  /// Replies for the next requests, in order. Thread-safe.
  void Enqueue(FakeResponse response);
  /// The reply when nothing is queued and there is no handler.
  void SetDefault(FakeResponse response);
  /// Decides every reply (called on connection threads, one at a time).
  void SetHandler(Handler handler);

  /// Copies of every request read so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  /// Waits until at least `n` requests were read; false on timeout.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  /// Connections accepted so far.
  size_t ConnectionCount() const;
  /// Waits until at least `n` connections have ended; false on timeout.
  bool WaitForClosedConnections(size_t n, std::chrono::milliseconds timeout) const;
  /// What ended connections received beyond their last whole request, in
  /// the order they ended: bytes a client sent that were not a request.
  std::string StrayBytes() const;
  /// Body bytes of endless responses written to sockets so far, prefixes
  /// included (the chunked framing not counted): how far a client let a
  /// stream run before it left.
  size_t EndlessBytesSent() const;

 private:
  struct State;
  std::string host_;
  std::string error_;
  uint16_t port_ = 0;
  std::shared_ptr<State> state_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_FAKE_NODE_H_

/*
 * Answers HTTP requests with prepared replies from threads of the test process. An accepting
 * thread gives each connection a worker, which reads a request, records it, picks a reply and
 * sends it, over and over until the client, the reply or Stop() ends the connection. Sockets do
 * not block; threads wait in poll(), which also watches a pipe that Stop() writes to, so one byte
 * releases them all. One mutex guards the queue, the records and the counters, and a condition
 * variable tells waiting tests of changes. Stop() is final and joins every thread before it closes
 * what they share.
 */
#include "fake_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "fake_node_http.h"

namespace tovrenna {

using fake_http::EqualFold;
using fake_http::Framed;
using fake_http::HasHeader;
using fake_http::StatusLine;

struct FakeNode::State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::deque<FakeResponse> queue;
  FakeResponse fallback = FakeResponse::Json(R"({"result":null,"error":null,"id":1})");
  Handler handler;
  // Apart from `mu`, so that a running handler can call methods such as Requests() or Enqueue(),
  // which take `mu`.
  std::mutex handler_mu;  // handlers run one at a time
  std::vector<RecordedRequest> requests;
  size_t connections = 0;
  size_t closed = 0;
  std::string stray;  // what ended connections left unread as a request
  // Atomic because Respond() adds to it and EndlessBytesSent() reads it without holding `mu`.
  mutable std::atomic<size_t> endless_sent{0};  // body bytes of endless responses

  int listen_fd = -1;
  // Never read: once written, its read end stays readable, which wakes every
  // poll() of every thread at once.
  int stop_pipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::vector<std::thread> workers;  // guarded by mu

  // Waits until `fd` has `events` (or an error to report) or the server
  // stops; false when stopping.
  bool WaitFor(int fd, short events) const {
    for (;;) {
      pollfd p[2] = {{fd, events, 0}, {stop_pipe[0], POLLIN, 0}};
      int n = ::poll(p, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A stop wins even when `fd` is ready too. An error or hang-up on `fd` counts as ready, and
      // the send or receive that follows reports it.
      return p[1].revents == 0 && !stopping.load();
    }
  }

  // Sleeps `ms`, cut short by Stop(); false when stopping.
  bool Sleep(std::chrono::milliseconds ms) const {
    // Settled here because poll() takes a negative timeout as waiting for ever.
    if (ms.count() <= 0) return !stopping.load();
    pollfd p{stop_pipe[0], POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(ms.count()));
    } while (n < 0 && errno == EINTR);
    // Zero means the time ran out undisturbed; a positive count means the stop pipe became
    // readable.
    return n == 0 && !stopping.load();
  }

  bool SendAll(int fd, std::string_view data) const {
    while (!data.empty()) {
      if (!WaitFor(fd, POLLOUT)) return false;
      // MSG_NOSIGNAL turns writing to a client that has left into an error; SIGPIPE would end the
      // whole test process. A short write just goes round again with the rest.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Appends what arrives to *buf; false on end of stream, error or stop.
  bool ReadMore(int fd, std::string* buf) const {
    if (!WaitFor(fd, POLLIN)) return false;
    char tmp[16384];
    ssize_t n;
    do {
      n = ::recv(fd, tmp, sizeof tmp, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buf->append(tmp, static_cast<size_t>(n));
    return true;
  }

  bool ReadRequest(int fd, std::string* buf, RecordedRequest* req) const;
  bool Respond(int fd, const RecordedRequest& req, const FakeResponse& r) const;
  FakeResponse Pick(const RecordedRequest& req);
  void Serve(int fd);
  void AcceptLoop();
};

// `buf` lives as long as the connection. Success removes exactly one request from its front and
// leaves the bytes of the next; failure leaves what was not a whole request, which Serve() adds to
// `stray`.
bool FakeNode::State::ReadRequest(int fd, std::string* buf, RecordedRequest* req) const {
  size_t head_end;
  while ((head_end = buf->find("\r\n\r\n")) == std::string::npos) {
    // A head that has not ended after 1 MiB is given up.
    if (buf->size() > (1u << 20) || !ReadMore(fd, buf)) return false;
  }
  if (!fake_http::ParseHead(std::string_view(*buf).substr(0, head_end), req)) return false;
  size_t body_start = head_end + 4;
  auto expect = req->Header("Expect");
  // Must go out before the body is awaited, as such a client may hold the body back until it sees
  // this line.
  if (expect && EqualFold(*expect, "100-continue") &&
      !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }
  auto te = req->Header("Transfer-Encoding");
  if (te && EqualFold(*te, "chunked")) {
    for (;;) {
      size_t end = 0;
      // Each time more has arrived, decoding starts again from the first byte of the body. `end`
      // counts from there, so `body_start` is added to it when the request is removed.
      switch (fake_http::DecodeChunked(std::string_view(*buf).substr(body_start), &req->body, &end)) {
        case fake_http::Chunked::kDone:
          buf->erase(0, body_start + end);
          return true;
        case fake_http::Chunked::kBad:
          return false;
        case fake_http::Chunked::kNeedMore:
          if (!ReadMore(fd, buf)) return false;
      }
    }
  }
  size_t length = 0;
  if (auto cl = req->Header("Content-Length")) {
    auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    // The whole value must be a number that fits: "12x" or an empty value ends the connection.
    // With no Content-Length at all, the body is empty.
    if (ec != std::errc() || p != cl->data() + cl->size()) return false;
  }
  while (buf->size() < body_start + length) {
    if (!ReadMore(fd, buf)) return false;
  }
  req->body = buf->substr(body_start, length);
  // With the body starting at 100 and a length of 20, 120 bytes go; had 150 arrived, 30 would stay
  // for the next request.
  buf->erase(0, body_start + length);
  return true;
}

FakeResponse FakeNode::State::Pick(const RecordedRequest& req) {
  {
    std::lock_guard<std::mutex> lock(mu);
    // While a handler is set the queue is left untouched. Without one, a queued reply is used up
    // by one request, but the fallback is copied and stays.
    if (!handler) {
      if (queue.empty()) return fallback;
      FakeResponse r = std::move(queue.front());
      queue.pop_front();
      return r;
    }
  }
  std::lock_guard<std::mutex> lock(handler_mu);
  Handler h;
  {
    std::lock_guard<std::mutex> lock2(mu);
    // Copied under `mu` and called without it, so a handler that asks the node something does not
    // lock itself out.
    h = handler;
  }
  return h(req);
}

// Returns true when the connection may serve another request.
bool FakeNode::State::Respond(int fd, const RecordedRequest& req, const FakeResponse& r) const {
  if (!Sleep(r.delay)) return false;
  std::string head;
  switch (r.kind) {
    case FakeResponse::Kind::kNormal: {
      head = StatusLine(r.status, r.reason);
      for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
      // A length given by the test is left alone, which lets a reply announce something other than
      // what it sends.
      if (!HasHeader(r.headers, "Content-Length") && !HasHeader(r.headers, "Transfer-Encoding")) {
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      }
      head += "\r\n";
      if (!SendAll(fd, head)) return false;
      const std::string_view body = std::string_view(r.body).substr(0, r.cut_after);
      // Without pacing the piece is the whole body. An empty body makes it zero, but then the loop
      // does not run at all.
      const size_t piece = r.pace_bytes == 0 ? body.size() : r.pace_bytes;
      for (size_t at = 0; at < body.size(); at += piece) {
        if (!SendAll(fd, body.substr(at, piece))) return false;
        if (r.pace_bytes != 0 && !Sleep(r.pace_delay)) return false;
      }
      // The length was announced for the whole body, so closing here leaves the client short.
      if (body.size() < r.body.size()) return false;
      auto conn = req.Header("Connection");
      bool close_asked = conn && EqualFold(*conn, "close");
      for (const auto& [k, v] : r.headers) {
        if (EqualFold(k, "Connection") && EqualFold(v, "close")) close_asked = true;
      }
      return !close_asked;
    }
    case FakeResponse::Kind::kRaw:
      SendAll(fd, r.raw);
      return false;
    case FakeResponse::Kind::kEndless: {
      using Framing = FakeResponse::Framing;
      const bool chunked = r.framing == Framing::kChunked;
      head = StatusLine(r.status, r.reason);
      for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
      if (chunked) head += "Transfer-Encoding: chunked\r\n";
      if (r.framing == Framing::kLength) head += "Content-Length: " + std::to_string(r.endless_limit) + "\r\n";
      head += "\r\n";
      if (!SendAll(fd, head)) return false;
      size_t sent = 0;
      // Sends `piece` cut at the limit; `whole` is the uncut piece framed.
      auto put = [&](std::string_view piece, const std::string& whole) {
        // `sent` never passes the limit, so the subtraction cannot wrap. With a limit of 10 and 8
        // sent, a piece of 4 is cut to 2 and framed anew, because the ready-made frame is for the
        // full piece.
        std::string_view cut = piece.substr(0, r.endless_limit - sent);
        if (!SendAll(fd, cut.size() == piece.size() ? whole : Framed(cut, chunked))) return false;
        sent += cut.size();
        endless_sent += cut.size();
        return true;
      };
      if (!put(r.body, Framed(r.body, chunked))) return false;
      // Framed once, so that the loop does nothing but send.
      const std::string chunk = Framed(r.endless_chunk, chunked);
      // An empty chunk would never bring `sent` to the limit, so it ends the loop at once.
      while (sent < r.endless_limit && !r.endless_chunk.empty() && put(r.endless_chunk, chunk)) {
      }
      return false;
    }
    case FakeResponse::Kind::kHoldOpen: {
      if (!SendAll(fd, r.raw)) return false;
      // What the client still sends is read and dropped, as reading is how its leaving is noticed.
      std::string sink;
      while (ReadMore(fd, &sink)) sink.clear();
      return false;
    }
    case FakeResponse::Kind::kReset: {
      SendAll(fd, r.raw);
      linger l{1, 0};  // close() then sends RST instead of FIN
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      return false;
    }
  }
  return false;
}

void FakeNode::State::Serve(int fd) {
  std::string buf;
  for (;;) {
    RecordedRequest req;
    if (!ReadRequest(fd, &buf, &req)) break;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Recorded and announced before the reply is chosen, so a test can wait for a request whose
      // reply is delayed or never ends.
      requests.push_back(req);
    }
    cv.notify_all();
    FakeResponse r = Pick(req);
    if (!Respond(fd, req, r)) break;
  }
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(mu);
    // Changed under the same lock as `closed`, so a test that has waited for the connection to end
    // also finds its stray bytes.
    stray += buf;
    ++closed;
  }
  cv.notify_all();
}

void FakeNode::State::AcceptLoop() {
  for (;;) {
    if (!WaitFor(listen_fd, POLLIN)) return;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // ECONNABORTED means a client left before it was accepted, which is no reason to stop
      // listening.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mu);
    ++connections;
    // Finished threads stay in the list until Stop() joins them.
    workers.emplace_back([this, fd] { Serve(fd); });
  }
}

FakeNode::FakeNode(std::string host, uint16_t port)
    : host_(std::move(host)), port_(port), state_(std::make_shared<State>()) {}

FakeNode::~FakeNode() { Stop(); }

bool FakeNode::Start() {
  State& s = *state_;
  if (s.listen_fd >= 0) return true;
  if (::pipe2(s.stop_pipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Undoes the pipe, so that after a failure the state is as before and Start() can be tried
  // again.
  auto fail = [&](std::string why) {
    error_ = std::move(why);
    ::close(s.stop_pipe[0]);
    ::close(s.stop_pipe[1]);
    s.stop_pipe[0] = s.stop_pipe[1] = -1;
    return false;
  };
  bool v6 = host_.find(':') != std::string::npos;
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port_);
    len = sizeof *a;
    if (::inet_pton(AF_INET6, host_.c_str(), &a->sin6_addr) != 1) return fail("bad address " + host_);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port_);
    len = sizeof *a;
    if (::inet_pton(AF_INET, host_.c_str(), &a->sin_addr) != 1) return fail("bad address " + host_);
  }
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  int one = 1;  // a fixed port may be taken again while old connections linger
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    // Put into words before close(), which may change errno.
    std::string why = std::string("bind/listen: ") + std::strerror(errno);
    ::close(fd);
    return fail(why);
  }
  // With port 0 the system chose the port at bind(); it is read back here so that url() and port()
  // name the real one.
  socklen_t got = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &got);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  // Set before the thread starts, as AcceptLoop() reads it without a lock.
  s.listen_fd = fd;
  s.acceptor = std::thread([&s] { s.AcceptLoop(); });
  return true;
}

void FakeNode::Stop() {
  State& s = *state_;
  // The exchange lets just one call through; later ones, the destructor's included, return at
  // once.
  if (s.listen_fd < 0 || s.stopping.exchange(true)) return;
  char c = 1;
  while (::write(s.stop_pipe[1], &c, 1) < 0 && errno == EINTR) {
  }
  // Joined first: once it has ended, no worker can be added behind the list taken below.
  s.acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Taken out under the lock but joined without it, because a worker needs `mu` to finish in
    // Serve() and the join would otherwise never return.
    workers.swap(s.workers);
  }
  for (auto& t : workers) t.join();
  ::close(s.listen_fd);
  ::close(s.stop_pipe[0]);
  ::close(s.stop_pipe[1]);
}

std::string FakeNode::url() const {
  bool v6 = host_.find(':') != std::string::npos;
  // An IPv6 address needs brackets, or its colons would run into the one before the port.
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void FakeNode::Enqueue(FakeResponse response) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->queue.push_back(std::move(response));
}

void FakeNode::SetDefault(FakeResponse response) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->fallback = std::move(response);
}

void FakeNode::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->handler = std::move(handler);
}

std::vector<RecordedRequest> FakeNode::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

size_t FakeNode::RequestCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests.size();
}

bool FakeNode::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  // The condition is checked before waiting, so requests that have already come count, and again
  // at the timeout.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
}

size_t FakeNode::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->connections;
}

bool FakeNode::WaitForClosedConnections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->closed >= n; });
}

std::string FakeNode::StrayBytes() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->stray;
}

size_t FakeNode::EndlessBytesSent() const { return state_->endless_sent.load(); }

}  // namespace tovrenna

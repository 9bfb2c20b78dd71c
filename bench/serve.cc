// serve: a loopback HTTP/1.1 server that answers every POST with one body
// held in memory, so that the benchmark measures the client and not a node.
//
//   serve [--endless] BODY_FILE
//
// Listens on 127.0.0.1 on a port the system picks and prints that port and a
// line feed on standard output once it accepts connections. Connections are
// kept alive; each runs on its own thread. Runs until it is killed.
//
// --endless: the body has no length and never ends. After BODY come spaces,
// as fast as the socket takes them, until the client goes away; that ends
// the connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string g_body;
bool g_endless = false;

bool ReadFile(const char* path, std::string* out) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = read(fd, out->data() + got, out->size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == out->size();
}

bool SendAll(int fd, std::string_view head, std::string_view body) {
  iovec iov[2] = {{const_cast<char*>(head.data()), head.size()},
                  {const_cast<char*>(body.data()), body.size()}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  while (msg.msg_iovlen > 0) {
    ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t left = static_cast<size_t>(n);
    while (msg.msg_iovlen > 0 && left >= msg.msg_iov->iov_len) {
      left -= msg.msg_iov->iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov->iov_base = static_cast<char*>(msg.msg_iov->iov_base) + left;
      msg.msg_iov->iov_len -= left;
    }
  }
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Value of a header line after "Name:", leading blanks dropped.
std::string_view HeaderValue(std::string_view line, size_t name_len) {
  line.remove_prefix(name_len);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

void Serve(int fd) {
  std::string buf;
  char chunk[16384];
  for (;;) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || buf.size() > (1u << 20)) {
        close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    std::string_view head(buf.data(), end);
    size_t length = 0;
    bool close_after = false, expect_continue = false;
    bool post = head.starts_with("POST ");
    for (size_t pos = head.find("\r\n"); pos != std::string_view::npos;) {
      size_t next = head.find("\r\n", pos + 2);
      std::string_view line = head.substr(pos + 2, next == std::string_view::npos ? next : next - pos - 2);
      if (StartsWithNoCase(line, "content-length:")) {
        std::string_view v = HeaderValue(line, 15);
        std::from_chars(v.data(), v.data() + v.size(), length);
      } else if (StartsWithNoCase(line, "connection:")) {
        close_after = StartsWithNoCase(HeaderValue(line, 11), "close");
      } else if (StartsWithNoCase(line, "expect:")) {
        expect_continue = StartsWithNoCase(HeaderValue(line, 7), "100-continue");
      }
      pos = next;
    }
    buf.erase(0, end + 4);
    if (expect_continue && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", {})) break;
    while (buf.size() < length) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    buf.erase(0, length);

    if (post && g_endless) {
      // Large writes keep the client's socket from running dry between them.
      static const std::string spaces(1 << 20, ' ');
      if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", g_body)) {
        while (SendAll(fd, spaces, {})) {
        }
      }
      break;
    }
    std::string_view body = post ? std::string_view(g_body) : std::string_view();
    std::string reply = post ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 405 Method Not Allowed\r\n";
    reply += "Content-Type: application/json\r\nContent-Length: ";
    reply += std::to_string(body.size());
    reply += close_after ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n";
    if (!SendAll(fd, reply, body) || close_after) break;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  g_endless = argc == 3 && std::strcmp(argv[1], "--endless") == 0;
  if (argc != 2 + g_endless) {
    std::fputs("usage: serve [--endless] BODY_FILE\n", stderr);
    return 2;
  }
  const char* path = argv[argc - 1];
  if (!ReadFile(path, &g_body)) {
    std::fprintf(stderr, "serve: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 128) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "serve: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    int fd = accept(ls, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "serve: accept: %s\n", std::strerror(errno));
      return 1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(Serve, fd).detach();
  }
}

// Real servers for the HTTP client tests: a throwaway certificate authority
// made with the openssl command, and nginx (TLS, HTTP/2, gzip) configured in
// a temporary directory. Everything listens on loopback only and is stopped
// by its own process id.
#ifndef TOVRENNA_TESTS_HTTP_FIXTURES_H_
#define TOVRENNA_TESTS_HTTP_FIXTURES_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace tovrenna {

/// A directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Empty when it could not be created.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Runs argv[0] (looked up in PATH) and waits; returns its exit status, or
/// -1 when it could not run or was killed. Output goes to `log` (appended).
int RunTool(const std::vector<std::string>& argv, const std::string& log);

/// A CA and a server certificate it signed, for the names localhost,
/// 127.0.0.1 and ::1, written into `dir`: ca.pem, server.pem, server.key,
/// and certs/ (ca.pem under its hash name, for SSL_CERT_DIR).
struct TestPKI {
  std::string ca_file;
  std::string ca_dir;
  std::string cert_file;
  std::string key_file;
};

/// Creates the files; false (reason in *err) when openssl fails.
bool MakeTestPKI(const std::string& dir, TestPKI* pki, std::string* err);

/// A port that was free a moment ago on 127.0.0.1.
int FreePort();

/// nginx with one server: `tls_port` (on 127.0.0.1 and ::1) speaks TLS with HTTP/2 offered by ALPN,
/// `plain_port` HTTP/1.1; both gzip JSON replies. Paths:
///   /        200 {"result":{"protocol":$server_protocol,
///                 "accept_encoding":$http_accept_encoding,
///                 "method":$request_method,"pad":"..."},"error":null,"id":1}
///   /auth    401
///   /moved   308 to /
class Nginx {
 public:
  Nginx() = default;
  ~Nginx();  // Stop()s
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  /// Writes the config into `dir` and starts nginx in the foreground as a
  /// child; waits until both ports accept. False (reason in *err) otherwise.
  bool Start(const std::string& dir, const TestPKI& pki, std::string* err);
  /// SIGTERM to the child, then reaps it. Idempotent.
  void Stop();

  int tls_port() const { return tls_port_; }
  int plain_port() const { return plain_port_; }

 private:
  pid_t pid_ = -1;
  int tls_port_ = 0;
  int plain_port_ = 0;
};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_HTTP_FIXTURES_H_

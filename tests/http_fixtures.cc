/*
 * Runs outside programs as child processes: openssl to make a certificate authority and a server
 * certificate, then nginx to serve with them. Both go through one spawn helper that sends their
 * output to a log, which the error messages quote. The directory must exist first, and MakeTestPKI
 * must have filled the TestPKI before Nginx::Start writes its paths into the configuration. Nginx
 * keeps the child's process id and owns the duty to reap it.
 */
#include "http_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace tovrenna {
namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Appending lets the runs of several tools gather in one log.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the open of descriptor 1, since it copies that one: stderr then lands in the same
  // log.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns its error instead of setting errno. A valid pid must be reaped by the
  // caller.
  return rc == 0 ? pid : -1;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A file that cannot be opened gives an empty string, so this can be used freely in error
// messages.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrenna-http-XXXXXX";
  // mkdtemp replaces the X's in place, hence the writable data(). path_ stays empty on failure,
  // which also keeps the destructor from removing anything.
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // FTW_DEPTH visits the contents before their directory, so each directory is empty when remove()
  // reaches it. FTW_PHYS removes symbolic links themselves, such as those of openssl rehash,
  // instead of following them.
  nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

int RunTool(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = Spawn(argv, log);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeTestPKI(const std::string& dir, TestPKI* pki, std::string* err) {
  std::string log = dir + "/openssl.log";
  pki->ca_file = dir + "/ca.pem";
  pki->ca_dir = dir + "/certs";
  pki->cert_file = dir + "/server.pem";
  pki->key_file = dir + "/server.key";
  std::string ext = dir + "/server.ext";
  {
    // The enclosing block closes the stream, so the file is complete before openssl reads it.
    std::ofstream out(ext);
    out << "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
           "basicConstraints=CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // EC keys: quick to generate, so every test run gets its own CA.
  std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", dir + "/ca.key", "-out", pki->ca_file, "-days", "2", "-subj", "/CN=tovrenna test CA",
       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       pki->key_file, "-out", dir + "/server.csr", "-subj", "/CN=localhost"},
      {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", pki->ca_file, "-CAkey", dir + "/ca.key",
       "-CAcreateserial", "-out", pki->cert_file, "-days", "2", "-extfile", ext},
      {"mkdir", "-p", pki->ca_dir},
      {"cp", pki->ca_file, pki->ca_dir + "/ca.pem"},
      {"openssl", "rehash", pki->ca_dir},
  };
  // The order matters: the CA signs the request made in the second step, and rehash needs the copy
  // in certs/. The first failure ends the run, and the log quoted also holds the output of the
  // steps before.
  for (const auto& step : steps) {
    if (RunTool(step, log) != 0) {
      *err = step[0] + " " + step[1] + " failed: " + ReadFile(log);
      return false;
    }
  }
  return true;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `a` is still 0, so the kernel picks a free one, and getsockname reads it back.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

Nginx::~Nginx() { Stop(); }

bool Nginx::Start(const std::string& dir, const TestPKI& pki, std::string* err) {
  tls_port_ = FreePort();
  plain_port_ = FreePort();
  std::string conf = dir + "/nginx.conf";
  {
    std::ofstream out(conf);
    // The temporary paths all lie in `dir`, so nginx needs no system directories for them. nginx
    // fills in the $ variables for each request, and the long pad gives gzip something to shrink.
    out << "worker_processes 1;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " << dir << "/body;\n"
           "  proxy_temp_path " << dir << "/proxy;\n"
           "  fastcgi_temp_path " << dir << "/fastcgi;\n"
           "  uwsgi_temp_path " << dir << "/uwsgi;\n"
           "  scgi_temp_path " << dir << "/scgi;\n"
           "  gzip on; gzip_types application/json; gzip_min_length 1; gzip_proxied any;\n"
           "  server {\n"
           "    listen 127.0.0.1:" << tls_port_ << " ssl http2;\n"
           "    listen [::1]:" << tls_port_ << " ssl http2;\n"
           "    listen 127.0.0.1:" << plain_port_ << ";\n"
           "    ssl_certificate " << pki.cert_file << ";\n"
           "    ssl_certificate_key " << pki.key_file << ";\n"
           "    default_type application/json;\n"
           "    location = /auth { return 401 '{\"error\":\"who are you\"}'; }\n"
           "    location = /moved { return 308 /; }\n"
           "    location / {\n"
           "      return 200 '{\"result\":{\"protocol\":\"$server_protocol\","
           "\"accept_encoding\":\"$http_accept_encoding\",\"method\":\"$request_method\","
           "\"pad\":\"" << std::string(2000, 'z') << "\"},\"error\":null,\"id\":1}';\n"
           "    }\n"
           "  }\n"
           "}\n";
  }
  std::string log = dir + "/nginx.log";
  // /usr/sbin is often not in an ordinary user's PATH, so it is tried before the PATH search.
  const char* binary = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
  // "daemon off" keeps nginx our direct child; otherwise pid_ would name a process that exits at
  // once, and Stop could not end the server.
  pid_ = Spawn({binary, "-p", dir, "-e", dir + "/error.log", "-c", conf, "-g",
                "daemon off; pid " + dir + "/nginx.pid;"},
               log);
  if (pid_ < 0) {
    *err = "cannot start nginx";
    return false;
  }
  // 200 rounds with 25 ms of sleep give nginx about 5 seconds.
  for (int i = 0; i < 200; ++i) {
    if (Accepts(tls_port_) && Accepts(plain_port_)) return true;
    int status = 0;
    // Notices an early exit, such as one over a bad configuration, without waiting out the loop.
    // The child is reaped here, so pid_ is cleared to keep Stop from signalling a number that may
    // be reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *err = "nginx exited: " + ReadFile(log) + ReadFile(dir + "/error.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  *err = "nginx did not start listening: " + ReadFile(dir + "/error.log");
  Stop();
  return false;
}

void Nginx::Stop() {
  // Covers a server never started or already stopped. The check is vital: kill with -1 would
  // signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Blocks until nginx has exited, with no time limit.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace tovrenna

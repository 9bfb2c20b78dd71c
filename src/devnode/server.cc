#include "devnode/server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <httplib.h>

#include "devnode/auth.h"
#include "devnode/rpc.h"

namespace tovrenna {
namespace {

std::string HostForDisplay(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int RunDevnode(const DevnodeOptions& o) {
  // The two stop signals go to one waiting thread instead of ending the
  // process, so that a stop by signal ends as cleanly as the "stop" method.
  // Blocked before any thread starts, so every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-reply must not end the node.
  signal(SIGPIPE, SIG_IGN);

  ChainParams p;
  p.seed = o.seed;
  p.start_height = o.start_height;
  p.peer_height = o.peer_height;
  p.block_interval = o.block_interval;
  p.sync_rate = o.sync_rate;
  p.mine = o.mine;
  p.start_time = static_cast<int64_t>(std::time(nullptr));
  // The clock starts once the node listens: building the chain up to the
  // peers' height may take a moment and must not count as syncing time.
  std::atomic<int64_t> started_ns{0};
  auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  DevnodeRpc rpc(p, [&] { return static_cast<double>(now_ns() - started_ns.load()) / 1e9; });

  const bool need_auth = !o.rpc_user.empty();
  httplib::Server svr;
  svr.set_payload_max_length(16 << 20);
  svr.set_read_timeout(30, 0);
  // The library's default adds SO_REUSEPORT, which would let a second node
  // share the port and split the requests; keep only SO_REUSEADDR, so that
  // a restart is not held up by connections in TIME_WAIT.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  svr.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (need_auth && !BasicAuthMatches(req.get_header_value("Authorization"), o.rpc_user, o.rpc_pass)) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"jsonrpc\"");
      return;
    }
    DevnodeRpc::Reply r = rpc.Handle(req.body);
    res.status = r.status;
    res.set_content(r.body, "application/json");
    // Closing the listening socket here still lets this reply go out: the
    // server finishes the connections it is serving before listen returns.
    if (r.stop) svr.stop();
  });
  svr.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.status = 405;
    res.set_header("Allow", "POST");
    res.set_content("JSON-RPC requests must be POSTed\n", "text/plain");
  });

  int port = o.port;
  bool bound = port == 0 ? (port = svr.bind_to_any_port(o.listen)) > 0 : svr.bind_to_port(o.listen, port);
  std::string where = HostForDisplay(o.listen) + ":" + std::to_string(o.port == 0 ? port : o.port);
  if (!bound) {
    std::fprintf(stderr, "tovrenna-devnode: cannot listen on %s (address not available or port in use)\n", where.c_str());
    return 1;
  }
  started_ns = now_ns();
  std::printf("listening on %s\n", where.c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    svr.stop();
  });
  svr.listen_after_bind();
  // Stopped by "stop" (the waiter still waits) or by a signal (it is done);
  // a signal to the waiter itself ends its wait either way.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::printf("stopped\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace tovrenna

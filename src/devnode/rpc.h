// The devnode's JSON-RPC 1.0 endpoint, apart from HTTP: one request body in,
// one reply body out.
#ifndef TOVRENNA_DEVNODE_RPC_H_
#define TOVRENNA_DEVNODE_RPC_H_

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "devnode/chain.h"

namespace tovrenna {

class DevnodeRpc {
 public:
  /// Seconds since the node started; the simulation's only clock.
  using Clock = std::function<double()>;

  struct Reply {
    int status = 200;      // 200 for a result, 500 for an error object
    std::string body;      // {"error":...,"id":...,"result":...}
    bool stop = false;     // the request was "stop": the node should end
  };

  DevnodeRpc(const ChainParams& params, Clock elapsed);

  /// Answers one request body: an object with "method", "params" (an array,
  /// or missing/null for none) and "id", or an array of such objects (one
  /// reply each, in an array). Never fails: every problem is an error object
  /// (-32700 unreadable JSON, -32600 not a request, -32601 unknown method,
  /// -32602 wrong parameter count, -8 and others from the methods). Safe to
  /// call from several threads; requests are served one at a time.
  Reply Handle(std::string_view body);

 private:
  std::mutex mu_;
  Chain chain_;
  Clock elapsed_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_RPC_H_

// The node methods, for rpc.cc. Internal to the devnode.
#ifndef TOVRENNA_DEVNODE_RPC_METHODS_H_
#define TOVRENNA_DEVNODE_RPC_METHODS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devnode/chain.h"
#include "json/value.h"

namespace tovrenna {

/// The outcome of one method: a result, or an error code and message.
struct RpcOutcome {
  JsonValue result;
  int code = 0;  // 0: success
  std::string message;
  bool stop = false;

  static RpcOutcome Ok(JsonValue v) { return RpcOutcome{v, 0, {}, false}; }
  static RpcOutcome Fail(int code, std::string message) { return RpcOutcome{{}, code, std::move(message), false}; }
};

/// What one request sees of the node: the chain and the moment.
struct RpcContext {
  Chain* chain;
  JsonArena* arena;
  double elapsed;   // seconds since the start
  uint64_t tip;     // the node's height at `elapsed`
  int64_t now;      // Unix seconds at `elapsed`
};

/// Runs `method` with `params`; unknown methods give -32601.
RpcOutcome CallMethod(std::string_view method, std::span<const JsonValue> params, const RpcContext& ctx);

/// A JSON number that is a whole number from 0 to 2^53; std::nullopt for
/// anything else (other kinds, fractions, negatives, NaN).
std::optional<uint64_t> AsCount(const JsonValue& v);

/// The address methods (rpc_address.cc), each with its parameter count
/// already checked.
RpcOutcome GetAddressTransactions(std::span<const JsonValue> p, const RpcContext& c);
RpcOutcome GetAddressBalance(std::span<const JsonValue> p, const RpcContext& c);
RpcOutcome GetAddressUtxos(std::span<const JsonValue> p, const RpcContext& c);
RpcOutcome ValidateAddress(std::span<const JsonValue> p, const RpcContext& c);

/// The JSON forms of blocks and transactions, shared by several methods.
/// `verbosity` 1 lists txids, 2 transaction objects.
JsonValue BlockJson(const Block& b, int verbosity, const RpcContext& ctx);
JsonValue TxJson(const Tx& tx, std::span<const uint8_t> raw, const Hash32& txid, JsonArena* arena);
/// The address a pay-to-key-hash script pays, or "" for other scripts.
std::string ScriptAddress(std::span<const uint8_t> script);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_RPC_METHODS_H_

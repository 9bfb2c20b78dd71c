/*
 * Answers a JSON-RPC body in three steps: parse it into an arena, run each request through
 * CallMethod, and write the envelopes back as text. A single request and a batch share the same
 * per-request path and differ in how the HTTP status is chosen. The mutex is held for the whole
 * body, so the chain and its mempool are used by one request at a time.
 */
#include "devnode/rpc.h"

#include <algorithm>
#include <vector>

#include "devnode/json_build.h"
#include "devnode/rpc_methods.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

// What one request yields: `failed` picks the HTTP status of a single request, and `stop` is
// carried up to the Reply.
struct One {
  JsonValue envelope;
  bool failed = false;
  bool stop = false;
};

JsonValue ErrorObject(int code, std::string_view message, JsonArena* a) {
  return ObjBuilder(a).Int("code", code).Str("message", message).Done();
}

// Both "result" and "error" are present in each reply, one of them null on failure; `failed`
// follows from the error alone.
One Envelope(JsonValue result, JsonValue error, JsonValue id, JsonArena* a) {
  One o;
  o.envelope = ObjBuilder(a).Add("result", result).Add("error", error).Add("id", id).Done();
  o.failed = !error.is_null();
  return o;
}

One Fail(int code, std::string_view message, JsonValue id, JsonArena* a) {
  return Envelope(JsonValue(), ErrorObject(code, message, a), id, a);
}

One HandleOne(const JsonValue& req, const RpcContext& ctx) {
  JsonArena* a = ctx.arena;
  if (!req.is_object()) return Fail(-32600, "Invalid Request: not an object", JsonValue(), a);
  const JsonLookup idp = req.Find("id");
  // A missing id is answered as null; the request still gets a reply.
  JsonValue id = idp ? *idp : JsonValue();
  const JsonLookup method = req.Find("method");
  if (!method || !method->is_string()) {
    return Fail(-32600, "Invalid Request: method must be a string", id, a);
  }
  const JsonLookup params = req.Find("params");
  // The methods take a few parameters each, as a span.
  std::vector<JsonValue> args;
  if (params && params->is_array()) {
    args.assign(params->items().begin(), params->items().end());
  } else if (params && !params->is_null()) {
    return Fail(-32602, "Invalid params: params must be an array", id, a);
  }
  RpcOutcome out = CallMethod(method->str(), args, ctx);
  // Code 0 marks success; with another code, the result and the stop flag of the outcome are
  // dropped.
  if (out.code != 0) return Fail(out.code, out.message, id, a);
  One o = Envelope(out.result, JsonValue(), id, a);
  o.stop = out.stop;
  return o;
}

std::string Write(const JsonValue& v) {
  std::string s;
  // Values built here hold no NaN or infinity, so writing cannot fail; an
  // empty reply would still be answered by the HTTP layer.
  if (!WriteJson(v, &s).ok()) s.clear();
  s.push_back('\n');
  return s;
}

}  // namespace

DevnodeRpc::DevnodeRpc(const ChainParams& params, Clock elapsed)
    : chain_(params), elapsed_(std::move(elapsed)) {
  // Build the hash chain up to the peers' height now, so that no request
  // while syncing waits for it.
  (void)chain_.BlockHash(std::max(params.start_height, params.peer_height));
}

DevnodeRpc::Reply DevnodeRpc::Handle(std::string_view body) {
  std::lock_guard<std::mutex> lock(mu_);
  // The values of the request and the reply live in this arena, so the reply must be turned into
  // text before returning.
  JsonArena arena;
  // Read once, so the requests of a batch see the same tip and time.
  double elapsed = elapsed_();
  RpcContext ctx{&chain_, &arena, elapsed, chain_.HeightAt(elapsed),
                 chain_.params().start_time + static_cast<int64_t>(elapsed)};
  Reply reply;

  size_t used = 0;
  Result<JsonValue> req = ReadJsonValue(body, &arena, &used);
  bool trailing = false;
  if (req.ok()) {
    const char* end = body.data() + body.size();
    // The reader stops after one value; what follows may be whitespace but nothing else, so "{} x"
    // is a parse error.
    trailing = SkipJsonWhitespace(body.data() + used, end) != end;
  }
  if (!req.ok() || trailing) {
    std::string msg = "Parse error: ";
    msg += req.ok() ? "unexpected text after the request" : req.error().text();
    reply.status = 500;
    reply.body = Write(Fail(-32700, msg, JsonValue(), &arena).envelope);
    return reply;
  }

  if (!req.value().is_array()) {
    One o = HandleOne(req.value(), ctx);
    reply.status = o.failed ? 500 : 200;
    reply.stop = o.stop;
    reply.body = Write(o.envelope);
    return reply;
  }
  const JsonItems batch = req.value().items();
  if (batch.empty()) {
    reply.status = 500;
    reply.body = Write(Fail(-32600, "Invalid Request: empty batch", JsonValue(), &arena).envelope);
    return reply;
  }
  // A failed member does not stop the batch, and the status stays 200: errors show in the members'
  // own envelopes. One "stop" among them is enough to set the flag, but the rest are still
  // answered.
  std::vector<JsonValue> replies;
  for (const JsonValue& r : batch) {
    One o = HandleOne(r, ctx);
    reply.stop = reply.stop || o.stop;
    replies.push_back(o.envelope);
  }
  reply.body = Write(arena.MakeArray(replies));
  return reply;
}

}  // namespace tovrenna

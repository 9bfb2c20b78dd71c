#include "rpc/client.h"

#include <string>

#include "json/writer.h"
#include "rpc/redirect.h"
#include "rpc/reply_reader.h"

namespace tovrenna {

rpcAuth currentAuth;

namespace {

constexpr std::string_view kAuthMessage =
    "RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, or set "
    "TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.";

Result<std::string> RequestBody(std::string_view method, const std::vector<JsonValue>* params) {
  JsonMember members[] = {
      {"id", JsonValue::Int(1)},
      {"jsonrpc", JsonValue::String("1.0")},
      {"method", JsonValue::String(method)},
      {"params", params != nullptr ? JsonValue::Array(*params) : JsonValue::EmptyArray()},
  };
  std::string data;
  if (Error e = WriteJson(JsonValue::Object(members), &data); !e.ok()) return Error::Wrap("marshal request", e);
  return data;
}

Result<JsonDocument> Call(const ServerURL& server, std::string_view data, int cancel_fd,
                          TransferProgress* progress) {
  ReplyReader reader;
  Result<HttpResponse> r = ExchangeFollowingRedirects(server, data, cancel_fd, &reader, progress);
  if (!r.ok()) return Error::Wrap("HTTP POST to " + server.shown, r.error());
  if (r.value().status == 401) return Error::Msg(std::string(kAuthMessage));
  return reader.Finish(r.value());
}

}  // namespace

Result<JsonDocument> callRPC(std::string_view rpcURL, std::string_view method,
                             const std::vector<JsonValue>* params, int cancel_fd,
                             TransferProgress* progress) {
  Result<std::string> data = RequestBody(method, params);
  if (!data.ok()) return data.error();
  Result<ServerURL> server = ParseServerURL(rpcURL);
  if (!server.ok()) return server.error();
  return Call(server.value(), data.value(), cancel_fd, progress);
}

Result<JsonDocument> callRPC(const ServerURL& server, std::string_view method,
                             const std::vector<JsonValue>* params, int cancel_fd,
                             TransferProgress* progress) {
  Result<std::string> data = RequestBody(method, params);
  if (!data.ok()) return data.error();
  return Call(server, data.value(), cancel_fd, progress);
}

}  // namespace tovrenna

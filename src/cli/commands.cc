#include "cli/commands.h"

#include <string>

#include "base/output.h"
#include "json/writer.h"
#include "rpc/client.h"

namespace tovrenna {

Error cmdRPC(std::string_view rpcURL, std::string_view method,
             const std::vector<JsonValue>* params) {
  Result<JsonDocument> reply = callRPC(rpcURL, method, params);
  if (!reply.ok()) return reply.error();
  // A reply body of null has no envelope; Find() on it gives nullptr like
  // on an object without members.
  const JsonValue& envelope = reply.value().root();

  const JsonValue* errObj = envelope.Find("error");
  if (errObj != nullptr && !errObj->is_null()) {
    std::string text;
    if (errObj->is_object()) {
      text = "RPC error ";
      AppendDefaultText(errObj->Find("code"), &text);
      text += ": ";
      AppendDefaultText(errObj->Find("message"), &text);
    } else {
      text = "RPC error: ";
      AppendDefaultText(errObj, &text);
    }
    return Error::Msg(std::move(text));
  }

  const JsonValue* result = envelope.Find("result");
  if (result == nullptr || result->is_null()) {
    WriteStdout("null\n");
    return Error();
  }
  // The text goes out as it is made; a short one (with its line feed) in
  // a single write.
  Error written =
      WriteJsonIndentedDraining(*result, "\n", [](void*, std::string_view text) { WriteStdout(text); }, nullptr);
  if (!written.ok()) return Error::Wrap("marshal result", written);
  return Error();
}

Error cmdGetBlockCount(std::string_view rpcURL) {
  Result<JsonDocument> reply = callRPC(rpcURL, "getblockchaininfo", nullptr);
  if (!reply.ok()) return reply.error();
  // The error member is not looked at: a node's JSON-RPC error comes with a
  // null result and is reported as the wrong result type.
  const JsonValue* result = reply.value().root().Find("result");
  if (result == nullptr || !result->is_object()) return Error::Msg("unexpected result type");
  std::string line;
  AppendDefaultText(result->Find("blocks"), &line);
  line.push_back('\n');
  WriteStdout(line);
  return Error();
}

}  // namespace tovrenna

#include "cli/commands.h"

#include <string>

#include "base/output.h"
#include "json/writer.h"
#include "rpc/client.h"

namespace tovrenna {
namespace {

// The drain of the result's text: after the first failed write nothing
// more is written, and that failure is the command's.
void DrainToStdout(void* ctx, std::string_view text) {
  auto* failure = static_cast<Error*>(ctx);
  if (failure->ok()) *failure = WriteResult(text);
}

}  // namespace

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
    return WriteResult("null\n");
  }
  // The text goes out as it is made; a short one (with its line feed) in
  // a single write.
  Error failedWrite;
  Error marshalled = WriteJsonIndentedDraining(*result, "\n", DrainToStdout, &failedWrite);
  if (!failedWrite.ok()) return failedWrite;
  if (!marshalled.ok()) return Error::Wrap("marshal result", marshalled);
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
  return WriteResult(line);
}

}  // namespace tovrenna

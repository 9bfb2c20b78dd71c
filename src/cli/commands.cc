#include "cli/commands.h"

#include <memory>
#include <string>

#include "base/output.h"
#include "cli/result_output.h"
#include "json/writer.h"
#include "rpc/client.h"
#include "term/progress_line.h"

namespace tovrenna {

Error cmdRPC(std::string_view rpcURL, std::string_view method,
             const std::vector<JsonValue>* params) {
  // The progress of a slow reply, on a terminal only; it is erased before
  // callRPC returns, so the result or the error has the screen to itself.
  std::unique_ptr<ProgressLine> progress = ProgressLine::OnStandardError();
  Result<JsonDocument> reply = callRPC(rpcURL, method, params, -1, progress.get());
  if (!reply.ok()) return reply.error();
  // A reply body of null has no envelope; Find() on it finds nothing, as
  // on an object without members.
  const JsonValue& envelope = reply.value().root();

  const JsonLookup errObj = envelope.Find("error");
  if (errObj && !errObj->is_null()) {
    std::string text;
    if (errObj->is_object()) {
      text = "RPC error ";
      AppendDefaultText(errObj->Find("code").get(), &text);
      text += ": ";
      AppendDefaultText(errObj->Find("message").get(), &text);
    } else {
      text = "RPC error: ";
      AppendDefaultText(errObj.get(), &text);
    }
    return Error::Msg(std::move(text));
  }

  const JsonLookup result = envelope.Find("result");
  ResultOutput out = ResultOutput::ForStdout();
  if (!result || result->is_null()) {
    out.Write("null\n");
    return out.failure();
  }
  // The text goes out as it is made; a short one (with its line feed) in
  // a single write. After a failed write nothing more is written, and that
  // failure is the command's.
  Error marshalled = WriteJsonIndentedDraining(*result, "\n", ResultOutput::Drain, &out);
  if (!out.failure().ok()) return out.failure();
  if (!marshalled.ok()) return Error::Wrap("marshal result", marshalled);
  return Error();
}

Error cmdGetBlockCount(std::string_view rpcURL) {
  std::unique_ptr<ProgressLine> progress = ProgressLine::OnStandardError();
  Result<JsonDocument> reply = callRPC(rpcURL, "getblockchaininfo", nullptr, -1, progress.get());
  if (!reply.ok()) return reply.error();
  // The error member is not looked at: a node's JSON-RPC error comes with a
  // null result and is reported as the wrong result type.
  const JsonLookup result = reply.value().root().Find("result");
  if (!result || !result->is_object()) return Error::Msg("unexpected result type");
  std::string line;
  AppendDefaultText(result->Find("blocks").get(), &line);
  line.push_back('\n');
  return WriteResult(line);
}

}  // namespace tovrenna

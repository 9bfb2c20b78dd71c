// One transfer on the shared handles: libcurl's header and body callbacks,
// which hand the response to the caller's BodyConsumer, and the loop that
// drives the multi handle while the watches keep its limits.
#ifndef TOVRENNA_HTTP_TRANSFER_H_
#define TOVRENNA_HTTP_TRANSFER_H_

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "http/client.h"
#include "http/watch.h"

namespace tovrenna {

struct Transfer {
  CURL* easy = nullptr;
  BodyConsumer* consumer = nullptr;
  bool final_headers = false;  // the non-1xx header block has ended
  long status = 0;
  std::string location;
  size_t content_length = 0;
  bool stopped = false;  // the consumer ended the transfer
  curl_socket_t socket = CURL_SOCKET_BAD;  // the last one libcurl opened
};

/// Points the handle's header, body and open-socket callbacks at `t`.
void InstallCallbacks(CURL* easy, Transfer* t);

enum class Ending { kDone, kCancelled, kHandshakeTimeout, kStalled, kMultiError };

/// Runs the transfer through the multi handle so that the cancel
/// descriptor, the handshake and stall limits are watched while libcurl
/// waits on its sockets, and `progress` (may be nullptr) hears how the
/// reply comes; it is told the end before this returns. For kDone, *code
/// is the transfer's result.
Ending RunTransfer(CURLM* multi, Transfer& t, bool https, int cancel_fd, TransferProgress* progress,
                   CURLcode* code);

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_TRANSFER_H_

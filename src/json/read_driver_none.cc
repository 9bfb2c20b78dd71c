// A build without helper threads: the stream reader reads every piece on
// the receiving thread as it comes.
#include "json/read_driver.h"

namespace tovrenna::json_internal {

std::unique_ptr<ReadDriver> StartReadDriver(ReadCore*, size_t, size_t, const ReadDriverSettings&) { return nullptr; }

}  // namespace tovrenna::json_internal

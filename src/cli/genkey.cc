#include "cli/genkey.h"

namespace tovrenna {

Error cmdGenKey() { return Error::Msg("genkey is not available yet"); }

}  // namespace tovrenna

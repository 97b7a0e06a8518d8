#include "zoderavi/runtime/http.h"

namespace zoderavi {

// The socket transport needs no shared library but the C library's, so the
// same HTTP client serves the development build and the self-contained release.
std::shared_ptr<const HttpTransport> DefaultTransport() { return SocketTransport(); }

}  // namespace zoderavi

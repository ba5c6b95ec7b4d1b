#include "runend/run_requests.hpp"

namespace talquin {

// Constant-initialized (constinit: every member an atomic with its value),
// so a handler that comes before main finds it whole.
constinit RunRequests g_requests;

}  // namespace talquin

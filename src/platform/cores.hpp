#pragma once

namespace talquin {

// The processors this process may run on (at least 1).
unsigned usable_cores();

}  // namespace talquin

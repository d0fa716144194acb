#include "src/lib/vantle.hpp"

namespace vantle {

bool dispatch_command(const std::shared_ptr<shell::Invoke>&) { return false; }

}  // namespace vantle

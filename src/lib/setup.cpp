#include "src/lib/vantle.hpp"

namespace vantle {

shell::Status setup_app(const shell::AppHandle&) { return {}; }

}  // namespace vantle

#include "page_scripts.hpp"

namespace vantle::config {

std::span<const std::string_view> page_scripts() { return {}; }

}  // namespace vantle::config

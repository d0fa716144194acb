// The scripts every page of the main frame receives before its own.
#pragma once

#include <span>
#include <string_view>

namespace vantle::config {

std::span<const std::string_view> page_scripts();

}  // namespace vantle::config

// The page's shell and plug-in commands that the window shell lets through.
#pragma once

namespace vantle::config {

struct PermissionCatalogues {};
struct CommandPermissions {};

}  // namespace vantle::config

# Every library is a Debian package found through pkg-config; a missing one stops the
# configuration with the package that provides it.
function(vantle_require_pkg target module debian_package)
  pkg_check_modules(${target} IMPORTED_TARGET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "missing library '${module}': install the Debian package ${debian_package} (scripts/install-deps installs everything)")
  endif()
endfunction()

vantle_require_pkg(BROTLIENC libbrotlienc libbrotli-dev)
vantle_require_pkg(BROTLIDEC libbrotlidec libbrotli-dev)
vantle_require_pkg(SODIUM libsodium libsodium-dev)
vantle_require_pkg(PNG libpng libpng-dev)
vantle_require_pkg(CURL libcurl libcurl4-openssl-dev)
if(VANTLE_WITH_GTK)
  vantle_require_pkg(GTK gtk+-3.0 libgtk-3-dev)
  vantle_require_pkg(WEBKIT webkit2gtk-4.1 libwebkit2gtk-4.1-dev)
endif()

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "missing library 'nlohmann_json': install the Debian package nlohmann-json3-dev")
endif()
find_package(Threads REQUIRED)

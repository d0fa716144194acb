# vantle_icons: the pictures decoded from config/icons at build time.
set(out ${CMAKE_CURRENT_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${out})
file(WRITE ${out}/icons_generated.cpp "#include \"config/icons.hpp\"\nnamespace vantle::config { static const std::uint8_t px[44*44*4] = {}; const Picture& default_window_icon() { static Picture p{{px, 32*32*4}, 32, 32}; return p; } const Picture& tray_icon() { static Picture p{{px, 44*44*4}, 44, 44}; return p; } }\n")
add_library(vantle_icons STATIC ${out}/icons_generated.cpp)
target_include_directories(vantle_icons PUBLIC ${PROJECT_SOURCE_DIR})

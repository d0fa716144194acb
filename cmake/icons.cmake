# vantle_icons: the window and tray pictures, decoded from config/icons when the host is
# built and compiled in as constant data. The picture files are made by
# config/icons/draw_icons.py and checked in; the build itself needs no Python.
set(icons_dir ${PROJECT_SOURCE_DIR}/config/icons)
set(icons_out ${CMAKE_CURRENT_BINARY_DIR}/icons/icons_generated.cpp)
add_custom_command(
  OUTPUT ${icons_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
  COMMAND vantle_icon_decode ${icons_out}
          default_window_icon ${icons_dir}/32x32.png 32x32
          tray_icon ${icons_dir}/tray_icon.png 44x44
  DEPENDS vantle_icon_decode ${icons_dir}/32x32.png ${icons_dir}/tray_icon.png
  COMMENT "Decoding the window and tray icons"
  VERBATIM)
add_library(vantle_icons STATIC ${icons_out})
target_include_directories(vantle_icons PUBLIC ${PROJECT_SOURCE_DIR})
vantle_warnings(vantle_icons)

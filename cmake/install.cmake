# What `cmake --install` puts under the prefix: the program in bin/, its desktop entry in
# share/applications/ and its icons in share/icons/hicolor/. The program finds its symbolic tray
# icon in that icon folder; a build folder gets the same folder beside the programs, so that
# they find it there too.
include(GNUInstallDirs)

set(VANTLE_APP_ID com.quzassistant)  # the configuration's identifier: the entry's and the icons' name
set(VANTLE_WINDOW_CLASS quz_assistant)  # the program's name, which its windows carry as their class
set(vantle_icons ${PROJECT_SOURCE_DIR}/config/icons)
set(vantle_symbolic hicolor/symbolic/apps/${VANTLE_APP_ID}-symbolic.svg)

configure_file(${vantle_icons}/tray_icon-symbolic.svg ${CMAKE_BINARY_DIR}/share/icons/${vantle_symbolic} COPYONLY)

install(TARGETS quz_assistant RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The packaging icons: file -> size folder of the icon theme.
foreach(entry "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 file)
  list(GET entry 1 size)
  install(FILES ${vantle_icons}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${VANTLE_APP_ID}.png)
endforeach()
install(FILES ${vantle_icons}/tray_icon-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps
        RENAME ${VANTLE_APP_ID}-symbolic.svg)

# The desktop entry names the installed program, wherever the prefix given at install time is.
install(CODE "
  set(VANTLE_APP_ID \"${VANTLE_APP_ID}\")
  set(VANTLE_WINDOW_CLASS \"${VANTLE_WINDOW_CLASS}\")
  set(VANTLE_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quz_assistant\")
  set(VANTLE_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/com.quzassistant.desktop.in\")
  set(VANTLE_ENTRY_OUT \"${CMAKE_BINARY_DIR}/packaging/${VANTLE_APP_ID}.desktop\")
  set(VANTLE_ENTRY_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/desktop_entry.cmake\")
")

# Run by `cmake --install`: writes the desktop entry from its template with the installed
# program's path in Exec, and installs it.
#
# In: VANTLE_APP_ID, VANTLE_WINDOW_CLASS, VANTLE_PROGRAM (absolute), VANTLE_ENTRY_TEMPLATE,
#     VANTLE_ENTRY_OUT, VANTLE_ENTRY_DESTINATION.

# Exec: the path in double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
# doubled; then, as every string value, '\' written as '\\'.
set(exec "${VANTLE_PROGRAM}")
if(exec MATCHES "[\n\r]")
  message(FATAL_ERROR "the install prefix holds a line break: ${VANTLE_PROGRAM}")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(exec "\"${exec}\"")
string(REPLACE "\\" "\\\\" VANTLE_DESKTOP_EXEC "${exec}")

configure_file("${VANTLE_ENTRY_TEMPLATE}" "${VANTLE_ENTRY_OUT}" @ONLY)
file(INSTALL DESTINATION "${VANTLE_ENTRY_DESTINATION}" TYPE FILE FILES "${VANTLE_ENTRY_OUT}")

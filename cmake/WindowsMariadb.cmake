# Connector/C for Windows from the folder scripts/windows-toolchain made. It
# comes without a .pc file and names its import library liblibmariadb.dll.a.
set(QUADREL_WINDOWS_TOOLCHAIN "" CACHE PATH
    "Qt and Connector/C for Windows, the folder scripts/windows-toolchain prints")
set(QUADREL_CONNECTOR ${QUADREL_WINDOWS_TOOLCHAIN}/mariadb)
if(NOT EXISTS ${QUADREL_CONNECTOR}/lib/mariadb/liblibmariadb.dll.a)
  message(FATAL_ERROR "No Connector/C in '${QUADREL_WINDOWS_TOOLCHAIN}': build the Windows "
                      "program with scripts/windows, which prepares it")
endif()
add_library(quadrel_mariadb_windows SHARED IMPORTED)
set_target_properties(quadrel_mariadb_windows PROPERTIES
  IMPORTED_LOCATION ${QUADREL_CONNECTOR}/lib/mariadb/libmariadb.dll
  IMPORTED_IMPLIB ${QUADREL_CONNECTOR}/lib/mariadb/liblibmariadb.dll.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUADREL_CONNECTOR}/include/mariadb)
set(QUADREL_MARIADB quadrel_mariadb_windows)

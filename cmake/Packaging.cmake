# Installation (GNUInstallDirs) and the Debian package (cpack -G DEB).

set(QUADREL_ID br.com.tavimor.quadrel)
set(QUADREL_GERADO ${CMAKE_CURRENT_BINARY_DIR}/dist)

configure_file(dist/quadrel.1 ${QUADREL_GERADO}/quadrel.1 @ONLY)
configure_file(dist/${QUADREL_ID}.metainfo.xml ${QUADREL_GERADO}/${QUADREL_ID}.metainfo.xml @ONLY)

# Debian ships man pages compressed.
find_program(QUADREL_GZIP gzip)
if(QUADREL_GZIP)
  add_custom_command(
    OUTPUT ${QUADREL_GERADO}/quadrel.1.gz
    COMMAND ${QUADREL_GZIP} -9nc ${QUADREL_GERADO}/quadrel.1 > ${QUADREL_GERADO}/quadrel.1.gz
    DEPENDS ${QUADREL_GERADO}/quadrel.1
    VERBATIM)
  add_custom_target(quadrel_man ALL DEPENDS ${QUADREL_GERADO}/quadrel.1.gz)
  set(QUADREL_MAN ${QUADREL_GERADO}/quadrel.1.gz)
else()
  set(QUADREL_MAN ${QUADREL_GERADO}/quadrel.1)
endif()

install(TARGETS quadrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES dist/quadrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUADREL_GERADO}/${QUADREL_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES dist/quadrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(n 16 24 32 48 64 128 256)
  install(FILES dist/quadrel-${n}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps
          RENAME quadrel.png)
endforeach()
install(FILES ${QUADREL_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# With the pictures it links to, so that the installed copy reads whole.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB QUADREL_FIGURAS ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${QUADREL_FIGURAS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES dist/sistema_zul.ini dist/sistema_zul.cnf dist/exportar.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/exemplos)

# The monthly job: one timer instance per branch (README); systemd reads
# /usr/lib/systemd/system whether /lib is merged into /usr or not.
install(FILES dist/quadrel-exportar@.service dist/quadrel-exportar@.timer
        DESTINATION lib/systemd/system)

# What Debian wants of every package's documentation folder.
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(QUADREL_GZIP)
  add_custom_command(
    OUTPUT ${QUADREL_GERADO}/changelog.Debian.gz
    COMMAND ${QUADREL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/debian/changelog
            > ${QUADREL_GERADO}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(quadrel_changelog ALL DEPENDS ${QUADREL_GERADO}/changelog.Debian.gz)
  install(FILES ${QUADREL_GERADO}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quadrel)
set(CPACK_PACKAGE_VENDOR Tavimor)
set(CPACK_PACKAGE_CONTACT "Equipe Quadrel <quadrel@tavimor.com.br>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "RS and RC sales and purchases files for the pharmacy association")
# Wrapped by hand: Debian wants lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the pharmacy management system's MySQL/MariaDB database and writes,
for one branch and one period, the RS (sales) and RC (purchases) files the
association collects. Runs as a window, or unattended from the command line
and from the monthly systemd timer it ships.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quadrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program's version, then the package's own revision: its changelog is
# debian/changelog, shipped as changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# "Abrir pasta" opens the folder through xdg-open, beside the libraries found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# Button texts in Portuguese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Windows program: quadrel.exe (the window, no console) and quadrel-cli.exe
# (the unattended export, for the Task Scheduler), built from the same
# libraries. `cmake --install` lays out the portable folder; scripts/windows
# adds the DLLs they need, then makes the zip and the installer.

configure_file(dist/windows/quadrel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/quadrel.rc @ONLY)

set_target_properties(quadrel PROPERTIES WIN32_EXECUTABLE ON)
target_sources(quadrel PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quadrel.rc)

add_executable(quadrel-cli src/main.cpp dist/icones.qrc ${CMAKE_CURRENT_BINARY_DIR}/quadrel.rc)
set_target_properties(quadrel-cli PROPERTIES AUTORCC ON)
target_link_libraries(quadrel-cli PRIVATE quadrel_ui quadrel_cli)
target_compile_options(quadrel-cli PRIVATE ${QUADREL_WARNINGS})
target_compile_definitions(quadrel-cli PRIVATE QUADREL_SO_CONSOLE=1)

# Everything in one folder: the settings are looked for first beside the executables.
install(TARGETS quadrel quadrel-cli RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${QUADREL_CONNECTOR}/lib/mariadb/libmariadb.dll DESTINATION .)
# Qt's own texts (standard buttons, dialogs) in Portuguese: the .qm files are
# the same on every system.
file(GLOB QUADREL_TRADUCOES /usr/share/qt6/translations/qtbase_pt*.qm)
if(NOT QUADREL_TRADUCOES)
  message(FATAL_ERROR "Qt's Portuguese translations are missing: install qt6-translations-l10n")
endif()
install(FILES ${QUADREL_TRADUCOES} DESTINATION translations)
install(FILES dist/windows/qt.conf dist/quadrel.ico DESTINATION .)
install(FILES README.md DESTINATION .)
file(GLOB QUADREL_FIGURAS ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${QUADREL_FIGURAS} DESTINATION docs)
install(FILES dist/windows/sistema_zul.ini dist/windows/sistema_zul.cnf DESTINATION exemplos)

# For the file names of the zip and the installer.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/versao.txt ${PROJECT_VERSION})

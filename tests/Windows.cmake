# The Windows build's tests, run under Wine by scripts/test (WINEPATH finds the
# DLLs). The database tests reach the Linux test server over TCP.
add_library(quadrel_testsupport STATIC support/TestDb.cpp)
target_include_directories(quadrel_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quadrel_testsupport PUBLIC quadrel_db Qt6::Core GTest::gtest)
target_compile_definitions(quadrel_testsupport PRIVATE
  # Wine shows the Linux file system as drive Z:.
  QUADREL_TEST_SUPPORT_DIR="Z:${CMAKE_CURRENT_SOURCE_DIR}/support")

function(quadrel_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quadrel_testsupport quadrel_cli GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${QUADREL_WARNINGS})
  add_test(NAME ${name} COMMAND ${name})
endfunction()

quadrel_gtest(texto_test comum/TextoTest.cpp)
quadrel_gtest(marca_test sistema/MarcaTest.cpp)
quadrel_gtest(cp1252_test export/Cp1252Test.cpp)
quadrel_gtest(database_test db/DatabaseTest.cpp)
quadrel_gtest(comandos_test export/ComandosTest.cpp)
quadrel_gtest(exportacao_test export/ExportacaoTest.cpp)
quadrel_gtest(sistema_windows_test sistema/windows/SistemaWindowsTest.cpp)
quadrel_gtest(arquivoprivado_windows_test sistema/windows/ArquivoPrivadoWindowsTest.cpp)

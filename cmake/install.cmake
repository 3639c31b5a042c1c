# Included from the top CMakeLists.txt after the targets are defined.

# Installation: the programs, the library with its header and CMake package.
install(TARGETS qx2wk1 wk1dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qx2wk1_core EXPORT qx2wk1Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/qx2wk1/qx2wk1.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qx2wk1)
install(FILES include/qx2wk1/batch.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qx2wk1)
install(FILES catalog/bmenus.msg catalog/udf.msg DESTINATION ${CMAKE_INSTALL_DATADIR}/qx2wk1)
install(FILES man/qx2wk1.1 man/wk1dump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT qx2wk1Targets NAMESPACE qx2wk1:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qx2wk1)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_BINARY_DIR}/qx2wk1Config.cmake
  "include(\${CMAKE_CURRENT_LIST_DIR}/qx2wk1Targets.cmake)\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qx2wk1ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qx2wk1Config.cmake ${CMAKE_BINARY_DIR}/qx2wk1ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qx2wk1)

# Included from the top CMakeLists.txt after cmake/install.cmake.

# A Debian package of the same files: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx2wk1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts qx_text documents into WK1, XLSX and CSV worksheets")
set(CPACK_PACKAGE_CONTACT "qx2wk1 developers <qx2wk1-dev@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time for XLSX output, so not found by the computed list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxlsxwriter4")
# Packaging takes the build as it is, and never rebuilds it meanwhile.
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY TRUE)
include(CPack)

# Included from the top CMakeLists.txt after cmake/install.cmake.
#
# The Debian packages, made by cpack from the build as it is (it never
# rebuilds it): `cpack -G DEB` in the build folder. Each install component
# is one package:
#
#   qx2wk1          runtime  the programs, catalogs, man pages, docs
#   libqx2wk1-1     shlib    the shared library (when qx2wk1_shared exists)
#   libqx2wk1-dev   dev      headers, static library, CMake package, qx2wk1.pc
#   python3-qx2wk1  python   the Python module (when qx2wk1_python exists)
#
# and every package with programs or libraries in it has its debug symbols
# apart in PACKAGE-dbgsym (a .ddeb, found by build id). What debhelper would
# add or change in the staged files (copyright, changelog.gz, compressed man
# pages, stripped static libraries, lintian overrides) the scripts in
# packaging/ do while cpack runs.

# A role address on a domain reserved never to resolve: whoever publishes
# packages sets their own.
set(QX2WK1_DEB_MAINTAINER "qx2wk1 maintainers <maintainers@qx2wk1.invalid>" CACHE STRING
  "The Maintainer of the Debian packages, and the signer of their changelog")

set(QX2WK1_DEB_COMPONENTS runtime dev)
if(TARGET qx2wk1_shared)
  list(APPEND QX2WK1_DEB_COMPONENTS shlib)
endif()
if(TARGET qx2wk1_python)
  list(APPEND QX2WK1_DEB_COMPONENTS python)
endif()

# Whether a target links qx2wk1_shared, directly or through the targets it
# links.
function(qx2wk1_links_shared target result)
  set(seen)
  set(todo ${target})
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    if(t STREQUAL qx2wk1_shared)
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL INTERFACE_LIBRARY)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface)
      if(l AND NOT l MATCHES "NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx2wk1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QX2WK1_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${QX2WK1_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SOURCE qx2wk1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's synopsis is its own (packaging/cpack_project.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_finish.cmake)
# Read by those scripts.
set(CPACK_QX2WK1_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_QX2WK1_COMPONENTS ${QX2WK1_DEB_COMPONENTS})

# The long descriptions share this paragraph, then say what their package
# holds. Lines of a description are at most 79 characters.
set(QX2WK1_DEB_ABOUT [=[
qx2wk1 converts documents in the qx_text intermediate format (text with
bracket commands for pages, zones, paragraphs and tab advances, and a
profile of paragraph descriptors, tab stops and fonts beside it) into
worksheets: WK1 exact to the byte, XLSX and CSV. Every line and tab position
becomes a cell, rows of numbers become number cells with currency, percent,
comma and sign formats, and the tab stops of table paragraphs become columns
whose widths fit their text.]=])

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qx2wk1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# libxlsxwriter is loaded at run time for XLSX output, so the computed list
# cannot see it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libxlsxwriter4")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "converter of qx_text documents into WK1, XLSX and CSV worksheets
${QX2WK1_DEB_ABOUT}
.
This package holds the program qx2wk1, which converts one document or whole
archives of them at once in parallel, its message catalogs, and wk1dump,
which shows a WK1 file record by record, as a grid or as JSON.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqx2wk1-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libxlsxwriter4")
set(CPACK_DEBIAN_DEV_DESCRIPTION "qx_text to worksheet conversion library - development files
${QX2WK1_DEB_ABOUT}
.
This package holds what C++ programs that embed the converter build with:
the headers qx2wk1/qx2wk1.h and qx2wk1/batch.h, the static library, the CMake
package qx2wk1 and the pkg-config file qx2wk1.pc.")

if(TARGET qx2wk1_shared)
  set(CPACK_DEBIAN_SHLIB_PACKAGE_NAME libqx2wk1-1)
  set(CPACK_DEBIAN_SHLIB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_SHLIB_PACKAGE_DEPENDS "libxlsxwriter4")
  # A shlibs file for the packages built against it (only the library has
  # a soname to put in it).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_SHLIB_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/shlib/triggers)
  set(CPACK_DEBIAN_SHLIB_DESCRIPTION "qx_text to worksheet conversion library
${QX2WK1_DEB_ABOUT}
.
This package holds the shared library libqx2wk1.so.1.")
  set(CPACK_COMPONENT_DEV_DEPENDS shlib)
  # The packages that link it find it in the build while their dependencies
  # are worked out; they depend on libqx2wk1-1 of the same version.
  get_target_property(QX2WK1_SHARED_DIR qx2wk1_shared LIBRARY_OUTPUT_DIRECTORY)
  if(NOT QX2WK1_SHARED_DIR)
    get_target_property(QX2WK1_SHARED_DIR qx2wk1_shared BINARY_DIR)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QX2WK1_SHARED_DIR})
  qx2wk1_links_shared(qx2wk1 QX2WK1_PROGRAM_LINKS_SHARED)
  if(QX2WK1_PROGRAM_LINKS_SHARED)
    set(CPACK_COMPONENT_RUNTIME_DEPENDS shlib)
  endif()
endif()

if(TARGET qx2wk1_python)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(QX2WK1_PY "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
  math(EXPR QX2WK1_PY_NEXT "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qx2wk1)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${QX2WK1_PY}~), python3 (<< ${Python3_VERSION_MAJOR}.${QX2WK1_PY_NEXT}), libxlsxwriter4")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "qx_text to worksheet conversion - Python 3 module
${QX2WK1_DEB_ABOUT}
.
This package holds the Python 3 module qx2wk1.")
  qx2wk1_links_shared(qx2wk1_python QX2WK1_PYTHON_LINKS_SHARED)
  if(QX2WK1_PYTHON_LINKS_SHARED)
    set(CPACK_COMPONENT_PYTHON_DEPENDS shlib)
  endif()
endif()

# Packaging takes the build as it is, and never rebuilds it meanwhile.
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY TRUE)
include(CPack)

# The library as other programs embed it: the shared library beside the
# static one, built from the same objects with only the public API exported;
# the version header held to the project's version; pkg-config's file; the
# install rules of the three packages' parts:
#   shlib    the shared library (libqx2wk1-1)
#   dev      the headers, the static library, the CMake package and the
#            pkg-config file (libqx2wk1-dev)
#   python   the Python module (python/CMakeLists.txt; python3-qx2wk1)

# The version header is written by hand; it must say what project() says.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/qx2wk1/version.h QX2WK1_HEADER_VERSION_LINES
  REGEX "^#define QX2WK1_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(part MAJOR MINOR PATCH STRING)
  set(value "")
  foreach(line IN LISTS QX2WK1_HEADER_VERSION_LINES)
    if(line MATCHES "^#define QX2WK1_VERSION_${part} \"?([0-9.]+)\"?$")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(part STREQUAL "STRING")
    set(expected ${PROJECT_VERSION})
  else()
    set(expected ${PROJECT_VERSION_${part}})
  endif()
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "include/qx2wk1/version.h has QX2WK1_VERSION_${part} '${value}', "
      "but the project's version is ${PROJECT_VERSION}: change the header to match")
  endif()
endforeach()

# Every symbol of the library's objects is hidden unless its declaration
# exports it (QX2WK1_API); the static library is made of the same objects.
foreach(layer IN LISTS QX2WK1_LAYERS)
  set_target_properties(qx2wk1_${layer} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()

add_library(qx2wk1_shared SHARED ${QX2WK1_LAYER_OBJECTS})
set_target_properties(qx2wk1_shared PROPERTIES OUTPUT_NAME qx2wk1 EXPORT_NAME shared
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINKER_LANGUAGE CXX)
target_link_libraries(qx2wk1_shared PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(qx2wk1_shared
  PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The declarations' QX2WK1_API decides what is exported; the version script
# keeps out the standard library's template instances that would otherwise
# come along with default visibility.
set(QX2WK1_EXPORT_MAP ${CMAKE_SOURCE_DIR}/cmake/qx2wk1.map)
target_link_options(qx2wk1_shared PRIVATE -Wl,--version-script=${QX2WK1_EXPORT_MAP})
set_property(TARGET qx2wk1_shared APPEND PROPERTY LINK_DEPENDS ${QX2WK1_EXPORT_MAP})
if(NOT QX2WK1_SANITIZE AND NOT QX2WK1_TSAN)
  # Everything the library needs is named when it is linked (the sanitizers'
  # runtimes come with the program instead).
  target_link_options(qx2wk1_shared PRIVATE -Wl,--no-undefined)
endif()
if(QX2WK1_SANITIZE)
  target_link_options(qx2wk1_shared INTERFACE -fsanitize=address,undefined)
elseif(QX2WK1_TSAN)
  target_link_options(qx2wk1_shared INTERFACE -fsanitize=thread)
endif()
add_library(qx2wk1::shared ALIAS qx2wk1_shared)

# The shared library, the pkg-config file and the CMake package are
# installed with the rest (cmake/install.cmake); the API's further headers and
# its manual go with the development files.
install(FILES include/qx2wk1/converter.h include/qx2wk1/error_codes.h include/qx2wk1/export.h
  include/qx2wk1/version.h include/qx2wk1/qx2wk1_c.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qx2wk1 COMPONENT dev)
install(FILES man/qx2wk1.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)

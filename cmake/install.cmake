# Included from the top CMakeLists.txt after the targets are defined.
#
# What `cmake --install` puts where. Every rule names its component, and
# each component is one Debian package (cmake/packaging.cmake):
#
#   runtime  the programs, their catalogs, man pages and README   qx2wk1
#   shlib    the shared library, once a target qx2wk1_shared is   libqx2wk1-1
#            defined
#   dev      the headers, the static library, the CMake package   libqx2wk1-dev
#            and qx2wk1.pc (and the shared library's link name)
#   python   the Python module, once a target qx2wk1_python is    python3-qx2wk1
#            defined
#
# The targets qx2wk1_shared and qx2wk1_python need no install rules of
# their own: they are installed here as soon as they exist.

# The libraries and their pkg-config and CMake files go where the system
# keeps those of one architecture: lib/x86_64-linux-gnu on Debian, under any
# prefix (/usr/local/lib/x86_64-linux-gnu is searched as well), else
# GNUInstallDirs' choice.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(QX2WK1_LIBDIR_DEFAULT lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(QX2WK1_LIBDIR_DEFAULT ${CMAKE_INSTALL_LIBDIR})
endif()
set(QX2WK1_INSTALL_LIBDIR ${QX2WK1_LIBDIR_DEFAULT} CACHE STRING
  "Where the libraries are installed, relative to the prefix")
set(QX2WK1_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python module is installed, relative to the prefix")

# The programs and what they read at run time.
install(TARGETS qx2wk1 wk1dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES catalog/bmenus.msg catalog/udf.msg DESTINATION ${CMAKE_INSTALL_DATADIR}/qx2wk1
  COMPONENT runtime)
install(FILES man/qx2wk1.1 man/wk1dump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The libraries, with the headers and a CMake package for programs that embed
# the converter.
install(TARGETS qx2wk1_core EXPORT qx2wk1Targets
  ARCHIVE DESTINATION ${QX2WK1_INSTALL_LIBDIR} COMPONENT dev)
if(TARGET qx2wk1_shared)
  install(TARGETS qx2wk1_shared EXPORT qx2wk1Targets
    LIBRARY DESTINATION ${QX2WK1_INSTALL_LIBDIR} COMPONENT shlib NAMELINK_COMPONENT dev)
endif()
install(FILES include/qx2wk1/qx2wk1.h include/qx2wk1/batch.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qx2wk1 COMPONENT dev)
install(EXPORT qx2wk1Targets NAMESPACE qx2wk1:: DESTINATION ${QX2WK1_INSTALL_LIBDIR}/cmake/qx2wk1
  COMPONENT dev)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_BINARY_DIR}/qx2wk1Config.cmake
  "include(\${CMAKE_CURRENT_LIST_DIR}/qx2wk1Targets.cmake)\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qx2wk1ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qx2wk1Config.cmake ${CMAKE_BINARY_DIR}/qx2wk1ConfigVersion.cmake
  DESTINATION ${QX2WK1_INSTALL_LIBDIR}/cmake/qx2wk1 COMPONENT dev)

# qx2wk1.pc for pkg-config. What the static library needs besides itself goes
# on the Libs line while it is the only library, and to Libs.private once a
# shared library is linked by default; a sanitized library needs its runtime
# in whatever links it. The prefix is the one installed to, known only at
# install time (/usr in the packages), so the file is written then, straight
# into its place: many installs of one build may run at once.
set(QX2WK1_PC_DEPS "${CMAKE_DL_LIBS}")
list(TRANSFORM QX2WK1_PC_DEPS PREPEND -l)
list(APPEND QX2WK1_PC_DEPS -pthread)
if(QX2WK1_SANITIZE)
  set(QX2WK1_PC_SANITIZE " -fsanitize=address,undefined")
elseif(QX2WK1_TSAN)
  set(QX2WK1_PC_SANITIZE " -fsanitize=thread")
endif()
list(JOIN QX2WK1_PC_DEPS " " QX2WK1_PC_DEPS)
if(TARGET qx2wk1_shared)
  set(QX2WK1_PC_LIBS "${QX2WK1_PC_SANITIZE}")
  set(QX2WK1_PC_LIBS_PRIVATE "Libs.private: ${QX2WK1_PC_DEPS}")
else()
  set(QX2WK1_PC_LIBS " ${QX2WK1_PC_DEPS}${QX2WK1_PC_SANITIZE}")
  set(QX2WK1_PC_LIBS_PRIVATE "")
endif()
foreach(qx2wk1_dir IN ITEMS LIBDIR INCLUDEDIR)
  set(qx2wk1_path ${QX2WK1_INSTALL_LIBDIR})
  if(qx2wk1_dir STREQUAL INCLUDEDIR)
    set(qx2wk1_path ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  if(IS_ABSOLUTE "${qx2wk1_path}")
    set(QX2WK1_PC_${qx2wk1_dir} "${qx2wk1_path}")
  else()
    set(QX2WK1_PC_${qx2wk1_dir} "\${prefix}/${qx2wk1_path}")
  endif()
endforeach()
install(CODE "
  set(QX2WK1_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QX2WK1_PC_LIBDIR [==[${QX2WK1_PC_LIBDIR}]==])
  set(QX2WK1_PC_INCLUDEDIR [==[${QX2WK1_PC_INCLUDEDIR}]==])
  set(QX2WK1_PC_VERSION [==[${PROJECT_VERSION}]==])
  set(QX2WK1_PC_LIBS [==[${QX2WK1_PC_LIBS}]==])
  set(QX2WK1_PC_LIBS_PRIVATE [==[${QX2WK1_PC_LIBS_PRIVATE}]==])
  set(pc \"\${CMAKE_INSTALL_PREFIX}/${QX2WK1_INSTALL_LIBDIR}/pkgconfig/qx2wk1.pc\")
  if(IS_ABSOLUTE [==[${QX2WK1_INSTALL_LIBDIR}]==])
    set(pc [==[${QX2WK1_INSTALL_LIBDIR}/pkgconfig/qx2wk1.pc]==])
  endif()
  message(STATUS \"Installing: \$ENV{DESTDIR}\${pc}\")
  configure_file([==[${CMAKE_SOURCE_DIR}/packaging/qx2wk1.pc.in]==] \"\$ENV{DESTDIR}\${pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
" COMPONENT dev)

# The Python package (the module and its Python files) is installed by
# python/CMakeLists.txt, in component python.

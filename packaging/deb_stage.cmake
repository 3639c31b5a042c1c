# Run by cpack once every component is installed in its staging folder and
# before the packages are made of them: what debhelper would do to a
# package's files. In each package it
#   - writes usr/share/doc/PACKAGE/copyright and changelog.gz, from LICENSE
#     and CHANGELOG.md,
#   - compresses the man pages, and the docs over 4 KiB, with gzip -9n,
#   - strips the debug sections from static libraries, and the .comment
#     section (compiler versions) from every ELF file; cpack then moves the
#     debug sections of programs and shared libraries into the -dbgsym
#     packages,
#   - ships packaging/lintian/PACKAGE as its lintian overrides, if there is
#     such a file.
cmake_policy(VERSION 3.25)
include(${CPACK_QX2WK1_SOURCE_DIR}/packaging/debian_docs.cmake)

set(src ${CPACK_QX2WK1_SOURCE_DIR})
if(CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
else()
  set(maintainer "${CPACK_PACKAGE_CONTACT}")
endif()
set(docs ${CPACK_TOPLEVEL_DIRECTORY}/debian-docs)
file(MAKE_DIRECTORY ${docs})
qx2wk1_deb_copyright(${src}/LICENSE ${docs}/copyright)
qx2wk1_deb_changelog(${src}/CHANGELOG.md qx2wk1 "${CPACK_PACKAGE_VERSION}" "${maintainer}"
  ${docs}/changelog.gz)

find_program(QX2WK1_STRIP NAMES strip REQUIRED)
find_program(QX2WK1_OBJCOPY NAMES objcopy REQUIRED)

function(gzip_n file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${file}: ${rc}")
  endif()
endfunction()

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(component IN LISTS CPACK_QX2WK1_COMPONENTS)
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  if(NOT package)
    message(FATAL_ERROR "component ${component} has no CPACK_DEBIAN_${upper}_PACKAGE_NAME")
  endif()

  file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/share/man/*)
  foreach(page IN LISTS pages)
    if(page MATCHES "\\.gz$")
    elseif(IS_SYMLINK ${page})
      # A page that is a link to another links to it compressed.
      file(READ_SYMLINK ${page} target)
      file(REMOVE ${page})
      file(CREATE_LINK ${target}.gz ${page}.gz SYMBOLIC)
    else()
      gzip_n(${page})
    endif()
  endforeach()

  set(doc ${root}/share/doc/${package})
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${doc}/*)
  foreach(f IN LISTS files)
    file(SIZE ${f} size)
    if(size GREATER 4096 AND NOT f MATCHES "\\.gz$" AND NOT IS_SYMLINK ${f})
      gzip_n(${f})
    endif()
  endforeach()
  file(COPY ${docs}/copyright ${docs}/changelog.gz DESTINATION ${doc} FILE_PERMISSIONS ${readable})

  file(GLOB_RECURSE archives LIST_DIRECTORIES false ${root}/*.a)
  foreach(a IN LISTS archives)
    execute_process(COMMAND ${QX2WK1_STRIP} --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives ${a} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip --strip-debug ${a}: ${rc}")
    endif()
  endforeach()

  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${f} OR f MATCHES "\\.a$")
      continue()
    endif()
    file(READ ${f} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND ${QX2WK1_OBJCOPY} --remove-section=.comment ${f} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objcopy --remove-section=.comment ${f}: ${rc}")
      endif()
    endif()
  endforeach()

  if(EXISTS ${src}/packaging/lintian/${package})
    file(COPY ${src}/packaging/lintian/${package} DESTINATION ${root}/share/lintian/overrides
      FILE_PERMISSIONS ${readable})
  endif()
endforeach()

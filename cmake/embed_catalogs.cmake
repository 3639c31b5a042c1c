# Writes OUTPUT, a C++ source holding the bytes of the shipped message
# catalogs (bmenus.msg and udf.msg in CATALOG_DIR), so that the program has
# their texts when no catalog file is found.
foreach(name bmenus udf)
  file(READ "${CATALOG_DIR}/${name}.msg" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND body "extern const unsigned char builtin_${name}[] = {\n    ${bytes}0x00};\n")
  string(APPEND body "extern const size_t builtin_${name}_size = ${size};\n\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from catalog/*.msg at build time; do not edit.\n#include <cstddef>\n\nnamespace qx2wk1::detail {\n\n${body}}  // namespace qx2wk1::detail\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

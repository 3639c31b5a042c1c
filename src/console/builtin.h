// The texts of the shipped catalogs, built into the program from
// catalog/bmenus.msg and catalog/udf.msg.
#pragma once
#include <cstddef>

namespace qx2wk1::detail {

extern const unsigned char builtin_bmenus[];
extern const size_t builtin_bmenus_size;
extern const unsigned char builtin_udf[];
extern const size_t builtin_udf_size;

}  // namespace qx2wk1::detail

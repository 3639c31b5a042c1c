// Identifier lookups and the choice of the prevalent font.
#pragma once
#include <cstdint>

#include "model/model.h"

namespace qx2wk1::detail {

// The first record from the list head whose id matches, or null.
ppd_rec* find_ppd(const model_state& model, int16_t id);
font_rec* find_font(const model_state& model, int16_t id);

// The font that the PPDs use most (by their counts; ties go to the PPD
// nearest the list head). When its identifier names no font, a NOFONT
// warning and a substitute font of that identifier with the usual metrics.
font_rec* prevalent_font(model_state& model, run_state& run);

}  // namespace qx2wk1::detail

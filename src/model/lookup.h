// Identifier lookups and the choice of the prevalent font.
#pragma once
#include <cstdint>

#include "model/model.h"

constexpr int16_t ID_PPD = 1;
constexpr int16_t ID_FONT = 2;

// The first record from the list head whose id matches: 0 and *out set, or
// ERR_BADFIL and *out untouched. Any other kind is fatal (SYSTEM).
int16_t tr_id2ptr(model_ctx& cv, void** out, int16_t id, int16_t kind);
inline int16_t tr_id2ptr(model_ctx& cv, ppd_rec** out, int16_t id) {
    void* found = nullptr;
    int16_t result = tr_id2ptr(cv, &found, id, ID_PPD);
    if (result == 0) *out = static_cast<ppd_rec*>(found);
    return result;
}
inline int16_t tr_id2ptr(model_ctx& cv, font_rec** out, int16_t id) {
    void* found = nullptr;
    int16_t result = tr_id2ptr(cv, &found, id, ID_FONT);
    if (result == 0) *out = static_cast<font_rec*>(found);
    return result;
}

// Stores the font that the PPDs use most (by their counts) through out.
int16_t prevalent2fid(model_ctx& cv, int16_t which, font_rec** out);

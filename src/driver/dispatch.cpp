#include "driver/dispatch.h"

#include <cstring>

#include "driver/errors.h"
#include "model/services.h"
#include "reader/reader.h"

dispatch_entry* dispatch_tables[2] = {nullptr, nullptr};

void dispatch_reset() { dispatch_tables[0] = dispatch_tables[1] = nullptr; }

int16_t calculate_index(char letter) {
    // The letter is taken as signed, so bytes from 128 up have no slot.
    signed char c = static_cast<signed char>(letter);
    if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0' + 52);
    return report_error(SEV_FATAL, "calculate_index", ERR_QXPARSE);
}

static dispatch_entry* slot_for_registration(int table, char letter) {
    if (dispatch_tables[table] == nullptr) {
        auto* t = static_cast<dispatch_entry*>(tr_malloc(sizeof(dispatch_entry) * DISPATCH_SLOTS));
        std::memset(t, 0, sizeof(dispatch_entry) * DISPATCH_SLOTS);
        dispatch_tables[table] = t;
    }
    dispatch_entry* e = &dispatch_tables[table][calculate_index(letter)];
    e->letter = letter;
    return e;
}

int16_t tr_dispatch_register(int table, char letter, reader_handler handler) {
    slot_for_registration(table, letter)->handler.reader = handler;
    return 0;
}

int16_t tr_dispatch_register(int table, char letter, writer_handler handler) {
    slot_for_registration(table, letter)->handler.writer = handler;
    return 0;
}

dispatch_entry* tr_dispatch_lookup(int table, char letter) {
    int16_t index = calculate_index(letter);
    if (dispatch_tables[table] == nullptr)
        report_error(SEV_FATAL, "tr_dispatch_lookup", ERR_NOHANDLER);
    dispatch_entry* e = &dispatch_tables[table][index];
    // Both members share their storage, so either one tells an empty slot.
    if (e->handler.reader == nullptr) return nullptr;
    return e;
}

void register_reader_handlers() {
    struct {
        char letter;
        reader_handler handler;
    } const table0[] = {
        {'x', trp_ppdid},       {'a', trp_stdoc},         {'Z', trp_noargs},
        {'d', trp_two_int_args}, {'n', trp_ndpage},       {'s', trp_one_int_arg},
        {'m', trp_four_int_args}, {'0', trp_margin},      {'1', trp_margin},
        {'2', trp_margin},      {'3', trp_margin},        {'5', trp_margin},
        {'4', trp_margin},      {'z', trp_zone},          {'g', trp_zone_text},
        {'N', trp_noargs},      {'p', trp_one_int_arg},   {'c', trp_center},
        {'e', trp_one_int_arg}, {'v', trp_vspace},        {'T', trp_noargs},
        {'b', trp_tbadv},       {'R', trp_noargs},        {'f', trp_one_int_arg},
        {'H', trp_noargs},      {'E', trp_noargs},        {'Q', trp_noargs},
        {'U', trp_noargs},      {'B', trp_noargs},        {'S', trp_noargs},
        {'K', trp_noargs},      {'L', trp_noargs},
    };
    for (const auto& r : table0) tr_dispatch_register(READER_TABLE, r.letter, r.handler);
}

#include "reader/dispatch.h"

#include <cstring>

#include "reader/reader.h"

int16_t calculate_index(base_ctx& cv, char letter) {
    // The letter is taken as signed, so bytes from 128 up have no slot.
    signed char c = static_cast<signed char>(letter);
    if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0' + 52);
    return report_error(cv, SEV_FATAL, "calculate_index", ERR_QXPARSE);
}

static dispatch_entry* slot_for_registration(reader_ctx& cv, int table, char letter) {
    dispatch_state& d = cv.dispatch;
    if (d.dispatch_tables[table] == nullptr) {
        std::memset(d.slots[table], 0, sizeof d.slots[table]);
        d.dispatch_tables[table] = d.slots[table];
    }
    dispatch_entry* e = &d.dispatch_tables[table][calculate_index(cv, letter)];
    e->letter = letter;
    return e;
}

int16_t tr_dispatch_register(reader_ctx& cv, int table, char letter, reader_handler handler) {
    slot_for_registration(cv, table, letter)->handler.reader = handler;
    return 0;
}

int16_t tr_dispatch_register(reader_ctx& cv, int table, char letter, writer_handler handler) {
    slot_for_registration(cv, table, letter)->handler.writer = handler;
    return 0;
}

dispatch_entry* tr_dispatch_lookup(reader_ctx& cv, int table, char letter) {
    int16_t index = calculate_index(cv, letter);
    dispatch_entry* t = cv.dispatch.dispatch_tables[table];
    if (t == nullptr) report_error(cv, SEV_FATAL, "tr_dispatch_lookup", ERR_NOHANDLER);
    dispatch_entry* e = &t[index];
    // Both members share their storage, so either one tells an empty slot.
    if (e->handler.reader == nullptr) return nullptr;
    return e;
}

void register_reader_handlers(reader_ctx& cv) {
    static constexpr struct {
        char letter;
        reader_handler handler;
    } table0[] = {
        {'x', trp_ppdid},       {'a', trp_stdoc},       {'Z', trp_noargs},        {'d', trp_two_int_args},
        {'n', trp_ndpage},      {'s', trp_one_int_arg}, {'m', trp_four_int_args}, {'0', trp_margin},
        {'1', trp_margin},      {'2', trp_margin},      {'3', trp_margin},        {'5', trp_margin},
        {'4', trp_margin},      {'z', trp_zone},        {'g', trp_zone_text},     {'N', trp_noargs},
        {'p', trp_one_int_arg}, {'c', trp_center},      {'e', trp_one_int_arg},   {'v', trp_vspace},
        {'T', trp_noargs},      {'b', trp_tbadv},       {'R', trp_noargs},        {'f', trp_one_int_arg},
        {'H', trp_noargs},      {'E', trp_noargs},      {'Q', trp_noargs},        {'U', trp_noargs},
        {'B', trp_noargs},      {'S', trp_noargs},      {'K', trp_noargs},        {'L', trp_noargs},
    };
    for (const auto& r : table0) tr_dispatch_register(cv, READER_TABLE, r.letter, r.handler);
}

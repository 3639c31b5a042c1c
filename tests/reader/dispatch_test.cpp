#include <gtest/gtest.h>

#include "reader/dispatch.h"
#include "reader/reader.h"
#include "support/fresh.h"
#include "writer/writer.h"

namespace {

class Dispatch : public FreshState {};

int recorded = 0;
int reader_a(reader_ctx&, char) { return recorded = 1; }
int reader_b(reader_ctx&, char) { return recorded = 2; }

TEST_F(Dispatch, SlotsCoverLettersAndDigitsOnly) {
    struct {
        char letter;
        int16_t slot;
    } const cases[] = {{'A', 0}, {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61}};
    for (const auto& c : cases) EXPECT_EQ(calculate_index(cv, c.letter), c.slot) << c.letter;
    for (char bad : {' ', '[', ']', ';', '@', '\0', static_cast<char>(0x80), static_cast<char>(0xFF)})
        EXPECT_EQ(fatal_code_of([&] { calculate_index(cv, bad); }), ERR_QXPARSE) << int(bad);
}

TEST_F(Dispatch, LookupChecksLetterThenTableThenSlot) {
    // Nothing registered yet: a good letter finds no table, a bad one no slot.
    EXPECT_EQ(fatal_code_of([&] { tr_dispatch_lookup(cv, READER_TABLE, 'p'); }), ERR_NOHANDLER);
    EXPECT_EQ(fatal_code_of([&] { tr_dispatch_lookup(cv, READER_TABLE, ';'); }), ERR_QXPARSE);

    tr_dispatch_register(cv, READER_TABLE, 'q', reader_a);
    EXPECT_EQ(tr_dispatch_lookup(cv, READER_TABLE, 'p'), nullptr);
    dispatch_entry* e = tr_dispatch_lookup(cv, READER_TABLE, 'q');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->letter, 'q');
    e->handler.reader(cv, 'q');
    EXPECT_EQ(recorded, 1);

    // A second registration of a letter replaces the first.
    tr_dispatch_register(cv, READER_TABLE, 'q', reader_b);
    tr_dispatch_lookup(cv, READER_TABLE, 'q')->handler.reader(cv, 'q');
    EXPECT_EQ(recorded, 2);
    // The other table is still unregistered.
    EXPECT_EQ(fatal_code_of([&] { tr_dispatch_lookup(cv, WRITER_TABLE, 'q'); }), ERR_NOHANDLER);
}

TEST_F(Dispatch, ReaderTableHoldsThirtyTwoLetters) {
    register_reader_handlers(cv);
    int filled = 0;
    for (int i = 0; i < DISPATCH_SLOTS; i++)
        filled += cv.dispatch.dispatch_tables[READER_TABLE][i].handler.reader != nullptr;
    EXPECT_EQ(filled, 32);
    EXPECT_EQ(tr_dispatch_lookup(cv, READER_TABLE, 'x')->handler.reader, &trp_ppdid);
    EXPECT_EQ(tr_dispatch_lookup(cv, READER_TABLE, '4')->handler.reader, &trp_margin);
    EXPECT_EQ(tr_dispatch_lookup(cv, READER_TABLE, '9'), nullptr);
    EXPECT_EQ(tr_dispatch_lookup(cv, READER_TABLE, 'A'), nullptr);
}

TEST_F(Dispatch, WriterTableAfterSetUp) {
    tr_pre_process(cv);
    EXPECT_EQ(tr_dispatch_lookup(cv, WRITER_TABLE, 'a'), nullptr);
    ASSERT_NE(tr_dispatch_lookup(cv, WRITER_TABLE, 'p'), nullptr);
    EXPECT_EQ(tr_dispatch_lookup(cv, WRITER_TABLE, 'p')->handler.writer, &as_writer_handler<wk_stpara>);
    int filled = 0;
    for (int i = 0; i < DISPATCH_SLOTS; i++)
        filled += cv.dispatch.dispatch_tables[WRITER_TABLE][i].handler.writer != nullptr;
    EXPECT_EQ(filled, 13);
}

}  // namespace

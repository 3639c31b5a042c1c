// The callback sink: no file, every cell handed to the caller's receiver as
// it comes, then the extent. It keeps nothing of the cells.
#include <algorithm>
#include <memory>
#include <string>

#include "base/errors.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/callback.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

namespace {

class callback_sink final : public cell_sink {
public:
    explicit callback_sink(const sink_setup& setup) : receiver_(*setup.receiver) {}

    void put(const sheet_cell& cell) override {
        if (cell.kind != cell_kind::label) {
            receiver_.cell({cell, {}, {}, label_align::left});
            return;
        }
        raw_.clear();
        cell.append_body(raw_);
        utf8_.clear();
        // Controls stay as they are (as in CSV): the caller has the raw bytes
        // beside to tell them apart.
        append_label_utf8(utf8_, reinterpret_cast<const unsigned char*>(raw_.data()), raw_.size());
        const label_align align = cell.prefix.empty()
                                      ? label_align::left
                                      : align_of_prefix(static_cast<unsigned char>(cell.prefix[0]));
        receiver_.cell({cell, raw_, utf8_, align});
    }

    void finish(const sheet_extent& extent) override {
        // The range as the WK1 header gives it, within the sheet's limits.
        const format_row& f = callback_format();
        const int32_t last_col = std::clamp<int32_t>(extent.last_col, 0, f.last_col);
        const int32_t counted = std::clamp<int32_t>(extent.row_counter - 1, 0, f.last_row);
        const int32_t last_row = std::max(counted, std::min(extent.top_row, f.last_row));
        receiver_.extent({last_row, last_col, extent.widths});
    }

private:
    cell_receiver& receiver_;
    std::string raw_;
    std::string utf8_;
};

}  // namespace

std::unique_ptr<cell_sink> make_callback_sink(const sink_setup& setup) {
    // Only a conversion with a receiver asks for this sink.
    if (setup.receiver == nullptr) fail(setup.run, ERR_SYSTEM);
    return std::make_unique<callback_sink>(setup);
}

}  // namespace qx2wk1::detail

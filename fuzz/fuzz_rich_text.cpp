// Rich text from the server or a message: any bytes at any line length must lay out in one pass,
// with rows in order and their number bounded by the text's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "skin/rich_text_layout.h"

namespace {

class CheckedRows : public IRichTextRowSink {
public:
    explicit CheckedRows(size_t limit) : limit_(limit) {}
    int32_t Count() const { return count_; }
    void InsertRow(int32_t index, const std::wstring&) override {
        if (index != count_ || size_t(count_) >= limit_)
            std::abort();
        ++count_;
    }

private:
    size_t limit_;
    int32_t count_ = 0;
};

// The first byte picks the line length: 255 and 254 the extremes, any other byte b is b - 16.
int32_t LineLength(uint8_t b) {
    if (b == 255)
        return std::numeric_limits<int32_t>::max();
    if (b == 254)
        return std::numeric_limits<int32_t>::min();
    return int32_t(b) - 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Every byte adds at most a line and its empty row (a list end); one more for the last line.
    CheckedRows rows(2 * text.size() + 2);
    size_t logged = 0;
    LayoutRichText(rows, text, LineLength(data[0]), [&](const std::wstring&) { ++logged; });
    if (logged != size_t(rows.Count()))
        std::abort();
    return 0;
}

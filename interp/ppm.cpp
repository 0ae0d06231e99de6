// The P6 header reader with its limits, and the P6 and PNG encoders of RENDER's pictures.
#include "interp/ppm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "interp/png.h"

namespace qn {

namespace {

constexpr int kMaxSeparators = 255;

bool IsSeparator(int c) { return c == 10 || c == 13 || c == ' ' || c == ',' || c == ';'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// One header field, with the separators and comments before it.
P6HeaderStatus ReadField(const ByteSource& next, std::string& field) {
    int c = next();
    if (c < 0) return P6HeaderStatus::kMalformed;
    int separators = 0;
    for (;;) {
        while (IsSeparator(c)) {
            c = next();
            if (c < 0) return P6HeaderStatus::kMalformed;
            if (++separators > kMaxSeparators) return P6HeaderStatus::kMalformed;
        }
        if (c != '#') break;
        std::size_t length = 0;
        do {
            c = next();
            if (c < 0) return P6HeaderStatus::kMalformed;
            if (++length > kMaxP6CommentLength) return P6HeaderStatus::kTooLong;
        } while (c != 10 && c != 13);
        c = next();  // the byte after the comment line must exist
        if (c < 0) return P6HeaderStatus::kTruncated;
    }
    field.assign(1, static_cast<char>(c));
    for (;;) {
        c = next();
        if (c < 0 || IsSeparator(c)) break;  // the separator is consumed
        if (field.size() == kMaxP6FieldLength) return P6HeaderStatus::kTooLong;
        field.push_back(static_cast<char>(c));
    }
    return P6HeaderStatus::kOk;
}

// The picture's rows as red, green, blue bytes, top row first. The engine
// keeps a picture column by column, so a row read alone would take one pixel
// from every column; rows are made a band at a time instead, each column
// giving the band's pixels from one stretch of its memory.
class TopDownRows {
public:
    static constexpr int32_t kBand = 16;

    explicit TopDownRows(const ArrayView& image)
        : image_(image), rowBytes_(static_cast<size_t>(image.Width > 0 ? image.Width : 0) * 3),
          band_(rowBytes_ * kBand) {}

    // Row `row` from the top; rows are asked for in order.
    const uint8_t* Row(int32_t row) {
        if (row < first_ || row >= first_ + kBand) Fill(row);
        return band_.data() + static_cast<size_t>(row - first_) * rowBytes_;
    }

private:
    void Fill(int32_t first) {
        first_ = first;
        const int32_t count = std::min(kBand, image_.Height - first);
        const int64_t top = int64_t{image_.Height} - 1 - first;   // the view's row of the band's first row
        const uint8_t* base = static_cast<const uint8_t*>(image_.Data);
        for (int64_t x = 0; x < image_.Width; ++x) {
            const uint8_t* column = base + x * image_.XStep;
            uint8_t* out = band_.data() + x * 3;
            for (int32_t r = 0; r < count; ++r, out += rowBytes_) {
                uint32_t pixel;
                std::memcpy(&pixel, column + (top - r) * image_.YStep, sizeof pixel);
                out[0] = static_cast<uint8_t>(pixel >> 16);
                out[1] = static_cast<uint8_t>(pixel >> 8);
                out[2] = static_cast<uint8_t>(pixel);
            }
        }
    }

    const ArrayView& image_;
    size_t rowBytes_;
    std::vector<uint8_t> band_;
    int32_t first_ = -kBand;
};

void PutText(const ByteSink& sink, const std::string& text) {
    sink(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

P6Header ReadP6Header(const ByteSource& next) {
    P6Header header;
    const int p = next();
    const int six = p < 0 ? -1 : next();
    if (six < 0) {
        header.Status = P6HeaderStatus::kTruncated;
        return header;
    }
    if (p != 'P' || six != '6') {
        header.Status = P6HeaderStatus::kBadMagic;
        return header;
    }
    for (std::string* field : {&header.Width, &header.Height, &header.MaxValue}) {
        header.Status = ReadField(next, *field);
        if (header.Status != P6HeaderStatus::kOk) return header;
    }
    return header;
}

bool ParseHeaderInteger(std::string_view text, int32_t& value) {
    size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    int base = 10;
    if (k < text.size() && text[k] == '$') base = 16, ++k;
    else if (k < text.size() && text[k] == '%') base = 2, ++k;
    if (k == text.size()) return false;
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    for (; k < text.size(); ++k) {
        const int digit = DigitValue(text[k]);
        if (digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

uint8_t ScaleSample(uint32_t value, uint32_t maxValue) {
    if (value >= maxValue) return 255;
    const uint32_t scaled = value * 255;
    uint32_t q = scaled / maxValue;
    const uint32_t twice = (scaled % maxValue) * 2;
    if (twice > maxValue || (twice == maxValue && (q & 1) != 0)) ++q;
    return static_cast<uint8_t>(q);
}

std::string P6HeaderText(int32_t width, int32_t height) {
    return "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
}

void EncodeP6(const ArrayView& image, const ByteSink& sink) {
    const int32_t width = image.Width > 0 ? image.Width : 0;
    const int32_t height = image.Height > 0 ? image.Height : 0;
    PutText(sink, P6HeaderText(width, height));
    if (width == 0 || height == 0) return;
    TopDownRows rows(image);
    for (int32_t row = 0; row < height; ++row) sink(rows.Row(row), static_cast<size_t>(width) * 3);
}

void EncodePng(const ArrayView& image, const ByteSink& sink) {
    TopDownRows rows(image);
    const size_t rowBytes = static_cast<size_t>(image.Width) * 3;
    EncodePngRgb(image.Width, image.Height, [&](int32_t row, uint8_t* out) {
        std::memcpy(out, rows.Row(row), rowBytes);
    }, sink);
}

} // namespace qn

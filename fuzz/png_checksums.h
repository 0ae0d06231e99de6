// A PNG's chunks with their checksums made right. libpng refuses a chunk whose
// CRC does not match, so nearly every mutation inside a chunk of a seed ended at
// the checksum and the code behind it (the header's checks, the palette, the
// rows) was reached only by the seeds themselves. Bytes that do not start with
// the PNG signature, and a chunk cut short at the end, are left as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <zlib.h>

namespace qn::fuzz {

inline std::vector<uint8_t> WithPngChecksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> png(data, data + size);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return png;
    size_t at = 8;
    while (size - at >= 12) {
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (length > size - at - 12) break;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + at + 4, static_cast<uInt>(length + 4));
        uint8_t* out = png.data() + at + 8 + length;
        out[0] = static_cast<uint8_t>(crc >> 24);
        out[1] = static_cast<uint8_t>(crc >> 16);
        out[2] = static_cast<uint8_t>(crc >> 8);
        out[3] = static_cast<uint8_t>(crc);
        at += size_t{length} + 12;
    }
    return png;
}

} // namespace qn::fuzz

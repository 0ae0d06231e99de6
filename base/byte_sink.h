// Where encoders put their bytes: a file writer, or a buffer in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qn {

// Receives the encoded bytes in order, in pieces of any size.
using ByteSink = std::function<void(const uint8_t* data, size_t size)>;

// A sink that appends to a byte vector.
inline ByteSink AppendTo(std::vector<uint8_t>& out) {
    return [&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); };
}

} // namespace qn

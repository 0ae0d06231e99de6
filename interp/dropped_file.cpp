// Dropped files: the kind from the signature, the bytes read without the
// script's fatal paths, the load shared with the script commands.
#include "interp/dropped_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine.h"
#include "interp/ground_colors.h"
#include "interp/height_grid.h"
#include "interp/height_map_file.h"
#include "interp/loaded_files.h"
#include "interp/netpbm.h"

namespace qn {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kPngDepthAt = 24;       // after the signature, IHDR's length and name, width and height
constexpr size_t kPngColorTypeAt = 25;

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> start) {
    return bytes.size() >= start.size() && std::memcmp(bytes.data(), start.data(), start.size()) == 0;
}

// The whole file, or false with the reason. Opened without waiting (a pipe
// dropped by name would otherwise wait for a writer) and refused unless it
// is a regular file of at most `limit` bytes.
bool ReadDroppedBytes(const std::string& path, int64_t limit, std::vector<uint8_t>& bytes, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat info{};
    bool ok = false;
    if (::fstat(fd, &info) != 0) problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) problem = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
    else if (info.st_size > limit)
        problem = "file too large (" + std::to_string(info.st_size) + " bytes; at most " + std::to_string(limit) + ")";
    else {
        try {
            bytes.resize(static_cast<size_t>(info.st_size));
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += static_cast<size_t>(got);
            }
            // A file that shrank while it was read is read as far as it goes.
            bytes.resize(done);
            ok = true;
        } catch (const std::bad_alloc&) {
            problem = "not enough memory for the file";
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

DroppedKind DroppedFileKind(std::span<const uint8_t> head) {
    if (StartsWith(head, kPngSignature)) {
        if (head.size() <= kPngColorTypeAt) return DroppedKind::Heights;   // the height reader names the damage
        const uint8_t depth = head[kPngDepthAt], type = head[kPngColorTypeAt];
        return type == 0 && (depth == 8 || depth == 16) ? DroppedKind::Heights : DroppedKind::Colors;
    }
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return DroppedKind::Colors;
    if (HasNetpbmSignature(head, '6')) return DroppedKind::Colors;
    return DroppedKind::Heights;
}

DroppedFileResult LoadDroppedFile(const std::string& path) {
    DroppedFileResult result;
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!ReadDroppedBytes(path, kMaxHeightFileBytes, bytes, problem)) {
        result.Text = "cannot be read: " + problem;
        return result;
    }
    result.Kind = DroppedFileKind(bytes);
    if (result.Kind == DroppedKind::Colors) {
        GroundColorLoad load;
        if (!LoadGroundColorBytes(bytes, load, problem)) {
            result.Text = "cannot be loaded as ground colours: " + problem;
            return result;
        }
        setgroundcolors(load.Colors.data(), true);
        NoteLoadedColors(path);
        result.Text = "loaded as the ground's colours: " + DescribeGroundColorLoad(load, true);
    } else {
        const HeightMapping fit;
        HeightMapLoad load;
        if (!LoadHeightMapBytes(bytes, path, fit, load, problem)) {
            result.Text = "cannot be loaded as a height map: " + problem;
            return result;
        }
        ApplyHeightMap(load);
        NoteLoadedHeights(path);
        result.Text = "loaded as the height map: " + DescribeHeightMapLoad(load, fit);
        if (load.Fitted.Clamped > 0)
            result.Text += "; " + std::to_string(load.Fitted.Clamped) + " cells beyond the height range clamped";
    }
    result.Loaded = true;
    return result;
}

} // namespace qn

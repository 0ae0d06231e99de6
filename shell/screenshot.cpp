// The viewers' PNG screenshot: the engine's picture encoded in memory, then put
// in place under the first free number without ever replacing a file.
#include "shell/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/byte_sink.h"
#include "engine/engine.h"
#include "interp/ppm.h"

namespace qn {

namespace {

constexpr int kLastNumber = 999999;

std::string Failure(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// Writes all the bytes; false with errno set when the file refuses them.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string ScreenshotName(const std::string& prefix, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", n);
    return prefix + "-" + number + ".png";
}

ScreenshotResult SaveScreenshot(const std::string& folder, const std::string& prefix) {
    ScreenshotResult result;
    const ArrayView& image = state().ImageBuffer;
    if (image.ElementKind != kElementUInt32 || image.Data == nullptr || image.Width < 1 || image.Height < 1) {
        result.Problem = "there is no picture yet";
        return result;
    }
    std::vector<uint8_t> bytes;
    EncodePng(image, AppendTo(bytes));

    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    // O_EXCL: a file is created only where none is, so no file is ever replaced.
    for (int n = 1; n <= kLastNumber; ++n) {
        const std::filesystem::path path = dir / ScreenshotName(prefix, n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            result.Problem = Failure("cannot create", path.string(), errno);
            return result;
        }
        const bool written = WriteAll(fd, bytes);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            result.Problem = Failure("cannot write", path.string(), written ? errno : writeError);
            ::unlink(path.c_str());
            return result;
        }
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        result.Saved = true;
        result.Path = (error ? path : absolute).lexically_normal().string();
        return result;
    }
    result.Problem = "every number up to " + std::to_string(kLastNumber) + " is taken in \"" + dir.string() + "\"";
    return result;
}

std::vector<std::string> ScreenshotNotice(const ScreenshotResult& result) {
    if (result.Saved) return {"Screenshot saved:", result.Path};
    return {"Screenshot not saved:", result.Problem};
}

} // namespace qn

// The viewers' PNG screenshot: the engine's picture encoded in memory, then put
// in place under the first free number without ever replacing a file.
#include "shell/screenshot.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/byte_sink.h"
#include "engine/engine.h"
#include "interp/ppm.h"
#include "shell/numbered_file.h"

namespace qn {

namespace {

// Gives text such as: cannot write "/tmp/shot-0001.png": No space left on device.
std::string Failure(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// Writes all the bytes; false with errno set when the file refuses them.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    // write may take only part of the bytes, so the loop resumes at `done`. EINTR is retried. A
    // zero return gets EIO so that the caller still has a reason.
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

std::string ScreenshotName(const std::string& prefix, int n) { return NumberedName(prefix, n, ".png"); }

ScreenshotResult SaveScreenshot(const std::string& folder, const std::string& prefix) {
    ScreenshotResult result;
    const ArrayView& image = state().ImageBuffer;
    // Only a non-empty 32-bit pixel buffer is encoded; otherwise no file is created at all.
    if (image.ElementKind != kElementUInt32 || image.Data == nullptr || image.Width < 1 || image.Height < 1) {
        result.Problem = "there is no picture yet";
        return result;
    }
    std::vector<uint8_t> bytes;
    // The PNG is built in memory before the number is taken, so the open file only receives one
    // finished write.
    EncodePng(image, AppendTo(bytes));
    std::string path;
    const int fd = CreateNumberedFile(folder, prefix, ".png", path, result.Problem);
    if (fd < 0) return result;
    const bool written = WriteAll(fd, bytes);
    // errno is saved at once because close may change it. The report names write's error when the
    // write failed, else close's. On either failure the half-written file is removed, which frees
    // its number again.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        result.Problem = Failure("cannot write", path, written ? errno : writeError);
        ::unlink(path.c_str());
        return result;
    }
    result.Saved = true;
    result.Path = path;
    return result;
}

std::vector<std::string> ScreenshotNotice(const ScreenshotResult& result) {
    if (result.Saved) return {"Screenshot saved:", result.Path};
    return {"Screenshot not saved:", result.Problem};
}

} // namespace qn

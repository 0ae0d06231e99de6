// The first free number of a name template, taken with O_EXCL.
#include "shell/numbered_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qn {

namespace {
// The highest number tried; "%04d" only pads, so numbers past 9999 get more digits (12345 gives
// "<prefix>-12345"), and names stay distinct.
constexpr int kLastNumber = 999999;
} // namespace

std::string NumberedName(const std::string& prefix, int n, const std::string& extension) {
    char number[16];
    // Pads to at least four digits, so 7 becomes "0007"; 16 bytes hold any int with its sign.
    std::snprintf(number, sizeof number, "%04d", n);
    return prefix + "-" + number + extension;
}

int CreateNumberedFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                       std::string& path, std::string& problem) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    // Numbers are tried upward. O_EXCL makes open fail with EEXIST on any existing name, even one
    // created by another process a moment earlier, so that number is skipped. Any other error,
    // such as a missing folder or no permission, ends the search at once.
    for (int n = 1; n <= kLastNumber; ++n) {
        const std::filesystem::path name = dir / NumberedName(prefix, n, extension);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            problem = "cannot create \"" + name.string() + "\": " + std::strerror(errno);
            return -1;
        }
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(name, error);
        // If absolute() fails, the name as built is kept. lexically_normal drops "." parts, so
        // "./shot-0001.png" under /home becomes "/home/shot-0001.png".
        path = (error ? name : absolute).lexically_normal().string();
        return fd;
    }
    problem = "every number up to " + std::to_string(kLastNumber) + " is taken in \"" + dir.string() + "\"";
    return -1;
}

} // namespace qn

// InputFile and OutputFile: every fault is a run-time I/O error; output goes to a temporary renamed at close.
#include "interp/file_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/io_error.h"
#include "base/stop.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

// A failure without an error code: a read that met the end of the file, or a
// write the C library refused without saying why.
std::string Reason(int error, const char* otherwise) { return error != 0 ? std::strerror(error) : otherwise; }

constexpr const char* kEarlyEnd = "unexpected end of file";
constexpr const char* kNotWritten = "write failed";

// Why a name cannot be a file's name, or null.
const char* NameFault(const std::string& name) {
    if (name.find('\0') != std::string::npos) return "the file name contains a NUL byte";
    if (name.size() > kMaxFileNameLength) return "the file name is longer than 4096 bytes";
    return nullptr;
}

// The name as a message shows it: a NUL as #0, as a script would write it.
std::string Shown(const std::string& name) {
    std::string shown;
    for (char c : name) {
        if (c == '\0') shown += "#0";
        else shown += c;
    }
    return shown;
}

// Temporary files not yet renamed or removed, in slots that a signal handler
// can read (RemovePendingTemporaries): a slot's name is whole before its flag
// is set. Removed at exit too, so that a program that ends in the middle of a
// write leaves none behind. The stop signals are held back while a temporary
// file is made and named here, and while it is renamed and forgotten, so that
// no file exists that the handler does not know of.
constexpr int kTemporarySlots = 16;

struct TemporarySlot {
    std::atomic<bool> Used{false};
    char Name[kMaxFileNameLength + 16];
};
TemporarySlot temporarySlots[kTemporarySlots];
static_assert(std::atomic<bool>::is_always_lock_free);

class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

void RemoveTemporariesAtExit() {
    static const bool registered = [] { return std::atexit(RemovePendingTemporaries) == 0; }();
    (void)registered;
}

// Makes the temporary file from the pattern in name and names it in a slot;
// the descriptor, or -1 with errno set.
int MakeTemporary(std::string& name) {
    RemoveTemporariesAtExit();
    StopSignalsHeld held;
    TemporarySlot* slot = nullptr;
    for (TemporarySlot& candidate : temporarySlots) {
        if (!candidate.Used.load()) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr || name.size() >= sizeof slot->Name) {
        errno = slot == nullptr ? EMFILE : ENAMETOOLONG;
        return -1;
    }
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return -1;
    std::memcpy(slot->Name, name.c_str(), name.size() + 1);
    slot->Used.store(true);
    return fd;
}

// Forgets the temporary file, after running done (a rename or a removal) with
// the stop signals held back; its result.
int ForgetTemporary(std::string& name, int (*done)(const char*, const char*), const char* target) {
    if (name.empty()) return 0;
    StopSignalsHeld held;
    const int result = done(name.c_str(), target);
    const int error = errno;
    if (result == 0 || done != ::rename) {
        for (TemporarySlot& slot : temporarySlots) {
            if (slot.Used.load() && name == slot.Name) slot.Used.store(false);
        }
        name.clear();
    }
    errno = error;
    return result;
}

int Unlink(const char* name, const char*) { return ::unlink(name); }

// The file a write to name reaches, as open() would follow it: symbolic links
// are followed one by one, a link's relative target taken from the link's
// folder, up to the system's own limit of 40 links. A dangling link's end is
// the missing file it names. 0, or the error open() would give (ELOOP).
constexpr int kMaxLinksFollowed = 40;

int FollowLinks(const std::string& name, std::string& end) {
    std::string path = name;
    for (int links = 0;; ++links) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;  // a missing file ends the chain too
        if (links == kMaxLinksFollowed) return ELOOP;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        if (static_cast<size_t>(length) >= target.size()) return ENAMETOOLONG;  // changed under us
        target.resize(static_cast<size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
        if (path.size() > kMaxFileNameLength) return ENAMETOOLONG;
    }
    end = path;
    return 0;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void RemovePendingTemporaries() {
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.Used.load()) ::unlink(slot.Name);
    }
}

void EndWithIoError(const std::string& what, const std::string& fileName, const std::string& reason) {
    ReportIoError(what, fileName, reason);
    WriteLocatedLine("error", what + " \"" + fileName + "\": " + reason, DefaultReportPosition());
    StopProgram(kIoErrorStatus);
}

//----------------------------------------------------------------------------------
// InputFile
//----------------------------------------------------------------------------------

InputFile::InputFile(std::string name) : name_(std::move(name)), file_(nullptr) {
    if (const char* fault = NameFault(name_)) EndWithIoError("cannot open", Shown(name_), fault);
    errno = 0;
    file_ = std::fopen(name_.c_str(), "rb");
    if (!file_) Failed("cannot open", errno);
}

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

void InputFile::Failed(const char* what, int error) {
    std::string reason = Reason(error, kEarlyEnd);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    EndWithIoError(what, name_, reason);
}

int64_t InputFile::Size() {
    struct stat info;
    if (fstat(fileno(file_), &info) != 0) Failed("cannot read", errno);
    if (S_ISDIR(info.st_mode)) Failed("cannot read", EISDIR);
    return static_cast<int64_t>(info.st_size);
}

void InputFile::ReadAt(int64_t position, uint8_t* data, size_t size) {
    errno = 0;
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) Failed("cannot read", errno);
    Read(data, size);
}

void InputFile::Read(uint8_t* data, size_t size) {
    errno = 0;
    if (std::fread(data, 1, size, file_) != size) Failed("cannot read", std::ferror(file_) ? errno : 0);
}

int InputFile::GetByte() {
    errno = 0;
    const int c = std::getc(file_);
    if (c == EOF && std::ferror(file_)) Failed("cannot read", errno);
    return c == EOF ? -1 : c;
}

//----------------------------------------------------------------------------------
// OutputFile
//----------------------------------------------------------------------------------

OutputFile::OutputFile(std::string name, Mode mode) : name_(std::move(name)), file_(nullptr) {
    const char* what = mode == kAppend ? "cannot open for appending" : "cannot create";
    if (const char* fault = NameFault(name_)) EndWithIoError(what, Shown(name_), fault);

    // A symbolic link stays a link: the file it points to is replaced, or made
    // when it is missing, as a plain open would; a link loop is refused.
    if (const int error = FollowLinks(name_, target_)) Failed(what, error);
    struct stat info;
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    bool inPlace = exists && !S_ISREG(info.st_mode);
    if (!inPlace && exists && ::access(target_.c_str(), W_OK) != 0) Failed(what, errno);
    if (!inPlace) {
        const std::size_t slash = target_.rfind('/');
        temporary_ = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + ".qn-XXXXXX";
        const int fd = MakeTemporary(temporary_);
        if (fd < 0) {
            const int error = errno;
            temporary_.clear();
            // A writable file in a folder that is not: written in place as before.
            if (!exists || (error != EACCES && error != EROFS && error != EPERM)) Failed(what, error);
            inPlace = true;
        } else {
            if (::fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode()) != 0 ||
                !(file_ = ::fdopen(fd, "wb"))) {
                const int error = errno;
                ::close(fd);
                Failed(what, error);
            }
        }
    }
    if (inPlace) {
        errno = 0;
        file_ = std::fopen(name_.c_str(), mode == kAppend ? "ab" : "wb");
        if (!file_) Failed(what, errno);
        return;
    }
    if (mode == kAppend && exists) {
        std::FILE* old = std::fopen(target_.c_str(), "rb");
        if (!old) Failed(what, errno);
        uint8_t buffer[65536];
        for (;;) {
            errno = 0;
            const size_t n = std::fread(buffer, 1, sizeof buffer, old);
            if (n == 0) {
                const int error = std::ferror(old) ? errno : 0;
                std::fclose(old);
                if (error != 0) Failed(what, error);
                break;
            }
            errno = 0;
            if (std::fwrite(buffer, 1, n, file_) != n) {
                const int error = errno;
                std::fclose(old);
                Failed("cannot write", error);
            }
        }
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    ForgetTemporary(temporary_, Unlink, nullptr);
}

void OutputFile::Failed(const char* what, int error) {
    std::string reason = Reason(error, kNotWritten);
    Discard();
    EndWithIoError(what, name_, reason);
}

void OutputFile::Write(const uint8_t* data, size_t size) {
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) Failed("cannot write", errno);
}

ByteSink OutputFile::Sink() {
    return [this](const uint8_t* data, size_t size) { Write(data, size); };
}

void OutputFile::Close() {
    errno = 0;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) Failed("cannot write", errno);
    if (temporary_.empty()) return;
    if (ForgetTemporary(temporary_, ::rename, target_.c_str()) != 0) Failed("cannot write", errno);
}

} // namespace qn

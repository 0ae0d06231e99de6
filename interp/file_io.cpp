#include "interp/file_io.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include <sys/stat.h>

#include "interp/interp.h"

namespace qn {

namespace {

// A failure without an error code: a read that met the end of the file, or a
// write the C library refused without saying why.
std::string Reason(int error, const char* otherwise) { return error != 0 ? std::strerror(error) : otherwise; }

constexpr const char* kEarlyEnd = "unexpected end of file";
constexpr const char* kNotWritten = "write failed";

} // namespace

void EndWithIoError(const std::string& what, const std::string& fileName, const std::string& reason) {
    std::cout << "Run-time I/O error: " << what << " \"" << fileName << "\": " << reason << '\n';
    StopProgram(kIoErrorStatus);
}

//----------------------------------------------------------------------------------
// InputFile
//----------------------------------------------------------------------------------

InputFile::InputFile(std::string name) : name_(std::move(name)), file_(nullptr) {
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
    errno = 0;
    file_ = std::fopen(name_.c_str(), mode == kAppend ? "ab" : "wb");
    if (!file_) Failed(mode == kAppend ? "cannot open for appending" : "cannot create", errno);
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

void OutputFile::Failed(const char* what, int error) {
    std::string reason = Reason(error, kNotWritten);
    if (file_) std::fclose(file_);
    file_ = nullptr;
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
    if (std::fclose(file) != 0) {
        const int error = errno;
        EndWithIoError("cannot write", name_, Reason(error, kNotWritten));
    }
}

} // namespace qn

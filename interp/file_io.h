// The files of the file commands. Opening, reading, creating and writing either
// succeed or end the program with a run-time I/O error: one line naming the
// file and the reason, then the normal shut-down path with kIoErrorStatus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/byte_sink.h"

namespace qn {

// File names longer than this, or holding a NUL byte (which would end the name
// early and name another file), are refused as files that cannot be opened.
constexpr std::size_t kMaxFileNameLength = 4096;

// The run-time I/O error (base/io_error.h), with the script's located line on
// standard error: the statement that used the file.
[[noreturn]] void EndWithIoError(const std::string& what, const std::string& fileName, const std::string& reason);

// Removes the temporary files of the writes under way (OutputFile), leaving
// their targets as they were. Async-signal-safe: for a handler that ends the
// program at once.
void RemovePendingTemporaries();

// A file opened for reading in binary; closed by the destructor.
class InputFile {
public:
    explicit InputFile(std::string name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Name() const { return name_; }
    int64_t Size();                                          // length in bytes
    void ReadAt(int64_t position, uint8_t* data, size_t size); // exactly size bytes from position
    void Read(uint8_t* data, size_t size);                   // exactly size bytes from the current place
    int GetByte();                                           // next byte, or -1 at the end of the file

private:
    [[noreturn]] void Failed(const char* what, int error);
    std::string name_;
    std::FILE* file_;
};

// A file created (replacing an existing one) or opened for appending, binary.
// The bytes go to a temporary file in the target's folder (for appending, a
// copy of the existing file), which Close renames over the target once it is
// complete; on any failure the temporary file is removed and the target stays
// as it was. Targets that are not regular files (devices, pipes) are written
// in place.
class OutputFile {
public:
    enum Mode { kCreate, kAppend };
    OutputFile(std::string name, Mode mode);
    ~OutputFile();                                           // without Close: removes the temporary file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const uint8_t* data, size_t size);
    ByteSink Sink();                                         // writes through Write
    void Close();                                            // flushes and closes; a failure ends the program

private:
    [[noreturn]] void Failed(const char* what, int error);
    void Discard();                                          // closes and removes the temporary file
    std::string name_;
    std::string target_;                                     // the file renamed over (symbolic links followed)
    std::string temporary_;                                  // empty when writing in place
    std::FILE* file_;
};

} // namespace qn

// Puts a block of memory back as it was, copying only the parts written since.
// The block is kept read-only; the first write to each 64 KiB part faults, the
// fault handler marks the part and opens it for writing, and Restore() copies
// the marked parts back from a saved copy and closes them again. The engine's
// large tables are some 30 MB and most inputs write none of them, so this costs
// a fuzz target almost nothing where a whole copy per input took half its time.
//
// Every write from this process's code is seen, on any thread. A system call
// that writes into the block (read(2) straight into it) would fail with EFAULT
// instead; the engine reads files into buffers of their own, never into its
// tables. SelfCheck() proves the mechanism at start-up.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace qn::fuzz {

class WriteWatch {
public:
    // Watches [start, start + bytes): start must be page-aligned. Takes the
    // saved copy from the block as it is now. One watch per process.
    WriteWatch(void* start, size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (reinterpret_cast<uintptr_t>(start) % page != 0 || kPart % page != 0) Fail("the block is not page-aligned");
        start_ = static_cast<unsigned char*>(start);
        bytes_ = bytes;
        length_ = (bytes + page - 1) / page * page;
        parts_ = (length_ + kPart - 1) / kPart;
        saved_.reset(new unsigned char[bytes]);
        std::memcpy(saved_.get(), start_, bytes);
        written_.reset(new std::atomic<bool>[parts_]);
        for (size_t i = 0; i < parts_; ++i) written_[i].store(false);
        current = this;
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &previous_) != 0) Fail("cannot install the fault handler");
        Protect(0, parts_);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Copies back the parts written since the last restore (or the start) and
    // makes them read-only again. Returns how many parts it copied.
    size_t Restore() {
        size_t copied = 0;
        for (size_t i = 0; i < parts_; ++i) {
            if (!written_[i].load(std::memory_order_acquire)) continue;
            const size_t from = i * kPart;
            const size_t to = std::min(from + kPart, bytes_);
            std::memcpy(start_ + from, saved_.get() + from, to - from);
            written_[i].store(false, std::memory_order_relaxed);
            Protect(i, i + 1);
            ++copied;
        }
        return copied;
    }

    // A write and a restore through the watch must give back the saved byte
    // and mark exactly one part; anything else means the faults are not seen
    // (another handler took them, or the system does not deliver them).
    void SelfCheck() {
        volatile unsigned char* byte = start_ + bytes_ / 2;
        const unsigned char was = *byte;
        *byte = static_cast<unsigned char>(was + 1);
        if (Restore() != 1 || *byte != was) Fail("a write to the watched block was not seen");
    }

private:
    static constexpr size_t kPart = size_t{64} << 10;

    static void OnFault(int signal, siginfo_t* info, void* context) {
        WriteWatch* self = current;
        const auto* address = static_cast<unsigned char*>(info->si_addr);
        if (self != nullptr && address >= self->start_ && address < self->start_ + self->length_) {
            const size_t part = static_cast<size_t>(address - self->start_) / kPart;
            // Marked before it opens: Restore() never sees an open part unmarked.
            self->written_[part].store(true, std::memory_order_release);
            unsigned char* from = self->start_ + part * kPart;
            const size_t length = std::min(kPart, self->length_ - part * kPart);
            if (mprotect(from, length, PROT_READ | PROT_WRITE) == 0) return;
        }
        // Not ours: the handler that was there before (the sanitizer's report).
        if (self != nullptr && (self->previous_.sa_flags & SA_SIGINFO) && self->previous_.sa_sigaction != nullptr) {
            self->previous_.sa_sigaction(signal, info, context);
            return;
        }
        if (self != nullptr && self->previous_.sa_handler != SIG_DFL && self->previous_.sa_handler != SIG_IGN) {
            self->previous_.sa_handler(signal);
            return;
        }
        std::signal(SIGSEGV, SIG_DFL);   // the fault repeats and ends the process
    }

    void Protect(size_t first, size_t last) {
        const size_t from = first * kPart;
        const size_t to = std::min(last * kPart, length_);
        if (mprotect(start_ + from, to - from, PROT_READ) != 0) Fail("cannot make the block read-only");
    }

    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "fuzz: write watch: %s\n", why);
        std::abort();
    }

    static inline WriteWatch* current = nullptr;
    unsigned char* start_ = nullptr;
    size_t bytes_ = 0;
    size_t length_ = 0;
    size_t parts_ = 0;
    std::unique_ptr<unsigned char[]> saved_;
    std::unique_ptr<std::atomic<bool>[]> written_;
    struct sigaction previous_ {};
};

} // namespace qn::fuzz

// The fake window platform: records what the viewer hands the window.
#include "glviewer/fake_window.h"

#include <cstdlib>

namespace qn {

namespace test {

// A function-local static, so every test in the process shares one FakeWindow, built on the first
// call.
FakeWindow& Fake() {
    static FakeWindow fake;
    return fake;
}

// Assigning a fresh FakeWindow returns every counter, flag, list and clock reading to its member
// default before a test.
void ResetFakeWindow() { Fake() = FakeWindow{}; }

} // namespace test

void WindowSetEndHandlers(WindowEndHandler, WindowEndHandler) {}

// Always refuses, so code asking for a display gets false with this reason.
bool WindowDisplayAvailable(int, char**, std::string& reason) {
    reason = "no display in the unit tests";
    return false;
}

void WindowOpen(int&, char**, const WindowPlacement&) { test::Fake().Opened = true; }

void WindowRun(const WindowHandlers&) { std::abort(); }  // no event loop without a window

// Copies width times height pixels, multiplied as size_t so the product cannot overflow int32; a
// zero side copies nothing.
void WindowPresent(const uint32_t* pixels, int32_t width, int32_t height) {
    test::FakeWindow& fake = test::Fake();
    ++fake.Presents;
    fake.Shown.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    fake.ShownWidth = width;
    fake.ShownHeight = height;
}

void WindowSetTitle(const std::string& title) { test::Fake().Titles.push_back(title); }

void WindowToggleFullScreen() { ++test::Fake().FullScreenToggles; }

// Counts every call, but writes pointer only when PointerKnown is set; otherwise the caller's
// state stays as it was.
bool WindowDropInput(PointerState& pointer) {
    test::FakeWindow& fake = test::Fake();
    ++fake.Drops;
    if (fake.PointerKnown) pointer = fake.Pointer;
    return fake.PointerKnown;
}

double WindowSeconds() { return test::Fake().Now; }

} // namespace qn

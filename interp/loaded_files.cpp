// The names of the files the world was loaded from.
#include "interp/loaded_files.h"

namespace qn {

namespace {

// An empty name means nothing of that kind is loaded; LoadedFileLines then leaves its line out.
struct LoadedFiles {
    std::string Heights;
    std::string Colors;
};

// One record for the program, empty at start and shared by every Note and Forget call.
LoadedFiles loaded;

} // namespace

void NoteLoadedHeights(const std::string& name) { loaded.Heights = name; }
void NoteLoadedColors(const std::string& name) { loaded.Colors = name; }
void ForgetLoadedColors() { loaded.Colors.clear(); }
// Both names are emptied in one assignment.
void ForgetLoadedFiles() { loaded = LoadedFiles{}; }

std::vector<std::string> LoadedFileLines() {
    std::vector<std::string> lines;
    if (!loaded.Heights.empty()) lines.push_back("heights: " + loaded.Heights);
    if (!loaded.Colors.empty()) lines.push_back("colours: " + loaded.Colors);
    return lines;
}

} // namespace qn

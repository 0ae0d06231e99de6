// The files the world was last loaded from (a height map, ground colours), as
// the viewers' F1 overlays name them.
#pragma once

#include <string>
#include <vector>

namespace qn {

void NoteLoadedHeights(const std::string& name);
void NoteLoadedColors(const std::string& name);
void ForgetLoadedColors();      // the ground is back on the colour table
void ForgetLoadedFiles();       // the interpreter's reset: the world is synthesised again

// "heights: NAME" and "colours: NAME", those that are loaded; none at start.
std::vector<std::string> LoadedFileLines();

} // namespace qn

// New files under the first free number of a name template, as the viewers'
// screenshots and recorded flights are named.
#pragma once

#include <string>

namespace qn {

// The file name of number n: "<prefix>-0001<extension>" for 1.
std::string NumberedName(const std::string& prefix, int n, const std::string& extension);

// Creates "<folder>/<prefix>-NNNN<extension>" for writing, NNNN the first
// number from 0001 on whose file does not exist; a file is created only where
// none is (O_EXCL), so no file is ever replaced, also with two programs in one
// folder. An empty folder is the current one. Returns the open descriptor and
// sets `path` (absolute), or returns -1 with `problem` set.
int CreateNumberedFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                       std::string& path, std::string& problem);

} // namespace qn

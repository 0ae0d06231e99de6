// The help option answered in one place: recognising it and writing the program's usage text.
#include "shell/help.h"

#include <iostream>

namespace qn {

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool AnswerHelp(bool asked, std::string_view usage) {
    if (asked) std::cout << usage;
    return asked;
}

bool AnswerHelp(int argc, char** argv, std::string_view usage) {
    return AnswerHelp(argc == 2 && IsHelpOption(argv[1]), usage);
}

} // namespace qn

// nolixsc: the command line of the service manager (see platform/scm/ScmCommand.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/scm/ScmCommand.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int result = scm::RunScmCommand(arguments, std::cout);
    std::cout.flush();
    return result;
}

/*
 * Program entry: hands the command line to CtrlApp::Run and returns its exit code.
 */
#include "control/CtrlApp.h"

int main(int argc, char** argv) {
    return CtrlApp::Run(argc, argv);
}

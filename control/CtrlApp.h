// The control program: command line, application object, controller and window.
#pragma once

class CtrlApp {
  public:
    // Runs nolixctrl to its end; the exit code (2 for a bad command line).
    static int Run(int argc, char** argv);
};

// The control program: command line, application object, controller and window.
#pragma once

class CtrlController;

class CtrlApp {
  public:
    // Runs nolixctrl to its end; the exit code (2 for a bad command line).
    static int Run(int argc, char** argv);
    // Runs the event loop of a started window until the user ends the program, then drops the work
    // not yet started. A job still under way (a read from a gateway that does not answer, a service
    // command) is not waited for: the process ends at once with the event loop's code, as nothing is
    // left to write and nothing that job uses may be destroyed under it. Otherwise returns that code.
    static int RunUntilExit(CtrlController& controller);
};

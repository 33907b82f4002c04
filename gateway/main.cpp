// The gateway program nolix: the service, its installer and its parameter-file writer in one.
#include "gateway/ServiceShell.h"

int main(int argc, char** argv) {
    return NolixMain(argc, argv);
}

#include "client/foundation/shell/startup.h"

// The areas fill the shell's dispatch table here (client/foundation/shell/
// dispatch.h) before the windows are made.

int main(int argc, char **argv)
{
    return shell::runClient(argc, argv);
}

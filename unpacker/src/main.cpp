// Vondrel: unpacks .pkg game packages.
#include "command_line.h"
#include "interrupt_cleanup.h"

int main(int argc, char** argv)
{
    vondrel::install_interrupt_cleanup();
    return vondrel::run_command_line(argc, argv);
}

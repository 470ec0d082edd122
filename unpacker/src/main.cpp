// Vondrel: unpacks .pkg game packages.
#include "command_line.h"

int main(int argc, char** argv)
{
    return vondrel::run_command_line(argc, argv);
}

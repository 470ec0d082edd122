// Vondrel: unpacks .pkg game packages.
#include "app/host/host_console_owner.h"
#include "app/program_start.h"
#include "vondrel/host_text.h"
#include "vondrel/interruption.h"

int main(int argc, char** argv)
{
    // Handlers go in before any work, so an interrupt during the run removes the file being
    // written.
    vondrel::api::install_interrupt_cleanup();
    int status = vondrel::run_program(argc, vondrel::api::arguments_from_host(argc, argv));
    // Whether to wait for a key depends on the console's process count and the status, which is
    // returned unchanged either way.
    if (vondrel::should_hold_console(vondrel::processes_sharing_console(), status))
        vondrel::wait_for_key_at_console("Press any key to close this window.");
    return status;
}

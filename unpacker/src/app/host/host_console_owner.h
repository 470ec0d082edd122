// Whether the program's console is its own, and holding it open until a key is pressed.
#pragma once

namespace vondrel {

// How many processes share the program's console: 1 when it was made for this program alone
// and closes when it ends; 0 when there is none, and on hosts where a console is never made for
// a program.
unsigned long processes_sharing_console();

// Shows `prompt` on the console and waits until a key is pressed there.
void wait_for_key_at_console(const char* prompt);

}  // namespace vondrel

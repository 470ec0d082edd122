// Only for pack_command.cpp, which still takes print_error_line from here: the line lives in
// app/failure_lines.h, and this file goes once pack_command.cpp includes that instead.
#pragma once

#include "app/failure_lines.h"

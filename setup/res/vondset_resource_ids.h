/* Resource numbers shared by the resource script and the window code. */
#pragma once

#define IDI_VONDSET 1

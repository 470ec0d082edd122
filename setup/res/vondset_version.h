/* Vondset's version, in the numeric form and in the form its version strings show. */
#pragma once

#define VONDSET_VERSION_NUMBERS 1, 0, 0, 6
#define VONDSET_VERSION_TEXT "1.00.0006"

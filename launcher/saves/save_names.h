// How the host stores the folder and file names of a save: Windows drops a name's trailing
// dots and spaces and refuses its device names, and its file systems take two names that
// differ only in letter case for one. The import checks every name this way on every host, so
// that a save that lands here lands the same on Windows.
#pragma once

namespace gm3::launcher {

// The name a save's folder or file takes on the host: without its trailing dots and spaces,
// on every host alike (the game's card, which refuses names ending so, reaches it under that
// name; out holds 40 bytes). False when nothing is left of it, it does not fit, or it is one of
// Windows' device names (CON, NUL, COM1, ... before the first dot, in any case).
bool stored_save_name(const char* name, char* out);

// Two stored names (UTF-8) that the host's file system takes for one. On Windows the system
// compares them as its file systems do (its ordinal comparison with case ignored); elsewhere
// each UTF-16 unit goes through Unicode's simple uppercase mapping of the Basic Multilingual
// Plane (name_case_table.inc), the comparison Windows makes. A name that does not convert (no
// valid UTF-8, or longer than any stored name) is the same only as the very same bytes.
bool same_stored_name(const char* a, const char* b);

}  // namespace gm3::launcher

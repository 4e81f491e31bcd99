#pragma once

// Hands back what a program that sits hidden for hours holds in memory without using it: the free lists
// of malloc, and the pages of mapped files that no other process maps. The kernel pages out only files
// that the user owns or may write: for an ordinary user, the program's own code in ~/.local/bin, not the
// system's libraries. Those pages come back from the file when next touched. Nothing changes what the
// program reads.

namespace brondal::platform {

void trim_working_set();

}  // namespace brondal::platform

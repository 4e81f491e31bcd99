#pragma once

// Hands back what a program that sits hidden for hours holds in memory without using it: the free lists
// of malloc, and the pages of mapped files (its own code and that of its libraries) that no other process
// maps. Those come back from the file when next touched. Nothing changes what the program reads.

namespace brondal::platform {

void trim_working_set();

}  // namespace brondal::platform

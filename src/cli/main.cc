#include "cli/app.h"

// SIGPIPE keeps its default disposition: a write to a closed pipe
// (`getblock ... | head`) ends the program quietly, as Unix tools do;
// libcurl guards its own sockets.
int main(int argc, char** argv) { return tovrenna::run(argc, argv); }

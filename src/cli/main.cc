#include "cli/app.h"

int main(int argc, char** argv) { return tovrenna::run(argc, argv); }

// The strivora executable: a thin main over the host library.
#include "host/cli.h"

int main(int argc, char** argv) { return strivora::host::runCli(argc, argv); }

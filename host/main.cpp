// The strivora executable: a thin main over the host library.
#include "host/cli.h"
#include "host/standard_descriptors.h"

int main(int argc, char** argv) {
  // Before anything opens a descriptor that could take one of their numbers.
  if (!strivora::host::openClosedStandardDescriptors()) return 1;
  return strivora::host::runCli(argc, argv);
}

// Standard input, output and error as the program expects to find them. A
// process started with one of them closed would otherwise hand that number
// to the first descriptor it opens (a pipe of its own, a store file), and
// then read its own pipe as "standard input" or print into a file.
//
// Call first thing in main, before any descriptor is opened; not thread-safe.
#pragma once

namespace strivora::host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False when
// one could not be opened: the process must then end without writing.
bool openClosedStandardDescriptors();

}  // namespace strivora::host

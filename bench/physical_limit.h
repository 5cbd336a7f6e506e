// The physical limit of the store's file work: the same bytes our store
// writes or reads, with the same system calls and syncs and nothing else
// (no JSON, no maps, no answers). Aborts on any failure. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace strivora::bench {

// What an atomic replace costs: create a temporary file beside `path`, write
// `bytes`, fsync, close, rename over `path`, fsync the folder.
void atomicReplace(const std::filesystem::path& path, std::string_view bytes);

// A file's bytes, in a buffer that was never initialised before the read.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

// What reading a whole file costs: open, fstat, read into a buffer of the
// file's size, close.
FileBytes readWhole(const std::filesystem::path& path);

}  // namespace strivora::bench

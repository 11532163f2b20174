#pragma once
// Raw file descriptors: pipes, duplicates and redirection of the standard streams, and plain
// reads and writes that resume after signals. Every descriptor made here is close-on-exec;
// only a descriptor put in place with `replace_descriptor` is inherited by children.

#include <cstddef>
#include <filesystem>

namespace varnel::platform {

// True when `descriptor` names an open file.
bool descriptor_is_open(int descriptor);
// A close-on-exec duplicate, or -1.
int duplicate_descriptor(int descriptor);
// Makes `target` a duplicate of `source` (the old `target` is closed). False on failure.
bool replace_descriptor(int target, int source);
void close_descriptor(int descriptor);

// A pipe with close-on-exec ends whose buffer is asked to hold `capacity` bytes (the system
// may keep its own size). False on failure; the ends are -1 then.
bool create_pipe(int& read_end, int& write_end, std::size_t capacity);

// The null device, for reading or for writing; -1 on failure.
int open_null_device(bool for_writing);
// Opens (creating when missing) a file for appending, never truncating it; -1 on failure.
int open_for_append(const std::filesystem::path& path);

// Up to `size` bytes; 0 at the end of the data, -1 on an error.
long read_some(int descriptor, void* buffer, std::size_t size);
// Waits until `descriptor` can be read (or its writers are gone); false on an error.
bool wait_readable(int descriptor);
// How many bytes a pipe holds that nobody has read yet; -1 when the system cannot tell.
long unread_bytes(int descriptor);
// Writes everything; false on an error.
bool write_all(int descriptor, const void* data, std::size_t size);

}  // namespace varnel::platform

// The reply buffer a handler passes to a library call: zeroed, owned, freed on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

using ReplyBuffer = std::unique_ptr<uint8_t[]>;

// A zeroed buffer of `size` bytes, or an empty pointer when memory is short.
inline ReplyBuffer allocReplyBuffer(size_t size) { return ReplyBuffer(new (std::nothrow) uint8_t[size]()); }

// Memory from malloc/calloc/realloc owned by a unique_ptr (for buffers that grow).
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

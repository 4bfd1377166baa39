// Preloaded into a program to count its heap allocations. At exit the
// count is written to the file named by ALLOC_COUNT_FILE.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// These are glibc's own allocator entry points. The wrappers below must call them, since calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
// Counts calls, not live blocks: a failed call adds one too, and free takes nothing off.
unsigned long allocations = 0;
}

extern "C" void* malloc(size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* old, size_t size) {
    ++allocations;
    return __libc_realloc(old, size);
}

extern "C" void* memalign(size_t alignment, size_t size) {
    ++allocations;
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) {
    ++allocations;
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, size_t alignment, size_t size) {
    ++allocations;
    *result = __libc_memalign(alignment, size);
    return *result != nullptr ? 0 : 12;  // ENOMEM
}

// Runs after main returns or exit() is called, but not after _exit or a fatal signal.
__attribute__((destructor)) static void report_allocations() {
    const char* path = getenv("ALLOC_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    // A 64-bit count has at most 20 digits, so with newline and terminator it needs 22 bytes.
    char text[32];
    const int length = snprintf(text, sizeof text, "%lu\n", allocations);
    // O_TRUNC makes a later process with the same path replace the count, not add to it.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(length)) < 0) {
            // nothing to report it to
        }
        close(fd);
    }
}

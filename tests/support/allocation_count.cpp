// The allocation counter of allocation_count.h.
#include "allocation_count.h"

#include <cstdlib>
#include <new>

// Counts heap allocations between Start and Stop by replacing operator new and intercepting
// malloc, calloc and realloc. The __wrap_ and __real_ names follow the linker's --wrap option,
// which sends calls for malloc to __wrap_malloc and lets __real_malloc reach the allocator.
// Releasing memory is not counted.
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __real_realloc(void* p, std::size_t size);

namespace {

// Volatile: the compiler knows that malloc reads no program data and would otherwise move
// the switching of the count across an inlined call.
volatile bool counting = false;
volatile int allocations = 0;

void Count() {
    if (counting) {
        allocations = allocations + 1;
    }
}

void* Counted(std::size_t size) {
    Count();
    // Calls the real malloc because Count has already run; the wrapped one would count the same
    // allocation twice. Size 0 becomes 1, so null can only mean failure.
    void* p = __real_malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

namespace allocation_count {

void Start() {
    allocations = 0;
    counting = true;
}

int Stop() {
    counting = false;
    return allocations;
}

}  // namespace allocation_count

void* operator new(std::size_t size) {
    return Counted(size);
}
void* operator new[](std::size_t size) {
    return Counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    // Delegates without counting, since the scalar form counts already.
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

extern "C" {
void* __wrap_malloc(std::size_t size) {
    Count();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    Count();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
    Count();
    return __real_realloc(p, size);
}
}

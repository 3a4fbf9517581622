// Counts every heap allocation a test program makes: operator new is replaced and malloc,
// calloc and realloc are wrapped by the linker (link the epd_allocation_count library).
#pragma once

namespace allocation_count {

void Start();
// The allocations since Start.
int Stop();

// The allocations made while body runs.
template <typename Body>
int During(Body body) {
    Start();
    body();
    return Stop();
}

}  // namespace allocation_count

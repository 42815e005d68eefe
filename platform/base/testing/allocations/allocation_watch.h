#pragma once
// For tests: counts the heap allocations that chosen threads make while a watch is open (malloc and its
// relatives, and so every operator new and pool block). Only one watch is open at a time. Builds whose
// sanitizers own malloc cannot watch: Available() is false there and a watch counts nothing.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <thread>

namespace base_testing {

class AllocationWatch {
public:
    static bool Available();

    explicit AllocationWatch(std::initializer_list<std::thread::id> threads);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Allocations seen so far.
    size_t Count() const;
    // The call stacks of the first 64, each once with its count and first size, for a failure message.
    std::string Where() const;
};

} // namespace base_testing

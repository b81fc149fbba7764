#include "zolt/code_pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

struct Segment {
    std::uintptr_t address;  // of the function
    std::uintptr_t low = 0, high = 0;
};

int findSegment(dl_phdr_info* object, std::size_t, void* data)
{
    auto* s = static_cast<Segment*>(data);
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = object->dlpi_phdr[i];
        // Only a segment that is never written: dropping its pages loses nothing.
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_X) || (p.p_flags & PF_W)) continue;
        const std::uintptr_t low = object->dlpi_addr + p.p_vaddr, high = low + p.p_memsz;
        if (s->address >= low && s->address < high) {
            s->low = low;
            s->high = high;
            return 1;
        }
    }
    return 0;
}

}  // namespace

bool releaseCodePagesOf(const void* function)
{
    Segment s{reinterpret_cast<std::uintptr_t>(function)};
    if (dl_iterate_phdr(findSegment, &s) == 0) return false;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    // Whole pages inside the segment: a page it shares with its writable neighbour stays.
    const std::uintptr_t mask = std::uintptr_t(page) - 1;
    const std::uintptr_t low = (s.low + mask) & ~mask, high = s.high & ~mask;
    if (high <= low) return false;
    // On a private file mapping never written, MADV_DONTNEED only unmaps: the next run of the
    // code faults its pages in again from the page cache.
    return madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED) == 0;
}

/*
 * Carries one error message per job between processes through anonymous shared memory.
 * prepareJobErrors must run before the fork, or the two sides would not share the mapping; the job
 * then chooses its slot and notes an error, which takeJobError reads and clears.
 */
#include "zolt/job_errors.h"

#include <sys/mman.h>

#include <cstring>

namespace {

constexpr std::size_t slotBytes = 512;

char* shared = nullptr;
std::size_t slotCount = 0;
char* own = nullptr;  // the job's slot, in the job's process

}  // namespace

void prepareJobErrors(std::size_t slots)
{
    if (shared != nullptr || slots == 0) return;
    void* memory = mmap(nullptr, slots * slotBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    shared = static_cast<char*>(memory);
    slotCount = slots;
}

void useJobErrorSlot(std::size_t slot)
{
    own = shared != nullptr && slot < slotCount ? shared + slot * slotBytes : nullptr;
    if (own) own[0] = '\0';
}

void noteJobError(const std::string& message)
{
    // The first message stays; later ones are ignored.
    if (own == nullptr || own[0] != '\0') return;
    // Longer messages are cut to 511 bytes, leaving one for the terminator.
    std::size_t n = message.size() < slotBytes - 1 ? message.size() : slotBytes - 1;
    std::memcpy(own, message.data(), n);
    own[n] = '\0';
}

std::string takeJobError(std::size_t slot)
{
    if (shared == nullptr || slot >= slotCount) return std::string();
    char* s = shared + slot * slotBytes;
    std::string message(s, strnlen(s, slotBytes));
    s[0] = '\0';
    return message;
}

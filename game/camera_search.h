#pragma once
// The camera searches of the guest-memory probes: the basis search keeps the RAM words that hold
// one of the camera matrix's nine rotation numbers while the camera turns; an angle search
// keeps the words whose change (or value) follows the camera's yaw or pitch change by a steady
// factor. Each narrows its list frame by frame and points the runtime's write watch at what is
// left once it is small.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex {
class GuestMemory;
}

namespace varnel::probe {

enum class WordKind : std::uint8_t { float32, int32, int16 };

// RAM from 0x08000000 as one block.
struct RamBlock {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    double read(WordKind kind, std::uint32_t offset) const;
};

class BasisSearch {
public:
    // One frame with the camera's view matrix and yaw change.
    void update(const RamBlock& ram, quorvex::GuestMemory& memory, const float (&view)[16],
                float yaw_change);

private:
    struct Entry {
        std::uint32_t offset;
        std::uint8_t element;
        std::uint8_t misses;
    };
    std::vector<Entry> entries;
    bool started = false;
    bool announced = false;
    bool watch_set = false;
    std::uint64_t frames = 0;
};

class AngleSearch {
public:
    explicit AngleSearch(std::string name) : name(std::move(name)) {}
    void update(const RamBlock& ram, quorvex::GuestMemory& memory, float change);
    void write(std::ostream& out) const;
    std::uint64_t moving() const { return moving_frames; }

private:
    struct Candidate {
        std::uint32_t offset;
        WordKind kind;
        bool rate;
        double factor;
        double value;
        std::uint8_t misses;
    };
    void collect(const RamBlock& ram, float x);
    void narrow(const RamBlock& ram, quorvex::GuestMemory& memory, float x);

    std::string name;
    bool searching = false;
    std::vector<std::uint8_t> snapshot;
    bool has_snapshot = false;
    float x0 = 0;
    std::uint32_t attempt = 0;
    std::uint32_t cooldown = 0;
    bool watch_set = false;
    std::uint64_t moving_frames = 0;
    std::vector<Candidate> candidates;
};

}  // namespace varnel::probe

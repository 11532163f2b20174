#pragma once
// The diagnostic loop's probes of the game's own structures: lines about its heap, request
// allocator, world-streaming manager and file objects when particular guest functions are
// entered, and stops before chosen ones. Each is switched on by its QUORVEX_ variable, read at
// the start of every run; any of them makes the run take the diagnostic loop. Every part of a
// line that reads guest memory is printed only when that memory is mapped.

#include <memory>

namespace quorvex {
class Runtime;
}

namespace varnel::tq {

// The probes, added to one runtime's dispatch probes for this object's lifetime.
class DiagnosticProbes {
public:
    explicit DiagnosticProbes(quorvex::Runtime& runtime);
    ~DiagnosticProbes();
    DiagnosticProbes(const DiagnosticProbes&) = delete;
    DiagnosticProbes& operator=(const DiagnosticProbes&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::tq

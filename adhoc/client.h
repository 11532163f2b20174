#pragma once
// The ad hoc client. The log and tracing switch are static: they work before the client exists
// and from any thread.

#include <string_view>

namespace varnel::adhoc {

class Client {
public:
    // Records the line in the ad hoc log; prints it when print is set or tracing is on.
    static void log(std::string_view line, bool print);
    static bool tracing();
    // Sets the switch and records "[adhoc] tracing on" or "[adhoc] tracing off", printed.
    static void set_tracing(bool on);
};

}  // namespace varnel::adhoc

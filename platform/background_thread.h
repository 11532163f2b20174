#pragma once
// Threads that serve the program in the background.

namespace varnel::platform {

// The calling thread keeps its share of the processor but, woken, never preempts the thread
// that is running.
void run_in_background();

}  // namespace varnel::platform

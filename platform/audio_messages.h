#pragma once
// The system's sound library (ALSA on Linux) prints its own errors, such as a machine without a
// sound card, straight to standard error, eight lines at every start. The program reports the
// outcome itself ("running silent"), so those lines appear only when asked for.

namespace varnel::platform {

// Sends the sound library's messages nowhere, unless `keep` (the diagnostic switch) is set.
// Called before the sound system starts; calling it again changes nothing.
void quiet_audio_library_messages(bool keep);

}  // namespace varnel::platform

// A shared library in the overlay folder that is no overlay library: it lacks both exports.
extern "C" __attribute__((visibility("default"))) int overlay_fixture_answer() { return 42; }

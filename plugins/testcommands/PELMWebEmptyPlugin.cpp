// A plug-in library that registers nothing: the container delivers it, the
// viewer loads it, and the class it was asked for is still unknown.
extern "C" __attribute__((visibility("default"))) int PELMWebEmptyPluginLoaded() { return 1; }

// A library loaded by the tests at run time.
extern "C" __attribute__((visibility("default"))) int PyrTestAdd(int a, int b) { return a + b; }

// A library for the optional function tests: it can be missing, appear, and be counted.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI OptionalProbeAdd(int a, int b) { return a + b; }

// The plug-in's own Win32 resources as the host counts them (resources.cpp).
#pragma once
#include <windows.h>
#include <string>

namespace refhost {
namespace resources {

enum class Kind : int {
  Global, Local, Heap, Virtual, Handle, Find, Notification, View, Key, Gdi, Dc, WindowDc, Icon, Com, TaskMemory,
};
const char* kindText(Kind k);
const char* closer(Kind k);  // the call that gives it back

// Points the module's imports (and what its GetProcAddress finds) at the host's wrappers.
void route(HMODULE module);
// While on, what the plug-in takes is kept for as long as the plug-in: registration's own.
void registering(bool on);
// The host takes over a resource the plug-in made (a bitmap given to REALBuildPictureFromDIB).
void handOver(Kind k, const void* handle);
// What is still held this test, as lines of text; returns the number leaked, adds misuse to errors.
int  report(std::string& text, int& errors);
// Forgets this test's resources (all: registration's too, when the plug-in goes).
void reset(bool all);

}  // namespace resources

// Memory the plug-in frees that still holds a record the host keeps is misuse (host.cpp);
// true when it does.
bool keptRecordFreed(const void* start, size_t size, const char* call);
}  // namespace refhost

#pragma once
// How the service hears its signals: SIGTERM and SIGINT end it, SIGHUP reloads the camera list.
// They are taken by one thread of their own, so the other threads never see them.

namespace ovix {

enum class ServiceSignal { kEnd, kReload };

// Must run before any other thread starts (the threads inherit the blocked signals). Each
// signal is handed to on_signal on the signal thread. Also keeps a sound device from being
// looked for: the service plays nothing (SDL's dummy driver unless one is chosen).
void StartServiceSignals(void (*on_signal)(ServiceSignal signal, void* context), void* context);

// Lets the process open as many files as its hard limit allows: every client is a connection.
void RaiseOpenFileLimit();

}  // namespace ovix

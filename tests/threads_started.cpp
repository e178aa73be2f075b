// SPDX-License-Identifier: MIT
// Linked into the Windows unit tests: as the program exits, it waits until
// every other thread of the process has started.
// Under Wine, a process that ends while one of its threads is still being
// started can die of a segmentation fault in Wine's own code, after its
// tests have passed: the ending process stops that thread with a signal
// before Wine has made the thread ready to take one. GoogleTest on Windows
// starts such a thread, the watcher of a thread's thread-local values, the
// first time a test uses one (SCOPED_TRACE, a failed check), and a test
// that ends a few milliseconds later, on a loaded machine, may end the
// process before that thread has run at all.
// A thread has started when it calls this program's thread-attach
// callback, which the loader calls as the thread's first step in the
// program, after Wine's (and Windows') own setting up of the thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The threads that have started, by id: room for far more than the tests
// start (one watcher a thread).
constexpr int room = 256;
DWORD started[room];
int count = 0;
SRWLOCK lock = SRWLOCK_INIT;

void NTAPI on_thread(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH) return;
  AcquireSRWLockExclusive(&lock);
  if (count < room) started[count++] = GetCurrentThreadId();
  ReleaseSRWLockExclusive(&lock);
}

bool has_started(DWORD thread) {
  AcquireSRWLockShared(&lock);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = started[i] == thread;
  ReleaseSRWLockShared(&lock);
  return found;
}

// A thread of this process, other than the calling one, that has not
// started, or 0 where there is none.
DWORD one_not_started() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "util_test: cannot list the process's threads (error %lu)\n",
                 GetLastError());
    std::_Exit(EXIT_FAILURE);
  }
  const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD waiting = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more && waiting == 0;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self &&
        !has_started(entry.th32ThreadID))
      waiting = entry.th32ThreadID;
  }
  CloseHandle(snapshot);
  return waiting;
}

// Polls for a minute at most; a thread that has not started by then ends
// the program as a failure, naming it.
void wait_for_threads_to_start() {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  DWORD waiting;
  while ((waiting = one_not_started()) != 0) {
    if (GetTickCount64() > deadline) {
      std::fprintf(stderr, "util_test: thread %lu has not started after a minute\n", waiting);
      std::_Exit(EXIT_FAILURE);
    }
    Sleep(1);
  }
}

const int registered = std::atexit(wait_for_threads_to_start);

}  // namespace

// The loader calls the thread callbacks found in the sections .CRT$XLA to
// .CRT$XLZ, in the order of the sections' names, as it calls the C
// runtime's and the thread library's own.
extern "C" __attribute__((used, section(".CRT$XLF"))) const PIMAGE_TLS_CALLBACK quarnel_on_thread =
    on_thread;

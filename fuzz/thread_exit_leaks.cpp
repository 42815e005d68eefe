// glibc keeps a thread's list of thread_local destructors in a node it allocates when the thread first
// touches such a variable, and frees as the thread ends. A leak check that meets one of the driver's kernel
// threads (a pin's pump) as it ends can find that node held by nothing: it is glibc's to free, never ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__cxa_thread_atexit_impl\n"; }

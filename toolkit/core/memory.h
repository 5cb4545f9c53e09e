// The toolkit allocator: every block of the toolkit (and the converter
// window's own strings) comes from app_alloc and goes back through app_free.
// The four entry points call a process-wide hook table that holds either the
// plain set (runtime heap, out of memory ends the process with status 1) or
// the guarded set (header and guard words checked on every call; any fault
// is logged and aborts). Both log to "apperror.txt" in the current folder.
#pragma once

// One slot per entry point; the table is switched by app_mem_debug.
struct Allocator {
  void *(*alloc)(int size);               // new block, NULL for size < 1
  void *(*realloc)(void *ptr, int size);  // resized block; size < 1 frees
  void (*free)(void *ptr);                // NULL is allowed
};

// Largest block the guarded set hands out.
constexpr int MEM_CHECKED_MAX = 0x8000000;

// NULL contract: for a size of at least 1 these never return NULL. Running
// out of memory logs and ends the process (plain set: exit status 1;
// guarded set: abort, also for a size above MEM_CHECKED_MAX or below 0).
// NULL comes back only for a size below 1 (app_realloc then frees ptr).
// Callers that still test a positive-size result for NULL keep the failure
// contracts of their own functions ("0 when memory runs out") sound for a
// program that swaps the allocator, as tests/toolkit_oom does by wrapping
// app_realloc; a caller may rely on a non-NULL result instead.
void *app_alloc(int size);
// app_alloc, the block filled with zeros.
void *app_calloc(int size);
// ptr NULL allocates; the contents up to the smaller size are kept.
void *app_realloc(void *ptr, int size);
// NULL is allowed.
void app_free(void *ptr);

// Bytes handed out so far (the plain set never lowers it); saturates at
// INT32_MAX instead of overflowing.
int app_mem_in_use();
// Non-zero installs the guarded set, zero the plain one; call it before the
// first allocation. Returns its argument.
int app_mem_debug(int flag);
// Checks one guarded block; returns only when it is sound (else logs and
// aborts). NULL returns at once.
void app_mem_check(void *ptr, const char *message);
// User size of a guarded block; NULL gives 0.
int app_mem_length(void *ptr);
// Appends one formatted message to "apperror.txt" (a header first, once per
// process).
void app_mem_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

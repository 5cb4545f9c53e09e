// Handler lists: the toolkit's one callback mechanism. A list is a
// NULL-terminated array of plain functions owned by the record that holds
// it; the empty list is NULL and a list never keeps an array without
// entries. The same function may appear more than once.
//
// Dispatchers call entry 0, 1, 2, ... and read the holder's list field
// again after every call (a handler may append or remove entries, which
// moves the array), going on with the next index of the new array.
#pragma once

// The stored form of every handler. Callers cast to and from the list's
// real signature (window.h and control.h name them).
typedef void (*Handler)(void);

// Entries before the NULL; 0 for NULL.
int handlers_count(Handler *list);
// The grown list (room for count + 2 pointers: the function at the end,
// then NULL); NULL when the allocator fails.
Handler *handlers_append(Handler *list, Handler function);
// Appends function to *list; 1, or 0 when the allocator fails (*list is
// then left as it was).
int handlers_add(Handler **list, Handler function);
// The list without the LAST entry equal to function, later entries moved
// down and the array shrunk by one; NULL when that was the only entry (the
// array is freed); the list unchanged when function is absent or list is
// NULL.
Handler *handlers_remove(Handler *list, Handler function);
// Frees a list; NULL is allowed.
void handlers_free(Handler *list);

// NULL-terminated arrays of strings on the toolkit allocator: count, deep
// copy and release.
#pragma once

// Strings before the NULL; 0 for NULL.
int string_array_count(const char *const *array);
// A new NULL-terminated array of string_copy copies; NULL for NULL or when
// memory runs out (nothing is left allocated then).
char **string_array_copy(const char *const *array);
// Frees the strings and the array; NULL is allowed.
void string_array_free(char **array);

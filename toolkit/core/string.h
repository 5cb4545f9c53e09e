// The toolkit's string duplicate and release, on the toolkit allocator.
// Include it as "toolkit/core/string.h"; the C library's header is <cstring>.
#pragma once

// A new NUL-terminated copy from app_alloc; NULL for NULL or no memory.
char *string_copy(const char *text);
// app_free of a string; NULL is allowed.
void string_free(char *text);

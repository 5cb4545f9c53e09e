// libjpeg's system-dependent memory functions: libjpeg calls these by name,
// and defining them here replaces its own. Small objects come from the
// toolkit allocator, large ones from the runtime heap; there is no backing
// store.
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "toolkit/core/memory.h"

struct backing_store_struct;

extern "C" {

void *jpeg_get_small(j_common_ptr, size_t size) {
  return size > 0 && size <= 0x7FFFFFFF ? app_alloc(int(size)) : nullptr;
}

void jpeg_free_small(j_common_ptr, void *object, size_t) { app_free(object); }

void *jpeg_get_large(j_common_ptr, size_t size) { return std::malloc(size); }

void jpeg_free_large(j_common_ptr, void *object, size_t) { std::free(object); }

// Within the memory limit the reader sets; more would need the backing
// store, which fails the read.
size_t jpeg_mem_available(j_common_ptr cinfo, size_t, size_t max_bytes_needed, size_t already_allocated) {
  long limit = cinfo->mem ? cinfo->mem->max_memory_to_use : 0;
  if (limit <= 0) return max_bytes_needed;
  return size_t(limit) > already_allocated ? size_t(limit) - already_allocated : 0;
}

void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct *, long) {
  cinfo->err->msg_code = JERR_NO_BACKING_STORE;
  (*cinfo->err->error_exit)(cinfo);
}

long jpeg_mem_init(j_common_ptr) { return 0; }

void jpeg_mem_term(j_common_ptr) {}
}

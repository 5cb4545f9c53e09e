// JPEG reader of the image loader, on libjpeg (decompression only; the
// memory functions libjpeg takes from its host are in jpeg.cpp). libjpeg
// errors come back into the reader by a long jump; its messages reach the
// loader's message callback.
#pragma once

#include <cstdio>

#include <jpeglib.h>

struct Loader;
struct Palette;

// A progress manager that knows the loader being read.
struct JpegProgress {
  jpeg_progress_mgr pub;
  Loader *loader;
};

// jpegload_read is declared in loader.h with the other readers.
void jpegload_error_exit(j_common_ptr cinfo);
void jpegload_message(j_common_ptr cinfo);
void jpegload_abort(j_common_ptr cinfo);
void jpegload_progress(j_common_ptr cinfo);
void jpegload_watch(j_decompress_ptr cinfo, JpegProgress *progress, Loader *loader);
void jpegload_use_palette(j_decompress_ptr cinfo, Palette *palette);
// The palette libjpeg quantised to, then white and black while it stays
// within 256 entries.
Palette *jpegload_palette(j_decompress_ptr cinfo);

// JPEG reader on libjpeg.
#include "toolkit/images/jpegload.h"

#include <csetjmp>

#include <jerror.h>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/loader.h"

// The error manager, immediately followed by the long-jump buffer: the
// error functions find the buffer right after the manager they are given.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void jpegload_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void jpegload_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  // Without a progress manager there is no loader to tell.
  if (!cinfo->progress) return;
  Loader *loader = reinterpret_cast<JpegProgress *>(cinfo->progress)->loader;
  if (loader && loader->message) loader->message(loader, text);
}

void jpegload_abort(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

// A progressive file may repeat scans without end, each one a pass over
// the whole picture: a small file could take minutes. Real encoders write
// a few dozen at most.
static constexpr int JPEG_MAX_SCANS = 100;
// What libjpeg may hold for one picture: for the largest accepted
// progressive colour picture its coefficients (16M pixels x 3 components x
// 2 bytes) and, read at 8 bits, the whole picture for the two-pass
// quantiser (3 bytes a pixel), with room to spare.
static constexpr long JPEG_MAX_MEMORY = 200L << 20;

void jpegload_progress(j_common_ptr cinfo) {
  JpegProgress *progress = reinterpret_cast<JpegProgress *>(cinfo->progress);
  Loader *loader = progress->loader;
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JPEG_MAX_SCANS) {
    if (loader->message) loader->message(loader, "The file has too many scans.");
    jpegload_abort(cinfo);
  }
  loader->pass = int(progress->pub.completed_passes) + 1;
  loader->passes = int(progress->pub.total_passes);
  if (!loader_call(loader, loader->progress)) jpegload_abort(cinfo);
}

void jpegload_watch(j_decompress_ptr cinfo, JpegProgress *progress, Loader *loader) {
  if (cinfo->err->trace_level != 0) return;
  progress->pub.progress_monitor = jpegload_progress;
  progress->loader = loader;
  cinfo->progress = &progress->pub;
}

void jpegload_use_palette(j_decompress_ptr cinfo, Palette *palette) {
  JSAMPARRAY map = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               JDIMENSION(palette->count > 0 ? palette->count : 1), 3);
  for (int i = 0; i < palette->count; i++) {
    map[0][i] = JSAMPLE(colour_red(palette->colours[i]));
    map[1][i] = JSAMPLE(colour_green(palette->colours[i]));
    map[2][i] = JSAMPLE(colour_blue(palette->colours[i]));
  }
  cinfo->quantize_colors = TRUE;
  cinfo->colormap = map;
  cinfo->desired_number_of_colors = palette->count;
  cinfo->actual_number_of_colors = palette->count;
}

Palette *jpegload_palette(j_decompress_ptr cinfo) {
  int n = cinfo->actual_number_of_colors;
  if (n < 0) n = 0;
  if (n > 256) n = 256;
  int extra = n <= 254 ? 2 : n == 255 ? 1 : 0;
  Palette *palette = palette_new(n + extra, nullptr);
  if (!palette) return nullptr;
  bool colour = cinfo->out_color_components == 3;
  for (int i = 0; i < n; i++) {
    int r = cinfo->colormap[0][i];
    palette->colours[i] = colour ? colour_rgb(r, cinfo->colormap[1][i], cinfo->colormap[2][i]) : colour_rgb(r, r, r);
  }
  if (extra >= 1) palette->colours[n] = colour_rgb(255, 255, 255);
  if (extra == 2) palette->colours[n + 1] = colour_rgb(0, 0, 0);
  return palette;
}

// Reads the header and gives the loader the size; long-jumps on sizes no
// picture of the toolkit has and on component counts it cannot show.
static void read_header(j_decompress_ptr cinfo, Loader *loader) {
  jpeg_read_header(cinfo, TRUE);
  cinfo->scale_denom = 1;
  loader->width = int(cinfo->image_width);
  loader->height = int(cinfo->image_height);
  loader->passes = 1;
  loader->row_index = 0;
  loader->next_row = 0;
  loader->row_step = 1;
  // Rows are made for width x height: refuse sizes no picture of the
  // toolkit has before anything is allocated.
  if (!loader_size_ok(loader->width, loader->height)) ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, LOADER_MAX_SIDE);
  // Four-component files (CMYK, YCCK) have no conversion to the toolkit's
  // colours.
  if (cinfo->num_components != 1 && cinfo->num_components != 3) ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
}

// Depth 8: quantise to the imposed palette, or let libjpeg choose one.
static void set_quantizer(j_decompress_ptr cinfo, Loader *loader) {
  if (loader->depth != 8) return;
  if (loader->palette_in) {
    // libjpeg maps to 1 to 256 colours; an empty palette has nothing to
    // map to.
    if (loader->palette_in->count < 1) ERREXIT1(cinfo, JERR_QUANT_FEW_COLORS, 1);
    if (loader->palette_in->count > 256) ERREXIT1(cinfo, JERR_QUANT_MANY_COLORS, 256);
    jpegload_use_palette(cinfo, loader->palette_in);
  } else {
    cinfo->quantize_colors = TRUE;
    // Nothing in the program sets a colour limit; libjpeg refuses fewer
    // than 8 colours, so "no limit" must mean the full 256.
    cinfo->desired_number_of_colors = loader->max_colours > 0 ? loader->max_colours : 256;
  }
}

// Starts decompression and checks libjpeg delivers what the rows were made
// for; depth 8 takes libjpeg's palette. Long-jumps otherwise.
static void start_output(j_decompress_ptr cinfo, Loader *loader) {
  jpeg_start_decompress(cinfo);
  int components = int(cinfo->output_components);
  if (int(cinfo->output_width) != loader->width || int(cinfo->output_height) != loader->height ||
      (loader->depth == 32 && components != 1 && components != 3) ||
      (loader->depth == 8 &&
       (components != 1 || (cinfo->out_color_components != 1 && cinfo->out_color_components != 3))))
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  if (loader->depth == 8 && !(loader->palette_out = jpegload_palette(cinfo))) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// Reads every scanline into the loader's rows. False when a callback asked
// to stop.
static bool read_scanlines(j_decompress_ptr cinfo, Loader *loader) {
  int components = int(cinfo->output_components);
  JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * JDIMENSION(components), 1);
  if (!loader_alloc_rows(loader)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  loader->phase = 3;
  loader->next_row = 0;
  loader->row_step = 1;
  while (cinfo->output_scanline < cinfo->output_height) {
    int r = int(cinfo->output_scanline);
    loader->row_index = r;
    jpeg_read_scanlines(cinfo, buffer, 1);
    const JSAMPLE *in = buffer[0];
    if (loader->depth == 8) {
      for (int x = 0; x < loader->width; x++) loader->rows8[r][x] = in[x];
    } else if (components == 1) {
      for (int x = 0; x < loader->width; x++) loader->rows32[r][x] = colour_rgb(in[x], in[x], in[x]);
    } else {
      for (int x = 0; x < loader->width; x++)
        loader->rows32[r][x] = colour_rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    loader->next_row += 1;
    if (!loader_call(loader, loader->progress) || !loader_call(loader, loader->row)) return false;
  }
  return true;
}

// libjpeg reports errors by long-jumping back here; the steps below hold
// nothing that needs unwinding, and libjpeg's pools are freed with cinfo.
int jpegload_read(Loader *loader) {
  loader->phase = 1;
  if (!loader->file) return -1;
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegProgress progress = {};
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jpegload_error_exit;
  error.pub.output_message = jpegload_message;
  cinfo.progress = nullptr;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (loader->error) loader->error(loader);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = JPEG_MAX_MEMORY;
  jpegload_watch(&cinfo, &progress, loader);
  jpeg_stdio_src(&cinfo, loader->file);
  read_header(&cinfo, loader);
  set_quantizer(&cinfo, loader);
  if (!loader_call(loader, loader->header)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  loader->phase = 2;
  start_output(&cinfo, loader);
  if (!loader_call(loader, loader->start) || !read_scanlines(&cinfo, loader)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!loader_call(loader, loader->done)) return -1;
  loader->phase = 0;
  return 0;
}

// Imagelist: a counted list of images that owns them.
#include "toolkit/core/memory.h"
#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

// Zeroed, so a new list has count 0 and no image array.
Imagelist *imagelist_new() { return static_cast<Imagelist *>(app_calloc(int(sizeof(Imagelist)))); }

void imagelist_append(Imagelist *list, Image *image) {
  if (!list) return;
  // Grows by one slot per append; when that fails the list stays as it was and the image is not
  // taken, so the caller still owns it.
  Image **grown = static_cast<Image **>(app_realloc(list->images, int(sizeof(Image *)) * (list->count + 1)));
  if (!grown) return;
  list->images = grown;
  list->images[list->count++] = image;
}

void imagelist_free(Imagelist *list) {
  if (!list) return;
  for (int i = 0; i < list->count; i++) image_free(list->images[i]);
  app_free(list->images);
  app_free(list);
}

// Folders named by toolkit paths, on POSIX calls (see folder.h).
#include "toolkit/files/folder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/files/file.h"
#include "toolkit/files/path.h"

Folder *folder_open(const char *path) {
  Folder *folder = static_cast<Folder *>(app_calloc(sizeof(Folder)));
  if (!folder) return nullptr;
  // An empty path lists the drives, which here is the single entry "/".
  if (!path || !*path) {
    folder->drive_list = 1;
    return folder;
  }
  // Other folders yield "." and ".." first. If opendir fails, native stays NULL and reading gives
  // just those two names.
  folder->dot_phase = 1;
  char *native = path_to_native(path);
  if (native) {
    folder->native = opendir(native);
    app_free(native);
  }
  return folder;
}

const char *folder_read(Folder *folder) {
  if (!folder) return nullptr;
  if (folder->drive_list) {
    if (folder->drive_list != 1) return nullptr;
    folder->drive_list = 2;
    strcpy(folder->name, "/");
    return folder->name;
  }
  if (folder->dot_phase == 1) {
    folder->dot_phase = 2;
    strcpy(folder->name, ".");
    return folder->name;
  }
  if (folder->dot_phase == 2) {
    folder->dot_phase = 0;
    strcpy(folder->name, "..");
    return folder->name;
  }
  if (!folder->native) return nullptr;
  for (;;) {
    // Native dot entries are skipped because they were already given. The returned d_name belongs
    // to the stream and lasts only until the next read or close.
    struct dirent *entry = readdir(folder->native);
    if (!entry) return nullptr;
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) return entry->d_name;
  }
}

int folder_close(Folder *folder) {
  if (!folder) return 1;
  // When closedir fails, the record is not freed and 0 is returned.
  if (folder->native && closedir(folder->native) != 0) return 0;
  app_free(folder);
  return 1;
}

int folder_create(const char *path) {
  char *native = path_to_native(path);
  if (!native) return 0;
  int ok = mkdir(native, 0777) == 0;
  app_free(native);
  return ok;
}

int folder_remove(const char *path) {
  char *native = path_to_native(path);
  if (!native) return 0;
  int ok = rmdir(native) == 0;
  app_free(native);
  return ok;
}

// Shares file_rename's rule that an existing new_path makes the call fail.
int folder_rename(const char *old_path, const char *new_path) { return file_rename(old_path, new_path); }

char *folder_current() {
  int size = 512;
  char *buffer = static_cast<char *>(app_calloc(size));
  // getcwd gets two bytes less than the buffer, so a '/' and the terminator can still be appended.
  // On ERANGE the buffer doubles: 512, then 1024, and so on.
  while (buffer && !getcwd(buffer, static_cast<size_t>(size - 2))) {
    if (errno != ERANGE) {
      app_free(buffer);
      return nullptr;
    }
    size *= 2;
    app_free(buffer);
    buffer = static_cast<char *>(app_calloc(size));
  }
  if (!buffer) return nullptr;
  size_t n = strlen(buffer);
  // "/home/x" becomes "/home/x/", while the root "/" is left as it is.
  if (n == 0 || buffer[n - 1] != '/') {
    buffer[n] = '/';
    buffer[n + 1] = 0;
  }
  char *result = path_from_native(buffer);
  app_free(buffer);
  return result;
}

int folder_set_current(const char *path) {
  // An empty path counts as success and leaves the current folder unchanged.
  if (!path || !*path) return 1;
  char *native = path_to_native(path);
  if (!native) return 0;
  int ok = chdir(native) == 0;
  app_free(native);
  return ok;
}

// Folders named by toolkit paths: listings, creation, removal, renaming and
// the current folder.
//
// The empty path is the list of drives. This system has one file tree, so
// that list holds one entry, the root "/": a path joined to it is absolute,
// and going up from "/" (path_join("/", "..") gives "") comes back to it.
#pragma once

#include <dirent.h>

// One listing in progress (folder_open .. folder_close).
struct Folder {
  unsigned char dot_phase;   // 1: "." comes next, 2: ".." next, 0: native entries
  unsigned char drive_list;  // 1: the root comes next, 2: drive list done, 0: a folder listing
  DIR *native;               // NULL when the folder could not be read
  char name[4];              // holds "/", "." or ".."
};

// Starts a listing; the empty path lists the drives. Never NULL except when
// memory runs out.
Folder *folder_open(const char *path);
// Next entry name, valid until the next call; NULL at the end. A folder
// listing begins with "." and "..", even for a folder that cannot be read,
// then the folder's own entries in the system's order.
const char *folder_read(Folder *folder);
// Ends the listing; NULL gives 1.
int folder_close(Folder *folder);
int folder_create(const char *path);
// Removes an empty folder.
int folder_remove(const char *path);
// Same as file_rename.
int folder_rename(const char *old_path, const char *new_path);
// The current folder, always ending in '/'; NULL on failure.
char *folder_current();
// The empty path changes nothing and gives 1.
int folder_set_current(const char *path);

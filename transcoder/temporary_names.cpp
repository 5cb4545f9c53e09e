// The temporary names of output files (temporary_names.h), shared by the
// transcoder that makes them and the window that removes those a killed
// child left.
#include "transcoder/temporary_names.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

std::string temporary_folder() {
  const char *tmpdir = getenv("TMPDIR");
  std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

long name_limit_for(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 on failure or when the folder sets no limit; 255 is used then.
  return limit > 0 ? limit : 255;
}

std::string path_in(const std::string &folder, const std::string &name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string file_name_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string output_temporary_path(const std::string &final_path, long pid, long name_max, int n) {
  size_t slash = final_path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  std::string suffix = "." + std::to_string(pid) + (n > 1 ? "-" + std::to_string(n) : "") + ".part";
  // One byte goes to the leading dot: with pid 1234 and n 1 the suffix ".1234.part" is 10 bytes,
  // so a 255 limit leaves 244.
  long room = std::max(0L, name_max - 1 - (long)suffix.size());
  if ((long)base.size() > room) {
    size_t keep = (size_t)room;
    while (keep > 0 && ((unsigned char)base[keep] & 0xC0) == 0x80) keep--;
    base.resize(keep);
  }
  return folder + "." + base + suffix;
}

std::vector<std::string> output_leftover_paths(const std::string &output, long pid) {
  std::string aside = path_in(temporary_folder(), file_name_of(output));
  long beside_max = name_limit_for(output), aside_max = name_limit_for(aside);
  std::vector<std::string> paths;
  // Each try is listed in both folders, since the writer may have used either.
  for (int n = 1; n <= TEMPORARY_NAME_TRIES; n++) {
    paths.push_back(output_temporary_path(output, pid, beside_max, n));
    paths.push_back(output_temporary_path(aside, pid, aside_max, n));
  }
  return paths;
}

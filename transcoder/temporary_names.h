// The names a regular output file is written under until it is complete,
// and where. The process writes ".NAME.PID.part" in the output's folder,
// or in the temporary folder when the output's folder takes no new file;
// when that name is taken (by another output of the same run, or by an
// entry that cannot be removed) it tries ".NAME.PID-N.part" with N from 2
// up to TEMPORARY_NAME_TRIES. The converter window removes every one of
// them after a child that could not clean up.
#pragma once

#include <string>
#include <vector>

// How many names one output's temporary file is tried under.
constexpr int TEMPORARY_NAME_TRIES = 100;

// The name of try `n` (1 for the first) of the process `pid` writing
// final_path, in final_path's folder: ".NAME.PID.part", or ".NAME.PID-N.part"
// from the second try on. NAME (the file's name) is cut, at a UTF-8
// character boundary, where the whole would be longer than name_max bytes.
std::string output_temporary_path(const std::string &final_path, long pid, long name_max = 255, int n = 1);

// Every name the process `pid` writing `output` may have left: each try,
// beside the output and in the temporary folder.
std::vector<std::string> output_leftover_paths(const std::string &output, long pid);

// The system's temporary folder: TMPDIR when set, else /tmp; no '/' at its
// end unless it is the root.
std::string temporary_folder();

// The longest file name the folder of `path` takes (255 where it cannot be
// asked).
long name_limit_for(const std::string &path);

// `name` placed in `folder`.
std::string path_in(const std::string &folder, const std::string &name);

// The last component of `path`.
std::string file_name_of(const std::string &path);

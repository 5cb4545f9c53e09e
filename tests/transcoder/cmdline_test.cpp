// The transcoder's entry and parser: what each command line prints and how
// the process ends, the option table's shape, the help groups and the
// catch-all for generic codec options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "transcoder/transcoder.h"

namespace {

// Counts matches that may overlap, because each search restarts one character after the last
// match: "aaa" holds "aa" twice.
int count_of(const std::string &text, const std::string &piece) {
  int n = 0;
  for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) n++;
  return n;
}

// Puts "zantor" in front as argv[0], the name the parser's messages start with, and runs the
// program's entry in a forked child. The lambda may capture words by reference because
// run_captured waits for the child before it returns.
Captured run_app(std::vector<std::string> words) {
  words.insert(words.begin(), "zantor");
  return run_captured([&] {
    Args a(words);
    return app2_main(a.argc(), a.argv());
  });
}

// Printed when a parse runs to its end with no output file named. A case counts this line to tell
// a parse that finished normally from one that stopped early.
const std::string NO_OUTPUT = "Must supply at least one output file\n";

// One command line, with the exit status it must end with and a piece of text that must show up in
// standard error.
struct ParserCase {
  std::vector<std::string> args;
  int status;
  std::string err_has;  // must appear in the standard error text
  bool reaches_end;     // the parse ended normally (no-output message)
};

// Each case runs in its own child, because the parser may end the process and changes process-wide
// settings.
TEST(Parser, CommandLinesEndWithTheirMessageAndStatus) {
  // The version line prints the library's packed version integer, not its dotted form.
  const std::string version_line = "libavcodec  " + std::to_string(LIBAVCODEC_VERSION_INT) + "\n";
  // "-version" prints its line and parsing goes on to the no-output message. A refused value or an
  // input that fails to open ends the run without that message.
  const ParserCase cases[] = {
      {{"-nosuchopt", "x"}, 1, "zantor: unrecognized option '-nosuchopt'\n", false},
      {{"--i", "x"}, 1, "zantor: unrecognized option '--i'\n", false},
      {{"-i"}, 1, "zantor: missing argument for option '-i'\n", false},
      {{"-nosuchopt"}, 1, "zantor: missing argument for option '-nosuchopt'\n", false},
      {{"-y", "-b"}, 1, "zantor: missing argument for option '-b'\n", false},
      {{"-version"}, 1, version_line, true},
      // An argument that begins with "-" is the argument, not an option.
      {{"-itsoffset", "-5", "-title", "-flags"}, 1, NO_OUTPUT, true},
      // A refused value stops the run after the parse, whatever else.
      {{"-r", "-flags"}, 1, "Incorrect frame rate\nNothing was converted: 1 option value was refused.\n", false},
      {{"-r", "0", "-qblur", "9", "-h", "-version", "x.mpg"},
       1,
       "Nothing was converted: 2 option values were refused.\n",
       false},
      // Generic codec options: the generic context's own and an encoder's.
      {{"-flags", "+bitexact", "-g", "25"}, 1, NO_OUTPUT, true},
      {{"-scan_offset", "1", "-lmin", "3"}, 1, NO_OUTPUT, true},
      {{"-flags", "+nonsense"}, 1, "Invalid value '+nonsense' for option 'flags'\n", false},
      {{"-y", "-benchmark", "-title", "a b"}, 1, NO_OUTPUT, true},
      // An input that does not open fails the run with its reason, also
      // when another input opened.
      {{"-i", "missing.flv", "out.mp3"},
       1,
       "missing.flv: No such file or directory\nNothing was converted: 1 input file could not be opened.\n",
       false},
      // (Were it run, the output would go to no file.)
      {{"-i", ZANTOR_FIXTURES "/ntsc.flv", "-i", "missing.flv", "-i", "gone.flv", "-f", "mp3", "/dev/null"},
       1,
       "gone.flv: No such file or directory\nNothing was converted: 2 input files could not be opened.\n",
       false},
      // An output that gets no stream fails the run once, with its reason;
      // the other outputs are not written without it.
      {{"-i", ZANTOR_FIXTURES "/video_only.flv", "out.mp3"},
       1,
       "/video_only.flv' has no sound to write to the audio-only output 'out.mp3'\n"
       "Nothing was converted: 1 output file had nothing to write.\n",
       false},
      {{"-i", ZANTOR_FIXTURES "/video_only.flv", "out.mp3", "-f", "mpeg", "/dev/null"},
       1,
       "Nothing was converted: 1 output file had nothing to write.\n",
       false},
      {{"-i", ZANTOR_FIXTURES "/ntsc.flv", "-vn", "-an", "-f", "mpeg", "/dev/null"},
       1,
       "No audio or video streams available\nNothing was converted: 1 output file had nothing to write.\n",
       false},
  };
  // The label joins the words with a trailing blank, so a failure names the command line that
  // caused it.
  for (const ParserCase &c : cases) {
    std::string label;
    for (const std::string &w : c.args) label += w + " ";
    SCOPED_TRACE(label);
    Captured r = run_app(c.args);
    EXPECT_EQ(r.status, c.status);
    // The expected text only has to appear somewhere, so the banner and other messages around it
    // do not matter.
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // Exactly one no-output message when the parse reached its end and none otherwise. This tells
    // a run that stopped early from one that reported both things.
    EXPECT_EQ(count_of(r.err, NO_OUTPUT), c.reaches_end ? 1 : 0) << r.err;
  }
}

// With no arguments the help goes to standard output, while the generic codec option list and the
// no-output message go to standard error.
TEST(Parser, NoArgumentsPrintsHelpThenNoOutput) {
  Captured r = run_app({});
  EXPECT_EQ(r.status, 1);
  // Position 0 means standard output begins with the usage line, with nothing printed before it.
  EXPECT_EQ(r.out.find("usage: zantor [[infile options] -i infile]... {[outfile options] "
                       "outfile}...\nHyper fast Audio and Video encoder\n\nMain options:\n"),
            0u);
  // The libraries' generic codec options follow the groups.
  EXPECT_NE(r.err.find("AVCodecContext AVOptions:"), std::string::npos);
  EXPECT_EQ(count_of(r.err, NO_OUTPUT), 1);
}

// "-h" prints the banner a second time, "-L" prints the license, and the single no-output message
// shows that the parse reached its end after both.
TEST(Parser, HelpInTheMiddleRepeatsTheBannerAndParsingGoesOn) {
  Captured r = run_app({"-h", "-y", "-L"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.err, "  built on "), 2);
  EXPECT_EQ(count_of(r.out, "usage: zantor"), 1);
  EXPECT_NE(r.out.find(avcodec_license()), std::string::npos);
  EXPECT_EQ(count_of(r.err, NO_OUTPUT), 1);
}

// "-y" takes no argument and names no output, so the run prints only the banner and the no-output
// message.
TEST(Banner, NamesTheLibrariesBuiltWith) {
  Captured r = run_app({"-y"});
  const std::string banner = std::string("  configuration:  ");
  // The banner has to be the very first thing on standard error.
  EXPECT_EQ(r.err.find(banner), 0u);
  EXPECT_NE(r.err.find("  libavutil version: " + std::to_string(LIBAVUTIL_VERSION_MAJOR) + "." +
                       std::to_string(LIBAVUTIL_VERSION_MINOR) + "." + std::to_string(LIBAVUTIL_VERSION_MICRO) + "\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("  libavformat version: " + std::to_string(LIBAVFORMAT_VERSION_MAJOR) + "."), std::string::npos);
  // The build time ends its line: the program's first own line starts
  // on a line of its own.
  size_t built = r.err.find("  built on ");
  ASSERT_NE(built, std::string::npos);
  // The character after the newline that ends the "built on" line must be where the no-output
  // message starts. If the build time had no newline, the message would join its line.
  EXPECT_EQ(r.err.find('\n', built) + 1, r.err.find(NO_OUTPUT)) << r.err;
}

// --- Parser semantics on a table of its own --------------------------------

int seen_int;
// These globals are written by the parser through the test table's targets.
float seen_float;
const char *seen_text;
// Both logs record each call as text, so the order and the arguments of the calls can be compared
// as one string.
std::string named_calls;
std::string plain_calls;

// Logs "name=arg;", with "(null)" for a missing argument. It returns -1 only for the name
// "reject", which lets a test make the parser refuse a value.
int named_probe(const char *name, const char *arg) {
  named_calls += std::string(name) + "=" + (arg ? arg : "(null)") + ";";
  return strcmp(name, "reject") ? 0 : -1;
}
// Logs only the argument, with "(null)" when the entry takes none.
void plain_probe(const char *arg) { plain_calls += std::string(arg ? arg : "(null)") + ";"; }

// Value-initialising the entry first leaves every field this helper does not set, argname among
// them, at zero.
OptionEntry make(const char *name, int flags, void *dst) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.dst = dst;
  e.help = "";
  return e;
}

// Checks that each value kind is stored where its flags say, and that handlers are called in
// command-line order.
TEST(Parser, StoresAndCallsByFlagsInTableOrder) {
  // The zeroed last entry has a null name and ends the table.
  OptionEntry table[7] = {
      make("text", OPTION_HAS_ARGUMENT | OPTION_STRING, &seen_text),
      make("int", OPTION_HAS_ARGUMENT | OPTION_INT, &seen_int),
      make("float", OPTION_HAS_ARGUMENT | OPTION_FLOAT, &seen_float),
      make("flag", 0, nullptr),
      make("withnamed", OPTION_HAS_ARGUMENT | OPTION_NAMED_HANDLER, nullptr),
      make("default", OPTION_HAS_ARGUMENT | OPTION_NAMED_HANDLER, nullptr),
      OptionEntry{},
  };
  // Handlers are set on the target after make, which stored dst there.
  table[3].target.handler = plain_probe;
  table[4].target.named_handler = named_probe;
  table[5].target.named_handler = named_probe;
  // "p" is argv[0]. "-x" and "-7" follow options that take an argument, so they are read as values
  // even though they start with a dash. "-other" matches no name and goes to "default".
  Args a({"p", "-text", "one", "-int", "12", "-text", "two words", "-float", "0.25", "-flag", "-withnamed", "-x",
          "-other", "-7"});
  parse_command_line(a.argc(), a.argv(), table);
  // "-text" appears twice and the later value replaces the earlier one.
  EXPECT_STREQ(seen_text, "two words");      // the second copy wins
  // Index 6 is "two words". A different pointer shows that the parser stored a copy and not the
  // argv word itself.
  EXPECT_NE(seen_text, a.words[6].c_str());  // a copy, not the word itself
  EXPECT_EQ(seen_int, 12);
  EXPECT_FLOAT_EQ(seen_float, 0.25f);
  // "-flag" takes no argument, so its handler is called once with a null argument.
  EXPECT_EQ(plain_calls, "(null);");
  // Unknown names fall to "default" with their own name.
  EXPECT_EQ(named_calls, "withnamed=-x;other=-7;");
}

// "-fine 1" goes to the catch-all and is accepted. At "-reject 2" the probe returns -1, and the
// parser prints the unrecognised message and exits with status 1 before it reaches "-never".
TEST(Parser, CatchAllRejectionEndsWithUnrecognised) {
  OptionEntry table[2] = {make("default", OPTION_HAS_ARGUMENT | OPTION_NAMED_HANDLER, nullptr), OptionEntry{}};
  table[0].target.named_handler = named_probe;
  Captured r = run_captured([&] {
    Args a({"prog", "-fine", "1", "-reject", "2", "-never", "3"});
    parse_command_line(a.argc(), a.argv(), table);
    return 0;
  });
  // The body would return 0, so status 1 can only come from the parser's own exit.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: unrecognized option '-reject'\n");
}

// --- Option table -------------------------------------------------------------

struct Expected {
  const char *name;
  int flags;
};

// Names and flags in table order, as the option list gives them.
const Expected expected_table[] = {
    {"L", 0x0},
    {"h", 0x0},
    {"version", 0x0},
    {"formats", 0x0},
    {"f", 0x1},
    {"img", 0x1},
    {"i", 0x1},
    {"y", 0x2},
    {"map", 0x5},
    {"map_meta_data", 0x5},
    {"t", 0x1},
    {"fs", 0x81},
    {"ss", 0x1},
    {"itsoffset", 0x1},
    {"title", 0x9},
    {"timestamp", 0x1},
    {"author", 0x9},
    {"copyright", 0x9},
    {"comment", 0x9},
    {"benchmark", 0x6},
    {"dump", 0x6},
    {"hex", 0x6},
    {"re", 0x6},
    {"loop_input", 0x6},
    {"loop_output", 0x85},
    {"v", 0x1},
    {"target", 0x1},
    {"threads", 0x5},
    {"vsync", 0x85},
    {"async", 0x85},
    {"vglobal", 0x85},
    {"copyts", 0x6},
    {"shortest", 0x6},
    {"dts_delta_threshold", 0x85},
    {"b", 0x11},
    {"vframes", 0x91},
    {"aframes", 0xa1},
    {"dframes", 0x81},
    {"r", 0x11},
    {"s", 0x11},
    {"aspect", 0x11},
    {"pix_fmt", 0x15},
    {"croptop", 0x11},
    {"cropbottom", 0x11},
    {"cropleft", 0x11},
    {"cropright", 0x11},
    {"padtop", 0x11},
    {"padbottom", 0x11},
    {"padleft", 0x11},
    {"padright", 0x11},
    {"padcolor", 0x11},
    {"g", 0x15},
    {"intra", 0x16},
    {"vn", 0x12},
    {"vdt", 0x95},
    {"qscale", 0x15},
    {"qmin", 0x15},
    {"qmax", 0x15},
    {"lmin", 0x15},
    {"lmax", 0x15},
    {"mblmin", 0x15},
    {"mblmax", 0x15},
    {"qdiff", 0x15},
    {"qblur", 0x15},
    {"qsquish", 0x15},
    {"qcomp", 0x15},
    {"rc_init_cplx", 0x15},
    {"b_qfactor", 0x15},
    {"i_qfactor", 0x15},
    {"b_qoffset", 0x15},
    {"i_qoffset", 0x15},
    {"ibias", 0x15},
    {"pbias", 0x15},
    {"rc_eq", 0x15},
    {"rc_override", 0x15},
    {"bt", 0x11},
    {"maxrate", 0x11},
    {"minrate", 0x11},
    {"bufsize", 0x11},
    {"vcodec", 0x11},
    {"me", 0x15},
    {"me_threshold", 0x15},
    {"mb_threshold", 0x15},
    {"bf", 0x15},
    {"preme", 0x15},
    {"bug", 0x15},
    {"ps", 0x5},
    {"error", 0x5},
    {"strict", 0x15},
    {"sameq", 0x12},
    {"pass", 0x11},
    {"passlogfile", 0x19},
    {"deinterlace", 0x16},
    {"psnr", 0x16},
    {"vstats", 0x16},
    {"vhook", 0x15},
    {"intra_matrix", 0x15},
    {"inter_matrix", 0x15},
    {"top", 0x15},
    {"sc_threshold", 0x15},
    {"me_range", 0x15},
    {"dc", 0x95},
    {"mepc", 0x95},
    {"vtag", 0x15},
    {"skip_threshold", 0x95},
    {"skip_factor", 0x95},
    {"skip_exp", 0x95},
    {"newvideo", 0x10},
    {"genpts", 0x16},
    {"qphist", 0x16},
    {"ab", 0x21},
    {"aq", 0x121},
    {"ar", 0x21},
    {"ac", 0x21},
    {"an", 0x22},
    {"acodec", 0x21},
    {"atag", 0x25},
    {"vol", 0xa1},
    {"newaudio", 0x20},
    {"alang", 0x29},
    {"scodec", 0x201},
    {"newsubtitle", 0x200},
    {"slang", 0x209},
    {"vd", 0x55},
    {"vc", 0x55},
    {"tvstd", 0x55},
    {"ad", 0x65},
    {"grab", 0x45},
    {"gd", 0x55},
    {"muxrate", 0x85},
    {"packetsize", 0x85},
    {"muxdelay", 0x105},
    {"muxpreload", 0x105},
    {"default", 0x435},
};

// 134 named records followed by a terminator at index 134. Every record needs a target and help
// text, and every record that takes an argument needs an argument name for the help.
TEST(OptionTable, HasEveryRecordInOrderWithItsFlags) {
  static_assert(sizeof expected_table / sizeof expected_table[0] == 134);
  for (int i = 0; i < 134; i++) {
    SCOPED_TRACE(i);
    ASSERT_NE(option_table[i].name, nullptr);
    EXPECT_STREQ(option_table[i].name, expected_table[i].name);
    EXPECT_EQ(option_table[i].flags, expected_table[i].flags);
    EXPECT_NE(option_table[i].target.dst, nullptr);
    EXPECT_NE(option_table[i].help, nullptr);
    if (option_table[i].flags & OPTION_HAS_ARGUMENT) {
      EXPECT_NE(option_table[i].argname, nullptr);
    }
  }
  EXPECT_EQ(option_table[134].name, nullptr);
  EXPECT_EQ(option_table[134].flags, 0);
}

// Runs in a child because it changes the program's global settings. Status 3 means some setting
// did not hold its expected value.
TEST(OptionTable, DirectRecordsStoreIntoTheirSettings) {
  // One record of each storing kind, checked through the real parser.
  Captured r = run_captured([] {
    // "-vframes 0" sets only the video frame limit, so the audio limit stays at INT_MAX. "-fs abc"
    // is expected to leave the file size limit at 0. The pass log name holds a blank, so it must
    // arrive as a single word.
    Args a({"zantor", "-vframes", "0", "-aq", "2.5", "-fs", "abc", "-muxdelay", "0.25", "-passlogfile", "log name",
            "-y", "-vol", "512"});
    parse_command_line(a.argc(), a.argv(), option_table);
    bool ok = max_frames[FRAMES_VIDEO] == 0 && max_frames[FRAMES_AUDIO] == INT_MAX && audio_qscale == 2.5f &&
              limit_filesize == 0 && mux_max_delay == 0.25f && !strcmp(pass_log_file, "log name") &&
              file_overwrite == 1 && audio_volume == 512;
    return ok ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

// --- Text settings ----------------------------------------------------------------

// Every text setting, with the option that stores it (NULL: no option does).
struct TextSetting {
  // Address of the global text variable under test.
  const char **setting;
  // Option that stores the setting, or null when settings_set_text has to be called directly.
  const char *option;
  // Two distinct values, so that storing the second one has to replace the first.
  const char *first = "first", *second = "second";  // two values the option takes
};

// The rc entries use values of their own instead of the defaults "first" and "second".
const TextSetting text_settings[] = {
    {&video_rc_eq, "-rc_eq", "tex", "tex^0.6"},
    {&video_rc_override, "-rc_override", "0,10,2", "11,20,-50"},
    {&pass_log_file, "-passlogfile"},
    {&audio_language, "-alang"},
    {&subtitle_language, "-slang"},
    {&title, "-title"},
    {&author, "-author"},
    {&copyright, "-copyright"},
    {&comment, "-comment"},
    {&video_device, "-vd"},
    {&grab_device, "-gd"},
    {&audio_device, "-ad"},
    {&video_standard, "-tvstd"},
    {&video_grab_format, nullptr},
    {&audio_grab_format, nullptr},
};

// Runs in the test process itself, so that the leak checker sees a replaced
// text that was not freed, and the address checker a start value that is no
// allocation of its own.
TEST(TextSettings, EveryTextIsAnOwnedCopyAndReplacingFreesTheOldOne) {
  // Saves a private copy of each starting value, so it can be put back after the test replaces it;
  // a null start stays null.
  std::vector<const char *> start;
  for (const TextSetting &t : text_settings) start.push_back(*t.setting ? av_strdup(*t.setting) : nullptr);

  // Every setting receives two values in turn, so the first stored copy must be freed when the
  // second replaces it.
  for (const TextSetting &t : text_settings) {
    SCOPED_TRACE(t.option ? t.option : "no option");
    if (!t.option) {
      ASSERT_TRUE(settings_set_text(t.setting, t.first));
      ASSERT_TRUE(settings_set_text(t.setting, t.second));
    } else {
      Args a({"zantor", t.option, t.first, t.option, t.second});
      // The option is given twice on one command line, so the parser itself does the replacing.
      parse_command_line(a.argc(), a.argv(), option_table);
      // The command line may go away once parsed.
      for (std::string &w : a.words) w.assign(w.size(), '#');
    }
    // This still passes after the words were overwritten with '#' only if the setting holds a copy
    // of its own.
    EXPECT_STREQ(*t.setting, t.second);
  }

  // settings_set_text copies start[i], so the saved copy can be freed right after it is put back.
  for (size_t i = 0; i < start.size(); i++) {
    ASSERT_TRUE(settings_set_text(text_settings[i].setting, start[i]));
    av_free(const_cast<char *>(start[i]));
  }
  // Restoring brings back the defaults: the rc equation text and a null title.
  EXPECT_STREQ(video_rc_eq, "tex^qComp");
  EXPECT_EQ(title, nullptr);
}

// --- Help groups ----------------------------------------------------------------

std::string group(const char *title, int mask, int value) {
  // Prints one help group in a child and keeps only standard output, where the help goes.
  return run_captured([&] {
           print_option_group(option_table, title, mask, value);
           return 0;
         })
      .out;
}

// These masks are the ones the program's help uses for its groups.
TEST(Help, GroupsListTheirRecordsInTheirFormat) {
  std::string main_group = group("Main options:\n", 0x34, 0);
  // "-%-17s  %s": the name and argument padded to 17 columns, two blanks.
  EXPECT_EQ(main_group.find("Main options:\n-L" + std::string(18, ' ') + "show license\n"), 0u);
  // "i filename" has 10 characters, so 7 blanks pad it to 17, and the two blanks that follow make
  // 9.
  EXPECT_NE(main_group.find("\n-i filename" + std::string(9, ' ') + "input file name\n"), std::string::npos);
  // A name and argument longer than 17 columns get no padding, only the two blanks before the help
  // text.
  EXPECT_NE(group("\nAdvanced options:\n", 0x74, 0x4)
                .find("\n-map file:stream[:syncfile:syncstream]  set input stream mapping\n"),
            std::string::npos);
  // Subtitle records are listed under main options too; "default" nowhere.
  EXPECT_NE(main_group.find("\n-slang code"), std::string::npos);
  // "-slang" appears under both main options and subtitle options, which is why the total count
  // below adds 3.
  EXPECT_NE(group("\nSubtitle options:\n", 0x240, 0x200).find("\n-slang code"), std::string::npos);
  EXPECT_NE(group("\nAdvanced Video options:\n", 0x74, 0x14).find("\n-me method"), std::string::npos);
  EXPECT_NE(group("\nAudio/Video grab options:\n", 0x40, 0x40).find("\n-ad device"), std::string::npos);
  // Eight mask and value pairs, one for each help group.
  const int groups[8][2] = {{0x34, 0},    {0x74, 0x10},   {0x74, 0x14}, {0x74, 0x20},
                            {0x74, 0x24}, {0x240, 0x200}, {0x40, 0x40}, {0x74, 0x4}};
  int lines = 0;
  for (const auto &g : groups) {
    std::string text = group("T\n", g[0], g[1]);
    EXPECT_EQ(text.find("-default"), std::string::npos);
    // Every record line starts right after a newline with a dash, and the title "T\n" ensures the
    // first record line is counted too.
    lines += count_of(text, "\n-");
  }
  // Every record but "default" is listed; the three subtitle records twice.
  EXPECT_EQ(lines, 133 + 3);
}

// A record whose flags fit no group's mask prints nothing, not even the group title.
TEST(Help, EmptyGroupPrintsNothingAndLongNamesAreCut) {
  // A 70-character name is long enough to be cut.
  std::string long_name(70, 'n');
  OptionEntry table[2] = {make(long_name.c_str(), OPTION_HAS_ARGUMENT, nullptr), OptionEntry{}};
  table[0].argname = "arg";
  table[0].help = "help";
  Captured none = run_captured([&] {
    print_option_group(table, "Title:\n", 0x10, 0x10);
    return 0;
  });
  EXPECT_EQ(none.out, "");
  Captured cut = run_captured([&] {
    print_option_group(table, "Title:\n", 0, 0);
    return 0;
  });
  // Name plus " arg" is cut to 63 characters, so the whole argument name disappears and only the
  // two blanks and the help text follow.
  EXPECT_EQ(cut.out, "Title:\n-" + std::string(63, 'n') + "  help\n");
}

// --- Generic codec options --------------------------------------------------------

class GenericOptions : public ::testing::Test {
 protected:
  // Creates the shared generic context once per process. Later tests reuse it, so the names it
  // records pile up across tests.
  void SetUp() override {
    if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);
  }
};

// Taking the count first keeps the checks below independent of names recorded by earlier tests.
TEST_F(GenericOptions, RecordsAcceptedNamesOncePerUse) {
  int before = nb_set_option_names;
  EXPECT_EQ(opt_default("g", "30"), 0);
  EXPECT_EQ(opt_default("g", "40"), 0);
  EXPECT_EQ(opt_default("rc_eq", "tex"), 0);  // an encoder's own option
  // A name no codec knows returns -1 and is not recorded.
  EXPECT_EQ(opt_default("no_such_option_anywhere", "1"), -1);
  // The three accepted calls add three records, one per use, so "g" appears twice.
  ASSERT_EQ(nb_set_option_names, before + 3);
  const AVOption *g = av_opt_find(default_codec_context, "g", nullptr, 0, 0);
  // Comparing pointers shows that the stored name is the library's own string.
  EXPECT_EQ(set_option_names[before], g->name);  // the library's own name record
  EXPECT_STREQ(set_option_values[before + 1], "40");
  EXPECT_STREQ(set_option_names[before + 2], "rc_eq");
  // The later of the two "g" values is the one the context keeps.
  EXPECT_EQ(default_codec_context->gop_size, 40);
}

// Both settings are made on the shared context and then applied to fresh contexts of each kind.
TEST_F(GenericOptions, AppliesByKindIncludingEncoderPrivateOptions) {
  ASSERT_EQ(opt_default("lmin", "300"), 0);
  ASSERT_EQ(opt_default("g", "7"), 0);
  const AVCodec *mpeg1 = avcodec_find_encoder_by_name("mpeg1video");
  const AVCodec *mp2 = avcodec_find_encoder_by_name("mp2");
  ASSERT_TRUE(mpeg1 && mp2);
  // These contexts get their values only from apply_generic_options.
  AVCodecContext *v = avcodec_alloc_context3(mpeg1);
  AVCodecContext *a = avcodec_alloc_context3(mp2);
  const int audio_gop = a->gop_size;
  apply_generic_options(v, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  apply_generic_options(a, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
  // "lmin" has to be read with AV_OPT_SEARCH_CHILDREN, because this read goes through the
  // encoder's own options.
  int64_t lmin = 0;
  EXPECT_GE(av_opt_get_int(v, "lmin", AV_OPT_SEARCH_CHILDREN, &lmin), 0);
  EXPECT_EQ(lmin, 300);
  EXPECT_EQ(v->gop_size, 7);
  EXPECT_EQ(a->gop_size, audio_gop);  // the group size is no audio option
  avcodec_free_context(&v);
  avcodec_free_context(&a);
}

// A codec's own option is checked on the encoder each stream really uses:
// libx264 takes "veryslow" as its preset even though other encoders know a
// numeric "preset"; a refused value or a name no chosen codec knows fails.
TEST_F(GenericOptions, PrivateOptionsAreCheckedOnTheChosenCodecs) {
  // The test skips when either encoder is missing from the linked library.
  const AVCodec *x264 = avcodec_find_encoder_by_name("libx264");
  const AVCodec *mp2 = avcodec_find_encoder_by_name("mp2");
  if (!x264 || !mp2) GTEST_SKIP() << "libx264 or mp2 encoder missing";
  Captured r = run_captured([&] {
    // At parse time both values are accepted, even "crf abc", because they are only checked
    // against an encoder once applied. Status 3 means the parse refused one of them.
    if (opt_default("preset", "veryslow") != 0 || opt_default("crf", "abc") != 0) return 3;
    AVCodecContext *v = avcodec_alloc_context3(x264);
    apply_generic_options(v, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
    uint8_t *preset = nullptr;
    av_opt_get(v, "preset", AV_OPT_SEARCH_CHILDREN, &preset);
    bool ok = preset && !strcmp((const char *)preset, "veryslow");
    av_free(preset);
    avcodec_free_context(&v);
    // Status 0 needs the preset to hold "veryslow", the "crf" failure to be flagged, and the check
    // of taken options to fail.
    return ok && generic_options_failed && check_generic_options_taken() < 0 ? 0 : 4;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Invalid value 'abc' for option 'crf' of libx264\n"), std::string::npos) << r.err;

  // A second child starts with fresh settings. "crf" is given but only an audio encoder is chosen,
  // so the check names it as unknown to every chosen codec.
  r = run_captured([&] {
    opt_default("crf", "20");
    AVCodecContext *a = avcodec_alloc_context3(mp2);
    apply_generic_options(a, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
    avcodec_free_context(&a);
    return check_generic_options_taken() < 0 ? 0 : 4;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Option 'crf' is not known to any codec chosen for this run\n");
}

// Runs in a child because the log level is process-wide. Setting the debug option has to raise the
// level from info to debug.
TEST_F(GenericOptions, DebugOptionRaisesTheLogLevel) {
  Captured r = run_captured([] {
    av_log_set_level(AV_LOG_INFO);
    opt_default("debug", "pict");
    return av_log_get_level() == AV_LOG_DEBUG ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0);
}

// --- Translations of library constants -----------------------------------------------

TEST(LibraryMapping, VerbosityToLogLevel) {
  // Zero and below map to quiet, except that 0 maps to error. 1 maps to info, and 2 or more map to
  // debug.
  const struct {
    int verbose;
    int level;
  } cases[] = {{-5, AV_LOG_QUIET}, {-1, AV_LOG_QUIET}, {0, AV_LOG_ERROR},
               {1, AV_LOG_INFO},   {2, AV_LOG_DEBUG},  {9, AV_LOG_DEBUG}};
  for (const auto &c : cases) EXPECT_EQ(log_level_from_verbose(c.verbose), c.level) << c.verbose;
}

// The flag changes the text: end of file becomes an I/O error only when forced, and invalid data
// reads as an unknown format unless forced.
TEST(LibraryMapping, OpenErrorTexts) {
  const struct {
    int err;
    bool forced;
    const char *text;
  } cases[] = {
      {AVERROR(ENOENT), false, "%s: Error while opening file\n"},
      {AVERROR(EIO), false,
       "%s: I/O error occured\nUsually that means that input file is truncated and/or "
       "corrupted.\n"},
      {AVERROR_EOF, true,
       "%s: I/O error occured\nUsually that means that input file is truncated and/or "
       "corrupted.\n"},
      {AVERROR(ENOMEM), false, "%s: memory allocation error occured\n"},
      {AVERROR_DEMUXER_NOT_FOUND, false, "%s: Unknown format\n"},
      {AVERROR_INVALIDDATA, false, "%s: Unknown format\n"},
      {AVERROR_INVALIDDATA, true, "%s: Error while parsing header\n"},
      {AVERROR(EACCES), false, "%s: Error while opening file\n"},
  };
  // "%s" is left in each text for the file name.
  for (const auto &c : cases) EXPECT_STREQ(open_error_text(c.err, c.forced), c.text) << c.err;
  // Where the catch-all text would name no cause, the message gives the
  // system's or the library's reason.
  Captured r = run_captured([] {
    // Where the catch-all text would apply, print_open_error prints the system's reason instead;
    // ENOMEM keeps its own text.
    print_open_error("clip.flv", AVERROR(ENOMEM));
    print_open_error("missing.flv", AVERROR(ENOENT));
    print_open_error("locked.flv", AVERROR(EACCES));
    return 0;
  });
  EXPECT_EQ(r.err,
            "clip.flv: memory allocation error occured\n"
            "missing.flv: No such file or directory\n"
            "locked.flv: Permission denied\n");
}

// Only methods 1, 5 and 6 have names; the other numbers, 0 included, return null.
TEST(LibraryMapping, MotionMethodsTheEncoderKnows) {
  const struct {
    int method;
    const char *name;
  } cases[] = {{1, "zero"}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, "epzs"},
               {6, "xone"}, {7, nullptr}, {8, nullptr}, {9, nullptr}, {0, nullptr}};
  // An mpeg1video context checks that each returned name is one the installed encoder accepts for
  // "motion_est".
  AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_encoder_by_name("mpeg1video"));
  ASSERT_NE(ctx, nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    const char *name = motion_est_name(c.method);
    if (!c.name) {
      EXPECT_EQ(name, nullptr);
      continue;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    // The installed encoder accepts the name.
    EXPECT_GE(av_opt_set(ctx, "motion_est", name, AV_OPT_SEARCH_CHILDREN), 0);
  }
  // The context is freed after all cases have been checked.
  avcodec_free_context(&ctx);
}

}  // namespace

// Two-key composition: the table and the pending key.
#include <vector>

#include "ctl_support.h"
#include "toolkit/controls/compose.h"
#include "toolkit/core/event.h"

namespace {

// The first key is the pending one; -1 means the table has no row for the pair, the all-zero pair
// included.
TEST(CtlCompose, LookupTable) {
  const struct {
    int first, second, result;
  } cases[] = {
      {'"', 'e', 0xEB},
      {'^', 'a', 0xE2},
      {' ', ' ', 0xA0},
      {'\'', 'A', 0xC1},
      {',', 'c', 0xE7},
      {'v', 's', 0x161},
      {'\\', 'w', 0x3C9},
      {'\\', 's', 0x3C2},
      {']', '\'', 0x44C},
      {'[', 'A', 0x42F},
      {'1', '2', 0xBD},
      {'7', '8', 0x215E},
      {'=', '>', 0x21D2},
      {'~', '=', 0x2245},
      {'T', 'M', 0x2122},
      {'o', 'o', 0x221E},
      // Pairs listed twice give their first result.
      {'o', ' ', 0xB0},
      {'-', 'D', 0xD0},
      {'-', 'I', 0x12A},
      {'-', 'G', 0x1E4},
      {'-', 'g', 0x1E5},
      // No row.
      {'x', 'x', -1},
      {'"', 'q', -1},
      {'e', 'a', -1},
      {0, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << char(c.first) << char(c.second));
    EXPECT_EQ(compose_lookup(c.first, c.second), c.result);
  }
}

// Probes all 65536 byte pairs, so any row with a key outside printable ASCII, or a result outside
// 0xA0 to 0x2265, fails here.
TEST(CtlCompose, TableKeysAndResultsStayInRange) {
  EXPECT_EQ(compose_table_size(), 514);
  int found = 0;
  for (int first = 0; first < 256; first++) {
    for (int second = 0; second < 256; second++) {
      int r = compose_lookup(first, second);
      if (r < 0) continue;
      found++;
      EXPECT_TRUE(first >= 32 && first <= 126 && second >= 32 && second <= 126);
      EXPECT_TRUE(r >= 0xA0 && r <= 0x2265) << r;
    }
  }
  // 514 rows, five of them shadowed by an earlier row of the same pair.
  EXPECT_EQ(found, 509);
}

// Keys that record_char receives from the window's char-key handler; cleared before each case.
std::vector<int> delivered;
void record_char(Window *, int key) { delivered.push_back(key); }

class CtlComposeWindow : public CtlWindowTest {};

// window_compose returns 1 when it takes the key and 0 when the key should go on as an ordinary
// key; a completed pair reaches the char handler, as when Alt+" then e delivers 0xEB.
TEST_F(CtlComposeWindow, PendingKeySequences) {
  window_on_char_key(window, record_char);
  struct Step {
    int key, starts, result;
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
    std::vector<int> delivered;
    int pending_after;
  } cases[] = {
      {"Alt+\" then e gives e with diaeresis", {{'"', 1, 1}, {'e', 0, 1}}, {0xEB}, 0},
      {"a second Alt key starts anew", {{'"', 1, 1}, {'e', 1, 1}}, {}, 'e'},
      {"restarted composition completes", {{'x', 1, 1}, {'^', 1, 1}, {'o', 0, 1}}, {0xF4}, 0},
      {"an unmatched plain key goes through", {{'"', 1, 1}, {'q', 0, 0}}, {}, 0},
      {"a plain key without a pending one", {{'q', 0, 0}}, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The pending first key lives on the app, so it is cleared to keep one case's leftover from
    // affecting the next.
    app->compose_key = 0;
    delivered.clear();
    for (const Step &s : c.steps) EXPECT_EQ(window_compose(window, s.key, s.starts), s.result);
    EXPECT_EQ(delivered, c.delivered);
    // After two Alt keys the second one stays pending, which is why the restarted case needs only
    // one more key.
    EXPECT_EQ(app->compose_key, c.pending_after);
  }
}

}  // namespace

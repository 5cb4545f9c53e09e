// Handler lists: append grows by one and keeps the NULL end; remove takes the
// last equal entry, frees the array when it empties and leaves the list
// alone when the function is absent.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/core/handler.h"

namespace {

void fa() {}
void fb() {}
void fc() {}

Handler *make(const std::vector<Handler> &entries) {
  Handler *list = nullptr;
  for (Handler h : entries) list = handlers_append(list, h);
  return list;
}

std::vector<Handler> contents(Handler *list) {
  std::vector<Handler> out;
  for (int i = 0; list && list[i]; i++) out.push_back(list[i]);
  return out;
}

TEST(HandlerList, AppendKeepsOrderAndNullEnd) {
  EXPECT_EQ(handlers_count(nullptr), 0);
  Handler *list = make({fa, fb, fa});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(handlers_count(list), 3);
  EXPECT_EQ(contents(list), (std::vector<Handler>{fa, fb, fa}));
  EXPECT_EQ(list[3], nullptr);
  handlers_free(list);
}

TEST(HandlerList, RemoveCases) {
  struct Case {
    const char *name;
    std::vector<Handler> before;
    Handler removed;
    std::vector<Handler> after;
  };
  const Case cases[] = {
      {"the last of two equal entries goes", {fa, fb, fa, fc}, fa, {fa, fb, fc}},
      {"followers move down", {fa, fb, fc}, fa, {fb, fc}},
      {"the end entry", {fa, fb, fc}, fc, {fa, fb}},
      {"absent function", {fa, fb}, fc, {fa, fb}},
      {"only entry", {fb}, fb, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handler *list = make(c.before);
    Handler *result = handlers_remove(list, c.removed);
    EXPECT_EQ(contents(result), c.after);
    if (c.after.empty()) {
      EXPECT_EQ(result, nullptr);  // the array was freed
    }
    if (c.after == c.before) {
      EXPECT_EQ(result, list);  // the unchanged list handed back
    }
    if (result) {
      EXPECT_EQ(result[handlers_count(result)], nullptr);
    }
    handlers_free(result);
  }
  EXPECT_EQ(handlers_remove(nullptr, fa), nullptr);
}

}  // namespace
